// What the account and relay commands share when they take their arguments.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/app.h"
#include "lib/invoke.h"

namespace qv {

// The managed state of type T, or the framework's rejection for a state never managed.
template <class T>
Result<std::shared_ptr<T>, Rejection> managed_state(App& app, std::string_view field, std::string_view command) {
  if (auto state = app.state<T>()) return state;
  return fail(Json("state not managed for field `" + std::string(field) + "` on command `" + std::string(command) +
                   "`. You must call `.manage()` before using this command"));
}

// A command's JSON answer, or its AppError as the rejection.
inline CommandOutcome reply_or_reject(Result<Json> result) {
  if (!result) return fail(reject_with(result.error()));
  return Reply(*result);
}

// The continuation that answers an awaiting command with a JSON value or its AppError.
inline Then<Result<Json>> answer_with_json(CommandDone done) {
  return [done = std::move(done)](Result<Json> result) { done(reply_or_reject(std::move(result))); };
}

}  // namespace qv
