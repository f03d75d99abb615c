/*
 * Turns HTTP replies into JSON values, token pairs or `AppError`s. `send_to_backend` is the shared
 * path: a transport failure becomes a network error, and any reply goes through
 * `read_backend_reply`, which splits on the status. `request_tokens` adds a token-reading step on
 * top of it. Error bodies are read by a streaming reader that fills a fixed list of optional
 * strings by key or by array position, and a body it cannot read falls back to a message built
 * from the status.
 */
#include "auth/backend_reply.h"

#include <array>
#include <span>
#include <vector>

#include "auth/session.h"
#include "lib/invoke.h"

namespace qv {
namespace {

using OptionalFields = std::vector<std::optional<std::string>>;

// Reads a record of optional strings from JSON text without building a DOM: the top
// level must be an object or an array; in an object only the known keys are checked
// (each at most once, a string or null), in an array every element is one field.
class OptionalStringRecordReader final : public nlohmann::json_sax<Json> {
 public:
  // `keys` is only viewed, so the array behind it must outlive the reader. Field i belongs to key
  // i.
  explicit OptionalStringRecordReader(std::span<const std::string_view> keys)
      : keys_(keys), fields_(keys.size()), seen_(keys.size(), false) {}

  // Any callback that returns false stops the parse and makes the whole body unreadable. An array
  // with too many elements is stopped during the parse; one with too few shows only at the end,
  // hence the count check here.
  static std::optional<OptionalFields> read(std::string_view body, std::span<const std::string_view> keys) {
    if (json_nesting_exceeds(body)) return std::nullopt;  // no record nests that deep
    OptionalStringRecordReader reader(keys);
    const bool parsed = Json::sax_parse(body.begin(), body.end(), &reader, nlohmann::detail::input_format_t::json,
                                        /*strict=*/true);
    if (!parsed || (reader.in_array_ && reader.elements_ != keys.size())) return std::nullopt;
    return std::move(reader.fields_);
  }

  // Null is accepted without storing anything, so the field stays empty, just as if its key were
  // absent.
  bool null() override { return top_level_value([&] { return true; }); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    return top_level_value([&] {
      fields_[*target_] = std::move(value);
      return true;
    });
  }
  bool start_object(std::size_t) override {
    // `depth_` counts the open containers, so it is 0 only before the outermost one and 1 directly
    // inside the record.
    if (depth_++ == 0) return true;  // the record itself
    return nested();
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_++ == 0) {
      in_array_ = true;
      return true;
    }
    return nested();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& key) override {
    // Keys of nested objects are skipped: in {"x":{"msg":1}} the inner "msg" is at depth 2 and
    // neither fills a field nor counts as a duplicate.
    if (depth_ != 1) return true;
    // An unknown key must leave no field selected, so that its value is ignored whatever its type.
    target_.reset();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (key == keys_[i]) {
        if (seen_[i]) return false;  // a known key twice
        seen_[i] = true;
        target_ = i;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A value directly inside the record: the field it fills (if any) is chosen by the key
  // before it or by its position in the array. `accept` stores it.
  template <class Accept>
  bool top_level_value(Accept accept) {
    if (depth_ == 0) return false;  // a bare scalar is no record
    if (depth_ != 1) return true;   // inside an ignored member
    if (in_array_) {
      // One element more than there are fields. Without this check `target_` would index past the
      // end of `fields_`.
      if (elements_ == keys_.size()) return false;
      // Position selects the field: with the keys code and message, ["a", null] sets code to "a"
      // and leaves message empty.
      target_ = elements_++;
    }
    if (!target_) return true;
    const bool ok = accept();
    target_.reset();
    return ok;
  }
  // Numbers, booleans and binary values are refused where a field is expected, but pass under an
  // unknown key.
  bool scalar() { return top_level_value([] { return false; }); }
  // An object or array as a value: fine under an unknown key, wrong for a field.
  bool nested() {
    // The caller has already counted the new container, so `depth_ - 1` is the level that holds
    // it; only level 1 is the record itself.
    if (depth_ - 1 != 1) return true;
    if (in_array_) return false;
    return !target_.has_value();
  }

  std::span<const std::string_view> keys_;
  OptionalFields fields_;
  std::vector<bool> seen_;
  std::optional<std::size_t> target_;
  std::size_t depth_ = 0;
  std::size_t elements_ = 0;
  bool in_array_ = false;
};

// The order matters twice: `read_gotrue_error` assigns the fields by index, and array bodies are
// matched by position.
constexpr std::array<std::string_view, 4> kGotrueErrorKeys = {"msg", "message", "error_description", "error"};
constexpr std::array<std::string_view, 2> kCodedErrorKeys = {"code", "message"};

std::string request_failed_message(long status) { return "요청 실패 (HTTP " + std::to_string(status) + ")"; }

Result<std::string, std::string> read_string_field(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_message(value, "a string"));
  return value.get<std::string>();
}

}  // namespace

// Stops at the first problem, checking the access token before the refresh token:
// {"access_token":"a"} fails with "missing field `refresh_token`".
Result<TokenResponse, std::string> read_token_response(const Json& value) {
  if (value.is_object()) {
    TokenResponse token;
    for (auto [key, field] : {std::pair{"access_token", &token.access_token},
                              std::pair{"refresh_token", &token.refresh_token}}) {
      auto it = value.find(key);
      if (it == value.end()) return fail("missing field `" + std::string(key) + "`");
      auto text = read_string_field(*it);
      if (!text) return fail(std::move(text).error());
      *field = std::move(text).value();
    }
    return token;
  }
  if (value.is_array()) {
    if (value.size() < 2) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct TokenResponse with 2 elements");
    }
    if (value.size() > 2) return fail("invalid length " + std::to_string(value.size()) + ", expected 2 elements");
    auto access = read_string_field(value[0]);
    if (!access) return fail(std::move(access).error());
    auto refresh = read_string_field(value[1]);
    if (!refresh) return fail(std::move(refresh).error());
    return TokenResponse{std::move(access).value(), std::move(refresh).value()};
  }
  return fail(invalid_type_message(value, "struct TokenResponse"));
}

