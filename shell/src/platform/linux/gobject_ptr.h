// RAII owners for the GLib/GObject handles the platform layer holds.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace qv::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a reference the caller already owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* object) { return GObjectPtr<T>(object); }
// Adds a reference of our own to a borrowed object.
template <class T>
GObjectPtr<T> retain(T* object) { return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

inline std::string error_text(const GErrorPtr& error) { return error ? error->message : "unknown error"; }

}  // namespace qv::platform::gtk
