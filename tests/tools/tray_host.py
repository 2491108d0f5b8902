#!/usr/bin/python3
"""A tray host for the real-window tests: a StatusNotifierWatcher on the session bus and a reader of
the registered items' menus over the dbusmenu protocol.

Prints one JSON object a line on stdout: {"ready": true} once the watcher's name is owned, then
{"registered": {"bus", "path"}} for every item that registers. Reads one JSON request a line on stdin
and answers each with one line:
  {"op": "item"}                    -> {"item": {properties}, "menu": [entries], "icon": {...}}
  {"op": "click", "label": text}    -> {"clicked": id} after sending the entry the "clicked" event
  {"op": "activate"}                -> {"activated": true} once the item answered a primary click (Activate)
The newest registered item is the one asked."""
import json
import sys

import dbus
import dbus.service
import gi
from dbus.mainloop.glib import DBusGMainLoop

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def say(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, (dbus.Double,)):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (dbus.Array, list, dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An object path names the caller's own object; a bus name means its default path.
        bus_name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.items.append((bus_name, path))
        self.StatusNotifierItemRegistered(bus_name + path)
        say({"registered": {"bus": bus_name, "path": path}})

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([b + p for b, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


def flatten(layout):
    _, _, children = layout
    entries = []
    for child in children:
        entry_id, props, _ = child
        entry = {"id": int(entry_id)}
        entry.update(plain(props))
        entries.append(entry)
    return entries


def icon_of(item):
    name, folder = str(item.get("IconName", "")), str(item.get("IconThemePath", ""))
    if not name or not folder:
        return None
    path = f"{folder}/{name}.png"
    try:
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    except GLib.Error as error:
        return {"path": path, "error": str(error)}
    rows = pixbuf.get_pixels()
    stride, width, height = pixbuf.get_rowstride(), pixbuf.get_width(), pixbuf.get_height()
    channels = pixbuf.get_n_channels()
    rgba = bytearray()
    for y in range(height):
        row = rows[y * stride:y * stride + width * channels]
        rgba += row if channels == 4 else b"".join(row[x:x + 3] + b"\xff" for x in range(0, len(row), 3))
    return {"path": path, "width": width, "height": height, "rgba": rgba.hex()}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    _name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # noqa: F841 (held for the run)
    loop = GLib.MainLoop()

    def answer(request):
        if not watcher.items:
            return {"error": "no item registered"}
        bus_name, path = watcher.items[-1]
        obj = bus.get_object(bus_name, path)
        item = plain(obj.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE))
        menu = bus.get_object(bus_name, item["Menu"])
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        entries = flatten(layout)
        if request.get("op") == "item":
            return {"item": item, "menu": entries, "icon": icon_of(item)}
        if request.get("op") == "activate":
            # An error here is what makes hosts open the menu on a primary click instead.
            obj.Activate(dbus.Int32(10), dbus.Int32(10), dbus_interface=ITEM)
            return {"activated": True}
        if request.get("op") == "click":
            match = [e for e in entries if e.get("label") == request.get("label")]
            if not match:
                return {"error": f"no entry labelled {request.get('label')!r}"}
            menu.Event(dbus.Int32(match[0]["id"]), "clicked", dbus.Int32(0, variant_level=1),
                       dbus.UInt32(0), dbus_interface=MENU)
            return {"clicked": match[0]["id"]}
        return {"error": f"unknown request {request!r}"}

    def on_input(source, condition):
        line = source.readline()
        if not line:
            loop.quit()
            return False
        try:
            say(answer(json.loads(line)))
        except Exception as error:  # the test reads the failure as a reply
            say({"error": f"{type(error).__name__}: {error}"})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