std::optional<GotrueError> read_gotrue_error(std::string_view body) {
  auto fields = OptionalStringRecordReader::read(body, kGotrueErrorKeys);
  if (!fields) return std::nullopt;
  auto& f = *fields;
  return GotrueError{std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])};
}

std::optional<CodedError> read_coded_error(std::string_view body) {
  auto fields = OptionalStringRecordReader::read(body, kCodedErrorKeys);
  if (!fields) return std::nullopt;
  return CodedError{std::move((*fields)[0]), std::move((*fields)[1])};
}

// Cuts through the first "] ", so "[json.exception.parse_error.101] parse error" becomes "parse
// error". Text without that prefix is returned unchanged.
std::string json_reader_text(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<Json> parse_success_body(const std::string& body) {
  if (body.empty()) return Json(nullptr);
  // Checked before parsing, so an overly nested body is refused before a value tree is built for
  // it.
  if (json_nesting_exceeds(body)) {
    return fail(app_error_network_failed("응답 파싱 실패: JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                                         " levels"));
  }
  try {
    return Json::parse(body);
  } catch (const Json::exception& error) {
    return fail(app_error_network_failed("응답 파싱 실패: " + json_reader_text(error)));
  }
}

Result<Json> read_backend_reply(const HttpResponse& response) {
  const long status = response.status();
  if (status >= 200 && status <= 299) return parse_success_body(response.body);
  // Decided before the body is looked at, so a message the backend sends with a 401 is dropped.
  if (status == 401) return fail(not_authenticated_error());

  std::optional<std::string> message;
  if (auto body = read_gotrue_error(response.body)) {
    // The first field present wins, in this order: {"msg":null,"error":"bad"} gives "bad". An
    // empty string counts as present.
    for (auto* field : {&body->msg, &body->message, &body->error_description, &body->error}) {
      if (*field) {
        message = std::move(**field);
        break;
      }
    }
  }
  return fail(app_error_auth_failed(message ? std::move(*message) : request_failed_message(status)));
}

AppError network_failure(const HttpError& error) { return app_error_network_failed(error.to_string()); }

void send_to_backend(const HttpClient& client, HttpRequest request, Then<Result<Json>> then) {
  client.send_async(std::move(request), [then = std::move(then)](Result<HttpResponse, HttpError> sent) {
    if (!sent) return then(fail(network_failure(sent.error())));
    then(read_backend_reply(*sent));
  });
}

// Failures from `send_to_backend` are passed on unchanged; only a 2xx reply reaches the token
// reader. An empty 2xx body arrives there as null and so ends as a session parse error.
void request_tokens(const HttpClient& client, std::string url, HttpHeaders headers, const Json& body,
                    Then<Result<TokenResponse>> then) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = to_json_text(body);
  send_to_backend(client, std::move(request), [then = std::move(then)](Result<Json> reply) {
    if (!reply) return then(fail(std::move(reply).error()));
    auto tokens = read_token_response(*reply);
    if (!tokens) return then(fail(app_error_auth_failed("세션 파싱 실패: " + tokens.error())));
    then(std::move(tokens).value());
  });
}

// A code without a message still gives a "usage" error, with the text made from the status:
// {"code":"x"} with status 402 gives code "x" and "요청 실패 (HTTP 402)".
AppError map_coded_error_reply(std::uint16_t status, std::string_view body) {
  if (status == 401) return not_authenticated_error();
  auto coded = read_coded_error(body);
  if (!coded) return app_error_auth_failed(request_failed_message(status));
  std::string message = coded->message ? std::move(*coded->message) : request_failed_message(status);
  if (coded->code) return AppError{"usage", std::move(*coded->code), std::move(message), false};
  return app_error_auth_failed(std::move(message));
}

}  // namespace qv
