// Takes one raw page request through the invoke-key check and the gate to its plugin or handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/bridge/command_authority.hpp"
#include "shell/bridge/plugin.hpp"

namespace critterpal::shell {

// The program's own commands; returns false for a name it does not know.
using CommandHandler =
    std::function<bool(std::string_view name, const nlohmann::json& args, const CommandCaller& caller, ReplyFn reply)>;

// Requests larger than this are refused before they are parsed; file bytes travel base64, in pieces.
inline constexpr std::size_t kMaxRequestBytes = 1u << 20;

// What the cheap look at a raw request decided, before any parsing.
enum class RequestScreen { Dropped, TooLarge, Admitted };

// A keyed request after the full parse: its command name and arguments, or what to answer.
struct ParsedRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
};

class CommandRouter {
 public:
  CommandRouter(const CommandAuthority& authority, std::string invoke_key);

  void add_plugin(std::shared_ptr<Plugin> plugin);
  void set_command_handler(CommandHandler handler);
  const std::string& invoke_key() const { return invoke_key_; }

  // `request_text` is {"cmd": name, "args": {...}, "key": invoke key}. A request without our key
  // is dropped (false, `reply` not called, one line on stderr); every other request gets one reply.
  bool handle(std::string_view request_text, const CommandCaller& caller, ReplyFn reply) const;

  // The three steps of handle(), for a bridge that parses off the main thread.
  // screen(): a text without our key is Dropped (one line on stderr); cheap, no parse.
  RequestScreen screen(std::string_view request_text) const;
  // parse(): strict, depth-limited; any thread. The error is the reply text; what was wrong is logged.
  std::expected<ParsedRequest, std::string> parse(std::string_view request_text) const;
  // dispatch(): the gate and the plugin or handler; on the thread handle() would run on.
  void dispatch(const ParsedRequest& request, const CommandCaller& caller, ReplyFn reply) const;

 private:
  const CommandAuthority& authority_;
  std::string invoke_key_;
  std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
  CommandHandler handler_;
};

// A fresh random key for this run's pages.
std::string make_invoke_key();

}  // namespace critterpal::shell
