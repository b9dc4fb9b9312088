// The shared UTF-8 helpers: scalar positions, broken sequences, cutting, trimming and
// lower-casing. The suite runs again under LC_ALL=C and tr_TR.UTF-8 (see CMakeLists.txt), and
// emoji_test.cpp makes the environment's locale the process locale: nothing here may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "glyfo_core/text.hpp"

namespace text = glyfo_core::text;

namespace {

using Read = std::tuple<std::int32_t, std::size_t, std::size_t>;  // value (-1 broken), begin, end

std::vector<Read> read_all(std::string_view input) {
  std::vector<Read> out;
  for (const auto c : text::Scalars(input)) out.emplace_back(c.broken() ? -1 : c.value, c.begin, c.end);
  return out;
}

}  // namespace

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

// How each kind of broken sequence is read, and what the three ways of treating it make of
// the text: refused (is_utf8), shown as U+FFFD (repaired), counted as one scalar each.
TEST(Text, BrokenSequencesAreReadAsTheirMaximalPartsAndTreatedAsCallersChoose) {
  constexpr std::string_view R = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string input;
    std::vector<Read> read;
    std::string repaired;
  };
  const Case cases[] = {
      {"valid, from NUL to U+10FFFF", std::string("\0\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 11),
       {{0, 0, 1}, {0x7F, 1, 2}, {0x7FF, 2, 4}, {0xFFFF, 4, 7}, {0x10FFFF, 7, 11}},
       std::string("\0\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 11)},
      {"overlong 2-byte slash", "\xC0\xAF", {{-1, 0, 1}, {-1, 1, 2}}, std::string(R) + std::string(R)},
      {"overlong 3-byte", "\xE0\x80\xAF", {{-1, 0, 1}, {-1, 1, 2}, {-1, 2, 3}},
       std::string(R) + std::string(R) + std::string(R)},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", {{-1, 0, 1}, {-1, 1, 2}, {-1, 2, 3}, {-1, 3, 4}},
       std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      {"surrogate", "a\xED\xA0\x80", {{'a', 0, 1}, {-1, 1, 2}, {-1, 2, 3}, {-1, 3, 4}},
       "a" + std::string(R) + std::string(R) + std::string(R)},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {{-1, 0, 1}, {-1, 1, 2}, {-1, 2, 3}, {-1, 3, 4}},
       std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      {"never a lead byte", "\xFF\xF5x", {{-1, 0, 1}, {-1, 1, 2}, {'x', 2, 3}},
       std::string(R) + std::string(R) + "x"},
      {"truncated at the end is one", "x\xF0\x9F\x98", {{'x', 0, 1}, {-1, 1, 4}}, "x" + std::string(R)},
      {"truncated before ASCII is one", "\xE2\x82z", {{-1, 0, 2}, {'z', 2, 3}}, std::string(R) + "z"},
      {"stray continuation bytes", "\x80\xBF", {{-1, 0, 1}, {-1, 1, 2}}, std::string(R) + std::string(R)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.input), c.read) << c.name;
    EXPECT_EQ(text::scalar_count(c.input), c.read.size()) << c.name;
    std::vector<std::size_t> starts;
    for (const auto& r : c.read) starts.push_back(std::get<1>(r));
    starts.push_back(c.input.size());
    EXPECT_EQ(text::boundaries(c.input), starts) << c.name;
    const bool valid = std::none_of(c.read.begin(), c.read.end(), [](const Read& r) { return std::get<0>(r) < 0; });
    EXPECT_EQ(text::is_utf8(c.input), valid) << c.name;
    EXPECT_EQ(text::repaired(c.input), c.repaired) << c.name;
  }
  const text::Scalar broken{-1, 0, 1};
  const text::Scalar grin{0x1F600, 0, 4};
  EXPECT_EQ(broken.or_replacement(), text::REPLACEMENT);
  EXPECT_EQ(grin.or_replacement(), 0x1F600);
}

TEST(Text, FirstAndLastScalarsCutOnlyBetweenScalars) {
  struct Case {
    std::string_view input;
    std::size_t n;
    std::string_view first;
    std::string_view last;
  };
  const Case cases[] = {
      {"abc", 0, "", ""},
      {"abc", 2, "ab", "bc"},
      {"abc", 3, "abc", "abc"},
      {"abc", 9, "abc", "abc"},
      {"", 1, "", ""},
      {"ä😀b", 2, "ä😀", "😀b"},
      {"key-äöü🔑", 4, "key-", "äöü🔑"},
      // A broken sequence is one scalar, whole: never cut inside it or inside its neighbours.
      {"a\xE2\x82" "b\xC3\xA9", 2, "a\xE2\x82", "b\xC3\xA9"},
      {"\x80\x80\xC3\xA9", 1, "\x80", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::first_scalars(c.input, c.n), c.first) << c.input << " " << c.n;
    EXPECT_EQ(text::last_scalars(c.input, c.n), c.last) << c.input << " " << c.n;
  }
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

// Root-locale lower case whatever the process locale (the suite also runs in tr_TR.UTF-8,
// where the C library maps I to I, not i, and a Turkish case map would give a dotless ı).
TEST(Text, LowerFollowsTheRootLocaleAndKeepsBrokenBytes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"HEART Eyes", "heart eyes"},
      {"I", "i"},
      {"\u0130", "i\u0307"},  // İ: i with a combining dot above, not a Turkish i
      {"\u0131", "\u0131"},   // ı stays dotless
      {"ΣΑΣ", "σας"},         // final sigma
      {"KATZE Straße", "katze straße"},
      {"A\xFF" "B\xE2\x82", "a\xFF" "b\xE2\x82"},
      {"", ""},
  };
  for (const auto& [input, lowered] : cases) EXPECT_EQ(text::lower(input), lowered) << input;
}

TEST(Text, AsciiLowerTouchesOnlyAToZ) {
  EXPECT_EQ(text::ascii_lower("Model NOT found: \u0130I\u00C4"), "model not found: \u0130i\u00C4");
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"FAVICON.ICO", "favicon.ico", true},
      {"Script-Src", "script-SRC", true},
      {"\u00C4", "\u00E4", false},  // Ä and ä: not ASCII
      {"ab", "abc", false},
      {"", "", true},
      {"@[`{", "@[`{", true},  // the neighbours of A-Z and a-z stay apart
      {"@", "`", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}
