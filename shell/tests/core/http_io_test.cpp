// The I/O loop behind the account and sidecar clients: replies come back through the
// executor, blocking callers still get theirs, and stopping the loop leaves nobody waiting.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/http_client.h"
#include "lib/task_runtime.h"
#include "support/stalling_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::StallingServer;

class HttpIoLoopTest : public ::testing::Test {
 protected:
  ~HttpIoLoopTest() override {
    io->stop();
    runtime.reset();
  }

  std::unique_ptr<TaskRuntime> runtime = std::make_unique<TaskRuntime>();
  std::atomic<int> handed_on{0};
  std::shared_ptr<HttpIoLoop> io = std::make_shared<HttpIoLoop>([this](std::function<void()> job) {
    ++handed_on;
    runtime->spawn(std::move(job));
  });
};

TEST_F(HttpIoLoopTest, AReplyComesBackThroughTheExecutorOffTheLoopThread) {
  StallingServer server(StallingServer::Mode::Trickle);
  HttpClient client({}, io);
  std::promise<std::pair<std::string, std::thread::id>> reply;
  HttpRequest request;
  request.url = server.url() + "/x";
  client.send_async(request, [&reply](Result<HttpResponse, HttpError> response) {
    reply.set_value({response ? response->body : response.error().with_cause(), std::this_thread::get_id()});
  });
  auto answer = reply.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  auto [body, thread] = answer.get();
  EXPECT_EQ(body, "{\"a\":1}\n");
  EXPECT_EQ(handed_on.load(), 1);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(HttpIoLoopTest, ABlockingSendOnTheLoopGetsItsReply) {
  StallingServer server(StallingServer::Mode::Trickle);
  HttpClient client({}, io);
  HttpRequest request;
  request.url = server.url() + "/x";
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
  auto waiting = std::async(std::launch::async, [&] { return client.send(request); });
  while (server.accepted() == 0) std::this_thread::sleep_for(5ms);
  io->stop();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  auto response = waiting.get();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().to_string(), "error sending request for url (" + request.url + ")");

  // A request after the stop is dropped: its continuation goes unanswered and is released.
  auto witness = std::make_shared<int>(0);
  bool answered = false;
  client.send_async(request, [witness, &answered](Result<HttpResponse, HttpError>) { answered = true; });
  EXPECT_EQ(witness.use_count(), 1);
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace qv
