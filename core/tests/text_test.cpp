// The shared UTF-8 helpers: scalar positions, broken sequences, and trimming.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "glyfo_core/text.hpp"

namespace text = glyfo_core::text;

TEST(Text, ScalarsCarryValuesAndBytePositions) {
  // a, é (2 bytes), a lone continuation byte, 😀 (4 bytes), a truncated 3-byte lead.
  const std::string input = "a\xC3\xA9\x80\xF0\x9F\x98\x80\xE2\x82";
  std::vector<std::tuple<std::int32_t, std::size_t, std::size_t>> seen;
  for (const auto c : text::Scalars(input)) seen.emplace_back(c.value, c.begin, c.end);
  ASSERT_EQ(seen.size(), 5U);
  EXPECT_EQ(seen[0], std::make_tuple(0x61, 0U, 1U));
  EXPECT_EQ(seen[1], std::make_tuple(0xE9, 1U, 3U));
  EXPECT_LT(std::get<0>(seen[2]), 0);
  EXPECT_EQ(seen[3], std::make_tuple(0x1F600, 4U, 8U));
  EXPECT_LT(std::get<0>(seen[4]), 0);
  EXPECT_EQ(std::get<2>(seen[4]), input.size());
  EXPECT_TRUE(text::Scalars("").begin() == text::Scalars("").end());
}

TEST(Text, TrimSpaceTakesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view input;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  plain\t\n", "plain"},
      {"\u00A0\u3000two words\u2029", "two words"},
      {" \u200B ", "\u200B"},  // zero width space is not White_Space
      {" \xFF ", "\xFF"},      // a broken byte is content
      {" \t\u2028", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim_space(c.input), c.trimmed) << c.input;
}
