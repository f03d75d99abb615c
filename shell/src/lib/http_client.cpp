/*
 * Runs HTTP requests through libcurl, either blocking on the caller's thread or together on the
 * single thread of HttpIoLoop. Each request becomes a Transfer, which prepare_transfer configures;
 * libcurl's callbacks then collect the headers in it and pass the head and body to a BodySink.
 * finish_transfer turns libcurl's code and the flags left by the callbacks into a ResponseHead or
 * an HttpError. In the loop, start() queues work under a mutex and run() alone drives the
 * transfers, so sinks are called on that thread while results of the async calls go through the
 * executor.
 */
#include "lib/http_client.h"

#include "lib/managed_state.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <mutex>

namespace qv {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// Frees the whole list from its head, so just one owner may hold that head.
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Header names are case-insensitive. The casts matter because tolower is undefined for negative
// char values.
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

// "HTTP/1.1 404 Not Found" has its first space at index 8, and the three characters after it give
// 404. A status that cannot be parsed stays 0. The blank line that closes the headers has no colon
// and is ignored.
void read_header_line(ResponseHead& head, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): start over.
    head.headers.clear();
    auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    head.status = status;
    return;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Split at the first colon, so a value such as "host:80" stays whole. Repeated headers are
    // kept in order of arrival.
    head.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
}

// State of one transfer, shared with libcurl's callbacks. Owns the request (libcurl keeps
// pointers into it) and the handle, so it must not move while the transfer runs.
struct Transfer {
  HttpRequest request;
  CurlEasy easy;
  CurlSlist header_list;
  // An empty buffer means libcurl gave no text of its own; finish_transfer then uses the general
  // text for the code.
  char error_buffer[CURL_ERROR_SIZE] = {};
  ResponseHead head;
  // Not owned: Pending and Active keep the shared pointer beside the transfer, and a blocking call
  // keeps the sink alive by waiting.
  BodySink* sink = nullptr;
  bool head_delivered = false;
  bool sink_aborted = false;

  std::optional<std::chrono::milliseconds> stall_timeout;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  // Last counts seen by on_progress; a change in either one is activity.
  curl_off_t received = 0;
  curl_off_t sent = 0;
  bool stalled = false;

  std::optional<std::uint64_t> max_body_bytes;
  // Bytes the sink has accepted, counted after any content decoding. It never exceeds
  // max_body_bytes.
  std::uint64_t body_bytes = 0;
  std::optional<std::uint64_t> announced_too_large;  // the Content-Length that was refused
  bool grew_too_large = false;

  // What a receiver threw inside a callback, kept without allocating.
  bool receiver_failed = false;
  // A longer message is cut to 255 characters. The buffer is fixed because the failure noted may
  // itself be a lack of memory.
  char receiver_failure[256] = {};

  // Runs part of a libcurl callback. An exception must never cross libcurl's C frames: it
  // is noted here and the call reports failure, which ends the transfer with an error.
  template <class Call>
  bool guarded(Call call) noexcept {
    try {
      return call();
    } catch (const std::exception& error) {
      note_failure(error.what());
    } catch (...) {
      note_failure("unknown exception");
    }
    return false;
  }
  void note_failure(const char* what) noexcept {
    receiver_failed = true;
    std::snprintf(receiver_failure, sizeof receiver_failure, "%s", what);
  }

