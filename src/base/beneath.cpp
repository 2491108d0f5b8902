/*
 * Reads, writes, creates, renames and removes files by walking from an opened root folder, with
 * links refused on the way down. Most operations go through open_parent, which opens the folder
 * holding the last name, and then act on that name relative to the descriptor, so a later swap of
 * a folder on the way cannot redirect them. open_beneath does the walk, by openat2 or by hand.
 * Errors travel as errno values inside and become texts at the public functions. Replacing a file
 * goes through a temporary name, and the last functions clean up such names after a crash.
 */
#include "base/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "base/process_umask.hpp"

namespace critterpal::base {
namespace fs = std::filesystem;

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  // Assigning a handle to itself must not close the descriptor it is about to keep.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// "/data/app/x.json" becomes root "/data/app" and rest "x.json", so links among the parent folders
// are followed and only the last name is guarded.
BeneathPath beside(const fs::path& file) { return BeneathPath{file.parent_path(), file.filename()}; }

namespace {

std::string failure(std::string_view what, const BeneathPath& path, int err) {
  return "failed to " + std::string(what) + " " + path.full().string() + ": " + std::strerror(err);
}

// Splits a path into plain names: "/a/./b/" gives "a" and "b", so a leading slash still means
// below the root. ".." is kept for the callers to deal with.
std::vector<std::string> components(const fs::path& rest) {
  std::vector<std::string> parts;
  for (const auto& part : rest) {
    const std::string& s = part.native();
    if (s.empty() || s == "." || s == "/") continue;
    parts.push_back(s);
  }
  return parts;
}

// The same walk as openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, one component at a time.
std::expected<FileHandle, int> walk_beneath(int root_fd, const std::vector<std::string>& parts, int flags,
                                            unsigned mode) {
  // A duplicate, because `dir` closes what it holds at each step and the caller still owns
  // root_fd.
  FileHandle dir(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!dir) return std::unexpected(errno);
  // Opens all but the last name as folders: for "a/b/c" that is "a", then "b" inside it; "c" is
  // opened after the loop with the caller's flags.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Refused wherever it stands, even in "a/../b", which would end below the root.
    if (parts[i] == "..") return std::unexpected(EXDEV);
    FileHandle next(::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // With O_DIRECTORY and O_NOFOLLOW a link fails as ENOTDIR, so that is turned into ELOOP, the
    // answer for a link.
    if (!next) return std::unexpected(errno == ENOTDIR ? ELOOP : errno);
    dir = std::move(next);
  }
  // `parts` must not be empty here; open_beneath handles the root itself before it calls this.
  if (parts.back() == "..") return std::unexpected(EXDEV);
  FileHandle fd(::openat(dir.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(errno);
  return fd;
}

// The folder holding the last name, opened beneath the root, and that name.
struct Parent {
  FileHandle dir;
  std::string name;
};

// For "a/b/c" this opens "a/b" and returns the name "c"; for "c" alone the folder is the root. The
// name itself is not looked up, so it may be missing or a link.
std::expected<Parent, int> open_parent(const BeneathPath& path) {
  auto parts = components(path.rest);
  // The root has no name below itself, so it cannot be written, renamed or removed through this.
  if (parts.empty()) return std::unexpected(EINVAL);
  Parent p;
  p.name = parts.back();
  if (p.name == "..") return std::unexpected(EXDEV);
  parts.pop_back();
  fs::path parent;
  for (const auto& part : parts) parent /= part;
  auto dir = open_beneath(BeneathPath{path.root, parent}, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(dir.error());
  p.dir = std::move(*dir);
  return p;
}

// A write may take only part of the bytes or be interrupted by a signal, so it goes on until none
// are left. On false, errno tells why.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Needed because fchmod, unlike open, does not apply the umask: with 022 this gives 0644.
mode_t new_file_mode() { return 0666 & ~process_umask(); }

std::string temporary_name(const std::string& name) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out = "." + name + ".tmp-";
  // The size less one leaves out the closing zero byte, so one of 62 letters and digits is drawn.
  // is_stale_temporary_name relies on this shape (marker, then six such characters), so change
  // both together.
  for (int i = 0; i < 6; ++i) out.push_back(kLetters[randombytes_uniform(sizeof kLetters - 1)]);
  return out;
}

// Deletes depth first, since a folder can go only when it is empty. On false, errno holds the
// reason.
bool remove_tree_at(int dir_fd, const std::string& name, int depth) {
  struct stat st{};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // A link counts as a non-folder, so the link goes and its target stays.
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir_fd, name.c_str(), 0) == 0;
  // Bounds the recursion: folders at depths 0 to 64 are entered, one at 65 fails with ELOOP.
  if (depth > 64) {
    errno = ELOOP;
    return false;
  }
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // From here the stream owns fd and closedir closes it; only when fdopendir fails must fd be
  // closed by hand.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  // Names are gathered first, because deleting entries while readdir is still running may upset
  // the listing.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  bool ok = true;
  // The call stands before `&& ok`, so the remaining entries are still removed after one has
  // failed.
  for (const auto& n : names) ok = remove_tree_at(::dirfd(d), n, depth + 1) && ok;
  // closedir may overwrite errno, which the caller turns into the error text.
  int saved = errno;
  ::closedir(d);
  if (!ok) {
    errno = saved;
    return false;
  }
  return ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

std::expected<FileHandle, int> open_beneath(const BeneathPath& path, int flags, unsigned mode) {
  // No O_NOFOLLOW here: the root itself may be a link. O_PATH is enough for a descriptor that only
  // serves as a starting point.
  FileHandle root(::open(path.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return std::unexpected(errno);
  auto parts = components(path.rest);
  if (parts.empty()) {
    if (flags & O_PATH) return root;
    // An O_PATH descriptor cannot be read or listed, so the folder is opened again through "."
    // with the wanted access. O_CREAT is dropped because it makes opening a folder fail.
    FileHandle self(::openat(root.get(), ".", (flags & ~O_CREAT) | O_CLOEXEC));
    if (!self) return std::unexpected(errno);
    return self;
  }
  std::string rest;
  for (const auto& part : parts) rest += (rest.empty() ? "" : "/") + part;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // openat2 rejects a nonzero mode when nothing can be created, where openat would ignore it.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root.get(), rest.c_str(), &how, sizeof how);
  if (fd >= 0) return FileHandle(static_cast<int>(fd));
  // Other errors, such as ELOOP or ENOENT, are the real answer and are not tried again by the
  // slower walk.
  if (errno != ENOSYS && errno != EPERM) return std::unexpected(errno);
  return walk_beneath(root.get(), parts, flags, mode);  // kernels before 5.6, or a filter refusing openat2
}

std::expected<std::optional<std::string>, ReadFailure> read_regular_beneath(const BeneathPath& path,
                                                                           std::size_t max_bytes) {
  auto unusable = [&](std::string why) {
    return std::unexpected(ReadFailure{true, "failed to read " + path.full().string() + ": " + why});
  };
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  auto fd = open_beneath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) {
    // A missing file or folder on the way gives an empty optional, which differs from an empty
    // file's empty string.
    if (fd.error() == ENOENT) return std::optional<std::string>{};
    // A link at the name or on the way, or a socket: nothing a file of ours is.
    const bool kind = fd.error() == ELOOP || fd.error() == ENXIO || fd.error() == EXDEV;
    return std::unexpected(ReadFailure{kind, failure("read", path, fd.error())});
  }
  struct stat st{};
  // Asks the open descriptor, not the name, so the checks below concern the very file that is then
  // read.
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(ReadFailure{false, failure("read", path, errno)});
  if (S_ISDIR(st.st_mode)) return unusable(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return unusable("not a regular file");
  if (st.st_nlink > 1) return unusable("the file has other hard links");
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  // Refuses by the reported size before any memory is reserved; a file of exactly max_bytes
  // passes.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return unusable(too_large);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{false, failure("read", path, errno)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max_bytes) return unusable(too_large);  // it grew while read
  }
  return std::optional<std::string>(std::move(out));
}

std::expected<std::optional<std::string>, std::string> read_beneath(const BeneathPath& path, std::size_t max_bytes) {
  auto bytes = read_regular_beneath(path, max_bytes);
  // Only the text survives; callers who must tell an unusable file from a system error need
  // read_regular_beneath.
  if (!bytes) return std::unexpected(std::move(bytes.error().text));
  return std::move(*bytes);
}

std::expected<bool, std::string> exists_beneath(const BeneathPath& path) {
  if (components(path.rest).empty()) {
    struct stat st{};
    // The root is checked with links followed, and any failure counts as not there.
    return ::stat(path.root.c_str(), &st) == 0;
  }
  auto parent = open_parent(path);
  if (!parent) {
    // When a folder on the way is missing, the name cannot exist either, so this is an answer and
    // not an error.
    if (parent.error() == ENOENT || parent.error() == ENOTDIR) return false;
    return std::unexpected(failure("check", path, parent.error()));
  }
  struct stat st{};
  if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(failure("check", path, errno));
}

std::expected<void, std::string> write_beneath(const BeneathPath& path, std::string_view bytes, bool append,
                                               std::optional<unsigned> wanted_mode) {
  auto parent = open_parent(path);
  if (!parent) return std::unexpected(failure("write", path, parent.error()));
  // Both are borrowed from `parent`, which has to live until the last call that uses them.
  const int dir = parent->dir.get();
  const char* name = parent->name.c_str();
  // Written whole or in part, a file with other hard links would change under its other names too.
  const std::string shared = "failed to write " + path.full().string() + ": the file has other hard links";
  if (append) {
    // Here the kernel applies the umask to 0666 itself. O_NONBLOCK makes a FIFO without a reader
    // fail instead of waiting.
    FileHandle fd(::openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(failure("write", path, errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return std::unexpected("failed to write " + path.full().string() + ": not a regular file");
    if (st.st_nlink > 1) return std::unexpected(shared);
    if (!write_all(fd.get(), bytes)) return std::unexpected(failure("write", path, errno));
    return {};
  }
  struct stat old{};
  // A link or a missing name is not regular: it gets a new file's mode, and a link is replaced by
  // the rename below.
  const bool regular = ::fstatat(dir, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  if (regular && old.st_nlink > 1) return std::unexpected(shared);
  // The rename puts a new file in place, so the old permission bits have to be carried over by
  // hand.
  mode_t mode = regular ? (old.st_mode & 07777) : new_file_mode();
  std::string temp;
  FileHandle fd;
  // O_EXCL never opens an existing file; a name already taken leads to a new draw, up to 16 times,
  // while other errors end the loop.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = temporary_name(parent->name);
    fd = FileHandle(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return std::unexpected(failure("create a temporary file for", path, errno));
  ::fchmod(fd.get(), wanted_mode ? static_cast<mode_t>(*wanted_mode & 07777) : mode);
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  int err = errno;
  // close can report a late write error. release gives up ownership first, so the destructor does
  // not close the same number again, and an earlier error is kept.
  if (::close(fd.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // Both names lie in the same folder, so the rename swaps the file in one step.
  if (ok && ::renameat(dir, temp.c_str(), dir, name) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(dir, temp.c_str(), 0);
    return std::unexpected(failure("write", path, err));
  }
  return {};
}

std::expected<void, std::string> mkdir_beneath(const BeneathPath& path, bool recursive) {
  auto parts = components(path.rest);
  if (parts.empty()) {
    // The root is already there: fine for a recursive call, EEXIST otherwise.
    if (recursive) return {};
    return std::unexpected(failure("create", path, EEXIST));
  }
  if (!recursive) {
    auto parent = open_parent(path);
    if (!parent) return std::unexpected(failure("create", path, parent.error()));
    if (::mkdirat(parent->dir.get(), parent->name.c_str(), 0777) != 0)
      return std::unexpected(failure("create", path, errno));
    return {};
  }
  auto dir = open_beneath(BeneathPath{path.root, ""}, O_PATH | O_DIRECTORY);
  if (!dir) return std::unexpected(failure("create", path, dir.error()));
  FileHandle at = std::move(*dir);
  for (const auto& part : parts) {
    if (part == "..") return std::unexpected(failure("create", path, EXDEV));
    // An existing name is accepted for now; the open below finds out whether it is a folder.
    if (::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(failure("create", path, errno));
    FileHandle next(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // ENOTDIR means a file or a link holds the name, which for a caller creating a folder is
    // "already exists".
    if (!next) return std::unexpected(failure("create", path, errno == ENOTDIR ? EEXIST : errno));
    // Steps down one level, so the next name is created inside the folder just opened: for "a/b",
    // "b" inside "a".
    at = std::move(next);
  }
  return {};
}

std::expected<void, std::string> remove_beneath(const BeneathPath& path, bool recursive) {
  auto parent = open_parent(path);
  if (!parent) return std::unexpected(failure("remove", path, parent.error()));
  struct stat st{};
  if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(failure("remove", path, errno));
  // unlinkat needs AT_REMOVEDIR for a folder and refuses it for anything else, so the type picks
  // the call. Without `recursive` a folder that is not empty fails.
  bool ok = S_ISDIR(st.st_mode) ? (recursive ? remove_tree_at(parent->dir.get(), parent->name, 0)
                                             : ::unlinkat(parent->dir.get(), parent->name.c_str(), AT_REMOVEDIR) == 0)
                                : ::unlinkat(parent->dir.get(), parent->name.c_str(), 0) == 0;
  if (!ok) return std::unexpected(failure("remove", path, errno));
  return {};
}

std::expected<void, std::string> rename_beneath(const BeneathPath& from, const BeneathPath& to, bool replace) {
  auto a = open_parent(from);
  if (!a) return std::unexpected(failure("rename", from, a.error()));
  auto b = open_parent(to);
  if (!b) return std::unexpected(failure("rename", to, b.error()));
  // RENAME_NOREPLACE lets the kernel check and rename in one step, failing with EEXIST if the
  // target name is taken.
  int renamed = replace ? -1 : ::renameat2(a->dir.get(), a->name.c_str(), b->dir.get(), b->name.c_str(),
                                           RENAME_NOREPLACE);
  if (!replace && renamed != 0 && errno == EINVAL) {
    // A file system without the flag: the name is checked first instead.
    struct stat st{};
    if (::fstatat(b->dir.get(), b->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return std::unexpected(failure("rename", from, EEXIST));
    replace = true;
  }
  if (replace) renamed = ::renameat(a->dir.get(), a->name.c_str(), b->dir.get(), b->name.c_str());
  if (renamed != 0) return std::unexpected(failure("rename", from, errno));
  return {};
}

std::expected<std::string, std::string> move_aside_beneath(const BeneathPath& path) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::string last_error;
  // An earlier file set aside in the same millisecond keeps its name.
  for (long long ms = now; ms < now + 16; ++ms) {
    const std::string name = path.rest.filename().string() + ".bad-" + std::to_string(ms);
    auto moved = rename_beneath(path, BeneathPath{path.root, path.rest.parent_path() / name}, false);
    if (moved) return name;
    last_error = moved.error();
  }
  return std::unexpected(last_error);
}

bool is_stale_temporary_name(std::string_view name) {
  constexpr std::string_view marker = ".tmp-";
  // The shortest match has 13 characters: a dot, one character of name, the marker's five and six
  // random ones, as in ".a.tmp-Ab12Cd". This also keeps the substr positions below in range.
  if (name.size() < 1 + 1 + marker.size() + 6 || name[0] != '.') return false;
  std::string_view tail = name.substr(name.size() - 6);
  for (char c : tail)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - 6 - marker.size(), marker.size()) == marker;
}

std::size_t remove_stale_temporary_files(const fs::path& folder, int depth) {
  std::size_t removed = 0;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened counts as nothing removed; the cleanup reports no errors.
  if (fd < 0) return 0;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only regular files go; a link or folder with such a name stays.
    if (S_ISREG(st.st_mode) && is_stale_temporary_name(n)) {
      if (::unlinkat(::dirfd(d), n.c_str(), 0) == 0) ++removed;
    } else if (S_ISDIR(st.st_mode) && depth > 0) {
      // Visited after closedir, so a deep tree does not hold a descriptor open for each level.
      // With depth 3, folders up to three levels down are searched.
      folders.push_back(std::move(n));
    }
  }
  ::closedir(d);
  for (const auto& f : folders) {
    // A folder swapped for a link meanwhile is not followed.
    struct stat st{};
    if (::lstat((folder / f).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      removed += remove_stale_temporary_files(folder / f, depth - 1);
  }
  return removed;
}

}  // namespace critterpal::base
