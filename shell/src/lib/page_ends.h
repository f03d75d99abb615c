// When the main view's page may be loaded again after its web process ended. A page whose
// process keeps ending (a driver that crashes on every frame, a memory limit the UI always
// reaches) would otherwise be loaded again and again, each time losing what the user did.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace qv {

// The third end within a minute stops the reloads for good.
inline constexpr std::size_t kPageEndsBeforeGivingUp = 3;
inline constexpr std::chrono::seconds kPageEndWindow{60};

enum class PageEndAction { reload, give_up };

class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;

  // An end of the page's process at `at` (not earlier than the previous one). Once it has
  // said give_up, it keeps saying so.
  PageEndAction record(Clock::time_point at);
  bool gave_up() const { return gave_up_; }

 private:
  std::deque<Clock::time_point> recent_;  // ends inside the window before the newest
  bool gave_up_ = false;
};

}  // namespace qv
