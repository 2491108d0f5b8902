/*
 * Answers a page's request for a base folder by parsing the folder name, looking it up in dirs_
 * and joining the optional path. Each failed step replies with its error and stops.
 */
#include "shell/plugins/path_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace critterpal::shell {
using nlohmann::json;

PathPlugin::PathPlugin(BaseDirectories dirs) : dirs_(std::move(dirs)) {}

bool PathPlugin::handle(std::string_view command, const json& args, const CommandCaller&, ReplyFn reply) {
  if (command != "resolve_directory") return false;
  auto name = string_arg(args, "directory");
  if (!name) {
    reply(std::unexpected(name.error()));
    return true;
  }
  auto which = parse_base_directory(*name);
  if (!which) {
    reply(std::unexpected(which.error()));
    return true;
  }
  auto tail = optional_string_option(args, "path");
  if (!tail) {
    reply(std::unexpected(tail.error()));
    return true;
  }
  std::filesystem::path dir = directory_path(dirs_, *which);
  // An empty path is skipped because joining it would add a trailing slash.
  if (*tail && !(*tail)->empty()) dir /= **tail;
  reply(json(dir.string()));
  return true;
}

}  // namespace critterpal::shell
