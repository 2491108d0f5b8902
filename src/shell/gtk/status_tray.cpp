/*
 * Publishes a tray item and its menu on the session bus and offers the item to the watcher
 * whenever that name gets an owner. The state sits in one heap-allocated Parts, whose address
 * GDBus holds as callback data, so it must stay in place until its destructor has withdrawn the
 * callbacks. Creation exports the item first, then the menu, and starts the watch last, so a host
 * that hears of the item finds both. With no session bus the tray still exists, but just stores
 * its title.
 */
#include "shell/gtk/status_tray.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/tray_icon_file.hpp"
#include "shell/gtk/tray_menu_export.hpp"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <string_view>

namespace critterpal::shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/menu";

// GDBus checks incoming calls against this description before the handlers run. The value types
// built in Parts::property must agree with the types given here.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes ownership: the text is copied before the error is freed. The caller's own pointer is left
// dangling and must not be used again.
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// An empty array has no child to take its type from, so the element type is spelled out. The
// result is a floating reference for the receiver to consume.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct StatusTray::Parts {
  std::string id;
  std::string title;  // empty until set: hosts then show the program's name
  std::string icon_folder;
  GObjectPtr<GDBusConnection> bus;
  GDBusNodeInfo* node = nullptr;
  // Zero means not registered; set_title and the destructor both test for it.
  guint object_id = 0;
  guint watch_id = 0;
  GObjectPtr<GCancellable> cancel{g_cancellable_new()};
  std::unique_ptr<TrayMenuExport> menu;

  // Runs on half-built state too, since create drops its Parts on failure; the zero and null tests
  // skip what was not set up. The body runs before the members are destroyed, so the bus is still
  // held while the object is unregistered.
  ~Parts() {
    g_cancellable_cancel(cancel.get());
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (object_id != 0) g_dbus_connection_unregister_object(bus.get(), object_id);
    if (node != nullptr) g_dbus_node_info_unref(node);
  }

  // Answers by name, falling through to an empty string. A new property of another type needs its
  // own branch above that last line, or hosts get a value of the wrong type.
  GVariant* property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(id.c_str());
    if (name == "Title") {
      const char* program = g_get_application_name();
      // The set title wins, then the program's name, then an empty string, as a GVariant string
      // cannot be built from null.
      return g_variant_new_string(!title.empty() ? title.c_str() : program != nullptr ? program : "");
    }
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // The name is given just when the picture was written; otherwise both it and the theme path
    // are empty.
    if (name == "IconName") return g_variant_new_string(icon_folder.empty() ? "" : kTrayIconName);
    if (name == "IconThemePath") return g_variant_new_string(icon_folder.c_str());
    // The @ puts in a ready-made GVariant, here the empty pixmap array. Unlike Title, an unset
    // title stays empty here and does not become the program's name.
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title.c_str(), "");
    // False: the host opens the menu on the secondary click only and sends Activate for the primary one.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name.ends_with("Pixmap")) return no_pixmaps();
    return g_variant_new_string("");  // the overlay and attention icon and movie names: none
  }

  void register_with_watcher() {
    // What is sent is the object path, so the call must go out on the connection that the object
    // is registered on.
    g_dbus_connection_call(
        bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel.get(),
        +[](GObject* source, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) {
            g_variant_unref(reply);
            return;
          }
          // The destructor cancels a call still under way, and this callback may then run after
          // Parts is gone. It is therefore given no data pointer, and a cancel ends quietly.
          if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;
          }
          spdlog::warn("the tray host did not take the tray icon: {}", take_error(error));
        },
        nullptr);
  }
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
  // Activate (primary click), SecondaryActivate (middle click), ContextMenu and Scroll all do nothing: the menu
  // is the host's to open from the published one. Answering at all keeps hosts from falling back to the menu.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The data is the Parts pointer given at registration. GDBus consumes the floating value, and the
// error argument can stay unset because property() has an answer for any name.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer data) {
  return static_cast<const StatusTray::Parts*>(data)->property(name);
}

// No setter is needed, as the XML declares every property read-only.
constexpr GDBusInterfaceVTable kItemVTable{on_method_call, on_get_property, nullptr, {}};

}  // namespace

StatusTray::StatusTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defined here, where Parts is complete, because the unique_ptr must be able to delete it.
StatusTray::~StatusTray() = default;

std::expected<std::unique_ptr<StatusTray>, std::string> StatusTray::create(const std::string& id,
                                                                           const std::vector<TrayEntry>& entries,
                                                                           std::span<const std::uint8_t> icon_rgba,
                                                                           int icon_size, OnChoice on_choice) {
  auto parts = std::make_unique<Parts>();
  parts->id = id;
  // Without the picture on disk the host shows its placeholder; the menu still works, so this is not fatal.
  if (auto folder = write_tray_icon(icon_rgba, icon_size))
    parts->icon_folder = folder->string();
  else
    spdlog::warn("the tray icon shows no picture: {}", folder.error());

  // Without a session bus no tray host can exist; tray_host_present says so and the program goes on.
  parts->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Here object_id is 0 and the bus is null, so set_title stores the text without a signal and
  // flush_bus does nothing. The entries and on_choice go unused.
  if (!parts->bus) return std::unique_ptr<StatusTray>(new StatusTray(std::move(parts)));

  GError* error = nullptr;
  parts->node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  if (parts->node == nullptr) return std::unexpected("cannot describe the tray icon: " + take_error(error));
  // The raw pointer stays valid when the unique_ptr is moved into the StatusTray below, since the
  // move leaves the Parts object where it is.
  parts->object_id = g_dbus_connection_register_object(parts->bus.get(), kItemPath,
                                                       g_dbus_node_info_lookup_interface(parts->node, kItemInterface),
                                                       &kItemVTable, parts.get(), nullptr, &error);
  if (parts->object_id == 0) return std::unexpected("cannot publish the tray icon: " + take_error(error));
  auto menu = TrayMenuExport::create(kMenuPath, entries, std::move(on_choice));
  // Returning here destroys parts, which unregisters the item published just above.
  if (!menu) return std::unexpected(menu.error());
  parts->menu = std::move(*menu);

  // Registered now if a tray host runs, and again each time one starts (a panel restarted, a host started late).
  parts->watch_id = g_bus_watch_name_on_connection(
      parts->bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        // Runs from the main loop, for an owner already there as well as for later ones. Nothing
        // needs undoing when the name vanishes, so that handler is null.
        static_cast<Parts*>(data)->register_with_watcher();
      },
      nullptr, parts.get(), nullptr);
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<StatusTray>(new StatusTray(std::move(parts)));
}

void StatusTray::set_title(const std::string& text) {
  // Stored before the signals go out, so a host that reads the properties in response gets the new
  // text.
  parts_->title = text;
  if (parts_->object_id == 0) return;
  // One text feeds both properties, hence two signals. They carry no value: hosts read the
  // property again.
  for (const char* signal : {"NewTitle", "NewToolTip"})
    g_dbus_connection_emit_signal(parts_->bus.get(), nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

void StatusTray::flush_bus() {
  // Blocks until the queued messages are written; a failure is ignored.
  if (parts_->bus) g_dbus_connection_flush_sync(parts_->bus.get(), nullptr, nullptr);
}

std::expected<void, std::string> tray_host_present() {
  GError* error = nullptr;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus == nullptr) return std::unexpected("no session bus: " + take_error(error));
  // Asks the bus itself, not the watcher, so a missing host is a plain false and not an error. The
  // call waits at most 2000 ms, and a reply of another type than (b) counts as a failure, which
  // keeps the unpacking below valid.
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
