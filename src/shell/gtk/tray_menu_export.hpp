// The tray icon's menu, published on the session bus over the dbusmenu protocol for the tray host to draw.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/host/tray_entry.hpp"

namespace critterpal::shell {

class TrayMenuExport {
 public:
  using OnChoice = std::function<void(const std::string& id)>;  // on the main thread

  // Publishes `entries` in order at `object_path` on the session bus. Main thread only.
  static std::expected<std::unique_ptr<TrayMenuExport>, std::string> create(const std::string& object_path,
                                                                            const std::vector<TrayEntry>& entries,
                                                                            OnChoice on_choice);
  ~TrayMenuExport();
  TrayMenuExport(const TrayMenuExport&) = delete;
  TrayMenuExport& operator=(const TrayMenuExport&) = delete;

  struct Parts;

 private:
  explicit TrayMenuExport(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// A label as the protocol shows it literally: "_" marks a mnemonic there, "__" is one underscore.
std::string menu_label_text(const std::string& label);

}  // namespace critterpal::shell
