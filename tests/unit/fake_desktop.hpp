// A desktop for the command tests: records what it was asked, answers with the values set on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/host/desktop_host.hpp"

namespace critterpal::test {

struct FakeDesktop final : app::DesktopHost {
  bool main_exists = true;
  std::expected<app::PointerSample, std::string> pointer = app::PointerSample{{12.9, -3.5}, 0};
  std::expected<std::vector<app::DesktopMonitor>, std::string> list =
      std::vector<app::DesktopMonitor>{{0, 0, 1280, 800, 1, "L"}, {-640, 0, 640, 400, 2, ""}};
  std::expected<shell::PhysicalBox, std::string> usable = shell::PhysicalBox{0, 0, 1280, 773};
  std::string position_error;
  std::string show_error;
  std::vector<std::string> calls;
  std::string tooltip;
  std::string restart_error = "exec refused";
  std::function<void()> on_restart;

  std::expected<app::PointerSample, std::string> pointer_in_main() override { return pointer; }
  bool main_window_exists() const override { return main_exists; }
  std::expected<std::vector<app::DesktopMonitor>, std::string> monitors() override { return list; }
  std::optional<std::size_t> monitor_of_main() override { return 0; }
  std::optional<std::size_t> primary_monitor() override { return std::nullopt; }
  std::expected<shell::PhysicalBox, std::string> usable_area_of_main() override { return usable; }
  std::expected<void, std::string> set_main_position(std::int32_t x, std::int32_t y) override {
    if (!position_error.empty()) return std::unexpected(position_error);
    calls.push_back("position " + std::to_string(x) + " " + std::to_string(y));
    return {};
  }
  std::expected<void, std::string> set_main_size(std::uint32_t w, std::uint32_t h) override {
    calls.push_back("size " + std::to_string(w) + " " + std::to_string(h));
    return {};
  }
  std::expected<void, std::string> show_main_window() override {
    calls.push_back("show main");
    if (!show_error.empty()) return std::unexpected(show_error);
    return {};
  }
  std::expected<void, std::string> set_main_click_through(bool ignore, std::optional<shell::PhysicalBox> only) override {
    if (only && !ignore) {
      calls.push_back("solid in " + std::to_string(static_cast<int>(only->x)) + "," + std::to_string(static_cast<int>(only->y)) +
                      " " + std::to_string(static_cast<int>(only->width)) + "x" + std::to_string(static_cast<int>(only->height)));
      return {};
    }
    calls.push_back(ignore ? "through" : "solid");
    return {};
  }
  std::expected<void, std::string> set_main_shown_region(const std::vector<shell::PhysicalBox>& boxes) override {
    std::string call = "shown";
    for (const auto& b : boxes)
      call += " " + std::to_string(static_cast<int>(b.x)) + "," + std::to_string(static_cast<int>(b.y)) + " " +
              std::to_string(static_cast<int>(b.width)) + "x" + std::to_string(static_cast<int>(b.height));
    calls.push_back(call);
    return {};
  }
  void set_tray_tooltip(const std::string& text) override { tooltip = text; }
  std::string tray_tooltip() const override { return tooltip; }
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }
  std::string restart() override {
    calls.push_back("restart");
    if (on_restart) on_restart();
    return restart_error;
  }
};

}  // namespace critterpal::test
