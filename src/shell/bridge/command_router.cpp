/*
 * Checks a page's raw request text against this run's key, parses it, puts it to the gate and
 * hands it to a plugin or to the program's own command handler. A request passes through screen,
 * parse and dispatch in that order, and handle runs the three in one call. Plugins and the handler
 * are held in members that dispatch reads without a lock, so register them before requests arrive.
 */
#include "shell/bridge/command_router.hpp"

#include <sodium.h>

#include <cstdio>

#include <spdlog/spdlog.h>

#include "base/json_input.hpp"

namespace critterpal::shell {

// Keeps a reference to the authority, which must outlive the router.
CommandRouter::CommandRouter(const CommandAuthority& authority, std::string invoke_key)
    : authority_(authority), invoke_key_(std::move(invoke_key)) {}

void CommandRouter::add_plugin(std::shared_ptr<Plugin> plugin) {
  std::string name(plugin->name());
  // A second plugin with the same name replaces the first.
  plugins_[name] = std::move(plugin);
}

void CommandRouter::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

RequestScreen CommandRouter::screen(std::string_view request_text) const {
  // Our pages send the key member exactly so (JSON.stringify); the full check follows the parse.
  const std::string member = "\"key\":\"" + invoke_key_ + "\"";
  // An empty key would make the search match "key":"", so it drops the request outright. A match
  // may also sit in a nested object, which is why parse looks at the top-level member again.
  if (invoke_key_.empty() || request_text.find(member) == std::string_view::npos) {
    std::fputs("dropped a page request without the invoke key\n", stderr);
    return RequestScreen::Dropped;
  }
  // Comes after the key test, so an oversized text without the key gets no reply. Exactly 1048576
  // bytes still passes.
  if (request_text.size() > kMaxRequestBytes) return RequestScreen::TooLarge;
  return RequestScreen::Admitted;
}

std::expected<ParsedRequest, std::string> CommandRouter::parse(std::string_view request_text) const {
  auto request = base::parse_strict_json(request_text);
  if (!request) {
    spdlog::warn("refused a page request: {}", request.error());
    return std::unexpected("invalid request");
  }
  bool keyed = false;
  if (request->is_object() && request->contains("key") && (*request)["key"].is_string()) {
    const auto& key = (*request)["key"].get_ref<const std::string&>();
    // sodium_memcmp reads key.size() bytes from both buffers, so the lengths must be equal first;
    // its time does not depend on where the bytes differ.
    keyed = key.size() == invoke_key_.size() && sodium_memcmp(key.data(), invoke_key_.data(), key.size()) == 0;
  }
  if (!keyed) {
    spdlog::warn("refused a page request: the invoke key is not its key member");
    return std::unexpected("invalid request");
  }
  if (!request->contains("cmd") || !(*request)["cmd"].is_string())
    return std::unexpected("invalid request: no command name");
  ParsedRequest out;
  out.name = (*request)["cmd"].get<std::string>();
  // Without "args" the default empty object stays; a value of another JSON type is passed on as it
  // is.
  if (auto args = request->find("args"); args != request->end()) out.args = std::move(*args);
  return out;
}

void CommandRouter::dispatch(const ParsedRequest& request, const CommandCaller& caller, ReplyFn reply) const {
  auto admitted = gate_command(authority_, request.name, caller);
  if (!admitted) return reply(std::unexpected(admitted.error()));
  bool handled = false;
  if (const auto* plugin_route = std::get_if<PluginCommandRoute>(&admitted->route)) {
    auto it = plugins_.find(plugin_route->plugin);
    if (it != plugins_.end()) handled = it->second->handle(plugin_route->command, request.args, caller, reply);
  } else if (handler_) {
    handled = handler_(std::get<OwnCommandRoute>(admitted->route).command, request.args, caller, reply);
  }
  // An unknown plugin, an unset handler and a false return all end here, so a callee that returns
  // false must not have replied.
  if (!handled) reply(std::unexpected(command_not_found_text(admitted->route)));
}

bool CommandRouter::handle(std::string_view request_text, const CommandCaller& caller, ReplyFn reply) const {
  switch (screen(request_text)) {
    case RequestScreen::Dropped: return false;
    case RequestScreen::TooLarge: reply(std::unexpected("request too large")); return true;
    case RequestScreen::Admitted: break;
  }
  auto request = parse(request_text);
  if (!request) reply(std::unexpected(request.error()));
  else dispatch(*request, caller, std::move(reply));
  return true;
}

std::string make_invoke_key() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte plus the terminator: 24 bytes give 48 digits in 49 chars. Hex needs no
  // JSON escaping, so screen can find the key literally.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace critterpal::shell
