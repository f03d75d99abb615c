// The one road to the embedded web app's child web view: a job posted to the main thread
// and answered over a one-shot channel that the (worker-thread) caller awaits.
#pragma once

#include <functional>

#include "lib/app.h"
#include "lib/result.h"

namespace qv {

using EmbedJob = std::function<Result<void>(App&)>;

// Runs `job` on the main thread and gives its answer. A job that is dropped unrun (the
// event loop is gone) gives "AUTH_FAILED" "임베드 작업 응답이 유실되었습니다". No time limit.
Result<void> dispatch_embed_job(App& app, EmbedJob job);

// A job that answers later: it gets the reply and calls it once, on the main thread. A reply
// dropped uncalled counts as a lost answer.
using EmbedReply = std::function<void(Result<void>)>;
using DeferredEmbedJob = std::function<void(App&, EmbedReply)>;
Result<void> dispatch_deferred_embed_job(App& app, DeferredEmbedJob job);

// Closes the child web view "web-content" when there is one; always answers success.
Result<void> embed_close_on_main(App& app);

// The sign-out job: closes the child, then removes the web app's data from the child's
// profile (cookies, storage, caches) and answers once that is done. Always answers success;
// a failure to close or to clear is only logged.
void embed_close_and_clear_on_main(App& app, EmbedReply reply);

}  // namespace qv
