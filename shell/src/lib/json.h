// The shell's JSON value type. nlohmann::json keeps object members in a std::map, so
// a value written as text lists its members in ascending key order.
#pragma once

#include <nlohmann/json.hpp>

namespace qv {
using Json = nlohmann::json;
}
