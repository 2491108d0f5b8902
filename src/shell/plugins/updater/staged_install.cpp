/*
 * Replaces the program file through a new file in the same folder, which keeps the final rename
 * within one file system. The order is begin, any number of writes, then install; destroying the
 * object earlier discards the new file. Names have the form ".<program>.update-<pid>-<random>",
 * and remove_stale_staged_files relies on that form to recognise leftovers and their writer.
 */
#include "shell/plugins/updater/staged_install.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <string_view>

namespace critterpal::shell {
namespace fs = std::filesystem;
namespace {

// The system's text only: the folder's path could hold anything and is never shown.
std::unexpected<std::string> failed(const char* step) {
  // Reads errno, so nothing that could change it may run between the failing call and this one.
  return std::unexpected(std::string("the update could not be installed (") + step + "): " + std::strerror(errno));
}

std::string staged_prefix(const fs::path& executable) { return "." + executable.filename().string() + ".update-"; }

fs::path folder_of(const fs::path& executable) {
  fs::path dir = executable.parent_path();
  // A bare file name has no parent path, and an empty path cannot be opened, so the current folder
  // stands in.
  return dir.empty() ? fs::path(".") : dir;
}

std::string random_suffix() {
  std::random_device device;
  // The dash after the process id is required: the cleanup skips names without it.
  return std::to_string(::getpid()) + "-" + std::to_string(device()) + std::to_string(device());
}

}  // namespace

std::expected<void, std::string> check_install_folder(const fs::path& executable) {
  struct stat info{};
  if (executable.empty() || ::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected("the installed program file could not be found, so it cannot be updated in place");
  // The package manager's folders count as not writable even for root, who could write them.
  const std::string path = executable.string();
  const bool system_managed = path.starts_with("/usr/") && !path.starts_with("/usr/local/");
  // The folder's permissions count, not the file's, because creating and renaming change folder
  // entries.
  if (system_managed || ::access(folder_of(executable).c_str(), W_OK | X_OK) != 0)
    return std::unexpected(
        "this copy of CritterPal is in a folder you cannot write, as the package manager installs it: "
        "update it through the package manager");
  return {};
}

std::size_t remove_stale_staged_files(const fs::path& executable) {
  const std::string prefix = staged_prefix(executable);
  const int fd = ::open(folder_of(executable).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // On success the stream owns the descriptor and closedir closes it; only on failure must it be
  // closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    // The writer's process id is the first part of the suffix; a name without one is none of ours.
    const std::string_view suffix = name.substr(prefix.size());
    pid_t writer = 0;
    const auto [end, error] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), writer);
    // For "4321-99" parsing stops at the dash with writer 4321. Reading *end is in bounds even if
    // digits fill the suffix, because the entry's name ends in a zero byte. Zero and negative ids
    // are dropped since kill would treat them as process groups.
    if (error != std::errc() || writer <= 0 || end == suffix.data() || *end != '-') continue;
    // Signal 0 sends nothing and only tests for existence; EPERM means the process exists but
    // belongs to another user.
    if (::kill(writer, 0) == 0 || errno == EPERM) continue;  // that install may still be running
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::expected<StagedInstall, std::string> StagedInstall::begin(const fs::path& executable) {
  const fs::path dir = folder_of(executable);
  // O_EXCL is left out on purpose: with O_TMPFILE it would forbid giving the file a name later, as
  // install does.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return StagedInstall(executable, fd, {});
  // These errors can mean that unnamed files are not supported here, so a named file is tried;
  // others, such as a full disk, end the attempt.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failed("creating the new file");
  fs::path named = dir / (staged_prefix(executable) + random_suffix());
  fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failed("creating the new file");
  return StagedInstall(executable, fd, std::move(named));
}

StagedInstall::StagedInstall(fs::path executable, int fd, fs::path named)
    : executable_(std::move(executable)), fd_(fd), named_(std::move(named)) {}

StagedInstall::StagedInstall(StagedInstall&& other) noexcept
    : executable_(std::move(other.executable_)), fd_(other.fd_), named_(std::move(other.named_)),
      installed_(other.installed_) {
  // The moved-from object must hold neither descriptor nor name, or its destructor would close and
  // delete the file now owned by the new one.
  other.fd_ = -1;
  other.named_.clear();
}

StagedInstall::~StagedInstall() {
  if (fd_ >= 0) ::close(fd_);
  // An unnamed file disappears when its descriptor closes, so only a named one needs deleting.
  if (!installed_ && !named_.empty()) ::unlink(named_.c_str());
}

std::expected<void, std::string> StagedInstall::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed("writing the new file");
    // A write may take only part: if 600 of 1000 bytes go through, the loop continues with the
    // other 400.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> StagedInstall::install() {
  // The content must reach the disk before the rename, or a crash could leave the program's name
  // on an incomplete file.
  if (::fsync(fd_) != 0) return failed("syncing the new file");
  if (::fchmod(fd_, 0755) != 0) return failed("making the new file executable");
  if (named_.empty()) {
    // An unnamed file gets its name only now, so a killed download leaves nothing behind.
    fs::path named = folder_of(executable_) / (staged_prefix(executable_) + random_suffix());
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // The /proc entry is a symbolic link to the open file; without AT_SYMLINK_FOLLOW the link
    // itself would be the source.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return failed("naming the new file");
    // Recorded before the rename, so the destructor deletes the named file if the rename fails.
    named_ = std::move(named);
  }
  if (::rename(named_.c_str(), executable_.c_str()) != 0) return failed("replacing the program file");
  installed_ = true;
  const int dir = ::open(folder_of(executable_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The program is already replaced at this point, so a failure to open or sync the folder is not
  // reported as a failed install.
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace critterpal::shell
