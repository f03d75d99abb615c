// HTTP client over libcurl. TLS certificates are checked against the system's CA store.
// Error texts follow one form everywhere: "error sending request for url (URL)" when a
// request was not sent or not answered, "error decoding response body for url (URL)"
// when a body was not read or not readable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace qv {

// Once per process: initialise the TLS/HTTP stack. A repeated call does nothing.
void install_default_crypto_provider();

// Standard reason phrase of an HTTP status ("Service Unavailable"), empty when unknown.
std::string_view http_reason_phrase(long status);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  // Offer compressed transfer encodings and decode them. Off for byte-exact downloads
  // (ranges refer to the stored bytes).
  bool decode_content = true;
};

struct ResponseHead {
  long status = 0;
  HttpHeaders headers;  // of the final response, names as sent
  // First header of that name, compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::uint64_t> content_length() const;
};

struct HttpResponse {
  ResponseHead head;
  std::string body;
  long status() const { return head.status; }
};

struct HttpError {
  enum class Kind { Builder, Request, Body, Decode, Aborted };
  Kind kind = Kind::Request;
  std::string url;
  std::string detail;  // the transport's own text, e.g. "Failed to connect to 127.0.0.1 port 9 ..."
  int curl_code = 0;
  bool timeout = false;
  bool connect = false;

  // The client's error text, alone: "error sending request for url (URL)".
  std::string to_string() const;
  // The text with its cause: "error sending request for url (URL): detail".
  std::string with_cause() const;
};

struct HttpClientConfig {
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time` ends with a timeout.
  std::optional<std::chrono::seconds> low_speed_time;
  long low_speed_bytes = 1;
};

// Receives a streamed response. Returning false from either call aborts the transfer.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool on_head(const ResponseHead& head) = 0;
  virtual bool on_data(const char* data, std::size_t size) = 0;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientConfig config = {}) : config_(config) {}

  // Sends the request and reads the whole body. Any status is a response.
  Result<HttpResponse, HttpError> send(const HttpRequest& request) const;
  // Sends the request and streams the body into `sink` without holding it.
  Result<ResponseHead, HttpError> stream(const HttpRequest& request, BodySink& sink) const;

  const HttpClientConfig& config() const { return config_; }

 private:
  HttpClientConfig config_;
};

// Parses JSON text; on failure the error is the decoding text for `url`.
Result<Json, HttpError> decode_json_body(const std::string& body, const std::string& url);

}  // namespace qv
