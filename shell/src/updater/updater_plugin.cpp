/*
 * Connects the page's commands to the updater. Each handler only moves its call into a task on the
 * runtime, and the task answers through the call's responder exactly once, by resolve or reject.
 * The three commands that take a rid share one handler builder and differ in the member function
 * they run. The settings for the run are also put together here.
 */
#include "updater/updater_plugin.h"

#include <cstdio>
#include <cstdlib>

namespace qv::updater {
namespace {

Result<std::uint32_t, Rejection> rid_argument(const CommandArgs& args) {
  auto member = args.member("rid");
  if (!member) return fail(std::move(member).error());
  const Json& value = **member;
  // The range is tested on a signed 64-bit value before the narrowing: 4294967296 is refused
  // instead of becoming 0, and a number above the signed range turns negative and is refused too.
  // 3.0 is not an integer here and fails as well.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > UINT32_MAX) {
    return fail(args.invalid("rid", invalid_type_message(value, "u32")));
  }
  return value.get<std::uint32_t>();
}

// Plugin failures reach the page as a plain string, like the framework's other plugin errors.
void reject_with_message(Responder& responder, const AppError& error) {
  // The full error goes to stderr; the page gets the message alone, without code or retry flag.
  std::fprintf(stderr, "updater: %s\n", app_error_debug_fmt(error).c_str());
  responder.reject(to_json_text(Json(error.message)));
}

using RidAction = Result<void> (Updater::*)(std::uint32_t);

// The handler holds `app` by reference, so the app must outlive the registry's handlers; the
// updater is shared and kept alive by each handler and task.
platform::PluginHandler rid_command(App& app, std::shared_ptr<Updater> updater, std::string name, RidAction action) {
  return [&app, updater, name, action](InvokeCall call) {
    app.runtime().spawn([updater, name, action, call = std::move(call)] {
      // Built inside the task, from the call that the task owns, because the handler may have
      // returned by then.
      const CommandArgs args(name, call.payload);
      auto rid = rid_argument(args);
      if (!rid) {
        // A bad argument is rejected with the whole Rejection as JSON, unlike updater failures,
        // which are a plain string.
        call.responder->reject(to_json_text(rid.error()));
        return;
      }
      auto done = ((*updater).*action)(*rid);
      if (!done) {
        reject_with_message(*call.responder, done.error());
        return;
      }
      call.responder->resolve("null");
    });
  };
}

}  // namespace

void register_updater_plugin(platform::PluginRegistry& registry, App& app, std::shared_ptr<Updater> updater) {
  registry.add("plugin:updater|check", [&app, updater](InvokeCall call) {
    app.runtime().spawn([updater, call = std::move(call)] {
      auto found = updater->check();
      if (!found) {
        reject_with_message(*call.responder, found.error());
        return;
      }
      // No newer release is a success with null, not a rejection.
      call.responder->resolve(*found ? to_json_text((*found)->to_json()) : "null");
    });
  });
  registry.add("plugin:updater|download", rid_command(app, updater, "download", &Updater::download));
  registry.add("plugin:updater|install", rid_command(app, updater, "install", &Updater::install));
  registry.add("plugin:updater|download_and_install",
               rid_command(app, updater, "download_and_install", &Updater::download_and_install));
}

UpdaterConfig updater_config_for_run(const std::string& endpoint, const std::string& public_key,
                                     const std::string& current_version, const std::filesystem::path& executable,
                                     bool automation) {
  UpdaterConfig config;
  config.endpoint = endpoint;
  config.public_key = public_key;
  config.current_version = current_version;
  // The folder that holds the running program is the one to be replaced, and its file name is the
  // one expected in the package.
  config.install_dir = executable.parent_path();
  config.executable_name = executable.filename().string();
  if (automation) {
    // A variable that is set but empty counts as unset. When it applies, plain HTTP is allowed for
    // the package address too, not just for the manifest.
    if (const char* override_endpoint = std::getenv("QV_UPDATER_ENDPOINT"); override_endpoint && *override_endpoint) {
      config.endpoint = override_endpoint;
      config.allow_insecure_transport = true;
    }
  }
  return config;
}

}  // namespace qv::updater
