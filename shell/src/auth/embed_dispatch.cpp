#include "auth/embed_dispatch.h"

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

#include "auth/embed.h"

namespace qv {
namespace {

// The sending end of the one-shot channel: answers once; dropped unanswered, it breaks the
// promise and the waiting worker hears of it instead of waiting for ever.
class ReplySender {
 public:
  void send(Result<void> answer) {
    std::call_once(sent_, [&] { promise_.set_value(std::move(answer)); });
  }
  std::future<Result<void>> receiver() { return promise_.get_future(); }

 private:
  std::promise<Result<void>> promise_;
  std::once_flag sent_;
};

}  // namespace

Result<void> dispatch_deferred_embed_job(App& app, DeferredEmbedJob job) {
  auto sender = std::make_shared<ReplySender>();
  auto answer = sender->receiver();
  const bool posted = app.platform().post_to_main([&app, sender, job = std::move(job)]() mutable {
    job(app, [sender](Result<void> result) { sender->send(std::move(result)); });
  });
  if (!posted) return fail(app_error_auth_failed("메인 스레드 디스패치 실패: the event loop has ended"));
  sender.reset();  // from here on only the job holds the sending end
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(app_error_auth_failed("임베드 작업 응답이 유실되었습니다"));
  }
}

Result<void> dispatch_embed_job(App& app, EmbedJob job) {
  return dispatch_deferred_embed_job(app, [job = std::move(job)](App& main_app, EmbedReply reply) {
    reply(job(main_app));
  });
}

Result<void> embed_close_on_main(App& app) {
  auto& platform = app.platform();
  if (!platform.has_child_view(kEmbedLabel)) return {};
  if (auto error = platform.close_child_view(kEmbedLabel)) {
    std::fprintf(stderr, "content embed webview close failed on sign out: %s\n", error->c_str());
  }
  return {};
}

void embed_close_and_clear_on_main(App& app, EmbedReply reply) {
  (void)embed_close_on_main(app);
  // The profile outlives the child and the run: the next user must not find this one's
  // session, storage or cached pages in it.
  app.platform().clear_child_data([reply = std::move(reply)](std::optional<std::string> error) {
    if (error) std::fprintf(stderr, "content embed data clear failed on sign out: %s\n", error->c_str());
    reply({});
  });
}

}  // namespace qv
