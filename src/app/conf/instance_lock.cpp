#include "app/conf/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

namespace critterpal::app {
namespace fs = std::filesystem;
namespace {

constexpr char kSettingsRequest = 's';
constexpr const char* kRuntimeFolderName = "CritterPal";
constexpr const char* kRegularFile = "a regular file";

bool is_fifo(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool is_regular(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::string kind_at(int dir, const char* name) {
  struct stat st{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISLNK(st.st_mode)) return "a link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISREG(st.st_mode)) return kRegularFile;
  return "no regular file";
}

struct Failure {
  bool another_runs = false;
  std::string error;
};

// Opens `name` in `dir` with `open`, which takes the folder's descriptor and says whether it got a file of the right
// kind; anything else of that name (a link, dangling or not, a folder, a file of another kind) is moved aside beneath
// the folder once and the name opened again.
base::FileHandle open_or_move_aside(int dir, const fs::path& folder, const char* name, bool regular_wanted,
                                    const std::function<base::FileHandle(int)>& open, std::vector<std::string>& notes,
                                    int& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    errno = 0;
    base::FileHandle fd = open(dir);
    error = errno;
    if (fd) return fd;
    const std::string kind = kind_at(dir, name);
    if (kind.empty() || attempt == 1) break;
    // Where a regular file belongs, one is moved only when it is not the user's to open; any other failure leaves it.
    if (kind == kRegularFile && regular_wanted && error != EACCES && error != EPERM) break;
    auto aside = base::move_aside_beneath(base::BeneathPath{folder, name});
    if (!aside) {
      notes.push_back((folder / name).string() + " is " + kind + " and could not be moved aside: " + aside.error());
      break;
    }
    notes.push_back((folder / name).string() + " was " + kind + ": kept as " + *aside);
  }
  return {};
}

// Read and write, so the FIFO never reads as ended between two later starts.
base::FileHandle open_requests(int dir, const fs::path& folder, std::vector<std::string>& notes) {
  int error = 0;
  return open_or_move_aside(
      dir, folder, kInstanceRequestsFile, false,
      [](int d) {
        if (::mkfifoat(d, kInstanceRequestsFile, 0600) != 0 && errno != EEXIST) return base::FileHandle();
        base::FileHandle fd(::openat(d, kInstanceRequestsFile, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd && !is_fifo(fd.get())) {
          errno = EEXIST;
          return base::FileHandle();
        }
        return fd;
      },
      notes, error);
}

std::expected<InstanceLock, Failure> claim_in(const InstanceFolder& where, std::vector<std::string>& notes) {
  std::error_code ec;
  if (where.create_parents)
    fs::create_directories(where.path, ec);
  else if (::mkdir(where.path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(Failure{false, "cannot create " + where.path.string() + ": " + std::strerror(errno)});
  // A folder this program made itself is never a link; the configuration folder may be one the user set up.
  const int no_link = where.create_parents ? 0 : O_NOFOLLOW;
  base::FileHandle dir(::open(where.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_link));
  if (!dir) return std::unexpected(Failure{false, "cannot open " + where.path.string() + ": " + std::strerror(errno)});

  // Read-only is enough for the lock, so a lock file in a folder that is no longer writable still serves.
  int error = 0;
  base::FileHandle lock = open_or_move_aside(
      dir.get(), where.path, kInstanceLockFile, true,
      [](int d) {
        base::FileHandle fd(::openat(d, kInstanceLockFile, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (fd && !is_regular(fd.get())) {
          errno = EEXIST;
          return base::FileHandle();
        }
        return fd;
      },
      notes, error);
  const fs::path file = where.path / kInstanceLockFile;
  if (!lock) return std::unexpected(Failure{false, "cannot open " + file.string() + ": " + std::strerror(error)});
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unexpected(Failure{true, {}});
    return std::unexpected(Failure{false, "cannot lock " + file.string() + ": " + std::strerror(errno)});
  }
  base::FileHandle requests = open_requests(dir.get(), where.path, notes);
  return InstanceLock(where.path, std::move(lock), std::move(requests), std::move(notes));
}

}  // namespace

std::vector<InstanceFolder> instance_folders(const fs::path& config_dir, const base::EnvLookup& env) {
  std::vector<InstanceFolder> folders;
  if (const auto runtime = base::absolute_env(env, "XDG_RUNTIME_DIR")) {
    struct stat st{};
    if (::stat(runtime->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
      folders.push_back({*runtime / kRuntimeFolderName, false});
  }
  folders.push_back({config_dir, true});
  return folders;
}

bool InstanceLock::take_settings_requests() {
  char buffer[kInstanceRequestSlice];
  const ssize_t n = requests_ ? ::read(requests_.get(), buffer, sizeof buffer) : -1;
  for (ssize_t i = 0; i < n; ++i)
    if (buffer[i] == kSettingsRequest) return true;
  return false;
}

std::expected<InstanceLock, InstanceRefused> claim_instance(const std::vector<InstanceFolder>& folders) {
  std::vector<std::string> notes;
  std::string errors;
  for (const auto& where : folders) {
    auto claimed = claim_in(where, notes);
    if (claimed) return std::move(*claimed);
    if (claimed.error().another_runs) return std::unexpected(InstanceRefused{true, {}, where.path});
    notes.push_back(claimed.error().error);
    errors += (errors.empty() ? "" : "; ") + claimed.error().error;
  }
  return std::unexpected(InstanceRefused{false, errors.empty() ? "no folder for the lock" : errors, {}});
}

std::expected<InstanceLock, InstanceRefused> claim_instance(const fs::path& folder) {
  return claim_instance(std::vector<InstanceFolder>{{folder, true}});
}

bool ask_running_instance_for_settings(const fs::path& folder) {
  const fs::path file = folder / kInstanceRequestsFile;
  base::FileHandle fd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  return fd && is_fifo(fd.get()) && ::write(fd.get(), &kSettingsRequest, 1) == 1;
}

}  // namespace critterpal::app
