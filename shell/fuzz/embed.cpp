// The web-content embed's readers: the "rect" argument and the handoff reply (JSON from the
// page and the backend), and the path the page asks for, which goes into a script and into
// the handoff URL. The input is JSON; after a NUL byte, the path; after another, the code.
#include <string>

#include "auth/embed.h"
#include "auth/url_text.h"
#include "fuzz_check.h"
#include "lib/url.h"

namespace {

using qv::Json;

void check_rect(const Json& value) {
  auto rect = qv::read_embed_rect(value);
  if (!rect) {
    FUZZ_CHECK(!rect.error().empty());
    return;
  }
  const double fields[4] = {rect->x, rect->y, rect->width, rect->height};
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const Json& member = value.is_object() ? value.at(keys[i]) : value.at(static_cast<std::size_t>(i));
    FUZZ_CHECK(member.is_number() && member.get<double>() == fields[i]);
  }
  FUZZ_CHECK(value.is_object() || value.size() == 4);
}

void check_handoff_reply(const Json& value) {
  auto reply = qv::read_web_handoff_response(value);
  if (!reply) return;
  const Json& code = value.is_object() ? value.at("handoffCode") : value.at(0);
  FUZZ_CHECK(code == reply->handoff_code);
}

// The path stays one JavaScript string literal in the navigate script.
void check_navigate_script(const std::string& path) {
  auto script = qv::build_embed_navigate_script(path);
  const bool internal = path.starts_with('/') && (path.size() == 1 || (path[1] != '/' && path[1] != '\\'));
  if (!internal) {
    FUZZ_CHECK(!script && script.error().code == "AUTH_FAILED");
    return;
  }
  if (!script) return;  // not UTF-8: refused
  constexpr std::string_view kHead = "(function(){var p=";
  constexpr std::string_view kTail = ";if(typeof window.__qvEmbedNavigate";
  FUZZ_CHECK(script->starts_with(kHead));
  const auto tail = script->rfind(kTail);  // the path itself may hold the same text
  FUZZ_CHECK(tail != std::string::npos);
  const std::string literal = script->substr(kHead.size(), tail - kHead.size());
  FUZZ_CHECK(literal.find_first_of("\n\r") == std::string::npos);
  const Json decoded = qv::parse_json(literal);
  FUZZ_CHECK(decoded.is_string() && decoded == path);
}

// The handoff URL stays on the web app's origin and carries the code and path unchanged.
void check_handoff_url(std::string_view web_app, const std::string& code, const std::string& path) {
  auto text = qv::build_handoff_url(web_app, code, path);
  if (!text) return;
  auto url = qv::Url::parse(*text);
  auto base = qv::Url::parse(web_app);
  FUZZ_CHECK(url && base && url->origin() == base->origin());
  const auto pairs = qv::parse_form_urlencoded(url->query().value_or(""));
  FUZZ_CHECK(pairs.size() >= 3);
  const auto n = pairs.size();
  FUZZ_CHECK(pairs[n - 3].first == "code" && pairs[n - 3].second == code);
  FUZZ_CHECK(pairs[n - 2].first == "next" && pairs[n - 2].second == path);
  FUZZ_CHECK(pairs[n - 1].first == "display" && pairs[n - 1].second == "embed");
}

void check_internal_url(const std::string& url) {
  static const qv::Url web_app = std::move(qv::Url::parse("https://app.quorvantix.com/").value());
  if (!qv::is_embed_internal_url(url, web_app)) return;
  if (url == "about:blank") return;
  auto parsed = qv::Url::parse(url);
  FUZZ_CHECK(parsed && parsed->origin() == web_app.origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [json_text, rest] = qv::fuzz::split_at_nul(qv::fuzz::as_text(data, size));
  const auto [path_text, code_text] = qv::fuzz::split_at_nul(rest);
  const Json value = qv::parse_json(json_text);
  if (!value.is_discarded()) {
    check_rect(value);
    check_handoff_reply(value);
  }
  const std::string path(path_text);
  const std::string code(code_text);
  check_navigate_script(path);
  for (const std::string_view web_app :
       {"http://127.0.0.1:5173", "https://app.quorvantix.com/", "https://app.quorvantix.com/base/?keep=1#top"}) {
    check_handoff_url(web_app, code, path);
  }
  check_internal_url(path);
  return 0;
}
