// The account, member, invitation and plan calls to the backend. Each answers with the
// backend's JSON reply as it came, or an AppError (see read_backend_reply).
#pragma once

#include <string>

#include "auth/auth_state.h"
#include "lib/json.h"
#include "lib/result.h"

namespace qv {

Result<Json> fetch_me_state(const AuthState& state);                                       // GET /me/state
Result<Json> fetch_public_plans(const AuthState& state);                                   // GET /plans, no token
Result<Json> update_display_name(const AuthState& state, const std::string& display_name);  // PATCH /me
Result<Json> list_members(const AuthState& state);                                         // GET /members
Result<Json> create_invitation(const AuthState& state, const std::string& email);          // POST /invitations
Result<Json> cancel_invitation(const AuthState& state, const std::string& invitation_id);  // DELETE /invitations/{id}

}  // namespace qv
