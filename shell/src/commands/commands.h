// One function per IPC command. Each takes its arguments in the order the command
// table gives and answers with a JSON value or a rejection: by returning it, or, for the
// commands that await a reply, through `done`.
#pragma once

#include "lib/app.h"
#include "lib/invoke.h"

namespace qv {
struct EmbedRect;
}

namespace qv::commands {

CommandOutcome write_text_file(App& app, const CommandArgs& args);
CommandOutcome base_provision_status(App& app, const CommandArgs& args);
CommandOutcome retry_base_provision(App& app, const CommandArgs& args);
void check_sidecar_health(App& app, const CommandArgs& args, CommandDone done);

void auth_restore_session(App& app, const CommandArgs& args, CommandDone done);
CommandOutcome auth_sign_out(App& app, const CommandArgs& args);
CommandOutcome auth_start_browser_signin(App& app, const CommandArgs& args);
CommandOutcome auth_cancel_browser_signin(App& app, const CommandArgs& args);
void auth_me_state(App& app, const CommandArgs& args, CommandDone done);
void auth_update_display_name(App& app, const CommandArgs& args, CommandDone done);
void auth_list_members(App& app, const CommandArgs& args, CommandDone done);
void auth_create_invitation(App& app, const CommandArgs& args, CommandDone done);
void auth_cancel_invitation(App& app, const CommandArgs& args, CommandDone done);
void plans_list(App& app, const CommandArgs& args, CommandDone done);
void usage_reserve(App& app, const CommandArgs& args, CommandDone done);
void usage_confirm(App& app, const CommandArgs& args, CommandDone done);
void usage_release(App& app, const CommandArgs& args, CommandDone done);
void promote_processing_result(App& app, const CommandArgs& args, CommandDone done);
void process_document(App& app, const CommandArgs& args, CommandDone done);
// The "rect" argument (an EmbedRect in either of its JSON forms).
Result<EmbedRect, Rejection> rect_argument(const CommandArgs& args);
void content_embed_show(App& app, const CommandArgs& args, CommandDone done);
CommandOutcome content_embed_set_bounds(App& app, const CommandArgs& args);
CommandOutcome content_embed_hide(App& app, const CommandArgs& args);
CommandOutcome window_close_respond(App& app, const CommandArgs& args);

}  // namespace qv::commands
