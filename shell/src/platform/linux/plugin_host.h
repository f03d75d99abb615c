// What the Linux plugins (plugins/) get from the application: the hook through which they
// register their handlers, and the few application services a handler needs.
//
// Contract for plugins/: define `register_linux_plugins` in plugins/register_plugins.cpp.
// The build calls it only when that file exists (QV_HAVE_LINUX_PLUGINS). It runs once, on
// the main thread, while the application is built: before the window exists and before
// `App::platform()` is attached, so handlers must look things up when they run, not here.
// Handlers run on the main thread and answer through `call.responder` exactly once (a
// responder dropped unanswered rejects the call). The bridge has already checked the grant:
// a handler only ever sees an allowed "plugin:NAME|COMMAND".
#pragma once

#include <gtk/gtk.h>

#include "lib/app.h"
#include "lib/context.h"
#include "platform/plugin_registry.h"

namespace qv::platform::gtk {

class PluginHost {
 public:
  virtual ~PluginHost() = default;

  virtual App& app() = 0;
  virtual const AppContext& context() const = 0;
  // Window "main" (a dialog's parent); null before it exists and after it is gone.
  virtual GtkWindow* main_window() const = 0;
  // Started with --automation (WebDriver): test-only switches may be honoured.
  virtual bool automation() const = 0;
  // Ends the event loop: the exit work runs (RunEvent::Exit), then the process ends or,
  // with `restart`, executes the program again with the same arguments. Main thread only.
  virtual void request_exit(bool restart) = 0;
};

// Defined by plugins/register_plugins.cpp.
void register_linux_plugins(PluginRegistry& registry, PluginHost& host);

}  // namespace qv::platform::gtk
