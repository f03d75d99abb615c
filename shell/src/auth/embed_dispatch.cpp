#include "auth/embed_dispatch.h"

#include <cstdio>
#include <future>
#include <memory>

#include "auth/embed.h"

namespace qv {

Result<void> dispatch_embed_job(App& app, EmbedJob job) {
  // The promise travels with the job: a job dropped unrun breaks it, and the waiting worker
  // (which holds no lock) hears of it instead of waiting for ever.
  auto reply = std::make_shared<std::promise<Result<void>>>();
  auto answer = reply->get_future();
  const bool posted = app.platform().post_to_main([&app, reply, job = std::move(job)] { reply->set_value(job(app)); });
  if (!posted) return fail(app_error_auth_failed("메인 스레드 디스패치 실패: the event loop has ended"));
  reply.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(app_error_auth_failed("임베드 작업 응답이 유실되었습니다"));
  }
}

Result<void> embed_close_on_main(App& app) {
  auto& platform = app.platform();
  if (!platform.has_child_view(kEmbedLabel)) return {};
  if (auto error = platform.close_child_view(kEmbedLabel)) {
    std::fprintf(stderr, "content embed webview close failed on sign out: %s\n", error->c_str());
  }
  return {};
}

}  // namespace qv
