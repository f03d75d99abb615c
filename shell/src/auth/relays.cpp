/*
 * Sends the workspace's requests and hands each outcome to `then`. Usage and promotion calls share
 * relay_post, which adds the session's bearer token and turns bad replies into AppErrors. A
 * document goes to the local sidecar instead: credentials are read, the sidecar is awaited, and
 * the reply is streamed into a sink whose status is judged before the transport result.
 */
#include "auth/relays.h"

#include "auth/backend_reply.h"
#include "lib/invoke.h"
#include "sidecar/sidecar_health.h"

namespace qv {
namespace {

// Without a session `then` gets the error before this returns and nothing is sent. The address and
// body are used up before the return; the callback keeps only the flag and `then`.
void relay_post(const AuthState& state, const std::string& url, const Json& body, bool conflict_is_success,
                Then<Result<Json>> then) {
  auto token = current_access_token(state);
  if (!token) return then(fail(std::move(token).error()));
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  request.body = to_json_text(body);
  state.client.send_async(std::move(request), [conflict_is_success, then = std::move(then)](
                                                  Result<HttpResponse, HttpError> reply) {
    if (!reply) return then(fail(network_failure(reply.error())));
    const long status = reply->status();
    // An accepted 409 has its body parsed like that of a 200. With the flag off, 409 goes to the
    // error mapping with the other statuses.
    if ((status >= 200 && status <= 299) || (conflict_is_success && status == 409)) {
      return then(parse_success_body(reply->body));
    }
    then(fail(map_coded_error_reply(static_cast<std::uint16_t>(status), reply->body)));
  });
}

// Keeps the body of a 2xx reply; any other status ends the transfer unread.
class SuccessBodySink final : public BodySink {
 public:
  bool on_head(const ResponseHead& head) override {
    // Recorded before the verdict, so the status is still known after a refused head has ended the
    // transfer.
    status = head.status;
    return status >= 200 && status <= 299;
  }
  bool on_data(const char* data, std::size_t size) override {
    body.append(data, size);
    return true;
  }
  // Stays 0 until a head arrives, which is how the callback tells "no reply" from a bad status.
  long status = 0;
  std::string body;
};

}  // namespace

void relay_usage_action(const AuthState& state, std::string_view action, const Json& body, Then<Result<Json>> then) {
  relay_post(state, state.config.backend_url + "/usage/" + std::string(action), body, false, std::move(then));
}

// Accepting 409 lets a promotion be repeated after its first answer was lost: the second try also
// ends in success.
void relay_promote_processing_result(const AuthState& state, const Json& body, Then<Result<Json>> then) {
  relay_post(state, state.config.backend_url + "/processing-results", body, true, std::move(then));
}

Json build_process_request_body(const std::string& pdf_path, const std::optional<RelayCredentials>& credentials) {
  Json body{{"pdf_path", pdf_path}};
  if (credentials) {
    body["relay_base_url"] = credentials->base_url;
    body["relay_token"] = credentials->token;
  }
  return body;
}

void relay_process_document(SidecarState& sidecar, const AuthState& auth, const std::string& pdf_path,
                            Then<Result<Json>> then, SidecarUnanswered unanswered) {
  // Read before the wait: a sign-in or sign-out during it does not change what is sent.
  std::optional<RelayCredentials> credentials = read_relay_credentials(auth);
  // Blocks the calling thread until the sidecar is ready or the wait fails; on failure `then` is
  // called before the return.
  auto base_url = wait_for_sidecar_ready(sidecar, kSidecarReadyTimeout);
  if (!base_url) return then(fail(std::move(base_url).error()));

  HttpRequest request;
  request.method = "POST";
  request.url = *base_url + "/process";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = to_json_text(build_process_request_body(pdf_path, credentials));
  // Shared by the transfer, which fills it, and the callback, which reads status and body at the
  // end.
  auto sink = std::make_shared<SuccessBodySink>();
  std::string url = request.url;
  sidecar.client.stream_async(std::move(request), sink,
                              [sink, url = std::move(url), base_url = *base_url, then = std::move(then),
                               unanswered = std::move(unanswered)](Result<ResponseHead, HttpError> head) {
    // Comes before the test of `head`, because the sink's refusal may itself surface as a transfer
    // error. A 503 is thus reported as HTTP 503 and not as a broken transfer.
    if (sink->status != 0 && (sink->status < 200 || sink->status > 299)) {
      const std::string_view phrase = http_reason_phrase(sink->status);
      return then(fail(app_error_sidecar_health_failed(
          "sidecar returned HTTP " + std::to_string(sink->status) + " " +
          (phrase.empty() ? "<unknown status code>" : std::string(phrase)))));
    }
    if (!head) {
      auto error = app_error_sidecar_health_failed(head.error().to_string());
      // Without a handler, or when the error is not of the unanswered kind, the failure is passed
      // on at once. Otherwise the handler gets the continuation and the error is reported when it
      // calls that.
      if (!unanswered || !sidecar_left_unanswered(head.error())) return then(fail(std::move(error)));
      return unanswered(base_url, [then, error]() mutable { then(fail(std::move(error))); });
    }
    auto value = decode_json_body(sink->body, url);
    if (!value) return then(fail(app_error_sidecar_health_failed(value.error().to_string())));
    then(std::move(value).value());
  });
}

}  // namespace qv
