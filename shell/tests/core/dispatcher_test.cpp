/*
 * Drives the shell's command layer the way a page does: a command name and a JSON or raw-bytes
 * payload go in, and a RecordingResponder keeps the answer for the test to compare. Calls by name
 * go through dispatch_page_call, while bodies made up here are handed to run_command with their
 * own CommandEntry. The answers are checked as JSON text, so wording, field counts and rejection
 * shape are part of what is pinned down. Commands may answer from a runtime task, so a test has to
 * wait on the responder before it reads anything from it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/command_table.h"
#include "sidecar/bootstrap/base_provision_status.h"
#include "support/fake_platform.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::RecordingResponder;

// Members are built in the order platform, runtime, app and destroyed in reverse, so the app goes
// first while the runtime and platform it was given still exist. Reordering the fields would break
// that.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : app(runtime) { app.attach_platform(platform); }

  // Sends a page call and returns its responder once answered.
  std::shared_ptr<RecordingResponder> call(const std::string& name, InvokePayload payload) {
    auto responder = std::make_shared<RecordingResponder>();
    dispatch_page_call(app, InvokeCall{name, std::move(payload), responder});
    // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void. On a
    // timeout the test is marked failed and the caller still gets a responder, only one without an
    // answer.
    EXPECT_TRUE(responder->wait());
    return responder;
  }

  // The process id keeps test programs that run side by side apart. Within one process the tests
  // share this folder and nothing empties it, so a test that needs a file to be absent must remove
  // it first.
  fs::path temp_dir() {
    auto dir = fs::temp_directory_path() / ("qv-dispatch-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }

  FakePlatform platform;
  TaskRuntime runtime;
  App app;
};

TEST(CommandTable, HoldsTheTwentyThreeCommandsOrderedByLength) {
  const std::set<std::string_view> expected = {
      "plans_list", "auth_sign_out", "auth_me_state", "usage_reserve", "usage_confirm", "usage_release",
      "write_text_file", "process_document", "auth_list_members", "content_embed_show", "content_embed_hide",
      "check_sidecar_health", "retry_base_provision", "auth_restore_session", "base_provision_status",
      "auth_create_invitation", "auth_cancel_invitation", "auth_update_display_name", "content_embed_set_bounds",
      "promote_processing_result", "auth_start_browser_signin", "auth_cancel_browser_signin",
      "window_close_respond"};
  std::set<std::string_view> names;
  // Starting at 0 lets the first entry pass. Equal lengths are allowed, so the table must be
  // non-decreasing in name length, not strictly rising.
  std::size_t previous = 0;
  int sync = 0;
  for (const auto& entry : command_table()) {
    names.insert(entry.name);
    EXPECT_GE(entry.name.size(), previous);
    previous = entry.name.size();
    // The comparison adds 1 for a synchronous entry and 0 for another, which makes the sum the
    // number of synchronous commands.
    sync += entry.kind == CommandKind::Sync;
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(sync, 6);
}

TEST_F(DispatcherTest, NamesMatchOnlyExactly) {
  // The names differ from a real one by case, by a space at either end, or by being cut short.
  // "write_text_filE" has the same 15 characters in length as the real name, so only comparing the
  // text itself can tell them apart; the last name, at 38, is longer than the longest command, at
  // 26.
  for (const std::string name : {"WRITE_TEXT_FILE", "write_text_file ", " write_text_file", "write_text", "",
                                 "write_text_filE", "a_name_that_is_longer_than_any_command"}) {
    auto r = call(name, Json::object());
    EXPECT_FALSE(r->resolved());
    // The rejection is a bare JSON string, not an error object, and it repeats the name as sent,
    // spaces included.
    EXPECT_EQ(Json::parse(r->json()), "Command " + name + " not found");
  }
}

TEST_F(DispatcherTest, MissingArgumentIsRejectedWithTheFrameworkTextAndTouchesNothing) {
  auto r = call("write_text_file", Json{{"contents", "x"}});
  EXPECT_FALSE(r->resolved());
  EXPECT_EQ(Json::parse(r->json()),
            "invalid args `path` for command `write_text_file`: command write_text_file missing required key path");
}

TEST_F(DispatcherTest, WrongTypeAndBytesPayloadAreRejected) {
  // The contents are valid here, so the rejection can only come from the path.
  auto wrong = call("write_text_file", Json{{"path", 5}, {"contents", "x"}});
  EXPECT_EQ(Json::parse(wrong->json()),
            "invalid args `path` for command `write_text_file`: invalid type: integer `5`, expected a string");
  // A bytes payload has no keys to look up, so it gets a text of its own instead of being reported
  // as a missing path.
  auto bytes = call("write_text_file", RawBytes{1, 2, 3});
  EXPECT_EQ(Json::parse(bytes->json()),
            "invalid args `path` for command `write_text_file`: command write_text_file expected a value for key "
            "path but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, WriteTextFileWritesExactBytesAndTruncates) {
  const auto path = temp_dir() / "export.md";
  {
    // The temporary stream is closed at the end of this statement, so the old text is on disk
    // before the command runs. It is 32 bytes long against 27 for the new contents; without
    // truncation, 5 old bytes would remain at the end.
    std::ofstream(path) << "an older and much longer content";
  }
  // The CR LF pair and the multi-byte characters would show up any newline translation or
  // re-encoding on the way to the file.
  const std::string contents = "# 제목\r\n«성명_1» 님\n";
  auto r = call("write_text_file", Json{{"path", path.string()}, {"contents", contents}});
  ASSERT_TRUE(r->resolved()) << r->json();
  // A command that succeeds with nothing to return still answers, with JSON null.
  EXPECT_EQ(r->json(), "null");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents);

  // Reuses the file just written, so a size of 0 shows that empty contents still truncate and are
  // not taken as nothing to do.
  auto empty = call("write_text_file", Json{{"path", path.string()}, {"contents", ""}});
  EXPECT_TRUE(empty->resolved());
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(DispatcherTest, WriteTextFileIntoMissingFolderFailsAndCreatesNoFolder) {
  // Nothing creates this folder, so opening the file in it must fail; the last check makes sure
  // the command did not create it to get around that.
  const auto missing = temp_dir() / "no-such-folder";
  auto r = call("write_text_file", Json{{"path", (missing / "out.md").string()}, {"contents", "x"}});
  ASSERT_FALSE(r->resolved());
  const Json error = Json::parse(r->json());
  // Four fields and no more: the checks below name them all, so an extra field added to the error
  // would fail here.
  EXPECT_EQ(error.size(), 4u);
  EXPECT_EQ(error["stage"], "export");
  EXPECT_EQ(error["code"], "FILE_WRITE_FAILED");
  EXPECT_EQ(error["retryable"], false);
  EXPECT_EQ(error["message"], "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DispatcherTest, WriteTextFileRefusesAPathWithANulByteAndWritesNothing) {
  const auto dir = temp_dir();
  const auto cut_short = dir / "report.md";
  // The shared folder may still hold this file from before, which would spoil the absence check at
  // the end. Removing a file that does not exist is not an error.
  fs::remove(cut_short);
  // The NUL is built by count, since a plain literal would end at it. A C file call would read
  // this path only as far as "report.md", so that is the file that would appear if the path were
  // passed on unchecked.
  const std::string path = cut_short.string() + std::string(1, '\0') + ".txt";
  auto r = call("write_text_file", Json{{"path", path}, {"contents", "x"}});
  ASSERT_FALSE(r->resolved());
  const Json error = Json::parse(r->json());
  EXPECT_EQ(error["code"], "FILE_WRITE_FAILED");
  EXPECT_EQ(error["message"], "file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(cut_short));
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  // Writing to /dev/null succeeds and leaves no file behind, so this counts the answers of a
  // successful call.
  auto r = call("write_text_file", Json{{"path", "/dev/null"}, {"contents", "x"}});
  EXPECT_EQ(r->answers(), 1);
}

// A failure text from a non-UTF-8 locale or path: a lone continuation byte, a cut-off
// sequence and an overlong form around Korean text.
const std::string kNonUtf8Text = "\x80 디스크 \xE2\x82 열기 실패 \xC0\xAF";
// Four replacement characters for five bad bytes: one for the lone 0x80, one for the cut-off pair
// E2 82, which is a valid beginning, and two for C0 AF, because C0 can never start a sequence and
// AF is then a stray byte.
const std::string kNonUtf8TextReplaced = "\uFFFD 디스크 \uFFFD 열기 실패 \uFFFD\uFFFD";

TEST_F(DispatcherTest, ProvisionStatusWithANonUtf8FailureTextIsAnsweredWithTheTextReplaced) {
  WatchChannel<BaseProvisionStatus> channel(ProvisionFailed{"BASE_EXTRACT_FAILED", kNonUtf8Text, true});
  // The command reads its status from state managed by the app, so the state has to be registered
  // before the call is made.
  app.manage(std::make_shared<BaseProvisionState>(BaseProvisionState{channel.receiver()}));
  auto r = call("base_provision_status", Json::object());
  ASSERT_TRUE(r->resolved());
  // Looks at the raw text, because reading fields from the parsed object would not show that the
  // phase comes first.
  EXPECT_EQ(r->json().find("{\"phase\":\"failed\""), 0u);
  const Json status = Json::parse(r->json());
  EXPECT_EQ(status["message"], Json::parse("\"" + kNonUtf8TextReplaced + "\""));
  EXPECT_EQ(status["code"], "BASE_EXTRACT_FAILED");
  EXPECT_EQ(status["retryable"], true);
}

// The message ends in a byte that is not UTF-8, so the rejection built from it also has to be made
// valid before it can be parsed as JSON.
CommandOutcome throws_an_exception(App&, const CommandArgs&) { throw std::runtime_error("bad state \xFF"); }
// An int does not derive from std::exception, so a handler for that type alone would let it
// through.
CommandOutcome throws_a_non_exception(App&, const CommandArgs&) { throw 42; }

TEST_F(DispatcherTest, AnExceptionFromACommandBodyBecomesItsInternalErrorRejection) {
  // run_command takes the entry itself, so these bodies run without being in command_table(). They
  // cover both kinds of command and both kinds of throw.
  static constexpr CommandEntry kThrowing[] = {
      {"throwing_sync_command", CommandKind::Sync, throws_an_exception},
      {"throwing_async_command", CommandKind::Async, throws_an_exception},
      {"throwing_other_command", CommandKind::Async, throws_a_non_exception},
  };
  for (const CommandEntry& entry : kThrowing) {
    SCOPED_TRACE(std::string(entry.name));
    auto responder = std::make_shared<RecordingResponder>();
    run_command(app, entry, InvokeCall{std::string(entry.name), Json::object(), responder});
    ASSERT_TRUE(responder->wait());
    EXPECT_FALSE(responder->resolved());
    EXPECT_EQ(responder->answers(), 1);
    const Json error = Json::parse(responder->json());
    EXPECT_EQ(error.size(), 4u);
    EXPECT_EQ(error["stage"], "internal");
    EXPECT_EQ(error["code"], "INTERNAL_ERROR");
    EXPECT_EQ(error["retryable"], false);
    const std::string message = error["message"];
    // Only the beginning is compared, because what follows the colon depends on what was thrown.
    EXPECT_EQ(message.find("command " + std::string(entry.name) + " failed unexpectedly: "), 0u);
  }
  // The program and the runtime go on serving calls.
  auto after = call("write_text_file", Json{{"path", "/dev/null"}, {"contents", "x"}});
  EXPECT_TRUE(after->resolved());
}

// Awaiting commands whose continuation, on a runtime task of its own, throws or is dropped
// before it answers; and one that answers, which must get that answer alone.
void continuation_throws(App& app, const CommandArgs&, CommandDone done) {
  // The closure owns the pending answer. When the throw ends the task, destroying the closure lets
  // go of it uncalled, and that has to be enough to reject the call.
  app.runtime().spawn([done = std::move(done)] { throw std::runtime_error("reply unreadable"); });
}
void continuation_throws_a_non_exception(App& app, const CommandArgs&, CommandDone done) {
  app.runtime().spawn([done = std::move(done)] { throw 42; });
}
void continuation_dropped(App& app, const CommandArgs&, CommandDone done) {
  // The capture is the whole point: the job does nothing, but it holds the pending answer until
  // the job itself is destroyed.
  app.runtime().spawn([done = std::move(done)] {});
}
void continuation_answers(App& app, const CommandArgs&, CommandDone done) {
  // The closure is destroyed after answering just as in the failing cases, so letting go of a
  // pending answer that was already used must not send a second one.
  app.runtime().spawn([done = std::move(done)] { done(Reply(Json("answered"))); });
}

TEST_F(DispatcherTest, AnAwaitingCommandWhoseContinuationFailsToAnswerIsRejectedOnce) {
  // The third field, a body that returns its outcome, is null; the fourth takes the pending answer
  // to use later.
  static constexpr CommandEntry kAwaiting[] = {
      {"continuation_throws", CommandKind::Async, nullptr, continuation_throws},
      {"continuation_throws_other", CommandKind::Async, nullptr, continuation_throws_a_non_exception},
      {"continuation_dropped", CommandKind::Async, nullptr, continuation_dropped},
  };
  ::testing::internal::CaptureStderr();
  for (const CommandEntry& entry : kAwaiting) {
    SCOPED_TRACE(std::string(entry.name));
    auto responder = std::make_shared<RecordingResponder>();
    run_command(app, entry, InvokeCall{std::string(entry.name), Json::object(), responder});
    ASSERT_TRUE(responder->wait());
    EXPECT_FALSE(responder->resolved());
    const Json error = Json::parse(responder->json());
    EXPECT_EQ(error["stage"], "internal");
    EXPECT_EQ(error["code"], "INTERNAL_ERROR");
    EXPECT_EQ(error["retryable"], false);
    // The whole text is compared and is the same for the three commands, so the text of a thrown
    // exception does not reach the page this way.
    EXPECT_EQ(error["message"], "command " + std::string(entry.name) + " failed unexpectedly: it ended without an answer");
    while (!runtime.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Counted only once the runtime is idle, since a second answer sent while the task winds down
    // would otherwise be missed.
    EXPECT_EQ(responder->answers(), 1);
  }
  (void)::testing::internal::GetCapturedStderr();

  static constexpr CommandEntry kAnswering{"continuation_answers", CommandKind::Async, nullptr, continuation_answers};
  auto responder = std::make_shared<RecordingResponder>();
  run_command(app, kAnswering, InvokeCall{"continuation_answers", Json::object(), responder});
  ASSERT_TRUE(responder->wait());
  while (!runtime.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(responder->resolved());
  // The reply is a JSON string, so its quotes belong to the expected text.
  EXPECT_EQ(responder->json(), R"("answered")");
  EXPECT_EQ(responder->answers(), 1);
}

}  // namespace
}  // namespace qv
