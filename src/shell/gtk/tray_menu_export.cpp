/*
 * Builds a dbusmenu tree from the tray entries, serves it at an object path and reports an
 * activated item as its entry id. Items carry an index into a shared id list, which their handler
 * uses to find the id for the callback. The handlers hold a bare pointer to that shared state, so
 * it lives on the heap and disconnects them before it goes.
 */
#include "shell/gtk/tray_menu_export.hpp"
#include "shell/gtk/glib_ptr.hpp"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace critterpal::shell {

struct TrayMenuExport::Parts {
  GObjectPtr<DbusmenuServer> server;
  GObjectPtr<DbusmenuMenuitem> root;
  OnChoice on_choice;
  std::vector<std::string> ids;  // by entry position; read by the activation handler

  ~Parts() {
    // The server may hold the items a while longer; their handlers point here.
    if (!root) return;
    // The destructor's body runs before the members are released, so the root and its children are
    // still there. It also cleans up a half-built menu when `create` returns early.
    for (GList* child = dbusmenu_menuitem_get_children(root.get()); child != nullptr; child = child->next)
      g_signal_handlers_disconnect_by_data(child->data, this);
  }
};

TrayMenuExport::TrayMenuExport(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TrayMenuExport::~TrayMenuExport() = default;

std::string menu_label_text(const std::string& label) {
  std::string text;
  text.reserve(label.size());
  // "a_b" becomes "a__b". Going byte by byte is fine for UTF-8, where the underscore's byte never
  // occurs inside a longer character.
  for (char c : label) {
    text.push_back(c);
    if (c == '_') text.push_back('_');
  }
  return text;
}

std::expected<std::unique_ptr<TrayMenuExport>, std::string> TrayMenuExport::create(const std::string& object_path,
                                                                                   const std::vector<TrayEntry>& entries,
                                                                                   OnChoice on_choice) {
  auto parts = std::make_unique<Parts>();
  parts->on_choice = std::move(on_choice);
  parts->root.reset(dbusmenu_menuitem_new());
  if (!parts->root) return std::unexpected("cannot create the tray menu");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new());
    if (!item) return std::unexpected("cannot create the tray menu entry " + entries[i].id);
    if (entries[i].separator()) {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                     menu_label_text(entries[i].label).c_str());
      // Separators take no place in `ids`, so the index is the list's length before the push and
      // not `i`: with Open, a separator and Quit, Quit has `i` 2 but index 1.
      g_object_set_data(G_OBJECT(item.get()), "critterpal-tray-index", GSIZE_TO_POINTER(parts->ids.size()));
      parts->ids.push_back(entries[i].id);
      g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* self, guint /*timestamp*/, gpointer data) {
                         auto* p = static_cast<Parts*>(data);
                         const auto index =
                             GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(self), "critterpal-tray-index"));
                         if (index < p->ids.size() && p->on_choice) p->on_choice(p->ids[index]);
                       }),
                       parts.get());
    }
    // The parent takes its own reference.
    if (!dbusmenu_menuitem_child_append(parts->root.get(), item.get()))
      return std::unexpected("cannot add the tray menu entry " + entries[i].id);
  }
  parts->server.reset(dbusmenu_server_new(object_path.c_str()));
  if (!parts->server) return std::unexpected("cannot publish the tray menu");
  // The root is set once it is complete, so a host does not see the entries arrive one by one.
  dbusmenu_server_set_root(parts->server.get(), parts->root.get());
  // Moving the unique_ptr does not move the Parts object, so the pointer given to the handlers
  // stays valid.
  return std::unique_ptr<TrayMenuExport>(new TrayMenuExport(std::move(parts)));
}

}  // namespace critterpal::shell
