// The I/O loop behind the account and sidecar clients: replies come back through the
// executor, blocking callers still get theirs, stopping the loop leaves nobody waiting, and
// a transfer whose receiver or handoff fails ends alone.
#include <gtest/gtest.h>

#include <future>
#include <new>
#include <system_error>
#include <thread>

#include "lib/http_client.h"
#include "lib/task_runtime.h"
#include "support/stalling_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::StallingServer;
using Clock = std::chrono::steady_clock;

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of zero. It runs on the calling thread about every 5 ms, so what it reads must be safe to read
// while other threads change it.
bool wait_until(const std::function<bool()>& condition, Clock::duration limit = 20s) {
  const auto give_up = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class HttpIoLoopTest : public ::testing::Test {
 protected:
  // The loop has to stop first: its executor uses the runtime through this fixture and would find
  // a null pointer if a reply were handed on after the reset.
  ~HttpIoLoopTest() override {
    io->stop();
    runtime.reset();
  }

  // The next handoff throws this instead of reaching the runtime.
  void fail_next_handoff(std::exception_ptr failure) {
    // The test thread sets the failure while the executor may be reading it on another thread,
    // hence the lock.
    std::lock_guard lock(mutex);
    handoff_failure = std::move(failure);
  }

  std::unique_ptr<TaskRuntime> runtime = std::make_unique<TaskRuntime>();
  std::atomic<int> handed_on{0};
  std::mutex mutex;
  std::exception_ptr handoff_failure;
  std::shared_ptr<HttpIoLoop> io = std::make_shared<HttpIoLoop>([this](std::function<void()> job) {
    std::exception_ptr failure;
    {
      std::lock_guard lock(mutex);
      // Taking the failure also clears it, so exactly one handoff fails and the next goes through
      // without the test having to reset anything.
      failure = std::exchange(handoff_failure, nullptr);
    }
    // Thrown after the lock is released and before the counter moves, so handed_on leaves out the
    // handoffs made to fail.
    if (failure) std::rethrow_exception(failure);
    ++handed_on;
    runtime->spawn(std::move(job));
  });
};

// A reply's outcome as the caller sees it, through the executor.
struct Outcome {
  // Shared because std::function needs a handler that can be copied and a promise cannot be. It
  // must be declared before the future, which is taken from it.
  std::shared_ptr<std::promise<Result<ResponseHead, HttpError>>> promise =
      std::make_shared<std::promise<Result<ResponseHead, HttpError>>>();
  std::future<Result<ResponseHead, HttpError>> future = promise->get_future();
  HttpHeadHandler handler() {
    // Holds the promise by its own shared pointer, so a request that outlives this Outcome, as
    // when a test returns with a transfer still open, has a valid place to put its result.
    return [promise = promise](Result<ResponseHead, HttpError> head) { promise->set_value(std::move(head)); };
  }
  Result<ResponseHead, HttpError> get() {
    // Turns a reply that never comes into an ordinary error, so the test fails with a message
    // instead of hanging. The future can be read once, so this is good for a single call.
    if (future.wait_for(20s) != std::future_status::ready) {
      return fail(HttpError{HttpError::Kind::Request, "", "no outcome within 20 s"});
    }
    return future.get();
  }
};

// Counts what reaches it; may throw from a chosen call.
class CountingSink final : public BodySink {
 public:
  enum class Throw { Never, OnHead, OnData };
  explicit CountingSink(Throw when = Throw::Never) : when_(when) {}
  bool on_head(const ResponseHead&) override {
    // Stands in for a receiver that runs out of memory while taking in the reply.
    if (when_ == Throw::OnHead) throw std::bad_alloc();
    return true;
  }
  bool on_data(const char*, std::size_t size) override {
    // Thrown before the size is added, so bytes that were refused are not counted.
    if (when_ == Throw::OnData) throw std::bad_alloc();
    received += size;
    return true;
  }
  // Atomic because the transfer may add to it on one thread while the test reads it on another.
  std::atomic<std::uint64_t> received{0};

 private:
  Throw when_;
};

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

TEST_F(HttpIoLoopTest, AReplyComesBackThroughTheExecutorOffTheLoopThread) {
  StallingServer server(StallingServer::Mode::Trickle);
  HttpClient client({}, io);
  std::promise<std::pair<std::string, std::thread::id>> reply;
  HttpRequest request;
  request.url = server.url() + "/x";
  client.send_async(request, [&reply](Result<HttpResponse, HttpError> response) {
    // On failure the error text takes the place of the body, so the comparison below prints the
    // cause. The thread id is taken here because this is where the continuation really runs.
    reply.set_value({response ? response->body : response.error().with_cause(), std::this_thread::get_id()});
  });
  auto answer = reply.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  auto [body, thread] = answer.get();
  EXPECT_EQ(body, "{\"a\":1}\n");
  // One handoff for the whole reply, however many pieces its body arrived in.
  EXPECT_EQ(handed_on.load(), 1);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(HttpIoLoopTest, ABlockingSendOnTheLoopGetsItsReply) {
  StallingServer server(StallingServer::Mode::Trickle);
  HttpClient client({}, io);
  HttpRequest request;
  request.url = server.url() + "/x";
  // Waits on the test's own thread, so the reply has to reach it from the loop while it is
  // blocked.
  auto response = client.send(request);
  ASSERT_TRUE(response.ok()) << response.error().with_cause();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->body, "{\"a\":1}\n");
}

TEST_F(HttpIoLoopTest, StoppingTheLoopEndsABlockingSendAndDropsLaterRequests) {
  StallingServer server(StallingServer::Mode::Silent);
  HttpClient client({}, io);
  HttpRequest request;
  request.url = server.url() + "/x";
  // Runs on a thread of its own, because the server stays silent and the test thread must be free
  // to stop the loop.
  auto waiting = std::async(std::launch::async, [&] { return client.send(request); });
  while (server.accepted() == 0) std::this_thread::sleep_for(5ms);
  // The server has accepted the connection by now, so the stop meets a request that is under way,
  // not one still to be started.
  io->stop();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  auto response = waiting.get();
  ASSERT_FALSE(response.ok());
  // The caller sees the same text as for any request that could not be sent; nothing in it
  // mentions the stop.
  EXPECT_EQ(response.error().to_string(), "error sending request for url (" + request.url + ")");

  // A request after the stop is dropped: its continuation goes unanswered and is released.
  auto witness = std::make_shared<int>(0);
  bool answered = false;
  client.send_async(request, [witness, &answered](Result<HttpResponse, HttpError>) { answered = true; });
  // Only the test's own copy is left as soon as send_async returns, with no waiting. The
  // continuation also refers to a local variable, so it must not be kept for later.
  EXPECT_EQ(witness.use_count(), 1);
  EXPECT_FALSE(answered);
}

TEST_F(HttpIoLoopTest, ARequestsOwnLimitEndsThatRequestAloneAndNeverLengthensTheClients) {
  StallingServer server(StallingServer::Mode::Silent);
  HttpClientConfig long_limit;
  // Far longer than the test should take, so an early end can only come from the limit set on the
  // request itself.
  long_limit.total_timeout = 10min;
  HttpClient client(long_limit, io);
  auto sink = std::make_shared<CountingSink>();
  Outcome unlimited;
  client.stream_async(get(server.url() + "/long"), sink, unlimited.handler());

  HttpRequest quick = get(server.url() + "/quick");
  quick.timeout = 300ms;
  const auto started = Clock::now();
  auto reply = client.send(quick);
  // A wide margin on purpose: 300 ms plus the delays of a busy machine stays well below it, while
  // falling back on the client's 10 minutes would not.
  EXPECT_LT(Clock::now() - started, 60s);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().timeout);
  EXPECT_EQ(reply.error().to_string(), "error sending request for url (" + quick.url + ")");
  // The other request on the same client keeps the client's own limit.
  EXPECT_EQ(unlimited.future.wait_for(0s), std::future_status::timeout);
  // Just the long stream is left: the request that timed out has been taken off the loop, not
  // merely reported to its caller.
  EXPECT_EQ(io->in_flight(), 1u);

  // A request's limit longer than its client's changes nothing: the shorter one holds.
  HttpClientConfig short_limit;
  // The two limits swap places here. With 300 ms on the client and 10 minutes on the request, the
  // client's must hold, so the smaller of the two applies in both directions.
  short_limit.total_timeout = 300ms;
  HttpRequest patient = get(server.url() + "/patient");
  patient.timeout = 10min;
  auto cut = HttpClient(short_limit, io).send(patient);
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().timeout);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(HttpIoLoopTest, AReplyPastTheSizeLimitEndsItsTransferAndNothingBeyondTheLimitIsTaken) {
  // 1 MiB, which appears as 1048576 in the expected texts.
  constexpr std::uint64_t kLimit = 1024 * 1024;
  // Two ways over the limit and one right at it. The first reply is refused for the size it
  // announces, 2 to the power 40 or 1099511627776 bytes; the second, of 8 MiB, only once it has
  // grown too large. Exactly 1 MiB must still pass.
  const struct {
    const char* name;
    StallingServer::Mode mode;
    std::uint64_t body_bytes;
    const char* detail;  // empty: the reply is taken whole
  } cases[] = {
      {"announces far more", StallingServer::Mode::AnnouncesHuge, std::uint64_t(1) << 40,
       "the reply announces 1099511627776 bytes, more than the limit of 1048576 bytes"},
      {"grows past the limit", StallingServer::Mode::SendsHuge, 8 * kLimit,
       "the reply is larger than the limit of 1048576 bytes"},
      {"exactly at the limit", StallingServer::Mode::SendsHuge, kLimit, ""},
  };
  HttpClientConfig config;
  config.stall_timeout = 10s;
  config.max_body_bytes = kLimit;
  HttpClient client(config, io);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, since mode and body size are given when it is built. The client
    // and its loop are reused, so a refused transfer must not spoil the next one.
    StallingServer server(c.mode, 0ms, c.body_bytes);
    auto sink = std::make_shared<CountingSink>();
    Outcome outcome;
    client.stream_async(get(server.url() + "/x"), sink, outcome.handler());
    auto head = outcome.get();
    // Checked before the cases part ways: even when the reply is refused, nothing past the limit
    // may have reached the receiver.
    EXPECT_LE(sink->received.load(), kLimit);
    if (*c.detail == '\0') {
      ASSERT_TRUE(head.ok()) << head.error().with_cause();
      EXPECT_EQ(sink->received.load(), kLimit);
      // The checks below expect an error, which the reply at the limit does not have.
      continue;
    }
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error().with_cause(),
              "error decoding response body for url (" + server.url() + "/x): " + c.detail);
  }
}

