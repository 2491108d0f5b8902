/*
 * Checks event commands from pages and passes them to a shared hub, which holds the listeners.
 * Everything runs on the caller's thread: the hub call finishes first, then its result or an
 * argument error becomes the reply. The hub is held by reference, so it must outlive the plugin.
 */
#include "shell/plugins/event_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace critterpal::shell {

namespace {

std::expected<std::string, std::string> event_name(const nlohmann::json& args) {
  auto name = string_arg(args, "event");
  if (!name) return name;
  if (!is_valid_event_name(*name)) return std::unexpected("invalid event name: " + *name);
  return name;
}

std::expected<long long, std::string> integer_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  // Only JSON integers pass: 3 is accepted, 3.0 and "3" are not.
  if (it == args.end() || !it->is_number_integer()) return std::unexpected(std::string("missing or invalid ") + key);
  return it->get<long long>();
}

const nlohmann::json& payload_of(const nlohmann::json& args) {
  // A static value, because the function returns a reference; an emit without a payload thus
  // delivers null. Otherwise the reference points into args and lives as long as they do.
  static const nlohmann::json null_value;
  auto it = args.find("payload");
  return it == args.end() ? null_value : *it;
}

CommandReply listen(EventHub& hub, const nlohmann::json& args, const CommandCaller& caller) {
  auto event = event_name(args);
  if (!event) return std::unexpected(event.error());
  auto callback = integer_arg(args, "handler");
  if (!callback) return std::unexpected(callback.error());
  // The window label comes from the caller and not from the arguments, so a page can listen only
  // under its own window.
  return hub.listen(*event, caller.window_label, *callback);
}

CommandReply unlisten(EventHub& hub, const nlohmann::json& args) {
  auto event = event_name(args);
  if (!event) return std::unexpected(event.error());
  auto id = integer_arg(args, "eventId");
  if (!id) return std::unexpected(id.error());
  hub.unlisten(*event, *id);
  return nullptr;
}

CommandReply emit(EventHub& hub, const nlohmann::json& args, bool targeted) {
  auto event = event_name(args);
  if (!event) return std::unexpected(event.error());
  // A plain emit names no window and ignores any "target" argument.
  if (!targeted) {
    hub.emit(*event, payload_of(args));
    return nullptr;
  }
  auto target = args.find("target");
  std::string label;
  // The target is either a text, "main", or an object with a text label, {"label": "main"}; both
  // give the label main.
  if (target != args.end() && target->is_string()) label = target->get<std::string>();
  if (target != args.end() && target->is_object() && target->contains("label") && (*target)["label"].is_string())
    label = (*target)["label"].get<std::string>();
  // Every other shape ends up here with an empty label, as does an explicitly empty one, so the
  // hub never receives an empty label from emit_to.
  if (label.empty()) return std::unexpected("missing or invalid target");
  hub.emit(*event, payload_of(args), label);
  return nullptr;
}

}  // namespace

bool EventPlugin::handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
                         ReplyFn reply) {
  // The helpers expect an object. A known command with other arguments still counts as handled and
  // gets an error, while an unknown command returns false as usual.
  if (!args.is_object()) {
    if (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to") {
      reply(std::unexpected("invalid arguments"));
      return true;
    }
    return false;
  }
  if (command == "listen") reply(listen(hub_, args, caller));
  else if (command == "unlisten") reply(unlisten(hub_, args));
  else if (command == "emit") reply(emit(hub_, args, false));
  else if (command == "emit_to") reply(emit(hub_, args, true));
  else return false;
  return true;
}

}  // namespace critterpal::shell
