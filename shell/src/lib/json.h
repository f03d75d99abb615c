// The shell's JSON value type. nlohmann::json keeps object members in a std::map, so
// a value written as text lists its members in ascending key order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {
using Json = nlohmann::json;

// How deep arrays and objects may nest in JSON text that comes from outside. Far above any
// real body, far below what the recursive parts of the JSON library (copying, comparing,
// writing) need of the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when arrays and objects in `text` nest deeper than `max_depth`. A cheap scan that
// skips strings and judges nothing else, so it never recurses whatever the text holds.
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Json::parse without exceptions behind the nesting bound: a discarded value when the text
// is not JSON or nests deeper than kMaxJsonDepth.
Json parse_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// `text` as a JSON string literal, quotes included. Outside text (system error texts,
// archive paths) need not be UTF-8: invalid sequences become U+FFFD instead of throwing.
std::string json_string_text(std::string_view text);

}  // namespace qv
