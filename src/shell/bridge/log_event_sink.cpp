/*
 * Turns a log record into a JSON event with level, message and target, and emits it through the
 * hub if one is still attached and a page listens.
 */
#include "shell/bridge/log_event_sink.hpp"

namespace critterpal::shell {

namespace {
constexpr std::string_view kLogEvent = "log://log";
// The pages' log levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
int page_level(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return 1;
    case spdlog::level::debug: return 2;
    case spdlog::level::info: return 3;
    case spdlog::level::warn: return 4;
    default: return 5;
  }
}
}  // namespace

void LogEventSink::sink_it_(const spdlog::details::log_msg& msg) {
  // Loaded once, so that a detach between the test and the use cannot turn the pointer null
  // halfway.
  EventHub* hub = hub_.load();
  if (hub == nullptr || !hub->has_listeners(kLogEvent)) return;
  std::string text(msg.payload.data(), msg.payload.size());
  std::string target(msg.logger_name.data(), msg.logger_name.size());
  hub->emit(kLogEvent, nlohmann::json{{"level", page_level(msg.level)}, {"message", text}, {"target", target}});
}

}  // namespace critterpal::shell
