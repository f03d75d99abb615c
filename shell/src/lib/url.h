// Absolute URLs through libcurl's URL API: parsing, the parts the shell looks at, origins
// and serialisation. One RAII owner of the library's handle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv {

// A tuple origin of an http(s) URL: lower-case scheme and host, the port with the scheme's
// default filled in.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::uint32_t port = 0;
  bool operator==(const UrlOrigin&) const = default;
};

class Url {
 public:
  // Any scheme followed by "://". Leading and trailing C0 controls and spaces and every tab
  // or line break are dropped first, as the URL Standard does. The error is libcurl's text
  // ("Malformed input to a URL function").
  static Result<Url, std::string> parse(std::string_view text);

  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  Url(const Url& other);
  Url& operator=(const Url& other);

  std::string scheme() const;               // lower case
  std::optional<std::string> host() const;  // as written (IPv6 in brackets)
  std::string path() const;                 // dot segments resolved; "/" at the least
  std::optional<std::string> query() const;  // without "?", nothing when absent
  std::string serialize() const;
  // The origin of an http or https URL; nothing for other schemes (an opaque origin).
  std::optional<UrlOrigin> origin() const;

 private:
  struct Deleter {
    void operator()(void* handle) const;
  };
  explicit Url(void* handle) : handle_(handle) {}
  std::optional<std::string> part(int which, unsigned flags = 0) const;
  std::unique_ptr<void, Deleter> handle_;
};

// The scheme of a URL text in lower case ("" when it has none): the part before the first
// ":" when it is a valid scheme name.
std::string url_scheme_of(std::string_view text);

}  // namespace qv
