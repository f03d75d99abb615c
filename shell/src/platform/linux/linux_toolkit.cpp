#include "platform/linux/linux_toolkit.h"

#include <cstdio>
#include <cstdlib>

namespace qv::platform::gtk {
namespace {

// Registers on the session bus under the application id. Without a session bus the
// registration succeeds without one and this launch is its own primary.
Result<GObjectPtr<GtkApplication>, std::string> register_application(const std::string& id) {
  auto gtk_app = adopt(gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  GError* raw_error = nullptr;
  if (g_application_register(G_APPLICATION(gtk_app.get()), nullptr, &raw_error)) return gtk_app;
  GErrorPtr error(raw_error);
  // The bus is there but refused the name: the running instance cannot be reached, so
  // this launch goes on as a program of its own.
  std::fprintf(stderr, "single-instance registration failed, running on its own: %s\n", error_text(error).c_str());
  gtk_app = adopt(gtk_application_new(
      id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE)));
  raw_error = nullptr;
  if (g_application_register(G_APPLICATION(gtk_app.get()), nullptr, &raw_error)) return gtk_app;
  error.reset(raw_error);
  return fail(error_text(error));
}

}  // namespace

LinuxOptions options_from_args(const std::vector<std::string>& argv) {
  LinuxOptions options;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--automation") options.automation = true;
  }
  return options;
}

Result<std::unique_ptr<Application>, std::string> LinuxToolkit::build(const AppContext& context, App& app,
                                                                     AppCallbacks callbacks) {
  const std::string id = options_.application_id.empty() ? std::string(context.identifier) : options_.application_id;
  if (!g_application_id_is_valid(id.c_str())) return fail("invalid application id " + id);
  // Without a display GTK ends the process itself (exit code 1) as soon as the primary
  // instance registers; failing first takes start-up's own failure path (exit code 101).
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open display") + (display && *display ? std::string(": ") + display : ""));
  }
  auto registered = register_application(id);
  if (!registered) return fail(std::move(registered).error());
  GObjectPtr<GtkApplication> gtk_app = std::move(registered).value();

  if (g_application_get_is_remote(G_APPLICATION(gtk_app.get()))) {
    // A second launch: the running instance gets our arguments and working folder; its
    // answer is our exit code (0). Nothing else of this process starts.
    std::vector<char*> raw_argv;
    for (auto& arg : argv_) raw_argv.push_back(arg.data());
    raw_argv.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(gtk_app.get()), static_cast<int>(argv_.size()), raw_argv.data());
    std::fflush(nullptr);
    std::_Exit(status);
  }

  auto application = std::make_unique<LinuxApplication>(std::move(gtk_app), context, app, std::move(callbacks),
                                                        options_, argv_);
#if QV_HAVE_LINUX_PLUGINS
  register_linux_plugins(application->plugins(), *application);
#endif
  return std::unique_ptr<Application>(std::move(application));
}

}  // namespace qv::platform::gtk