  // Gives the sink the head at most once: before the first body bytes, or from finish_transfer
  // when the reply had no body. The flag is set before the call, so a sink that throws or refuses
  // is not asked again, and finish_transfer knows that the response had begun.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    if (!sink->on_head(head)) {
      sink_aborted = true;
      return false;
    }
    return true;
  }
  // Checked before any of a body's bytes reach the sink, so nothing beyond the limit is held.
  bool exceeds_body_limit(std::size_t arriving) {
    if (!max_body_bytes) return false;
    // The announced length needs checking just once, before any byte is accepted. With a limit of
    // 1000, an announced 5000 is refused on the first chunk. A reply without body bytes never gets
    // here.
    if (body_bytes == 0) {
      if (auto announced = head.content_length(); announced && *announced > *max_body_bytes) {
        announced_too_large = announced;
        return true;
      }
    }
    // Written as a subtraction so that it cannot overflow; body_bytes stays within the limit, so
    // it cannot wrap either. With a limit of 1000 and 900 taken, 200 more are refused because only
    // 100 remain.
    if (arriving > *max_body_bytes - body_bytes) {
      grew_too_large = true;
      return true;
    }
    return false;
  }
  // The limit is tested before the head is delivered, so a reply refused on its first chunk
  // reaches the sink neither as head nor as data.
  bool take_body(const char* data, std::size_t size) {
    if (exceeds_body_limit(size) || !deliver_head()) return false;
    if (!sink->on_data(data, size)) {
      sink_aborted = true;
      return false;
    }
    body_bytes += size;
    return true;
  }
  bool too_large() const { return announced_too_large || grew_too_large; }
  void note_activity() { last_activity = std::chrono::steady_clock::now(); }
  // Empty when no stall limit is set; stall_expired is then false at any time.
  std::optional<std::chrono::steady_clock::time_point> stall_deadline() const {
    if (!stall_timeout) return std::nullopt;
    return last_activity + *stall_timeout;
  }
  bool stall_expired(std::chrono::steady_clock::time_point now) const {
    auto deadline = stall_deadline();
    return deadline && now >= *deadline;
  }
};

// libcurl's callbacks: a count other than `total` (or a non-zero progress answer) ends the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t total = size * count;
  // Headers count as activity at once, without waiting for the next progress call.
  t->note_activity();
  const bool read = t->guarded([&] {
    read_header_line(t->head, std::string_view(data, total));
    return true;
  });
  return read ? total : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t total = size * count;
  // The explicit error code is used because 0 would equal the expected count for an empty chunk
  // and so pass as success.
  return t->guarded([&] { return t->take_body(data, total); }) ? total : CURL_WRITEFUNC_ERROR;
}

// Counts raw bytes both ways for the stall limit. On the calling thread this is also where a
// stall ends the transfer; the I/O loop ends stalled transfers itself, on time.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) noexcept {
  auto* t = static_cast<Transfer*>(user);
  // Uploaded bytes count too, so a long upload is not taken for a stall while the server is still
  // silent.
  if (received != t->received || sent != t->sent) {
    t->received = received;
    t->sent = sent;
    t->note_activity();
  }
  if (t->stall_expired(std::chrono::steady_clock::now())) {
    // libcurl reports this end as a callback abort; the flag lets finish_transfer report it as a
    // timeout instead.
    t->stalled = true;
    return 1;
  }
  return 0;
}

// Call it for a stalled transfer only: it dereferences stall_timeout, which a stall implies is
// set.
std::string stall_detail(const Transfer& t) {
  return "no data received for " + std::to_string(t.stall_timeout->count()) + " ms";
}

// Needs max_body_bytes to be set, which holds whenever too_large() is true.
std::string too_large_detail(const Transfer& t) {
  const std::string limit = std::to_string(*t.max_body_bytes) + " bytes";
  if (t.announced_too_large) {
    return "the reply announces " + std::to_string(*t.announced_too_large) + " bytes, more than the limit of " + limit;
  }
  return "the reply is larger than the limit of " + limit;
}

