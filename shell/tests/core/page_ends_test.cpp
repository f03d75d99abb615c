/*
 * Runs tables of page end times through PageEnds and compares the action returned for each. An end
 * normally brings a reload; the third within a minute brings giving up, and that state then lasts.
 * Ends at 0, 30 and 60 seconds give up, while moving the last one a millisecond later still
 * reloads.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "lib/page_ends.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct EndsCase {
  const char* name;
  std::vector<milliseconds> ends;  // since the first start, in order
  std::vector<PageEndAction> actions;
};

// GoogleTest finds this by its name and prints the case's name where it would otherwise dump the
// struct's bytes.
void PrintTo(const EndsCase& c, std::ostream* os) { *os << c.name; }

constexpr auto R = PageEndAction::reload;
constexpr auto G = PageEndAction::give_up;

class PageEndsTable : public ::testing::TestWithParam<EndsCase> {};

TEST_P(PageEndsTable, ReloadsUntilTheThirdEndWithinAMinute) {
  const auto& c = GetParam();
  // Times are passed in, never read from a clock, so an hour between ends costs no waiting. Only
  // the distances from this start matter.
  const PageEnds::Clock::time_point start{seconds(1000)};
  PageEnds ends;
  std::vector<PageEndAction> actions;
  for (const auto at : c.ends) actions.push_back(ends.record(start + at));
  EXPECT_EQ(actions, c.actions);
  // The emptiness test guards back(), which must not be called on an empty list.
  EXPECT_EQ(ends.gave_up(), !c.actions.empty() && c.actions.back() == G);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PageEndsTable,
    ::testing::Values(
        EndsCase{"one", {milliseconds(0)}, {R}},
        EndsCase{"two_at_once", {milliseconds(0), milliseconds(0)}, {R, R}},
        EndsCase{"three_at_once", {milliseconds(0), milliseconds(1), milliseconds(2)}, {R, R, G}},
        EndsCase{"third_exactly_a_minute_after_the_first", {seconds(0), seconds(30), seconds(60)}, {R, R, G}},
        EndsCase{"third_just_over_a_minute_after_the_first",
                 {seconds(0), seconds(30), seconds(60) + milliseconds(1)}, {R, R, R}},
        // The window slides: the first end has left it, the second and third and fourth are in.
        EndsCase{"fourth_within_a_minute_of_the_second",
                 {seconds(0), seconds(50), seconds(70), seconds(100)}, {R, R, R, G}},
        EndsCase{"one_end_a_minute_never_stops",
                 {seconds(0), seconds(61), seconds(122), seconds(183), seconds(244)}, {R, R, R, R, R}},
        EndsCase{"two_a_minute_apart_pairs", {seconds(0), seconds(1), seconds(62), seconds(63)}, {R, R, R, R}},
        // Once given up, later ends, however far apart, bring nothing back.
        EndsCase{"given_up_stays", {seconds(0), seconds(1), seconds(2), seconds(3600)}, {R, R, G, G}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
