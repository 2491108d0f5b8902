// The program's log: the file in the configuration folder, standard output and what the caller adds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace critterpal::app {

// The log rolls over at this size, keeping this many older files (CritterPal.1.log, …).
inline constexpr std::size_t kLogFileBytes = 4u << 20;
inline constexpr std::size_t kLogFilesKept = 2;
inline constexpr const char* kLogPattern = "[%Y-%m-%d][%H:%M:%S][%l][%n] %v";

// Makes the default logger and one logger for each of kLogTargets, all writing to the same `sinks` with
// `pattern`, records of Info and above, each flushed. Called before any thread starts: the loggers and
// their sinks never change afterwards.
void install_loggers(const std::vector<spdlog::sink_ptr>& sinks, const std::string& pattern = kLogPattern);

// Standard output, `product_name`.log in `config_dir` (left out when it cannot be opened as a regular file
// of ours), then `extra_sinks`, into install_loggers.
void setup_logging(const std::filesystem::path& config_dir, const std::string& product_name,
                   std::vector<spdlog::sink_ptr> extra_sinks = {});

}  // namespace critterpal::app
