// The tray icon: this program's own StatusNotifierItem on the session bus, its menu published over dbusmenu.
// A primary click (Activate) does nothing and the item is not a menu, so tray hosts open the menu only on the
// secondary click.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/host/tray_entry.hpp"

namespace critterpal::shell {

class StatusTray {
 public:
  using OnChoice = std::function<void(const std::string& id)>;  // on the main thread

  // Builds the menu from `entries` in order and the icon `id` showing `icon_rgba` (square, straight alpha)
  // in its own colours, and offers it to the desktop's tray host, now and whenever one appears. Main thread only.
  static std::expected<std::unique_ptr<StatusTray>, std::string> create(const std::string& id,
                                                                        const std::vector<TrayEntry>& entries,
                                                                        std::span<const std::uint8_t> icon_rgba,
                                                                        int icon_size, OnChoice on_choice);
  ~StatusTray();
  StatusTray(const StatusTray&) = delete;
  StatusTray& operator=(const StatusTray&) = delete;

  // The icon's title and tooltip.
  void set_title(const std::string& text);

  // Writes out what waits to go to the session bus, such as the reply to the tray host's click on a menu entry:
  // the bus's own thread sends it, and a program replaced by exec before that leaves the host without a reply.
  void flush_bus();

  struct Parts;

 private:
  explicit StatusTray(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Succeeds when a tray host (a StatusNotifierWatcher) is on the session bus; else says what is missing.
std::expected<void, std::string> tray_host_present();

}  // namespace critterpal::shell