TEST_F(HttpIoLoopTest, AReceiverThatThrowsEndsOnlyItsOwnTransfer) {
  const struct {
    const char* name;
    CountingSink::Throw when;
  } cases[] = {{"on the head", CountingSink::Throw::OnHead}, {"on the body", CountingSink::Throw::OnData}};
  // The delay draws the replies out, so the two transfers started below are likely to overlap on
  // the loop.
  StallingServer server(StallingServer::Mode::Trickle, 20ms);
  HttpClient client({}, io);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome failing, beside;
    auto beside_sink = std::make_shared<CountingSink>();
    // Started first and on the same client, so it is under way when its neighbour's receiver
    // throws.
    client.stream_async(get(server.url() + "/beside"), beside_sink, beside.handler());
    client.stream_async(get(server.url() + "/x"), std::make_shared<CountingSink>(c.when), failing.handler());

    auto failed = failing.get();
    ASSERT_FALSE(failed.ok());
    // The same text whether the head or the body was being taken in; the exception's own message
    // comes last as the cause.
    EXPECT_EQ(failed.error().with_cause(),
              "error decoding response body for url (" + server.url() +
                  "/x): the reply could not be taken in: std::bad_alloc");
    auto served = beside.get();
    ASSERT_TRUE(served.ok()) << served.error().with_cause();
    // The full body, {"a":1} and a newline, is 8 bytes, so the neighbour lost nothing.
    EXPECT_EQ(beside_sink->received.load(), 8u);
  }
}

