// Deep links: the URL reader, the sign-in callback check and the "deep-link://new-url"
// payload reader. The input is one URL; after a NUL byte, a whole payload.
#include <cctype>
#include <optional>
#include <string>

#include "auth/browser_signin.h"
#include "auth/url_text.h"
#include "lib/invoke.h"
#include "fuzz_check.h"

namespace {

using qv::Json;

bool is_dot_segment(std::string_view segment) {
  std::string lower(segment);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "." || lower == ".." || lower == "%2e" || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

void check_url(std::string_view text) {
  auto url = qv::parse_absolute_url(text);
  if (!url) return;
  FUZZ_CHECK(!url->scheme.empty());
  for (char c : url->scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  // A hierarchical path keeps no dot segment: nothing can climb out of it.
  if (url->path.starts_with('/')) {
    std::string_view rest(url->path);
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const auto slash = rest.find('/');
      FUZZ_CHECK(!is_dot_segment(rest.substr(0, slash)));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
  }

  auto callback = qv::parse_signin_callback_url(*url);
  if (!callback) return;
  FUZZ_CHECK(url->scheme == "quorvantix" && url->host == "auth" && url->path == "/callback");
  // The last "code" and "state" of the query are the ones taken.
  std::optional<std::string> code, state;
  for (auto& [name, value] : qv::parse_form_urlencoded(url->query.value_or(""))) {
    if (name == "code") code = value;
    if (name == "state") state = value;
  }
  FUZZ_CHECK(code == callback->code && state == callback->state);
}

void check_payload(std::string_view payload) {
  const auto callbacks = qv::read_signin_callbacks(payload);
  if (callbacks.empty()) return;
  const Json full = Json::parse(payload);
  FUZZ_CHECK(full.is_array() && callbacks.size() <= full.size());
  for (const Json& element : full) {
    FUZZ_CHECK(element.is_string());
    FUZZ_CHECK(qv::parse_absolute_url(element.get_ref<const std::string&>()).has_value());
  }
}

// An invitation id stays one path segment and decodes back to itself. (A lone "." or ".."
// goes out as "%2E" or "%2E%2E": no dot segment for the HTTP client, though a server that
// resolves encoded dots would still read one.)
void check_path_segment(std::string_view text) {
  const std::string segment = qv::percent_encode_path_segment(text);
  FUZZ_CHECK(segment.find_first_of("/?#&=+\\") == std::string::npos && segment != "." && segment != "..");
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
