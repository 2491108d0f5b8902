// "plugin:window|…": the pages show, hide, minimise, close and drag their windows.
#pragma once

#include "shell/bridge/plugin.hpp"

namespace critterpal::shell {

class Application;

class WindowPlugin final : public Plugin {
 public:
  // Commands arrive on the main thread; they are refused until the application exists.
  void attach(Application* app) { app_ = app; }
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  Application* app_ = nullptr;
};

}  // namespace critterpal::shell