// Sets every option of `t`'s handle; a failure here is a builder error.
std::optional<HttpError> prepare_transfer(Transfer& t, const HttpClientConfig& config) {
  // References the copy inside the Transfer, not the caller's request, since libcurl reads the
  // body from it during the transfer.
  const HttpRequest& request = t.request;
  t.easy.reset(curl_easy_init());
  if (!t.easy) return HttpError{HttpError::Kind::Builder, request.url, "curl_easy_init failed"};
  t.stall_timeout = config.stall_timeout;
  t.max_body_bytes = config.max_body_bytes;
  CURL* h = t.easy.get();
  curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error_buffer);
  // Keeps libcurl from using signals for timeouts, which would be unsafe in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Both lists are needed: this one covers the first URL, the next one the targets of redirects.
  // Other schemes, such as file, are refused.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (request.decode_content) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // gzip, deflate, br as the library offers
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (config.connect_timeout) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(config.connect_timeout->count()));
  // The shorter of the client's and the request's timeout applies: 30 s and 5 s give 5000 ms,
  // while a request asking for 60 s still gets 30.
  std::optional<std::chrono::milliseconds> total = config.total_timeout;
  if (request.timeout && (!total || *request.timeout < *total)) total = request.timeout;
  // At least 1 ms: libcurl reads 0 as no limit at all.
  if (total) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(1L, long(total->count())));
  // Ends a transfer that stays below the given bytes per second for this long. libcurl reports it
  // as a timeout, unlike the stall limit, which looks for complete silence.
  if (config.low_speed_time) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(config.low_speed_time->count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, config.low_speed_bytes);
  }
  if (config.stall_timeout) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this on_progress would not run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Tells libcurl that no body follows; with just the method word changed it would wait for one.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // Changes the method word only; the body is set up separately below.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets a body contain NUL bytes. libcurl does not copy the data, so the
    // request must stay in place until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  }

  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's form for sending a header with an empty value; "Name:" would remove
    // that header instead.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // Returns the head of the extended list, or null with the old list intact. The old pointer
    // must be released before the reset, which would otherwise free the nodes that the new head
    // still uses.
    curl_slist* appended = curl_slist_append(t.header_list.get(), line.c_str());
    if (!appended) return HttpError{HttpError::Kind::Builder, request.url, "header list allocation failed"};
    (void)t.header_list.release();
    t.header_list.reset(appended);
  }
  // libcurl adds "Expect: 100-continue" for large bodies; no server of ours wants it.
  if (request.body) {
    curl_slist* appended = curl_slist_append(t.header_list.get(), "Expect:");
    // A failure is tolerated here, unlike above: the request still works with the extra header.
    if (appended) {
      (void)t.header_list.release();
      t.header_list.reset(appended);
    }
  }
  // libcurl keeps this pointer without copying the list, so the Transfer owns it for the whole
  // run.
  if (t.header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.header_list.get());
  return std::nullopt;
}

// The outcome of a transfer that libcurl ended with `code` (or that stalled).
Result<ResponseHead, HttpError> finish_transfer(Transfer& t, CURLcode code) {
  // Call it once per transfer, while the handle still exists: it queries the handle and moves the
  // head out.
  const std::string& url = t.request.url;
  if (code == CURLE_OK && !t.stalled) {
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // libcurl's own status wins over the parsed one, unless it has none to give.
    if (status != 0) t.head.status = status;
    // Reaches a sink whose reply had no body, so on_head may run here for the first time. A
    // refusal returns Aborted just below; an exception falls through to the error section.
    if (t.guarded([&] { return t.deliver_head(); })) return std::move(t.head);
    if (!t.receiver_failed) {
      return fail(HttpError{HttpError::Kind::Aborted, url, "aborted by the receiver", int(code)});
    }
  }

  HttpError error;
  error.url = url;
  // Causes noted by the callbacks are tested before libcurl's code, which shows them merely as a
  // write error or an abort.
  if (t.receiver_failed) {
    // The code can be OK here when on_head threw after a complete transfer; an error must not
    // carry a success code.
    error.curl_code = int(code == CURLE_OK ? CURLE_WRITE_ERROR : code);
    error.detail = std::string("the reply could not be taken in: ") + t.receiver_failure;
  } else if (t.too_large()) {
    error.curl_code = int(CURLE_FILESIZE_EXCEEDED);
    error.detail = too_large_detail(t);
  } else if (t.stalled) {
    error.curl_code = int(CURLE_OPERATION_TIMEDOUT);
    error.detail = stall_detail(t);
    error.timeout = true;
  } else {
    error.curl_code = int(code);
    error.detail = t.error_buffer[0] ? std::string(t.error_buffer) : std::string(curl_easy_strerror(code));
    error.timeout = code == CURLE_OPERATION_TIMEDOUT;
    error.connect = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                    code == CURLE_COULDNT_RESOLVE_PROXY;
  }
  // The sink's refusal comes first, since the head counts as delivered by then as well. A stall
  // after the headers but before any body byte is still Request, because the head had not been
  // delivered.
  if (t.sink_aborted) {
    error.kind = HttpError::Kind::Aborted;
  } else if (t.head_delivered || t.too_large()) {
    error.kind = HttpError::Kind::Body;  // the response began: its body was not read whole
  } else {
    error.kind = HttpError::Kind::Request;
  }
  return fail(std::move(error));
}

