// The sidecar's replies: the health reply and the "/process" reply, checked against a full
// parse of the same body.
#include <string>

#include "fuzz_check.h"
#include "lib/http_client.h"
#include "lib/invoke.h"
#include "sidecar/sidecar_health.h"

namespace {

using qv::Json;

const std::string kHealthUrl = "http://127.0.0.1:1/health";
const std::string kProcessUrl = "http://127.0.0.1:1/process";

// Top-level members named `key`, counted while parsing (a parsed object keeps only the last).
int count_top_level_keys(const std::string& body, std::string_view key) {
  int count = 0;
  Json::parser_callback_t counter = [&](int depth, Json::parse_event_t event, Json& value) {
    if (event == Json::parse_event_t::key && depth == 1 && value == key) ++count;
    return true;
  };
  (void)qv::parse_json(body, counter);
  return count;
}

void check_health(const std::string& body) {
  auto health = qv::decode_sidecar_health(body, kHealthUrl);
  const Json full = qv::parse_json(body);
  bool expected = false;
  if (full.is_object()) {
    expected = count_top_level_keys(body, "status") == 1 && count_top_level_keys(body, "service") == 1 &&
               full.at("status").is_string() && full.at("service").is_string();
  } else if (full.is_array()) {
    expected = full.size() == 2 && full[0].is_string() && full[1].is_string();
  }
  FUZZ_CHECK(health.ok() == expected);
  if (!health) {
    FUZZ_CHECK(health.error().to_string() == "error decoding response body for url (" + kHealthUrl + ")");
    return;
  }
  if (full.is_object()) FUZZ_CHECK(full.at("status") == health->status && full.at("service") == health->service);
  // The command's answer reads back as the same reply.
  auto again = qv::decode_sidecar_health(qv::serialize_sidecar_health(*health), kHealthUrl);
  FUZZ_CHECK(again && *again == *health);
}

void check_process_reply(const std::string& body) {
  auto value = qv::decode_json_body(body, kProcessUrl);
  const Json full = qv::parse_json(body);
  FUZZ_CHECK(value.ok() == !full.is_discarded());
  if (!value) return;
  FUZZ_CHECK(*value == full);
  // Relayed to the page unchanged in content.
  FUZZ_CHECK(Json::parse(qv::to_json_text(*value)) == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(qv::fuzz::as_text(data, size));
  check_health(body);
  check_process_reply(body);
  return 0;
}
