// The nesting bound on JSON text from outside.
#include <gtest/gtest.h>

#include <string>

#include "lib/json.h"

namespace qv {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonNesting, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool exceeds;
  } cases[] = {
      {"", 0, false},
      {"42", 0, false},
      {"[]", 0, true},
      {"[]", 1, false},
      {"[[]]", 1, true},
      {"[{}]", 2, false},
      {R"({"a":[1,{"b":[]}]})", 4, false},
      {R"({"a":[1,{"b":[]}]})", 3, true},
      {"[][][][]", 1, false},                     // siblings do not add up
      {R"(["[[[[", "{{{{"])", 1, false},          // brackets inside strings
      {R"(["\"[[[[", "\\", []])", 2, false},      // escaped quote and backslash inside strings
      {R"(["\\"[[)", 2, true},                    // the string ends after the escaped backslash
      {"]]]][[", 2, false},                       // stray closers do not lower the count below 0
      {"]]]][[[", 2, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_nesting_exceeds(c.text, c.max_depth), c.exceeds) << c.text << " / " << c.max_depth;
  }
}

TEST(JsonNesting, BoundIs512Levels) {
  EXPECT_FALSE(json_nesting_exceeds(nested_arrays(512)));
  EXPECT_TRUE(json_nesting_exceeds(nested_arrays(513)));
  EXPECT_EQ(parse_json(nested_arrays(512)).dump(), nested_arrays(512));
  EXPECT_TRUE(parse_json(nested_arrays(513)).is_discarded());
}

TEST(JsonNesting, AMillionLevelsAreRefusedWithoutParsing) {
  std::string objects;
  for (int i = 0; i < 1'000'000; ++i) objects += R"({"k":)";
  objects += "null" + std::string(1'000'000, '}');
  for (const std::string& text : {nested_arrays(1'000'000), objects, nested_arrays(1'000'000).substr(0, 1'000'000)}) {
    EXPECT_TRUE(json_nesting_exceeds(text));
    EXPECT_TRUE(parse_json(text).is_discarded());
  }
}

TEST(JsonNesting, ParseJsonStillRefusesWhatIsNotJson) {
  EXPECT_TRUE(parse_json("{\"a\":").is_discarded());
  EXPECT_TRUE(parse_json("nope").is_discarded());
  EXPECT_EQ(parse_json(R"({"b":[1,"]"],"a":{}})"), Json::parse(R"({"a":{},"b":[1,"]"]})"));
}

}  // namespace
}  // namespace qv
