#include "shell/gtk/window_plugin.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/application.hpp"
#include "shell/gtk/window.hpp"

namespace critterpal::shell {

namespace {

// The window a command names: its "label" argument, else the calling page's own window.
std::string target_label(const nlohmann::json& args, const CommandCaller& caller) {
  if (args.is_object()) {
    auto it = args.find("label");
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return caller.window_label;
}

// The window manager takes over the move from the press that began it: its button, place and time.
bool begin_drag(const Window& window) {
  const auto& press = window.held_press();
  if (!press) return false;
  gtk_window_begin_move_drag(window.gtk_window(), static_cast<gint>(press->button), press->x_root, press->y_root, press->time);
  return true;
}

}  // namespace

bool WindowPlugin::handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
                          ReplyFn reply) {
  static constexpr std::string_view kCommands[] = {"get_all_windows", "show", "hide", "minimize", "close",
                                                   "start_dragging", "internal_toggle_maximize", "set_focus"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) return false;
  if (app_ == nullptr) {
    reply(std::unexpected("the application is not running"));
    return true;
  }
  if (command == "get_all_windows") {
    reply(nlohmann::json(app_->window_labels()));
    return true;
  }
  const std::string label = target_label(args, caller);
  Window* window = app_->window(label);
  if (window == nullptr) {
    reply(std::unexpected("window not found: " + label));
    return true;
  }
  GtkWindow* w = window->gtk_window();
  if (command == "show") {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  } else if (command == "hide") {
    gtk_widget_hide(GTK_WIDGET(w));
  } else if (command == "set_focus") {
    // Without a window manager keys go to the window under the pointer; the X focus is set directly then.
    gtk_window_present(w);
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_focus(gdk, GDK_CURRENT_TIME);
  } else if (command == "minimize") {
    gtk_window_iconify(w);
  } else if (command == "close") {
    window->close();
  } else if (command == "start_dragging") {
    // A hidden window has no pointer grab to start from.
    if (!gtk_widget_get_visible(GTK_WIDGET(w))) {
      reply(std::unexpected("the window is not visible"));
      return true;
    }
    if (!begin_drag(*window)) {
      reply(std::unexpected("no pointer button is held on the window"));
      return true;
    }
  } else if (command == "internal_toggle_maximize") {
    if (window->resizable()) {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    }
  }
  reply(nullptr);
  return true;
}

}  // namespace critterpal::shell
