/*
 * Tests the emoji usage history. record() adds a copied catalog emoji under the catalog's own
 * form, moves it to the front, raises its count and keeps at most MAX_ENTRIES entries, evicting by
 * recency alone. frequent() ranks the stored entries by count, breaks ties by their order in the
 * list, and resolves them against the catalog. serialize() and deserialize() turn the entries into
 * compact JSON and back, and deserialize() refuses the whole text on any fault. Each test builds
 * its Usage from a brace list, so it starts from a known list of entries.
 */
#include "glyfo_core/usage.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "glyfo_core/emoji.hpp"

namespace {

using glyfo_core::usage::Entry;
using glyfo_core::usage::MAX_ENTRIES;
using glyfo_core::usage::Usage;

// WAVE_DARK adds a skin tone modifier to WAVE, and HEART_PLAIN lacks the FE0F selector that HEART
// has; the tests use these pairs to show that both forms of an emoji reach the same entry.
const std::string GRINNING = "\U0001F600";
const std::string PIZZA = "\U0001F355";
const std::string WAVE = "\U0001F44B";
const std::string WAVE_DARK = "\U0001F44B\U0001F3FF";
const std::string HEART = "\u2764\uFE0F";
const std::string HEART_PLAIN = "\u2764";

// Maps the emoji pointers from frequent() back to their characters, so that whole ranked lists can
// be compared with EXPECT_EQ.
std::vector<std::string> chars(const std::vector<const glyfo_core::emoji::Emoji*>& list) {
  std::vector<std::string> out;
  for (const auto* e : list) out.push_back(e->c);
  return out;
}

TEST(UsageRecord, CountsTheBaseEmojiAndMovesItToTheFront) {
  Usage usage;
  usage.record(PIZZA);
  usage.record(WAVE_DARK);
  usage.record(HEART_PLAIN);
  usage.record(GRINNING);
  // The newest entry comes first. The toned wave is stored as the plain WAVE, and the heart
  // without a selector is stored as HEART with FE0F.
  EXPECT_EQ(usage.entries,
            (std::vector<Entry>{{GRINNING, 1}, {HEART, 1}, {WAVE, 1}, {PIZZA, 1}}));

  // The untoned wave raises the entry the toned one made; the others keep their order.
  usage.record(WAVE);
  EXPECT_EQ(usage.entries,
            (std::vector<Entry>{{WAVE, 2}, {GRINNING, 1}, {HEART, 1}, {PIZZA, 1}}));
}

// The inputs are a word, the empty string, two emoji and a letter before an emoji. None of them is
// exactly one catalog emoji, so each one leaves the single PIZZA entry untouched.
TEST(UsageRecord, IgnoresTextThatIsNotOneCatalogEmoji) {
  Usage usage{{{PIZZA, 3}}};
  for (const auto& text : {std::string("pizza"), std::string(), GRINNING + PIZZA, "a" + PIZZA}) {
    usage.record(text);
    EXPECT_EQ(usage.entries, (std::vector<Entry>{{PIZZA, 3}})) << text;
  }
}

// all[0] is recorded three times and then pushed to the back by MAX_ENTRIES - 1 newer emoji. The
// next new emoji evicts it even though its count is the highest.
TEST(UsageRecord, KeepsTheSixtyFourMostRecentWhateverTheirCounts) {
  const auto all = glyfo_core::emoji::all();
  ASSERT_GT(all.size(), MAX_ENTRIES + 1);
  Usage usage;
  usage.record(all[0].c);
  usage.record(all[0].c);
  usage.record(all[0].c);  // the oldest, and the most copied
  for (std::size_t i = 1; i < MAX_ENTRIES; ++i) usage.record(all[i].c);
  ASSERT_EQ(usage.entries.size(), MAX_ENTRIES);
  EXPECT_EQ(usage.entries.back(), (Entry{all[0].c, 3}));

  usage.record(all[MAX_ENTRIES].c);
  ASSERT_EQ(usage.entries.size(), MAX_ENTRIES);
  EXPECT_EQ(usage.entries.front(), (Entry{all[MAX_ENTRIES].c, 1}));
  EXPECT_EQ(usage.entries.back(), (Entry{all[1].c, 1}));
}

// 4294967295 is the largest std::uint32_t. Recording the emoji again leaves the count there
// instead of wrapping it to 0.
TEST(UsageRecord, ACountAtItsLimitStaysThere) {
  Usage usage{{{PIZZA, 4294967295u}}};
  usage.record(PIZZA);
  EXPECT_EQ(usage.entries, (std::vector<Entry>{{PIZZA, 4294967295u}}));
}

TEST(UsageFrequent, MostCopiedFirstAndTiesByRecency) {
  // GRINNING leads with 5. PIZZA and HEART both have 3, and PIZZA stays ahead because it comes
  // earlier in the list. frequent(n) returns at most n emoji.
  const Usage usage{{{PIZZA, 3}, {GRINNING, 5}, {HEART, 3}, {WAVE, 1}}};
  EXPECT_EQ(chars(usage.frequent(16)), (std::vector<std::string>{GRINNING, PIZZA, HEART, WAVE}));
  EXPECT_EQ(chars(usage.frequent(2)), (std::vector<std::string>{GRINNING, PIZZA}));
  EXPECT_TRUE(usage.frequent(0).empty());
  EXPECT_TRUE(Usage{}.frequent(16).empty());
}

TEST(UsageFrequent, SkipsUnknownStringsAndKeepsDuplicates) {
  Usage usage;
  const auto all = glyfo_core::emoji::all();
  // Entries 0, 4, 8, 12 and 16 are five unknown strings, each with count 100. They would rank
  // first, but they are dropped, which leaves the other 15.
  for (std::size_t i = 0; i < 20; ++i) {
    usage.entries.push_back(i % 4 == 0 ? Entry{fmt::format("unknown {}", i), 100}
                                       : Entry{all[i].c, 1});
  }
  EXPECT_EQ(usage.frequent(16).size(), 15u);

  // Entries the reader kept as written: a toned and a plain entry both find the same emoji.
  const Usage read{{{WAVE_DARK, 2}, {WAVE, 1}}};
  // deserialize keeps the toned char exactly as it was written, and frequent() resolves both
  // entries to WAVE, so the same emoji comes back twice.
  EXPECT_EQ(chars(read.frequent(16)), (std::vector<std::string>{WAVE, WAVE}));
}

TEST(UsageJson, WritesCompactUtf8) {
  EXPECT_EQ(Usage{}.serialize(), R"({"entries":[]})");
  Usage usage{{{PIZZA, 2}, {HEART, 4294967295u}}};
  EXPECT_EQ(usage.serialize(),
            R"({"entries":[{"char":")" + PIZZA + R"(","count":2},{"char":")" + HEART +
                R"(","count":4294967295}]})");
  usage.clear();
  EXPECT_EQ(usage.serialize(), R"({"entries":[]})");
  // A quote and a backslash inside a char, and a count of 0, survive a round trip unchanged.
  EXPECT_EQ(Usage::deserialize(Usage{{{PIZZA, 2}, {"a\"b\\", 0}}}.serialize()),
            (Usage{{{PIZZA, 2}, {"a\"b\\", 0}}}));
}

