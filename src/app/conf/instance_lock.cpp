#include "app/conf/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace critterpal::app {
namespace fs = std::filesystem;
namespace {

constexpr char kSettingsRequest = 's';

bool is_fifo(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Read and write, so the FIFO never reads as ended between two later starts; anything else of that name is
// replaced by a new FIFO.
base::FileHandle open_requests(const fs::path& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::mkfifo(file.c_str(), 0600) != 0 && errno != EEXIST) return {};
    base::FileHandle fd(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd && is_fifo(fd.get())) return fd;
    ::unlink(file.c_str());
  }
  return {};
}

}  // namespace

bool InstanceLock::take_settings_requests() {
  bool settings = false;
  char buffer[64];
  ssize_t n = 0;
  while (requests_ && (n = ::read(requests_.get(), buffer, sizeof buffer)) > 0)
    for (ssize_t i = 0; i < n; ++i) settings = settings || buffer[i] == kSettingsRequest;
  return settings;
}

std::expected<InstanceLock, InstanceRefused> claim_instance(const fs::path& config_dir) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  const fs::path file = config_dir / kInstanceLockFile;
  base::FileHandle lock(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return std::unexpected(InstanceRefused{false, "cannot open " + file.string() + ": " + std::strerror(errno)});
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unexpected(InstanceRefused{true, {}});
    return std::unexpected(InstanceRefused{false, "cannot lock " + file.string() + ": " + std::strerror(errno)});
  }
  return InstanceLock(std::move(lock), open_requests(config_dir / kInstanceRequestsFile));
}

bool ask_running_instance_for_settings(const fs::path& config_dir) {
  const fs::path file = config_dir / kInstanceRequestsFile;
  base::FileHandle fd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  return fd && is_fifo(fd.get()) && ::write(fd.get(), &kSettingsRequest, 1) == 1;
}

}  // namespace critterpal::app
