#include "app/target_log.hpp"

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

namespace critterpal::app {

void log_with_target(spdlog::level::level_enum level, std::string_view target, std::string_view text) {
  auto logger = spdlog::default_logger();
  if (!logger || !logger->should_log(level)) return;
  spdlog::details::log_msg record(spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()), level,
                                  spdlog::string_view_t(text.data(), text.size()));
  bool flush = level >= logger->flush_level();
  for (auto& sink : logger->sinks()) {
    if (!sink->should_log(level)) continue;
    // A failing sink must not take the caller down; the logger itself swallows sink errors the same way.
    try {
      sink->log(record);
      if (flush) sink->flush();
    } catch (...) {
    }
  }
}

}  // namespace critterpal::app
