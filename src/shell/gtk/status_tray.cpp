#include "shell/gtk/status_tray.hpp"
#include "shell/gtk/glib_ptr.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace critterpal::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kIconName = "critterpal-tray";

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// A folder of this user's runtime directory that only this user can reach, for the icon file.
std::expected<std::filesystem::path, std::string> private_icon_folder() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "CritterPal" / "icons";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::unexpected("cannot create " + dir.string());
  struct stat info {};
  if (::stat(dir.parent_path().c_str(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
    return std::unexpected(dir.parent_path().string() + " is not a private folder of this user");
  return dir;
}

// Writes the picture as "<folder>/critterpal-tray.png" (whole, then renamed) and returns the folder.
std::expected<std::filesystem::path, std::string> write_icon(std::span<const std::uint8_t> rgba, int size) {
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4)
    return std::unexpected("the tray icon's picture is missing");
  auto dir = private_icon_folder();
  if (!dir) return std::unexpected(dir.error());
  const GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr));
  const std::filesystem::path file = *dir / (std::string(kIconName) + ".png");
  const std::filesystem::path part = *dir / (std::string(kIconName) + ".png." + std::to_string(::getpid()));
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf.get(), part.c_str(), "png", &error, nullptr);
  if (!saved) return std::unexpected("cannot write the tray icon: " + take_error(error));
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return std::unexpected("cannot write the tray icon " + file.string());
  }
  return dir;
}

}  // namespace

struct StatusTray::Parts {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  OnChoice on_choice;
  std::vector<std::string> ids;  // by menu position; read by the activate handler

  ~Parts() {
    if (indicator != nullptr) g_object_unref(indicator);
    if (menu != nullptr) g_object_unref(menu);
  }
};

StatusTray::StatusTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
StatusTray::~StatusTray() = default;

std::expected<std::unique_ptr<StatusTray>, std::string> StatusTray::create(const std::string& id,
                                                                           const std::vector<TrayEntry>& entries,
                                                                           std::span<const std::uint8_t> icon_rgba,
                                                                           int icon_size, OnChoice on_choice) {
  auto parts = std::make_unique<Parts>();
  parts->on_choice = std::move(on_choice);
  parts->ids.reserve(entries.size());
  for (const TrayEntry& entry : entries) parts->ids.push_back(entry.id);

  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) return std::unexpected("cannot create the tray menu");
  parts->menu = GTK_WIDGET(g_object_ref_sink(menu));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Plain labels: the menu protocol would take "_" for a mnemonic.
    GtkWidget* item = entries[i].separator() ? gtk_separator_menu_item_new()
                                             : gtk_menu_item_new_with_label(entries[i].label.c_str());
    if (item == nullptr) return std::unexpected("cannot create the tray menu entry " + entries[i].id);
    if (!entries[i].separator()) {
      g_object_set_data(G_OBJECT(item), "critterpal-tray-index", GSIZE_TO_POINTER(i));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                         auto* p = static_cast<Parts*>(data);
                         const auto index =
                             GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(self), "critterpal-tray-index"));
                         if (index < p->ids.size() && p->on_choice) p->on_choice(p->ids[index]);
                       }),
                       parts.get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), item);
  }
  gtk_widget_show_all(parts->menu);

  // Without the picture on disk the host shows its placeholder; the menu still works, so this is not fatal.
  auto icon_dir = write_icon(icon_rgba, icon_size);
  if (!icon_dir) spdlog::warn("the tray icon shows no picture: {}", icon_dir.error());
  parts->indicator = app_indicator_new_with_path(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 icon_dir ? icon_dir->c_str() : nullptr);
  if (parts->indicator == nullptr) return std::unexpected("cannot create the tray icon");
  app_indicator_set_menu(parts->indicator, GTK_MENU(parts->menu));
  app_indicator_set_status(parts->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<StatusTray>(new StatusTray(std::move(parts)));
}

void StatusTray::set_title(const std::string& text) { app_indicator_set_title(parts_->indicator, text.c_str()); }

void StatusTray::flush_bus() {
  // The connection the icon and its menu use, which exists once the icon was offered.
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus != nullptr) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
}

std::expected<void, std::string> tray_host_present() {
  GError* error = nullptr;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus == nullptr) return std::unexpected("no session bus: " + take_error(error));
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply == nullptr) return std::unexpected("cannot ask the session bus: " + take_error(error));
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return std::unexpected(std::string("no ") + kWatcherName + " on the session bus");
  return {};
}

}  // namespace critterpal::shell
