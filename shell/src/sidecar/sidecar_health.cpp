/*
 * Tells whether the sidecar is up by waiting for its base URL, requesting "/health" and decoding
 * the reply. The wait blocks the calling thread, while the request is asynchronous and reports
 * through a callback. The blocking overload runs the same path and waits on a promise. Failures of
 * the request, its status or its body all end as the same kind of application error.
 */
#include "sidecar/sidecar_health.h"

#include <algorithm>
#include <future>
#include <memory>
#include <utility>

namespace qv {
namespace {

HttpError decode_error(const std::string& url) { return HttpError{HttpError::Kind::Decode, url, "invalid health reply"}; }

}  // namespace

Result<SidecarHealth, HttpError> decode_sidecar_health(const std::string& body, const std::string& url) {
  // A member given twice must fail, so the top-level keys are counted while parsing.
  int status_keys = 0;
  int service_keys = 0;
  // The parsed object holds one value per key, so repeats can only be noticed here. Depth 1 leaves
  // out nested objects: a "status" inside another member does not count.
  Json::parser_callback_t count_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (key == "status") ++status_keys;
      if (key == "service") ++service_keys;
    }
    return true;
  };
  Json value = parse_json(body, count_keys);
  if (value.is_discarded()) return fail(decode_error(url));
  if (value.is_object()) {
    // Zero means missing and two means repeated. This must precede the lookups below, since
    // operator[] on a non-const object would insert a null for an absent key.
    if (status_keys != 1 || service_keys != 1) return fail(decode_error(url));
    const Json& status = value["status"];
    const Json& service = value["service"];
    if (!status.is_string() || !service.is_string()) return fail(decode_error(url));
    return SidecarHealth{status.get<std::string>(), service.get<std::string>()};
  }
  if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
    return SidecarHealth{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  return fail(decode_error(url));
}

std::string serialize_sidecar_health(const SidecarHealth& health) {
  return R"({"status":)" + json_string_text(health.status) +
         R"(,"service":)" + json_string_text(health.service) + "}";
}

Result<std::string> wait_for_sidecar_ready(SidecarState& state, std::chrono::milliseconds timeout) {
  // A clone: the state's own receiver keeps its own view of what it has seen.
  BaseUrlChannel::Receiver receiver = state.base_url_rx;
  const auto own_deadline = std::chrono::steady_clock::now() + timeout;
  // The later of the caller's own deadline and the announced launch's end, read anew on every
  // wake: a launch announces itself again for each attempt, and ends its announcement when it
  // stops without a URL.
  auto deadline = [&] {
    const auto launch_until = sidecar_launch_until(state);
    // An announced launch can only lengthen the wait: with 35 s of its own, a caller waits 50 s
    // for a launch ending in 50 s, and still 35 s for one ending in 10 s.
    return launch_until ? std::max(own_deadline, *launch_until) : own_deadline;
  };
  for (;;) {
    // Reading before waiting returns an already published URL at once, even with a zero timeout.
    if (auto url = receiver.borrow_and_update()) return std::move(*url);
    if (receiver.changed_until(deadline())) continue;
    // The launch may have announced a later end during the wait, so a wait that ran out is final
    // only if the deadline read afresh has passed too.
    if (deadline() > std::chrono::steady_clock::now()) continue;
    return fail(app_error_sidecar_health_failed("sidecar not ready (timeout)"));
  }
}

bool sidecar_left_unanswered(const HttpError& error) {
  return error.kind == HttpError::Kind::Request || error.kind == HttpError::Kind::Body;
}

void check_sidecar_health(SidecarState& state, std::chrono::milliseconds ready_timeout,
                          std::chrono::milliseconds probe_limit, Then<Result<SidecarHealth>> then,
                          SidecarUnanswered unanswered) {
  auto base_url = wait_for_sidecar_ready(state, ready_timeout);
  // Without a URL no request is sent, and `then` runs on the calling thread before this function
  // returns.
  if (!base_url) return then(fail(std::move(base_url).error()));

  HttpRequest request;
  request.url = *base_url + "/health";
  request.timeout = probe_limit;
  // The handler may run after this function has returned, so it owns its strings and callbacks and
  // holds no reference to `state`.
  state.client.send_async(request, [url = request.url, base_url = *base_url, then = std::move(then),
                                    unanswered = std::move(unanswered)](Result<HttpResponse, HttpError> reply) {
    if (!reply) {
      auto error = app_error_sidecar_health_failed(reply.error().to_string());
      if (!unanswered || !sidecar_left_unanswered(reply.error())) return then(fail(std::move(error)));
      // The caller hears of the failure only when `resume` is called. It should be called once,
      // because the first call moves the error out.
      return unanswered(base_url, [then, error]() mutable { then(fail(std::move(error))); });
    }
    const long status = reply->status();
    if (status < 200 || status > 299) {
      const std::string_view phrase = http_reason_phrase(status);
      return then(fail(app_error_sidecar_health_failed(
          "sidecar returned HTTP " + std::to_string(status) + " " +
          (phrase.empty() ? "<unknown status code>" : std::string(phrase)))));
    }
    auto health = decode_sidecar_health(reply->body, url);
    if (!health) return then(fail(app_error_sidecar_health_failed(health.error().to_string())));
    then(std::move(health).value());
  });
}

Result<SidecarHealth> check_sidecar_health(SidecarState& state, std::chrono::milliseconds ready_timeout,
                                           std::chrono::milliseconds probe_limit) {
  // The promise is shared because std::promise cannot be copied, while the callback holding it can
  // be.
  auto reply = std::make_shared<std::promise<Result<SidecarHealth>>>();
  auto answer = reply->get_future();
  check_sidecar_health(state, ready_timeout, probe_limit,
                       [reply](Result<SidecarHealth> health) { reply->set_value(std::move(health)); });
  // With this reference gone, a callback destroyed without being called takes the promise with it.
  // get() then throws a broken-promise error, handled below, instead of blocking forever.
  reply.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(app_error_sidecar_health_failed("sidecar failed to start"));
  }
}

}  // namespace qv
