/*
 * Parses absolute URLs with libcurl and reads their parts back from the parsed handle. Url::parse
 * is the way in: it strips unwanted characters, checks the scheme with url_scheme_of and only then
 * hands the text to the library, so the Url it returns holds a handle that parsed successfully.
 * The accessors go through part, and origin combines scheme, host and port into a tuple that can
 * be compared.
 */
#include "lib/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace qv {
namespace {


std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes from 0x80 up can be as plain char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string url_error_text(CURLUcode code) { return curl_url_strerror(code); }

}  // namespace

void Url::Deleter::operator()(void* handle) const { curl_url_cleanup(static_cast<CURLU*>(handle)); }

Result<Url, std::string> Url::parse(std::string_view text) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return fail(std::string("Out of memory"));
  // Owns the handle from here on, so the failing returns below free it too.
  Url url(handle);
  // Without the cast, bytes from 0x80 up could be negative and be stripped as if they were
  // controls.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string owned;
  owned.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') owned += c;
  }
  // A scheme begins with a letter (the library would take "1abc://").
  if (url_scheme_of(owned).empty()) return fail(url_error_text(CURLUE_BAD_SCHEME));
  // Any scheme is read (the policy decides about it), nothing is guessed, the text is kept
  // as given rather than re-encoded.
  const CURLUcode code = curl_url_set(handle, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(url_error_text(code));
  return url;
}

Url::Url(const Url& other) : handle_(curl_url_dup(static_cast<CURLU*>(other.handle_.get()))) {}

Url& Url::operator=(const Url& other) {
  // The duplicate is made before reset frees the old handle; the two objects never share one.
  if (this != &other) handle_.reset(curl_url_dup(static_cast<CURLU*>(other.handle_.get())));
  return *this;
}

std::optional<std::string> Url::part(int which, unsigned flags) const {
  char* text = nullptr;
  if (curl_url_get(static_cast<CURLU*>(handle_.get()), static_cast<CURLUPart>(which), &text, flags) != CURLUE_OK) {
    return std::nullopt;
  }
  // The library allocated this string, so it is copied first and then released with curl_free.
  std::string out(text);
  curl_free(text);
  return out;
}

std::string Url::scheme() const { return lower(part(CURLUPART_SCHEME).value_or("")); }

std::optional<std::string> Url::host() const { return part(CURLUPART_HOST); }

std::string Url::path() const { return part(CURLUPART_PATH).value_or("/"); }

std::optional<std::string> Url::query() const { return part(CURLUPART_QUERY); }

std::string Url::serialize() const { return part(CURLUPART_URL).value_or(""); }

std::optional<UrlOrigin> Url::origin() const {
  std::string scheme_text = scheme();
  if (scheme_text != "http" && scheme_text != "https") return std::nullopt;
  auto host_text = host();
  if (!host_text || host_text->empty()) return std::nullopt;
  // With the default port filled in, "https://h" and "https://h:443" read the same.
  auto port_text = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port_text) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : *port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Builds the number digit by digit: "443" gives 4, 44, 443.
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return UrlOrigin{std::move(scheme_text), lower(std::move(*host_text)), port};
}

std::string url_scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(std::string(text.substr(0, colon)));
}

}  // namespace qv