TEST_F(HttpIoLoopTest, AHandoffThatThrowsDropsOnlyItsCallAndTheLoopServesOn) {
  const struct {
    const char* name;
    // A pointer to the exception lets two unrelated types share a table and be rethrown with their
    // real type.
    std::exception_ptr failure;
  } cases[] = {
      {"no memory", std::make_exception_ptr(std::bad_alloc())},
      {"no thread", std::make_exception_ptr(
                        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)))},
  };
  StallingServer server(StallingServer::Mode::Trickle);
  HttpClient client({}, io);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the request is sent, so that its reply is the next handoff and meets the failure.
    fail_next_handoff(c.failure);
    // The continuation holds the caller's state; when the handoff fails it goes unrun, and
    // letting it go is what tells the caller (a command's pending answer rejects the call).
    auto witness = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    client.send_async(get(server.url() + "/dropped"), [witness, &ran](Result<HttpResponse, HttpError>) { ran = true; });
    // Polled, because the loop lets go of the continuation in its own time. A count of 1 means
    // that only the test's copy is left.
    EXPECT_TRUE(wait_until([&] { return witness.use_count() == 1; })) << "the continuation is still held";
    EXPECT_TRUE(wait_until([&] { return io->in_flight() == 0; }));
    // Read only after the continuation is gone, when it can no longer run late and change the
    // answer.
    EXPECT_FALSE(ran.load());

    std::promise<Result<HttpResponse, HttpError>> reply;
    // The failure was used up by the first request, so this one shows that the loop survived the
    // exception and still delivers replies.
    client.send_async(get(server.url() + "/after"),
                      [&reply](Result<HttpResponse, HttpError> response) { reply.set_value(std::move(response)); });
    auto answer = reply.get_future();
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    auto response = answer.get();
    ASSERT_TRUE(response.ok()) << response.error().with_cause();
    EXPECT_EQ(response->body, "{\"a\":1}\n");
  }
}

}  // namespace
}  // namespace qv
