// The 23 IPC commands, ordered by name length. A null body would mean the command is not
// served by this build and is answered as not found.
#include "app/command_table.h"

#include "commands/commands.h"

namespace qv {
namespace {

using K = CommandKind;

// Each row fills one of the two function columns. Rows with nullptr in the third give their
// function in the fourth, as plans_list does; the others, such as auth_sign_out, stop after the
// third, which leaves the fourth at its default. The kind is a separate choice: Sync rows here use
// the third column, while Async rows appear with either. A new row goes in by the length of its
// name, so a 14-letter name belongs between usage_release (13) and write_text_file (15).
constexpr CommandEntry kCommands[] = {
    {"plans_list", K::Async, nullptr, commands::plans_list},
    {"auth_sign_out", K::Async, commands::auth_sign_out},
    {"auth_me_state", K::Async, nullptr, commands::auth_me_state},
    {"usage_reserve", K::Async, nullptr, commands::usage_reserve},
    {"usage_confirm", K::Async, nullptr, commands::usage_confirm},
    {"usage_release", K::Async, nullptr, commands::usage_release},
    {"write_text_file", K::Sync, commands::write_text_file},
    {"process_document", K::Async, nullptr, commands::process_document},
    {"auth_list_members", K::Async, nullptr, commands::auth_list_members},
    {"content_embed_show", K::Async, nullptr, commands::content_embed_show},
    {"content_embed_hide", K::Async, commands::content_embed_hide},
    {"check_sidecar_health", K::Async, nullptr, commands::check_sidecar_health},
    {"retry_base_provision", K::Sync, commands::retry_base_provision},
    {"window_close_respond", K::Sync, commands::window_close_respond},
    {"auth_restore_session", K::Async, nullptr, commands::auth_restore_session},
    {"base_provision_status", K::Sync, commands::base_provision_status},
    {"auth_create_invitation", K::Async, nullptr, commands::auth_create_invitation},
    {"auth_cancel_invitation", K::Async, nullptr, commands::auth_cancel_invitation},
    {"auth_update_display_name", K::Async, nullptr, commands::auth_update_display_name},
    {"content_embed_set_bounds", K::Async, commands::content_embed_set_bounds},
    {"promote_processing_result", K::Async, nullptr, commands::promote_processing_result},
    {"auth_start_browser_signin", K::Sync, commands::auth_start_browser_signin},
    {"auth_cancel_browser_signin", K::Sync, commands::auth_cancel_browser_signin},
};

}  // namespace

// kCommands is constexpr at namespace scope, so it has static storage, and an entry pointer into
// it stays valid for the whole run.
CommandTable command_table() { return kCommands; }

}  // namespace qv
