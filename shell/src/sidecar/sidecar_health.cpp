#include "sidecar/sidecar_health.h"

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
  return R"({"status":)" + Json(health.status).dump(-1, ' ', false, Json::error_handler_t::replace) +
         R"(,"service":)" + Json(health.service).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

Result<std::string> wait_for_sidecar_base_url(BaseUrlChannel::Receiver receiver,
                                              std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto url = receiver.borrow_and_update()) return std::move(*url);
    if (!receiver.changed_until(deadline)) {
      return fail(app_error_sidecar_health_failed("sidecar not ready (timeout)"));
    }
  }
}

Result<std::string> wait_for_sidecar_ready(SidecarState& state, std::chrono::milliseconds timeout) {
  // A clone: the state's own receiver keeps its own view of what it has seen.
  BaseUrlChannel::Receiver receiver = state.base_url_rx;
  return wait_for_sidecar_base_url(std::move(receiver), std::chrono::steady_clock::now() + timeout);
}

void check_sidecar_health(SidecarState& state, std::chrono::milliseconds ready_timeout,
                          Then<Result<SidecarHealth>> then) {
  auto base_url = wait_for_sidecar_ready(state, ready_timeout);
  if (!base_url) return then(fail(std::move(base_url).error()));

  HttpRequest request;
  request.url = *base_url + "/health";
  state.client.send_async(request, [url = request.url, then = std::move(then)](Result<HttpResponse, HttpError> reply) {
    if (!reply) return then(fail(app_error_sidecar_health_failed(reply.error().to_string())));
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

Result<SidecarHealth> check_sidecar_health(SidecarState& state, std::chrono::milliseconds ready_timeout) {
  auto reply = std::make_shared<std::promise<Result<SidecarHealth>>>();
  auto answer = reply->get_future();
  check_sidecar_health(state, ready_timeout,
                       [reply](Result<SidecarHealth> health) { reply->set_value(std::move(health)); });
  reply.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(app_error_sidecar_health_failed("sidecar failed to start"));
  }
}

}  // namespace qv
