#include "shell/gtk/gtk_window_host.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/application.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/overlay_window.hpp"
#include "shell/gtk/window.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace critterpal::shell {

GtkWindowHost::GtkWindowHost(Application& app, DesktopHost& desktop, std::span<const std::uint8_t> icon_rgba,
                             int icon_size)
    : app_(app), desktop_(desktop), icon_(icon_rgba), icon_size_(icon_size) {}

// Look-up and build happen in one main-thread task, so two requests at once never build two windows.
void GtkWindowHost::reopen_main_window(WindowConfig options, ReopenDone done) {
  post_to_main([this, options = std::move(options), done = std::move(done)] {
    if (Window* existing = app_.window(options.label)) {
      if (auto prepared = prepare_overlay_window(*existing, desktop_); !prepared) return done(std::unexpected(prepared.error()));
      gtk_window_present(existing->gtk_window());
      return done(false);
    }
    auto built = app_.create_window(options);
    if (!built) return done(std::unexpected(built.error()));
    if (auto prepared = prepare_overlay_window(**built, desktop_); !prepared) return done(std::unexpected(prepared.error()));
    done(true);
  });
}

void GtkWindowHost::open_or_focus(WindowConfig options, OpenDone done) {
  post_to_main([this, options = std::move(options), done = std::move(done)] {
    if (Window* existing = app_.window(options.label)) {
      gtk_window_present(existing->gtk_window());
      return done(false);
    }
    auto built = app_.create_window(options);
    if (!built) return done(std::unexpected(built.error()));
    if (icon_.size() == static_cast<size_t>(icon_size_ * icon_size_ * 4) && icon_size_ > 0) {
      const GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon_.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon_size_,
                                                                  icon_size_, icon_size_ * 4, nullptr, nullptr));
      gtk_window_set_icon((*built)->gtk_window(), pixbuf.get());
    }
    done(true);
  });
}

}  // namespace critterpal::shell
