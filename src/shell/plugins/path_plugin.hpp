// Folder lookups for the pages ("plugin:path|resolve_directory").
#pragma once

#include "shell/bridge/plugin.hpp"
#include "shell/plugins/base_directories.hpp"

namespace critterpal::shell {

// resolve_directory {directory: base folder name ("AppData", "Config", "Home", ...), path?: string}
//   -> the folder's absolute path as text, with `path` joined when given. Nothing is created or checked on disk.
class PathPlugin final : public Plugin {
 public:
  explicit PathPlugin(BaseDirectories dirs);

  std::string_view name() const override { return "path"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  BaseDirectories dirs_;
};

}  // namespace critterpal::shell
