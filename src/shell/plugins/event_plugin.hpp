// "plugin:event|…": pages listen to, stop listening to and emit events.
#pragma once

#include "shell/bridge/event_hub.hpp"
#include "shell/bridge/plugin.hpp"

namespace critterpal::shell {

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(EventHub& hub) : hub_(hub) {}
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  EventHub& hub_;
};

}  // namespace critterpal::shell
