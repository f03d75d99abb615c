// The account, member, invitation and plan calls to the backend. Each starts its request
// and returns; `then` gets the backend's JSON reply as it came, or an AppError (see
// read_backend_reply). Without a session `then` is called at once and nothing is sent.
#pragma once

#include <string>

#include "auth/auth_state.h"
#include "lib/json.h"
#include "lib/result.h"

namespace qv {

void fetch_me_state(const AuthState& state, Then<Result<Json>> then);      // GET /me/state
void fetch_public_plans(const AuthState& state, Then<Result<Json>> then);  // GET /plans, no token
void list_members(const AuthState& state, Then<Result<Json>> then);        // GET /members
// PATCH /me
void update_display_name(const AuthState& state, const std::string& display_name, Then<Result<Json>> then);
// POST /invitations
void create_invitation(const AuthState& state, const std::string& email, Then<Result<Json>> then);
// DELETE /invitations/{id}
void cancel_invitation(const AuthState& state, const std::string& invitation_id, Then<Result<Json>> then);

}  // namespace qv
