// The desktop application as the start-up code drives it: built from the context with the
// shell's callbacks, then run until exit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/context.h"
#include "lib/invoke.h"
#include "lib/result.h"
#include "platform/platform.h"

namespace qv {
class App;
}

namespace qv::platform {

enum class RunEvent { Ready, Exit };

struct AppCallbacks {
  // A second launch handed over its arguments (program path first) and working folder.
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> on_second_instance;
  // Every run event, on the main thread.
  std::function<void(RunEvent)> on_run_event;
  // After the main window exists, once, on the main thread.
  std::function<void()> setup;
  // The user asked to close window "main" (its close button, the window manager), on the
  // main thread. True lets it close now; false keeps it open, for close_main_window later.
  std::function<bool()> on_close_requested;
  // A page call of one of the program's own commands (not "plugin:…"), on the main thread.
  std::function<void(InvokeCall)> on_invoke;
};

class Application : public Platform {
 public:
  // Runs the event loop until the program exits; returns the exit code.
  virtual int run_event_loop() = 0;
};

// Builds the application. A second launch of the program hands its arguments to the running
// instance and ends the process with exit code 0 inside this call.
class Toolkit {
 public:
  virtual ~Toolkit() = default;
  virtual Result<std::unique_ptr<Application>, std::string> build(const AppContext& context, App& app,
                                                                   AppCallbacks callbacks) = 0;
};

}  // namespace qv::platform
