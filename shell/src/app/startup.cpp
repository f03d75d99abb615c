/*
 * Brings the program up and runs it until the event loop ends. run() creates the channels, the App
 * and its managed states, wires the platform callbacks to them, builds the context on a thread of
 * its own and hands everything to the toolkit. The setup callback then registers the deep-link
 * listener and starts base provisioning, which reports through the channel senders. A link passed
 * to a second instance reaches that same listener as an emitted event.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/command_table.h"
#include "auth/auth_state.h"
#include "lib/env_file.h"
#include "lib/http_client.h"
#include "lib/window_close.h"
#include "provisioner/provisioner.h"
#include "sidecar/sidecar_state.h"

namespace qv {

// Registered by the sign-in code: the listener for "deep-link://new-url".
void on_deep_link_urls(App& app, const std::string& payload_json);

namespace {

// The error text in build_context_on_large_stack spells this size out as 8MiB, so change both
// together.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
  AppContext (*build)();
  // Stays empty until build returns, and is empty after a throw; the caller reads that as failure.
  std::optional<AppContext> result;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception leaving a thread's start function would end the process, so it becomes an empty
  // result here.
  try {
    job->result = job->build();
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}

bool is_scheme(std::string_view text) {
  // The casts matter: passing a negative char to the cctype functions is undefined behaviour.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<AppContext> build_context_on_large_stack(AppContext (*build)(), std::string& error) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  // The job lives on this stack frame and the thread writes into it, so the join below must come
  // before any read of the result or return.
  ContextJob job{build, std::nullopt};
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error code and does not set errno, hence strerror(rc).
    error = std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
    return std::nullopt;
  }
  pthread_setname_np(thread, "qv-context");
  pthread_join(thread, nullptr);
  if (!job.result) error = "the generated application context failed during its creation";
  return std::move(job.result);
}

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string_view>& schemes) {
  // Exactly the program name and one argument; any further argument means no link.
  if (args.size() != 2) return std::nullopt;
  const std::string& candidate = args[1];
  const auto colon = candidate.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = candidate.substr(0, colon);
  if (!is_scheme(scheme)) return std::nullopt;
  // Just the candidate's scheme is folded, so configured schemes must be lower case. With "abc"
  // configured, "ABC:Path" matches and is returned with its capitals intact.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto configured : schemes) {
    if (scheme == configured) return candidate;
  }
  return std::nullopt;
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& /*cwd*/) {
  static const std::vector<std::string_view> kSchemes = AppContext{}.deep_link_schemes;
  if (auto url = deep_link_from_args(args, kSchemes)) {
    app.emit("deep-link://new-url", to_json_text(Json::array({*url})));
  }
  // The window is presented whether or not the arguments held a link.
  app.platform().present_main_window();
}

void on_run_event(App& app, platform::RunEvent event) {
  if (event != platform::RunEvent::Exit) return;
  auto sidecar = app.state<SidecarState>();
  if (!sidecar) return;
  if (auto child = take_sidecar_child(*sidecar)) child->kill();
}

void setup_app(App& app, StatusChannel::Sender status_tx, BaseUrlChannel::Sender base_url_tx) {
  app.listen("deep-link://new-url", [&app](const std::string& payload) { on_deep_link_urls(app, payload); });
  auto& platform = app.platform();
  std::optional<std::filesystem::path> base_root;
  // Without an app data directory, base_root stays empty and the provisioner is still created.
  if (auto data = platform.app_data_dir()) base_root = *data / "base";
  auto provisioner = std::make_shared<Provisioner>(platform.resource_dir(), std::move(base_root),
                                                   platform.app_log_dir(), std::move(status_tx),
                                                   std::move(base_url_tx));
  app.manage(provisioner);
  start_base_provisioning(provisioner, app, false);
}

int run(platform::Toolkit& toolkit, std::shared_ptr<platform::CredentialStore> credential_store) {
  install_default_crypto_provider();
  // Kept ahead of auth_config_from_env() below, which reads the environment.
  load_env_file();

  // Declared before app, so both channels outlive it and the states holding their receivers.
  BaseUrlChannel base_url(std::nullopt);
  StatusChannel status(ProvisionIdle{});

  App app;
  // Every account and sidecar transfer runs on this loop; replies go back to the runtime.
  auto http_io =
      std::make_shared<HttpIoLoop>([&app](std::function<void()> job) { app.runtime().spawn(std::move(job)); });
  // Stopped before the runtime it posts to goes (declared after `app`, so it ends first).
  struct StopLoop {
    HttpIoLoop& io;
    ~StopLoop() { io.stop(); }
  } stop_http_io{*http_io};
  app.manage(std::make_shared<SidecarState>(make_sidecar_client(http_io), base_url.receiver()));
  app.manage(std::make_shared<BaseProvisionState>(BaseProvisionState{status.receiver()}));
  app.manage(std::make_shared<AuthState>(auth_config_from_env(), make_account_client(http_io),
                                         std::move(credential_store)));
  app.manage(std::make_shared<WindowCloseState>());

  platform::AppCallbacks callbacks;
  callbacks.on_second_instance = [&app](const auto& args, const auto& cwd) { on_second_instance(app, args, cwd); };
  callbacks.on_run_event = [&app](platform::RunEvent event) { on_run_event(app, event); };
  // The lambda is not mutable, so its captured senders are const and setup_app receives copies.
  callbacks.setup = [&app, status_tx = status.sender(), base_url_tx = base_url.sender()] {
    setup_app(app, status_tx, base_url_tx);
  };
  callbacks.on_close_requested = [&app] { return on_close_requested(app); };
  callbacks.on_invoke = [&app](InvokeCall call) { dispatch_page_call(app, std::move(call)); };

  std::string error;
  auto context = build_context_on_large_stack(generate_context, error);
  if (!context) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 101;
  }

  auto application = toolkit.build(*context, app, std::move(callbacks));
  if (!application) {
    std::fprintf(stderr, "failed to build Quorvantix app: %s\n", application.error().c_str());
    return 101;
  }
  // Must precede the event loop, since callbacks reach the platform through app.platform().
  app.attach_platform(*application.value());
  return application.value()->run_event_loop();
}

}  // namespace qv
