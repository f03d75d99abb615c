#include "lib/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

namespace qv {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  ResponseHead head;
  BodySink* sink = nullptr;
  bool head_delivered = false;
  bool sink_aborted = false;

  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    if (!sink->on_head(head)) {
      sink_aborted = true;
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t total = size * count;
  std::string_view line(data, total);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): start over.
    t->head.headers.clear();
    auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    t->head.status = status;
    return total;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->head.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t total = size * count;
  if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (!t->sink->on_data(data, total)) {
    t->sink_aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return total;
}

class StringSink final : public BodySink {
 public:
  bool on_head(const ResponseHead&) override { return true; }
  bool on_data(const char* data, std::size_t size) override {
    body.append(data, size);
    return true;
  }
  std::string body;
};

}  // namespace

void install_default_crypto_provider() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  auto text = header("Content-Length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::string HttpError::to_string() const {
  switch (kind) {
    case Kind::Builder: return "builder error for url (" + url + ")";
    case Kind::Request: return "error sending request for url (" + url + ")";
    case Kind::Body:
    case Kind::Decode: return "error decoding response body for url (" + url + ")";
    case Kind::Aborted: return "request aborted for url (" + url + ")";
  }
  return "error sending request for url (" + url + ")";
}

std::string HttpError::with_cause() const { return detail.empty() ? to_string() : to_string() + ": " + detail; }

Result<ResponseHead, HttpError> HttpClient::stream(const HttpRequest& request, BodySink& sink) const {
  install_default_crypto_provider();
  CurlEasy curl(curl_easy_init());
  if (!curl) return fail(HttpError{HttpError::Kind::Builder, request.url, "curl_easy_init failed"});

  Transfer transfer;
  transfer.sink = &sink;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (request.decode_content) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // gzip, deflate, br as the library offers
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (config_.connect_timeout) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(config_.connect_timeout->count()));
  if (config_.total_timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(config_.total_timeout->count()));
  if (config_.low_speed_time) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(config_.low_speed_time->count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, config_.low_speed_bytes);
  }

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  }

  CurlSlist header_list;
  for (const auto& [name, value] : request.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* appended = curl_slist_append(header_list.get(), line.c_str());
    if (!appended) return fail(HttpError{HttpError::Kind::Builder, request.url, "header list allocation failed"});
    (void)header_list.release();
    header_list.reset(appended);
  }
  // libcurl adds "Expect: 100-continue" for large bodies; no server of ours wants it.
  if (request.body) {
    curl_slist* appended = curl_slist_append(header_list.get(), "Expect:");
    if (appended) {
      (void)header_list.release();
      header_list.reset(appended);
    }
  }
  if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0) transfer.head.status = status;
    if (!transfer.deliver_head()) {
      return fail(HttpError{HttpError::Kind::Aborted, request.url, "aborted by the receiver", int(code)});
    }
    return std::move(transfer.head);
  }

  HttpError error;
  error.url = request.url;
  error.curl_code = int(code);
  error.detail = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  error.timeout = code == CURLE_OPERATION_TIMEDOUT;
  error.connect = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                  code == CURLE_COULDNT_RESOLVE_PROXY;
  if (transfer.sink_aborted) {
    error.kind = HttpError::Kind::Aborted;
  } else if (transfer.head_delivered) {
    error.kind = HttpError::Kind::Body;  // the response began: its body was not read whole
  } else {
    error.kind = HttpError::Kind::Request;
  }
  return fail(std::move(error));
}

Result<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  StringSink sink;
  auto head = stream(request, sink);
  if (!head) return fail(std::move(head).error());
  return HttpResponse{std::move(head).value(), std::move(sink.body)};
}

Result<Json, HttpError> decode_json_body(const std::string& body, const std::string& url) {
  if (json_nesting_exceeds(body)) {
    return fail(HttpError{HttpError::Kind::Decode, url,
                          "the body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"});
  }
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return fail(HttpError{HttpError::Kind::Decode, url, "the body is not valid JSON"});
  }
  return value;
}

}  // namespace qv
