// A plugin serves the page commands named "plugin:<name>|<command>".
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge/command_error.hpp"

namespace critterpal::shell {

// Who sent a command: the hosting window's label and the page's address.
struct CommandCaller {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
};

// A reply is a JSON value or an error for the page.
using CommandReply = std::expected<nlohmann::json, CommandError>;

// What the page receives: {"ok": value}, {"err": text} or {"err": text, "code": code}.
inline nlohmann::json reply_envelope(const CommandReply& reply) {
  if (reply) return nlohmann::json{{"ok", *reply}};
  nlohmann::json out{{"err", static_cast<const std::string&>(reply.error())}};
  if (!reply.error().code.empty()) out["code"] = reply.error().code;
  return out;
}

// May be called from any thread, exactly once.
using ReplyFn = std::function<void(CommandReply)>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // False when the plugin has no such command (the bridge then answers "Command {} not found").
  virtual bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
                      ReplyFn reply) = 0;
};

}  // namespace critterpal::shell
