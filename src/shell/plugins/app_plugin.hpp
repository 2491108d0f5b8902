// The application's own facts for the pages ("plugin:app|version", "name", "identifier").
#pragma once

#include <string>

#include "shell/bridge/plugin.hpp"

namespace critterpal::shell {

struct AppIdentity {
  std::string name;        // "CritterPal"
  std::string version;     // the package version, "0.3.4"
  std::string identifier;  // "com.critterpal.desktop"
};

// No arguments; each command replies its text.
class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(AppIdentity identity);

  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  AppIdentity identity_;
};

}  // namespace critterpal::shell
