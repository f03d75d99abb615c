/*
 * Tracks one close request at a time from the question to the page until the window closes or
 * stays. request numbers it and starts a timer; respond and expire act only while that number is
 * still pending. mutex_ guards the state and is released before the calls into the app or
 * platform.
 */
#include "lib/window_close.h"

namespace qv {

std::optional<CloseAnswer> parse_close_answer(std::string_view text) {
  if (text == "close") return CloseAnswer::Close;
  if (text == "asking") return CloseAnswer::Asking;
  if (text == "stay") return CloseAnswer::Stay;
  return std::nullopt;
}

bool WindowCloseState::request(App& app) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return true;
    // A new close while the confirmation is up asks again with its own deadline, so a
    // page that stopped answering after "asking" cannot keep the window open.
    id = ++last_id_;
    pending_ = id;
    asking_ = false;
  }
  app.emit(kCloseRequestedEvent, to_json_text(Json{{"id", id}}));
  // The captured shared pointer keeps this state alive until the timer fires; app is held by
  // reference and must outlive it.
  app.platform().post_to_main_after(kCloseAnswerTimeout, [&app, self = shared_from_this(), id] { self->expire(app, id); });
  return false;
}

bool WindowCloseState::respond(App& app, std::uint64_t id, CloseAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    // An empty pending_ equals no id, so a settled request takes no second answer.
    if (closing_ || pending_ != id) return false;
    switch (answer) {
      case CloseAnswer::Asking:
        // pending_ stays set, so a later "stay" or "close" with this id still counts.
        asking_ = true;
        return true;
      case CloseAnswer::Stay:
        pending_.reset();
        asking_ = false;
        return true;
      case CloseAnswer::Close:
        break;
    }
  }
  close_now(app);
  return true;
}

void WindowCloseState::expire(App& app, std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (closing_ || pending_ != id || asking_) return;
  }
  close_now(app);
}

void WindowCloseState::close_now(App& app) {
  {
    std::lock_guard lock(mutex_);
    // Set before the platform call, so a close request that follows gets true from request instead
    // of a new question.
    closing_ = true;
    pending_.reset();
  }
  app.platform().close_main_window();
}

bool on_close_requested(App& app) {
  auto state = app.state<WindowCloseState>();
  return !state || state->request(app);
}

}  // namespace qv
