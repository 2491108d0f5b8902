/*
 * Answers a known command at once, on the caller's thread, with one of three identity texts fixed
 * at construction.
 */
#include "shell/plugins/app_plugin.hpp"

namespace critterpal::shell {

AppPlugin::AppPlugin(AppIdentity identity) : identity_(std::move(identity)) {}

bool AppPlugin::handle(std::string_view command, const nlohmann::json&, const CommandCaller&, ReplyFn reply) {
  const std::string* text = command == "version"      ? &identity_.version
                            : command == "name"       ? &identity_.name
                            : command == "identifier" ? &identity_.identifier
                                                      : nullptr;
  // An unknown command returns false and leaves reply uncalled; a known one calls it exactly once.
  if (text == nullptr) return false;
  reply(nlohmann::json(*text));
  return true;
}

}  // namespace critterpal::shell
