#include "app/diag/log_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/utf8_lossy.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;

namespace {

bool has_log_extension(const std::string& file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return file_name.compare(dot + 1, std::string::npos, "log") == 0;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<LogFileEntry> list_log_files(const fs::path& folder) {
  std::vector<LogFileEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path path = folder / it->path().filename();
    if (!has_log_extension(path.filename().string())) continue;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    out.push_back({static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                   std::move(path)});
  }
  return out;
}

std::optional<fs::path> newest_log_file(std::vector<LogFileEntry> entries) {
  if (entries.empty()) return std::nullopt;
  std::ranges::stable_sort(entries, {}, [](const LogFileEntry& e) { return std::pair(e.seconds, e.nanoseconds); });
  return entries.back().path;
}

fs::path choose_log_file(const fs::path& config_dir) {
  fs::path default_file = config_dir / DEFAULT_LOG_FILE;
  struct stat st{};
  if (::stat(default_file.c_str(), &st) == 0) return default_file;
  return newest_log_file(list_log_files(config_dir)).value_or(default_file);
}

std::string read_file_tail(const fs::path& file, std::size_t max_bytes) {
  // Non-blocking open, so a FIFO named like a log cannot stall a report; only regular files are read.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return "";
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  off_t size = st.st_size;
  off_t start = size > static_cast<off_t>(max_bytes) ? size - static_cast<off_t>(max_bytes) : 0;
  std::string window(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < window.size()) {
    ssize_t n = ::pread(fd.get(), window.data() + got, window.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<std::size_t>(n);
  }
  window.resize(got);
  return base::utf8_lossy(window);
}

std::string read_log_tail(const fs::path& config_dir) { return read_file_tail(choose_log_file(config_dir)); }

}  // namespace critterpal::app
