// The program's window requests carried out on the GTK main thread.
#pragma once

#include <cstdint>
#include <span>

#include "shell/host/desktop_host.hpp"
#include "shell/host/window_host.hpp"

namespace critterpal::shell {

class Application;

class GtkWindowHost final : public WindowHost {
 public:
  // `icon_rgba`: 32 x 32 straight-alpha pixels for the windows built here (may be empty).
  GtkWindowHost(Application& app, DesktopHost& desktop, std::span<const std::uint8_t> icon_rgba, int icon_size);
  void reopen_main_window(WindowConfig options, ReopenDone done) override;
  void open_or_focus(WindowConfig options, OpenDone done) override;

 private:
  Application& app_;
  DesktopHost& desktop_;
  std::span<const std::uint8_t> icon_;
  int icon_size_;
};

}  // namespace critterpal::shell
