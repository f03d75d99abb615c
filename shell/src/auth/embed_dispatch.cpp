#include "auth/embed_dispatch.h"

#include <future>

namespace qv {

Result<void> dispatch_embed_job(App& app, EmbedJob job) {
  auto answer = app.run_on_main([&app, job = std::move(job)] { return job(app); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(app_error_auth_failed("임베드 작업 응답이 유실되었습니다"));
  }
}

Result<void> embed_close_on_main(App&) {
  // This build creates no child web view yet, so there is never one to close.
  return {};
}

}  // namespace qv