TEST(UsageJson, ReadsEntriesExactlyAsStored) {
  struct Case {
    std::string text;
    std::vector<Entry> entries;
  };
  // Surrounding whitespace, duplicate chars, unknown keys in any order, keys in any order inside
  // an entry, the array form ["p",7], and a bare top-level array of entries are all accepted.
  const std::vector<Case> cases{
      {" \t\r\n{\"entries\":[]}\n ", {}},
      {R"({"entries":[{"char":"x","count":0},{"char":"x","count":4294967295}]})",
       {{"x", 0}, {"x", 4294967295u}}},
      {R"({"version":{"a":[1,2]},"entries":[{"count":7,"extra":null,"char":"p"}]})", {{"p", 7}}},
      {R"([[["p",7],{"char":"q","count":1}]])", {{"p", 7}, {"q", 1}}},
      // An unknown key is skipped however deeply its value nests.
      {R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
           R"(,"entries":[["p",7]]})",
       {{"p", 7}}},
  };
  for (const auto& c : cases) {
    const auto read = Usage::deserialize(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
    EXPECT_EQ(read->entries, c.entries) << c.text;
  }
}

// deserialize keeps all 100 entries, and it is the next record() that trims the list to
// MAX_ENTRIES, with the new emoji at the front.
TEST(UsageJson, OneHundredEntriesReadAndTheNextRecordCutsToSixtyFour) {
  std::string text = R"({"entries":[)";
  for (int i = 0; i < 100; ++i) text += fmt::format(R"({}{{"char":"{}","count":1}})", i ? "," : "", i);
  text += "]}";
  auto read = Usage::deserialize(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->entries.size(), 100u);
  read->record(PIZZA);
  EXPECT_EQ(read->entries.size(), MAX_ENTRIES);
  EXPECT_EQ(read->entries.front(), (Entry{PIZZA, 1}));
}

TEST(UsageJson, RefusesTheWholeTextOnAnyFault) {
  // Rejected cases include a missing or duplicated key, a count that is negative, above
  // 4294967295, fractional or a string, an entry of the wrong shape, trailing text, and 100000
  // unclosed brackets.
  const std::vector<std::string> broken{
           "", "{}", R"({"entries":{}})", R"({"entries":[],"entries":[]})",
           R"({"entries":[{"char":"x","count":-1}]})",
           R"({"entries":[{"char":"x","count":4294967296}]})",
           R"({"entries":[{"char":"x","count":2.5}]})",
           R"({"entries":[{"char":"x","count":"3"}]})",
           R"({"entries":[{"char":"x"}]})", R"({"entries":[{"count":1}]})",
           R"({"entries":[{"char":"x","char":"y","count":1}]})",
           R"({"entries":[{"char":"x","count":1,"count":1}]})",
           R"({"entries":[{"char":3,"count":1}]})", R"({"entries":[["x"]]})",
           R"({"entries":[["x",1,2]]})", R"({"entries":["x"]})", R"([])", R"([[],[]])",
           R"({"entries":[]} x)", R"({"entries":[]}})", "null", "\"entries\"",
           std::string(100000, '['),
  };
  for (const auto& text : broken) {
    EXPECT_FALSE(Usage::deserialize(text).has_value()) << text.substr(0, 60);
  }
}

}  // namespace
