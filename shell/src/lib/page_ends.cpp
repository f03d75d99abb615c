#include "lib/page_ends.h"

namespace qv {

PageEndAction PageEnds::record(Clock::time_point at) {
  if (gave_up_) return PageEndAction::give_up;
  // An end exactly a minute before this one still counts as within the minute.
  while (!recent_.empty() && at - recent_.front() > kPageEndWindow) recent_.pop_front();
  recent_.push_back(at);
  if (recent_.size() < kPageEndsBeforeGivingUp) return PageEndAction::reload;
  gave_up_ = true;
  recent_.clear();
  return PageEndAction::give_up;
}

}  // namespace qv
