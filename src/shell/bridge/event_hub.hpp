// Events between the host and the pages, and from one page to others.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace critterpal::shell {

class EventHub {
 public:
  // Hands one event to a page's callback; may be called from any thread.
  using Deliver = std::function<void(const std::string& window_label, long long callback_id, const nlohmann::json& event)>;

  void set_deliver(Deliver deliver);
  // Returns the listener's id, unique for this run.
  long long listen(std::string event, std::string window_label, long long callback_id);
  void unlisten(std::string_view event, long long id);
  // A page went away or loaded a new document: its callbacks are gone.
  void forget_window(std::string_view window_label);
  // To every listener of `event`, or only to those in the window `only_window`.
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string_view> only_window = std::nullopt);

  // To one callback a page registered and passed with a command (a command's own progress channel).
  void send_to_callback(const std::string& window_label, long long callback_id, const nlohmann::json& payload);

  std::size_t listener_count() const;
  // Whether any page listens to `event` now.
  bool has_listeners(std::string_view event) const;

 private:
  struct Listener {
    long long id;
    std::string event;
    std::string window_label;
    long long callback_id;
  };
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  long long next_id_ = 1;
  Deliver deliver_;
};

// Event names the pages may use: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

}  // namespace critterpal::shell
