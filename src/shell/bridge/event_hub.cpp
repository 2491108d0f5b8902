/*
 * Keeps the list of page callbacks waiting for named events and passes payloads to them through
 * one installed delivery function. listen adds an entry, unlisten and forget_window remove
 * entries, and emit picks the matching ones. The mutex guards the list, the id counter and the
 * delivery function; both sending paths copy what they need under it and call out after releasing
 * it. Until set_deliver has installed a function, sends are dropped silently.
 */
#include "shell/bridge/event_hub.hpp"

#include <algorithm>

namespace critterpal::shell {

// Length is counted in bytes, 1 to 256, and bytes outside ASCII are refused by the fixed ranges,
// whatever the locale.
bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

void EventHub::set_deliver(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

long long EventHub::listen(std::string event, std::string window_label, long long callback_id) {
  std::lock_guard lock(mutex_);
  const long long id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(window_label), callback_id});
  return id;
}

bool EventHub::has_listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(listeners_, [&](const Listener& l) { return l.event == event; });
}

void EventHub::unlisten(std::string_view event, long long id) {
  std::lock_guard lock(mutex_);
  // Both must match, so an id given with another event's name removes nothing; an unknown id is no
  // error.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventHub::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload, std::optional<std::string_view> only_window) {
  std::vector<Listener> targets;
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    deliver = deliver_;
    for (const auto& l : listeners_)
      if (l.event == event && (!only_window || l.window_label == *only_window)) targets.push_back(l);
  }
  if (!deliver) return;
  // Delivered outside the lock: a callback may listen or emit again.
  for (const auto& l : targets)
    deliver(l.window_label, l.callback_id, nlohmann::json{{"event", l.event}, {"id", l.id}, {"payload", payload}});
}

void EventHub::send_to_callback(const std::string& window_label, long long callback_id, const nlohmann::json& payload) {
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    deliver = deliver_;
  }
  if (deliver) deliver(window_label, callback_id, payload);
}

std::size_t EventHub::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace critterpal::shell
