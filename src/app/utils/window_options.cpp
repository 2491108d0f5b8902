#include "app/utils/window_options.hpp"

namespace critterpal::app {

std::expected<shell::WindowConfig, std::string> main_window_options(const std::vector<shell::WindowConfig>& configured) {
  for (const auto& window : configured) {
    if (window.label != "main") continue;
    shell::WindowConfig rebuilt = window;
    rebuilt.skip_taskbar = false;
    return rebuilt;
  }
  return std::unexpected("the configuration defines no window \"main\"");
}

shell::WindowConfig setting_window_options(const HostSettings& settings) {
  shell::WindowConfig c;
  c.label = "setting";
  c.url = shell::AppPageUrl{"/setting"};
  c.title = settings.language.starts_with("zh") ? "CritterPal设置" : "CritterPal Settings";
  c.width = 1000;
  c.height = 650;
  c.theme = settings.theme == "dark" ? shell::Theme::Dark : shell::Theme::Light;
  c.decorations = false;
  c.shadow = true;
  // What the user typed there outweighs a page that is only slow: it is ended only when its process is stuck.
  c.ends_busy_page = false;
  return c;
}

}  // namespace critterpal::app
