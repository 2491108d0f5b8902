// Owning holders for GLib references, so every early return gives them back.
#pragma once

#include <glib-object.h>

#include <memory>

namespace critterpal::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
// A source is taken off its main context before its last reference goes, so it never fires after its owner.
struct GSourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};

// Holds one reference of a GObject (a JSCValue, a pixbuf, a web context part ...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GSourcePtr = std::unique_ptr<GSource, GSourceDestroy>;

}  // namespace critterpal::shell
