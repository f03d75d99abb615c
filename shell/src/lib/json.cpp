#include "lib/json.h"

#include "lib/utf8.h"

namespace qv {

bool json_nesting_exceeds(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

Json parse_json(std::string_view text, const Json::parser_callback_t& callback) {
  if (json_nesting_exceeds(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, callback, /*allow_exceptions=*/false);
}

std::string json_string_text(std::string_view text) {
  // Made valid first, so the writer has nothing left to throw on.
  return Json(decode_utf8_lossy(text)).dump();
}

}  // namespace qv
