// HTTP client over libcurl. TLS certificates are checked against the system's CA store.
// Error texts follow one form everywhere: "error sending request for url (URL)" when a
// request was not sent or not answered, "error decoding response body for url (URL)"
// when a body was not read or not readable.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
  // A whole-request limit of this request's own, when shorter than the client's (a quick
  // probe on a client whose other requests may take long).
  std::optional<std::chrono::milliseconds> timeout;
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
  // A transfer that neither receives nor sends a byte for this long ends as a timeout, with
  // the sending text while no body has begun.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // A reply whose body announces or reaches more bytes than this ends with the body's error
  // text; no more of it is taken in.
  std::optional<std::uint64_t> max_body_bytes;
};

// Receives a streamed response. Returning false from either call aborts the transfer; an
// exception ends it with an error (it never crosses libcurl).
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool on_head(const ResponseHead& head) = 0;
  virtual bool on_data(const char* data, std::size_t size) = 0;
};

using HttpHeadHandler = std::function<void(Result<ResponseHead, HttpError>)>;
using HttpResponseHandler = std::function<void(Result<HttpResponse, HttpError>)>;

// Drives transfers from one libcurl multi handle on an I/O thread of its own, so that a
// request in flight holds no other thread. Finished transfers are handed to the executor
// (the async runtime), never worked on here.
class HttpIoLoop {
 public:
  using Executor = std::function<void(std::function<void()>)>;

  explicit HttpIoLoop(Executor executor);
  ~HttpIoLoop();  // stop()
  HttpIoLoop(const HttpIoLoop&) = delete;
  HttpIoLoop& operator=(const HttpIoLoop&) = delete;

  // Starts a transfer. `sink` is fed on the I/O thread; `done` is called there once, with the
  // head or the error: it must only hand the result on (see `post`). When `done` throws, the
  // loop drops it (what it holds goes with it) and serves the other transfers.
  void start(HttpRequest request, const HttpClientConfig& config, std::shared_ptr<BodySink> sink, HttpHeadHandler done);
  // Runs `job` through the executor.
  void post(std::function<void()> job) const { executor_(std::move(job)); }
  // Ends the I/O thread. Transfers still in flight are dropped unanswered; later starts too.
  void stop();
  // Transfers started and not yet handed on.
  std::size_t in_flight() const { return in_flight_.load(); }

 private:
  struct Active;
  struct Pending;
  void run();

  Executor executor_;
  void* multi_ = nullptr;  // CURLM*
  std::mutex mutex_;
  std::vector<Pending> incoming_;
  bool stopping_ = false;
  std::atomic<std::size_t> in_flight_{0};
  std::thread thread_;
};

class HttpClient {
 public:
  // Without an I/O loop every transfer runs on the calling thread (the download client, tools).
  explicit HttpClient(HttpClientConfig config = {}, std::shared_ptr<HttpIoLoop> io = nullptr)
      : config_(config), io_(std::move(io)) {}

  // Sends the request and reads the whole body. Any status is a response. Blocks the caller.
  Result<HttpResponse, HttpError> send(const HttpRequest& request) const;
  // Sends the request and streams the body into `sink` without holding it. Blocks the caller.
  Result<ResponseHead, HttpError> stream(const HttpRequest& request, BodySink& sink) const;

  // Starts the request and returns at once; `done` gets the reply through the loop's
  // executor. Without a loop the transfer runs here and `done` is called before returning.
  void send_async(HttpRequest request, HttpResponseHandler done) const;
  void stream_async(HttpRequest request, std::shared_ptr<BodySink> sink, HttpHeadHandler done) const;

  const HttpClientConfig& config() const { return config_; }

 private:
  HttpClientConfig config_;
  std::shared_ptr<HttpIoLoop> io_;
};

// Parses JSON text; on failure the error is the decoding text for `url`.
Result<Json, HttpError> decode_json_body(const std::string& body, const std::string& url);

}  // namespace qv
