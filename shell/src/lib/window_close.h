// Closing window "main" asks the page first: a page holding a review (or a processing that is
// still running) shows its own confirmation before anything is thrown away. The page answers
// through "window_close_respond"; a page that does not answer in time (hung, not loaded) does
// not keep the window open.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "lib/app.h"
#include "lib/invoke.h"

namespace qv {

// Sent to the page with {"id": n}, the request's number, which the answer carries back.
inline constexpr std::string_view kCloseRequestedEvent = "qv://close-requested";
// How long the page has to give its first answer.
inline constexpr std::chrono::milliseconds kCloseAnswerTimeout{5000};

// The page's answers: close now; the user is being asked (no time limit while the
// confirmation is shown); stay open (the user said no).
enum class CloseAnswer { Close, Asking, Stay };
std::optional<CloseAnswer> parse_close_answer(std::string_view text);

class WindowCloseState : public std::enable_shared_from_this<WindowCloseState> {
 public:
  // The user asked to close the window (main thread). True: close at once (a close the
  // page has already agreed to); false: the page was asked and the window stays for now.
  bool request(App& app);
  // The page's answer to request `id`. An answer to an earlier request (a later one was
  // made meanwhile) or to none is ignored; false then.
  bool respond(App& app, std::uint64_t id, CloseAnswer answer);

 private:
  void expire(App& app, std::uint64_t id);
  void close_now(App& app);

  std::mutex mutex_;
  std::uint64_t last_id_ = 0;
  std::optional<std::uint64_t> pending_;  // the request the page has not settled
  bool asking_ = false;                    // the page shows its confirmation for `pending_`
  bool closing_ = false;
};

// The platform's close hook: asks the page through `WindowCloseState`.
bool on_close_requested(App& app);

}  // namespace qv
