/*
 * Relays one document, named by "pdfPath", through the sidecar with the user's auth state, and
 * answers with the relay's JSON.
 */
#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/relays.h"
#include "provisioner/provisioner.h"

namespace qv::commands {

void process_document(App& app, const CommandArgs& args, CommandDone done) {
  auto sidecar = managed_state<SidecarState>(app, "state", args.command());
  if (!sidecar) return done(fail(std::move(sidecar).error()));
  auto auth = managed_state<AuthState>(app, "authState", args.command());
  if (!auth) return done(fail(std::move(auth).error()));
  auto pdf_path = args.string("pdfPath");
  if (!pdf_path) return done(fail(std::move(pdf_path).error()));
  // Comes after the argument checks, so that a rejected call starts no process, and before the
  // relay, which needs a running sidecar.
  relaunch_sidecar_if_exited(app);
  relay_process_document(**sidecar, **auth, *pdf_path, answer_with_json(std::move(done)),
                         [&app](const std::string& base_url, std::function<void()> resume) {
                           replace_unanswering_sidecar(app, base_url, std::move(resume));
                         });
}

}  // namespace qv::commands
