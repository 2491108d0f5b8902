#include "app/logging.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <vector>

namespace critterpal::app {

namespace {

// The log is a regular file of ours: never a link (which could point anywhere), a FIFO, a device, or a file
// with other hard links (appending would change it under its other names).
bool log_file_is_safe(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st{};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  ::close(fd);
  return regular;
}

}  // namespace

void setup_logging(const std::filesystem::path& config_dir, const std::string& product_name) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  const auto file = config_dir / (product_name + ".log");
  if (!log_file_is_safe(file)) {
    std::fprintf(stderr, "not logging to %s: not a regular file of ours\n", file.c_str());
  } else try {
    // The program runs all day, every day: the log is kept to a few megabytes.
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file.string(), kLogFileBytes, kLogFilesKept));
  } catch (const spdlog::spdlog_ex&) {
    // An unwritable folder must not stop the program; the log then goes to standard output only.
  }
  auto logger = std::make_shared<spdlog::logger>("critterpal", sinks.begin(), sinks.end());
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%l][%n] %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

}  // namespace critterpal::app
