// Deep links: the URL reader, the sign-in callback check and the "deep-link://new-url"
// payload reader. The input is one URL; after a NUL byte, a whole payload.
#include <optional>
#include <string>

#include "auth/browser_signin.h"
#include "auth/url_text.h"
#include "lib/invoke.h"
#include "lib/url.h"
#include "fuzz_check.h"

namespace {

using qv::Json;

void check_url(std::string_view text) {
  auto url = qv::Url::parse(text);
  if (!url) return;
  const std::string scheme = url->scheme();
  FUZZ_CHECK(!scheme.empty());
  for (char c : scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  // File URLs are no callback and never written out by the shell; this libcurl takes
  // "file:x" without a slash and writes "file:///" as "file://(nil)".
  if (scheme == "file") return;
  // The path keeps no dot segment: nothing can climb out of it.
  const std::string path = url->path();
  FUZZ_CHECK(path.starts_with('/'));
  std::string_view rest(path);
  while (!rest.empty()) {
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    FUZZ_CHECK(segment != "." && segment != "..");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // Written out, a URL reads back as the same URL.
  const std::string written = url->serialize();
  auto again = qv::Url::parse(written);
  FUZZ_CHECK(again && again->serialize() == written);
  FUZZ_CHECK(again->scheme() == scheme && again->host() == url->host() && again->path() == path);
  FUZZ_CHECK(again->origin() == url->origin());

  auto callback = qv::parse_signin_callback_url(*url);
  if (!callback) return;
  FUZZ_CHECK(scheme == "quorvantix" && url->host() == "auth" && path == "/callback");
  // The last "code" and "state" of the query are the ones taken.
  std::optional<std::string> code, state;
  for (auto& [name, value] : qv::parse_form_urlencoded(url->query().value_or(""))) {
    if (name == "code") code = value;
    if (name == "state") state = value;
  }
  FUZZ_CHECK(code == callback->code && state == callback->state);
}

void check_payload(std::string_view payload) {
  const auto callbacks = qv::read_signin_callbacks(payload);
  if (callbacks.empty()) return;
  const Json full = qv::parse_json(payload);
  FUZZ_CHECK(full.is_array() && callbacks.size() <= full.size());
  for (const Json& element : full) {
    FUZZ_CHECK(element.is_string());
    FUZZ_CHECK(qv::Url::parse(element.get_ref<const std::string&>()).ok());
  }
}

// An invitation id stays one path segment and decodes back to itself. (A lone "." or ".."
// goes out as "%2E" or "%2E%2E": no dot segment for the HTTP client, though a server that
// resolves encoded dots would still read one.)
void check_path_segment(std::string_view text) {
  const std::string segment = qv::percent_encode_path_segment(text);
  FUZZ_CHECK(segment.find_first_of("/?#&=+\\") == std::string::npos && segment != "." && segment != "..");
  // A query value written by the form serializer reads back the same way.
  const auto form = qv::parse_form_urlencoded("v=" + qv::form_urlencode(text));
  FUZZ_CHECK(form.size() == 1 && form[0].first == "v" && form[0].second == text);
  const auto pairs = qv::parse_form_urlencoded("id=" + segment);
  if (text.empty()) {
    FUZZ_CHECK(pairs.size() == 1 && pairs[0].second.empty());
  } else {
    FUZZ_CHECK(pairs.size() == 1 && pairs[0].second == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [url, payload] = qv::fuzz::split_at_nul(qv::fuzz::as_text(data, size));
  check_url(url);
  check_payload(payload);
  check_path_segment(url);
  // The payload the listener gets for one URL.
  check_payload(qv::to_json_text(Json::array({std::string(url)})));
  return 0;
}
