#include "commands/commands.h"
#include "auth/command_support.h"
#include "auth/relays.h"
#include "provisioner/provisioner.h"

namespace qv::commands {

CommandOutcome process_document(App& app, const CommandArgs& args) {
  auto sidecar = managed_state<SidecarState>(app, "state", args.command());
  if (!sidecar) return fail(std::move(sidecar).error());
  auto auth = managed_state<AuthState>(app, "authState", args.command());
  if (!auth) return fail(std::move(auth).error());
  auto pdf_path = args.string("pdfPath");
  if (!pdf_path) return fail(std::move(pdf_path).error());
  relaunch_sidecar_if_exited(app);
  return reply_or_reject(relay_process_document(**sidecar, **auth, *pdf_path));
}

}  // namespace qv::commands