// Hands a transfer's outcome to its `done` on the I/O thread. Nothing thrown there (building
// the outcome, or the executor short of memory or of a thread) may end that thread: the
// failure is written out, and `done` is dropped by its owner with everything it holds, which
// is how a caller still waiting learns that its call has ended.
template <class MakeOutcome>
void hand_on(const HttpHeadHandler& done, const std::string& url, MakeOutcome make_outcome) noexcept {
  // make_outcome runs inside the try as well, so an exception while building the result is caught
  // like one from the handler.
  try {
    done(make_outcome());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "http: the outcome for url (%s) could not be handed on: %s\n", url.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "http: the outcome for url (%s) could not be handed on\n", url.c_str());
  }
}

template <class Item>
bool make_room(std::vector<Item>& items) noexcept {
  try {
    // Grows from 0 to 16, then 32, and so on. After a true answer the next push_back needs no
    // allocation.
    if (items.size() == items.capacity()) items.reserve(std::max<std::size_t>(16, items.capacity() * 2));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A sink owned elsewhere, for the blocking calls that wait for their transfer.
std::shared_ptr<BodySink> borrowed(BodySink& sink) { return std::shared_ptr<BodySink>(&sink, [](BodySink*) {}); }

// Collects the whole body in memory with no bound of its own; max_body_bytes is what limits it.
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

// libcurl's global setup must come before any handle is made. With call_once, threads that arrive
// together wait until it is complete.
void install_default_crypto_provider() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Taken from a table because HTTP/2 replies carry no phrase. Codes outside it give an empty
// string.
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

// Gives the first match when a header is repeated; read the headers list itself to see the others.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// The whole text must be one number that fits 64 bits: "12, 12", "-1" or an overflowing value
// gives nothing. The size limit then rests on counting the bytes that arrive.
std::optional<std::uint64_t> ResponseHead::content_length() const {
  auto text = header("Content-Length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Leaves out the detail, which with_cause adds. The return after the switch covers a kind outside
// the listed ones.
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

// A transfer on its way from start() to the I/O thread, guarded by mutex_. The Transfer sits
// behind a pointer so that its address, known to libcurl, survives the moves between containers.
struct HttpIoLoop::Pending {
  std::unique_ptr<Transfer> transfer;
  std::shared_ptr<BodySink> sink;
  HttpHeadHandler done;
};

// A transfer held by libcurl's multi handle. Only run() touches these, so they need no lock.
struct HttpIoLoop::Active {
  std::unique_ptr<Transfer> transfer;
  std::shared_ptr<BodySink> sink;
  HttpHeadHandler done;
};

HttpIoLoop::HttpIoLoop(Executor executor) : executor_(std::move(executor)) {
  install_default_crypto_provider();
  multi_ = curl_multi_init();
  if (!multi_) fatal_exit("libcurl could not create its transfer loop");
  // Started last, since run() uses the multi handle at once.
  thread_ = std::thread([this] { run(); });
}

HttpIoLoop::~HttpIoLoop() {
  stop();
  // Must follow stop(), which joins the thread that still uses the handle.
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Running transfers are dropped, not completed: their handlers are destroyed without being called.
// Do not call it from the I/O thread, which cannot join itself. A second call returns at once.
void HttpIoLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // Cuts a waiting curl_multi_poll short; without it the join could take up to the full wait of 60
  // seconds.
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (thread_.joinable()) thread_.join();
}

// Prepares the transfer on the caller's thread, so a builder error reaches `done` there, before
// this returns. Otherwise `done` runs on the I/O thread.
void HttpIoLoop::start(HttpRequest request, const HttpClientConfig& config, std::shared_ptr<BodySink> sink,
                       HttpHeadHandler done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->sink = sink.get();
  if (auto error = prepare_transfer(*transfer, config)) {
    done(fail(std::move(*error)));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The handler is destroyed uncalled; stream() notices this through its broken promise.
    if (stopping_) return;
    // Raised before the I/O thread can see the entry, so its decrement cannot come first.
    ++in_flight_;
    incoming_.push_back(Pending{std::move(transfer), std::move(sink), std::move(done)});
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Each round takes in new transfers, lets libcurl work, completes the finished ones, ends the
// stalled ones and then sleeps until something is due. The lock is held just for the swap, so
// start() never waits for network work.
void HttpIoLoop::run() {
  using Clock = std::chrono::steady_clock;
  auto* multi = static_cast<CURLM*>(multi_);
  std::vector<Active> active;

  // Takes the entry out of the list, then detaches its handle from the multi handle before the
  // Transfer's destructor frees it. Later entries move down one place, so the index then refers to
  // the next transfer.
  auto complete = [&](std::size_t index, CURLcode code) {
    Active finished = std::move(active[index]);
    active.erase(active.begin() + static_cast<std::ptrdiff_t>(index));
    curl_multi_remove_handle(multi, finished.transfer->easy.get());
    Transfer& transfer = *finished.transfer;
    hand_on(finished.done, transfer.request.url, [&] { return finish_transfer(transfer, code); });
    --in_flight_;  // after `done` has handed the result on
  };

  for (;;) {
    std::vector<Pending> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      arrived.swap(incoming_);
    }
    for (Pending& pending : arrived) {
      pending.transfer->note_activity();  // the stall limit counts from the start
      // Room first: once libcurl holds the handle, keeping it must not fail.
      if (!make_room(active) || curl_multi_add_handle(multi, pending.transfer->easy.get()) != CURLM_OK) {
        const std::string& url = pending.transfer->request.url;
        hand_on(pending.done, url, [&]() -> Result<ResponseHead, HttpError> {
          return fail(HttpError{HttpError::Kind::Builder, url, "the transfer could not be started"});
        });
        --in_flight_;
        continue;
      }
      active.push_back(Active{std::move(pending.transfer), std::move(pending.sink), std::move(pending.done)});
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (std::size_t i = 0; i < active.size(); ++i) {
        if (active[i].transfer->easy.get() == message->easy_handle) {
          // The result is passed by value because removing the handle invalidates `message`. The
          // search must stop here too, as it reads that message.
          complete(i, message->data.result);
          break;
        }
      }
    }

    // Transfers that went silent end now; the rest say when the next one would.
    const auto now = Clock::now();
    std::optional<Clock::time_point> next_stall;
    for (std::size_t i = 0; i < active.size();) {
      Transfer& t = *active[i].transfer;
      if (t.stall_expired(now)) {
        t.stalled = true;
        complete(i, CURLE_OPERATION_TIMEDOUT);
        // No increment: the erase has moved the next transfer into this slot.
        continue;
      }
      if (auto deadline = t.stall_deadline(); deadline && (!next_stall || *deadline < *next_stall)) {
        next_stall = deadline;
      }
      ++i;
    }

    // Upper bounds only: socket activity, libcurl's own timers or a wakeup end the wait sooner.
    int wait_ms = active.empty() ? 60'000 : 1'000;
    if (next_stall) {
      // Rounded up, since waking just before the deadline would cause needless extra rounds: 250.3
      // ms left gives 251. A deadline already past gives 0.
      auto until = std::chrono::ceil<std::chrono::milliseconds>(*next_stall - now).count();
      wait_ms = static_cast<int>(std::clamp<long long>(until, 0, wait_ms));
    }
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }

  // Handles must leave the multi handle before `active` is destroyed, which frees them.
  for (Active& transfer : active) curl_multi_remove_handle(multi, transfer.transfer->easy.get());
}

// Blocks until the transfer ends. With a loop it must not be called from the I/O thread, for
// example inside a sink, because it would wait for work that only that thread can do.
Result<ResponseHead, HttpError> HttpClient::stream(const HttpRequest& request, BodySink& sink) const {
  install_default_crypto_provider();
  if (io_) {
    // The promise travels with the transfer: a transfer dropped by a stopping loop breaks it.
    auto reply = std::make_shared<std::promise<Result<ResponseHead, HttpError>>>();
    auto answer = reply->get_future();
    io_->start(request, config_, borrowed(sink),
               [reply](Result<ResponseHead, HttpError> head) { reply->set_value(std::move(head)); });
    // Leaves the handler with the last reference. If this one stayed, a dropped transfer would not
    // break the promise and get() would wait forever.
    reply.reset();
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fail(HttpError{HttpError::Kind::Request, request.url, "the transfer loop has stopped"});
    }
  }
  // May live on the stack because it stays in place until curl_easy_perform returns.
  Transfer transfer;
  transfer.request = request;
  transfer.sink = &sink;
  if (auto error = prepare_transfer(transfer, config_)) return fail(std::move(*error));
  const CURLcode code = curl_easy_perform(transfer.easy.get());
  return finish_transfer(transfer, code);
}

// Any HTTP status counts as success here, 404 and 500 included; callers check it themselves. On an
// error the part of the body already read is discarded.
Result<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  StringSink sink;
  auto head = stream(request, sink);
  if (!head) return fail(std::move(head).error());
  return HttpResponse{std::move(head).value(), std::move(sink.body)};
}

// Without a loop it blocks the caller and runs `done` before returning. With one, `done` goes
// through the executor, even for a request that could not be prepared.
void HttpClient::stream_async(HttpRequest request, std::shared_ptr<BodySink> sink, HttpHeadHandler done) const {
  if (!io_) {
    done(stream(request, *sink));
    return;
  }
  io_->start(std::move(request), config_, std::move(sink),
             [io = io_.get(), done = std::move(done)](Result<ResponseHead, HttpError> head) mutable {
               // Posting keeps a slow handler from holding up the other transfers on the I/O
               // thread.
               io->post([done = std::move(done), head = std::move(head)]() mutable { done(std::move(head)); });
             });
}

void HttpClient::send_async(HttpRequest request, HttpResponseHandler done) const {
  // Shared by the transfer, which fills it, and the handler, which empties it once the transfer
  // has ended.
  auto sink = std::make_shared<StringSink>();
  stream_async(std::move(request), sink, [sink, done = std::move(done)](Result<ResponseHead, HttpError> head) {
    if (!head) return done(fail(std::move(head).error()));
    done(HttpResponse{std::move(head).value(), std::move(sink->body)});
  });
}

Result<Json, HttpError> decode_json_body(const std::string& body, const std::string& url) {
  // Checked on the raw text first, so a value nested too deeply is never built.
  if (json_nesting_exceeds(body)) {
    return fail(HttpError{HttpError::Kind::Decode, url,
                          "the body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"});
  }
  // With exceptions off, bad input, an empty body included, yields a discarded value, which
  // becomes a Decode error below.
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return fail(HttpError{HttpError::Kind::Decode, url, "the body is not valid JSON"});
  }
  return value;
}

}  // namespace qv
