/*
 * Drives the window-close handshake between the shell and its page on a fake platform. A close
 * request emits an event with a request id and schedules a deadline; the page's answer comes back
 * through the command dispatcher as "close", "asking" or "stay". The fixture reduces a round to
 * close_clicked, which yields the id, and counted, which tells whether the answer was accepted.
 * The tests run the delayed callbacks by hand, so none of them waits for the real timeout.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "lib/window_close.h"
#include "support/fake_platform.h"

namespace qv {
namespace {

using testing::FakePlatform;
using testing::RecordingResponder;

class WindowCloseTest : public ::testing::Test {
 protected:
  WindowCloseTest() : app(runtime) {
    app.attach_platform(platform);
    app.manage(std::make_shared<WindowCloseState>());
  }

  // The user's close; answers the request's id as the page received it (0: the window
  // closed at once and the page was not asked).
  std::uint64_t close_clicked() {
    // Taken before the click, so that the size check below proves the click added exactly one
    // event.
    const auto before = platform.recorded_events().size();
    if (on_close_requested(app)) return 0;
    const auto events = platform.recorded_events();
    EXPECT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().first, kCloseRequestedEvent);
    return Json::parse(events.back().second).at("id").get<std::uint64_t>();
  }

  std::shared_ptr<RecordingResponder> respond(Json args) {
    auto responder = std::make_shared<RecordingResponder>();
    dispatch_page_call(app, InvokeCall{"window_close_respond", std::move(args), responder});
    EXPECT_TRUE(responder->wait());
    return responder;
  }

  // Sends a well-formed answer and returns the command's boolean result. A rejected command fails
  // the expectation and shows its text; an outdated id is no rejection but resolves to false.
  bool counted(std::uint64_t id, const char* answer) {
    auto reply = respond(Json{{"id", id}, {"answer", answer}});
    EXPECT_TRUE(reply->resolved()) << reply->json();
    return Json::parse(reply->json()).get<bool>();
  }

  // The order matters: the app is constructed from the runtime, which must therefore come first,
  // and destruction in reverse order ends the app before the other two.
  FakePlatform platform;
  TaskRuntime runtime;
  App app;
};

TEST_F(WindowCloseTest, ThePageIsAskedAndItsCloseClosesTheWindowOnce) {
  const auto id = close_clicked();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(platform.main_window_closes, 0);
  EXPECT_EQ(platform.delayed_delays(), std::vector<std::chrono::milliseconds>{kCloseAnswerTimeout});
  EXPECT_EQ(kCloseAnswerTimeout, std::chrono::seconds(5));

  EXPECT_TRUE(counted(id, "close"));
  EXPECT_EQ(platform.main_window_closes, 1);
  // The deadline that follows and a repeated answer change nothing.
  platform.run_delayed();
  EXPECT_FALSE(counted(id, "close"));
  EXPECT_EQ(platform.main_window_closes, 1);
  // A close the page agreed to is not asked about again.
  EXPECT_EQ(close_clicked(), 0u);
}

TEST_F(WindowCloseTest, APageThatDoesNotAnswerInTimeStillLetsTheWindowClose) {
  close_clicked();
  // Exactly one callback is pending, the deadline, and running it closes the window without an
  // answer.
  EXPECT_EQ(platform.run_delayed(), 1u);
  EXPECT_EQ(platform.main_window_closes, 1);
}

TEST_F(WindowCloseTest, WhileTheUserIsAskedTheDeadlineHoldsNothingAndStayKeepsTheWindow) {
  const auto id = close_clicked();
  // "asking" keeps the request open but takes the effect from its deadline: the close count stays
  // 0, and a further answer with the same id still counts.
  EXPECT_TRUE(counted(id, "asking"));
  platform.run_delayed();
  EXPECT_EQ(platform.main_window_closes, 0);

  EXPECT_TRUE(counted(id, "stay"));
  EXPECT_EQ(platform.main_window_closes, 0);
  // The request is over: a late "close" for it does not close the window.
  EXPECT_FALSE(counted(id, "close"));
  EXPECT_EQ(platform.main_window_closes, 0);

  // The next close asks afresh, and the user's yes closes.
  const auto next = close_clicked();
  // Ids grow, so an answer to an old request cannot be taken for one to the new request.
  EXPECT_GT(next, id);
  EXPECT_TRUE(counted(next, "asking"));
  EXPECT_TRUE(counted(next, "close"));
  EXPECT_EQ(platform.main_window_closes, 1);
}

TEST_F(WindowCloseTest, ACloseRepeatedOverAPageThatStoppedAnsweringClosesAfterItsOwnDeadline) {
  const auto first = close_clicked();
  EXPECT_TRUE(counted(first, "asking"));
  // Uses up the first request's deadline, so the one close counted at the end can only come from
  // the second request, which is never answered.
  platform.run_delayed();
  const auto second = close_clicked();
  EXPECT_NE(second, first);
  // Answers about the replaced request no longer count.
  EXPECT_FALSE(counted(first, "asking"));
  platform.run_delayed();
  EXPECT_EQ(platform.main_window_closes, 1);
}

TEST_F(WindowCloseTest, MalformedAnswersAreRejectedAndChangeNothing) {
  const auto id = close_clicked();
  // The cases are a missing id, an id of the wrong type, a negative id and an unknown answer;
  // `text` is the whole rejection, compared as a JSON string.
  const struct {
    Json args;
    const char* text;
  } cases[] = {
      {Json{{"answer", "close"}},
       "invalid args `id` for command `window_close_respond`: command window_close_respond missing required key id"},
      {Json{{"id", "1"}, {"answer", "close"}},
       "invalid args `id` for command `window_close_respond`: invalid type: string \"1\", expected u64"},
      {Json{{"id", -1}, {"answer", "close"}},
       "invalid args `id` for command `window_close_respond`: invalid type: integer `-1`, expected u64"},
      {Json{{"id", id}, {"answer", "later"}},
       "invalid args `answer` for command `window_close_respond`: unknown variant `later`, expected one of `close`, "
       "`asking`, `stay`"},
  };
  for (const auto& c : cases) {
    auto reply = respond(c.args);
    EXPECT_FALSE(reply->resolved());
    EXPECT_EQ(Json::parse(reply->json()), c.text);
  }
  EXPECT_EQ(platform.main_window_closes, 0);
  // The same id still counts after four rejected answers, so a malformed answer does not use up
  // the request.
  EXPECT_TRUE(counted(id, "close"));
}

}  // namespace
}  // namespace qv
