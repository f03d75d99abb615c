// The 22 IPC commands, ordered by name length. A null body means the command is not
// served by this build yet and is answered as not found.
#include "commands/commands.h"
#include "lib/dispatcher.h"

namespace qv {
namespace {

using K = CommandKind;

constexpr CommandEntry kCommands[] = {
    {"plans_list", K::Async, nullptr},
    {"auth_sign_out", K::Async, nullptr},
    {"auth_me_state", K::Async, nullptr},
    {"usage_reserve", K::Async, nullptr},
    {"usage_confirm", K::Async, nullptr},
    {"usage_release", K::Async, nullptr},
    {"write_text_file", K::Sync, commands::write_text_file},
    {"process_document", K::Async, nullptr},
    {"auth_list_members", K::Async, nullptr},
    {"content_embed_show", K::Async, nullptr},
    {"content_embed_hide", K::Async, nullptr},
    {"check_sidecar_health", K::Async, nullptr},
    {"retry_base_provision", K::Sync, nullptr},
    {"auth_restore_session", K::Async, nullptr},
    {"base_provision_status", K::Sync, nullptr},
    {"auth_create_invitation", K::Async, nullptr},
    {"auth_cancel_invitation", K::Async, nullptr},
    {"auth_update_display_name", K::Async, nullptr},
    {"content_embed_set_bounds", K::Async, nullptr},
    {"promote_processing_result", K::Async, nullptr},
    {"auth_start_browser_signin", K::Sync, nullptr},
    {"auth_cancel_browser_signin", K::Sync, nullptr},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace qv
