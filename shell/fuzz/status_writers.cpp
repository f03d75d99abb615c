// Every writer of status and error text that the page reads, fed outside text that need not
// be UTF-8 (system error texts, archive paths): none may throw, each must write JSON that
// reads back as the text with its invalid sequences replaced.
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "lib/app_error.h"
#include "lib/dispatcher.h"
#include "lib/invoke.h"
#include "lib/utf8.h"
#include "sidecar/bootstrap/base_provision_status.h"
#include "sidecar/sidecar_health.h"

namespace {

using qv::Json;

// Holds the one answer of a synchronous call.
class KeptAnswer : public qv::Responder {
 public:
  void resolve(std::string json) override { keep(true, std::move(json)); }
  void reject(std::string json) override { keep(false, std::move(json)); }
  int answers = 0;
  bool resolved = false;
  std::string json;

 private:
  void keep(bool ok, std::string text) {
    ++answers;
    resolved = ok;
    json = std::move(text);
  }
};

std::string g_failure_text;

qv::CommandOutcome fails_with_the_text(qv::App&, const qv::CommandArgs&) {
  return qv::fail(qv::reject_with(qv::app_error_base_extract_failed(g_failure_text)));
}
qv::CommandOutcome throws_the_text(qv::App&, const qv::CommandArgs&) { throw std::runtime_error(g_failure_text); }

// Parses `text`, which must be valid UTF-8 JSON.
Json read_back(const std::string& text) {
  FUZZ_CHECK(qv::is_valid_utf8(text));
  Json value = qv::parse_json(text);
  FUZZ_CHECK(!value.is_discarded());
  return value;
}

void check_dispatch(qv::App& app, const qv::CommandEntry& entry, const std::string& expected_message) {
  auto answer = std::make_shared<KeptAnswer>();
  qv::run_command(app, entry, qv::InvokeCall{std::string(entry.name), Json::object(), answer});
  FUZZ_CHECK(answer->answers == 1 && !answer->resolved);
  const Json error = read_back(answer->json);
  FUZZ_CHECK(error.is_object() && error.size() == 4);
  const std::string message = error["message"];
  FUZZ_CHECK(message.ends_with(expected_message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [code_bytes, message_bytes] = qv::fuzz::split_at_nul(qv::fuzz::as_text(data, size));
  const std::string code(code_bytes);
  const std::string message(message_bytes);
  const Json code_read = qv::decode_utf8_lossy(code);
  const Json message_read = qv::decode_utf8_lossy(message);

  const std::string status_text = qv::serialize_provision_status(qv::ProvisionFailed{code, message, true});
  FUZZ_CHECK(status_text.starts_with(R"({"phase":"failed",)"));
  const Json status = read_back(status_text);
  FUZZ_CHECK(status["code"] == code_read && status["message"] == message_read && status["retryable"] == true);

  const qv::AppError error{"base_provision", code, message, false};
  const Json value = read_back(qv::to_json_text(qv::serialize_app_error(error)));
  FUZZ_CHECK(value["code"] == code_read && value["message"] == message_read);
  const Json payload = read_back(qv::app_error_event_payload(error));
  FUZZ_CHECK(payload["code"] == code_read && payload["message"] == message_read && payload["retryable"] == false);

  const Json health = read_back(qv::serialize_sidecar_health(qv::SidecarHealth{code, message}));
  FUZZ_CHECK(health["status"] == code_read && health["service"] == message_read);

  FUZZ_CHECK(read_back(qv::json_string_text(message)) == message_read);

  // Through the dispatcher: a failing body and a throwing one are both answered once.
  static qv::App app;
  static constexpr qv::CommandEntry kFailing{"failing_command", qv::CommandKind::Sync, fails_with_the_text};
  static constexpr qv::CommandEntry kThrowing{"throwing_command", qv::CommandKind::Sync, throws_the_text};
  g_failure_text = message;
  check_dispatch(app, kFailing, message_read.get<std::string>());
  // An exception's text ends at its first NUL.
  check_dispatch(app, kThrowing, qv::decode_utf8_lossy(message.substr(0, message.find('\0'))));
  return 0;
}
