// A plugin serves the page commands named "plugin:<name>|<command>".
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace critterpal::shell {

// Who sent a command: the hosting window's label and the page's address.
struct CommandCaller {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
};

// A reply is a JSON value or an error text for the page.
using CommandReply = std::expected<nlohmann::json, std::string>;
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
