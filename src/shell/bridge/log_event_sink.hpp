// Sends every log record to the pages as the event "log://log" while a page listens to it.
// No page listens to it today; the logger's third target is kept so that a page may, and costs nothing till then.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <mutex>

#include "shell/bridge/event_hub.hpp"

namespace critterpal::shell {

class LogEventSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LogEventSink(EventHub& hub) : hub_(&hub) {}
  // After this the sink drops records; call before the hub goes away.
  void detach() { hub_.store(nullptr); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::atomic<EventHub*> hub_;
};

}  // namespace critterpal::shell
