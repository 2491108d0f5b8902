// One entry of the tray icon's menu as the shell builds it.
#pragma once

#include <string>

namespace critterpal::shell {

struct TrayEntry {
  std::string id;     // what a choice of this entry reports; empty for a separator
  std::string label;  // shown as it is: no mnemonic, no markup
  bool separator() const { return id.empty(); }
};

}  // namespace critterpal::shell
