// Program start: `run` prepares the process, registers the managed state, builds the
// application and runs its event loop; `setup_app` runs once the main window exists.
#pragma once

#include <string>
#include <vector>

#include "lib/app.h"
#include "platform/application.h"
#include "platform/credential_store.h"
#include "sidecar/bootstrap/base_provision_status.h"

namespace qv {

// Returns the process exit code: 0 on a normal exit, 101 when start-up cannot build.
// `credential_store` keeps the refresh token (the platform's secret store).
int run(platform::Toolkit& toolkit, std::shared_ptr<platform::CredentialStore> credential_store);

void setup_app(App& app, StatusChannel::Sender status_tx, BaseUrlChannel::Sender base_url_tx);

// The running instance's side of a second launch: the deep-link step, then the window.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);
// At exit, the sidecar child is taken out of its state and killed without waiting.
void on_run_event(App& app, platform::RunEvent event);

// The deep-link plugin's rule: only [program, URL] with a configured scheme yields the URL.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string_view>& schemes);

// Runs `build` on a thread with an 8 MiB stack and waits for it. Nothing on failure to
// create the thread (the message is in `error`) or when `build` throws.
std::optional<AppContext> build_context_on_large_stack(AppContext (*build)(), std::string& error);

}  // namespace qv
