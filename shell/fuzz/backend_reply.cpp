// Replies of the auth service and the backend: the first two bytes are the status, the rest
// the body. Each reader is checked against a full parse of the same body.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "auth/backend_reply.h"
#include "fuzz_check.h"
#include "lib/invoke.h"

namespace {

using qv::Json;

// The body as a JSON value, with the number of times each of `keys` appears at the top level.
struct FullParse {
  // Empty when the body is not valid JSON; the body "null" gives a value that holds null.
  std::optional<Json> value;
  // Parallel to the keys passed in: entry i counts keys[i].
  std::vector<int> key_counts;
};

// Counts keys while parsing, because the finished object keeps one member per name and no longer
// shows duplicates.
FullParse parse_counting(const std::string& body, const std::vector<std::string>& keys) {
  FullParse parsed;
  parsed.key_counts.assign(keys.size(), 0);
  Json::parser_callback_t count = [&](int depth, Json::parse_event_t event, Json& value) {
    // Depth 1 is the outermost object, so {"code":"a","x":{"code":"b"}} counts "code" once.
    if (event == Json::parse_event_t::key && depth == 1) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (value == keys[i]) ++parsed.key_counts[i];
      }
    }
    // True keeps the element; the callback only counts and filters nothing out.
    return true;
  };
  Json value = qv::parse_json(body, count);
  if (!value.is_discarded()) parsed.value = std::move(value);
  return parsed;
}

// What a record of optional strings must read as, by the full parse; nothing when unreadable.
std::optional<std::vector<std::optional<std::string>>> expected_record(const std::string& body,
                                                                        const std::vector<std::string>& keys) {
  // The record may be an object with named members or an array with the fields in the order of the
  // keys. One bad field makes the whole record unreadable.
  const FullParse parsed = parse_counting(body, keys);
  if (!parsed.value) return std::nullopt;
  const Json& value = *parsed.value;
  std::vector<std::optional<std::string>> fields(keys.size());
  auto field = [](const Json& member, std::optional<std::string>& out) {
    // Null and a missing member read the same: the field stays empty.
    if (member.is_null()) return true;
    if (!member.is_string()) return false;
    out = member.get<std::string>();
    return true;
  };
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // A repeated key makes the record unreadable even if both values are equal. Repeats of names
      // outside the list do not matter.
      if (parsed.key_counts[i] > 1) return std::nullopt;
      // Missing keys are accepted and unknown ones ignored, so {} gives a record with every field
      // empty.
      if (auto it = value.find(keys[i]); it != value.end() && !field(*it, fields[i])) return std::nullopt;
    }
    return fields;
  }
  if (value.is_array()) {
    // The length must match exactly: for the keys code and message, ["X",null] reads as code "X"
    // without a message, while ["X"] is unreadable.
    if (value.size() != keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!field(value[i], fields[i])) return std::nullopt;
    }
    return fields;
  }
  return std::nullopt;
}

void check_gotrue_error(const std::string& body) {
  // The order of the keys fixes the indexes compared below and the positions in the array form.
  const auto expected = expected_record(body, {"msg", "message", "error_description", "error"});
  const auto read = qv::read_gotrue_error(body);
  // Both sides must agree on whether the body is readable before any field is compared.
  FUZZ_CHECK(read.has_value() == expected.has_value());
  if (!read) return;
  FUZZ_CHECK(read->msg == (*expected)[0] && read->message == (*expected)[1]);
  FUZZ_CHECK(read->error_description == (*expected)[2] && read->error == (*expected)[3]);
}

void check_coded_error(std::uint16_t status, const std::string& body) {
  const auto expected = expected_record(body, {"code", "message"});
  const auto read = qv::read_coded_error(body);
  FUZZ_CHECK(read.has_value() == expected.has_value());
  if (read) FUZZ_CHECK(read->code == (*expected)[0] && read->message == (*expected)[1]);

  const qv::AppError mapped = qv::map_coded_error_reply(status, body);
  FUZZ_CHECK(!mapped.retryable);
  // Status 401 outranks the body. Otherwise a code in the body is passed through, so 403 with
  // {"code":"X"} must map to "X", and without one the general code applies.
  if (status == 401) {
    FUZZ_CHECK(mapped.code == "NOT_AUTHENTICATED");
  } else if (read && read->code) {
    FUZZ_CHECK(mapped.stage == "usage" && mapped.code == *read->code);
  } else {
    FUZZ_CHECK(mapped.code == "AUTH_FAILED");
  }
  if (status != 401 && read && read->message) FUZZ_CHECK(mapped.message == *read->message);
}

void check_backend_reply(std::uint16_t status, const std::string& body) {
  qv::HttpResponse response;
  response.head.status = status;
  response.body = body;
  auto reply = qv::read_backend_reply(response);
  if (status >= 200 && status <= 299) {
    const Json full = qv::parse_json(body);
    // Tested before the parse result, since an empty body is not valid JSON but a success without
    // content must read as null.
    if (body.empty()) {
      FUZZ_CHECK(reply && reply->is_null());
    } else if (full.is_discarded()) {
      // An unreadable body on a success status counts as a network failure and may be retried,
      // unlike the error statuses below.
      FUZZ_CHECK(!reply && reply.error().code == "NETWORK_FAILED" && reply.error().retryable);
    } else {
      FUZZ_CHECK(reply && *reply == full);
      // A value the shell relays on reads back the same.
      FUZZ_CHECK(Json::parse(qv::to_json_text(*reply)) == *reply);
      auto tokens = qv::read_token_response(*reply);
      // The tokens may come from an object or from a two-element array, access token first, so
      // each form is compared in its own way.
      if (tokens && reply->is_object()) {
        FUZZ_CHECK(reply->at("access_token") == tokens->access_token);
        FUZZ_CHECK(reply->at("refresh_token") == tokens->refresh_token);
      } else if (tokens) {
        FUZZ_CHECK(reply->is_array() && reply->size() == 2);
        FUZZ_CHECK((*reply)[0] == tokens->access_token && (*reply)[1] == tokens->refresh_token);
      }
    }
    return;
  }
  // Everything outside 200 to 299 must be an error, including 1xx and 3xx.
  FUZZ_CHECK(!reply);
  if (status == 401) {
    FUZZ_CHECK(reply.error().code == "NOT_AUTHENTICATED");
    return;
  }
  FUZZ_CHECK(reply.error().code == "AUTH_FAILED" && !reply.error().retryable);
  if (auto body_error = qv::read_gotrue_error(body)) {
    // The first field present supplies the message, in this order: {"error":"d","message":"b"}
    // must give "b". A present but empty string counts too, hence the break inside the test.
    for (const auto* field : {&body_error->msg, &body_error->message, &body_error->error_description,
                              &body_error->error}) {
      if (*field) {
        FUZZ_CHECK(reply.error().message == **field);
        break;
      }
    }
  }
}

}  // namespace

// Runs the same body through all three checks. The remainder is taken before 100 is added: bytes
// 0x01 0x2D make 301, which gives status 401.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without two bytes there is no status to build; exactly two give an empty body.
  if (size < 2) return 0;
  // Statuses 100–599 from the first two bytes.
  const auto status = static_cast<std::uint16_t>(100 + ((data[0] << 8) | data[1]) % 500);
  const std::string body(qv::fuzz::as_text(data + 2, size - 2));
  check_backend_reply(status, body);
  check_gotrue_error(body);
  check_coded_error(status, body);
  return 0;
}
