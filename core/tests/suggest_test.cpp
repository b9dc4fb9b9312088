/*
 * Tests the suggestion helpers. question trims and bounds a user's text, read_answer turns an
 * answer text into single emoji and combinations from the catalog, the candidate functions build
 * the lists of emoji on offer, parts splits text into phrases, and pick and combo choose emoji
 * from scores. Results are mostly compared by each record's c string through the chars helpers,
 * while the candidate and score tests compare record pointers directly. The candidate counts
 * depend on the delivered catalog and on LIKELY_EMOJI, so they change whenever either does.
 */
#include "glyfo_core/suggest.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glyfo_core/emoji.hpp"
#include "glyfo_core/search.hpp"

namespace {

namespace emoji = glyfo_core::emoji;
namespace suggest = glyfo_core::suggest;
using suggest::Emoji;
using Chars = std::vector<std::string>;

const std::string PIZZA = "\U0001F355";
const std::string PARTY = "\U0001F389";
const std::string GRINNING = "\U0001F600";
const std::string DOG = "\U0001F436";
const std::string CAT = "\U0001F431";
const std::string WAVE = "\U0001F44B";
const std::string HEART = "\u2764\uFE0F";

// Maps records to their c strings so that lists can be compared by text.
Chars chars(const std::vector<const Emoji*>& list) {
  Chars out;
  for (const auto* e : list) out.push_back(e->c);
  return out;
}

std::vector<Chars> chars(const std::vector<std::vector<const Emoji*>>& lists) {
  std::vector<Chars> out;
  for (const auto& list : lists) out.push_back(chars(list));
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (top bits 10), which is the number of
// scalar values in valid UTF-8. PIZZA, for example, is four bytes and one scalar.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---- question

TEST(SuggestQuestion, TrimsAndCutsInScalarValues) {
  // A text gives nullopt when fewer than two scalars remain after trimming ASCII and Unicode
  // spaces, as with a lone "a" or a lone PIZZA.
  EXPECT_EQ(suggest::question(""), std::nullopt);
  EXPECT_EQ(suggest::question("  a \n"), std::nullopt);
  EXPECT_EQ(suggest::question(" \u00A0" + PIZZA + "\u2003"), std::nullopt);
  EXPECT_EQ(suggest::question("\tab "), "ab");
  EXPECT_EQ(suggest::question("\u3000I love " + PIZZA + "\u00A0"), "I love " + PIZZA);

  // The cut is 600 scalars whatever their width: 700 PIZZA (2,800 bytes) come back as 600 PIZZA
  // (2,400 bytes), and a text already at 600 is returned whole.
  for (const auto& unit : Chars{"x", "\u00E9", "\u20AC", PIZZA}) {
    std::string long_text;
    for (int i = 0; i < 700; ++i) long_text += unit;
    std::string first;
    for (int i = 0; i < 600; ++i) first += unit;
    EXPECT_EQ(suggest::question(long_text), first) << unit;
    EXPECT_EQ(suggest::question(first), first) << unit;
  }
}

// ---- read_answer

TEST(SuggestReadAnswer, TokensBecomeSinglesOrCombinations) {
  struct Case {
    std::string answer;
    Chars emoji;
    std::vector<Chars> combos;
  };
  // Tokens are separated by whitespace, and punctuation around emoji is ignored. A token with one
  // distinct emoji gives a single, two distinct give a combination in text order, and four
  // distinct fall apart into singles. Repeated singles and repeated combinations are dropped, yet
  // the same emoji may appear both as a single and inside a combination.
  const std::vector<Case> cases{
      {PIZZA + " " + PARTY + " " + PIZZA, {PIZZA, PARTY}, {}},
      {PIZZA + PARTY, {}, {{PIZZA, PARTY}}},
      {PIZZA + PARTY + "\n" + PIZZA + PARTY, {}, {{PIZZA, PARTY}}},
      {PIZZA + PARTY + " " + PARTY + PIZZA, {}, {{PIZZA, PARTY}, {PARTY, PIZZA}}},
      {PIZZA + PARTY + GRINNING + DOG, {PIZZA, PARTY, GRINNING, DOG}, {}},
      {GRINNING + GRINNING, {GRINNING}, {}},
      // Tone variants and forms without U+FE0F give their base record.
      {"\U0001F44B\U0001F3FD \u2764", {WAVE, HEART}, {}},
      // Without U+FE0F in a combination; with the joiner, one emoji of its own.
      {"\u2764\U0001F525", {}, {{HEART, "\U0001F525"}}},
      {"\u2764\u200D\U0001F525", {"\u2764\uFE0F\u200D\U0001F525"}, {}},
      {"Try " + PIZZA + "! or (" + PARTY + GRINNING + ").", {PIZZA}, {{PARTY, GRINNING}}},
      {PIZZA + " " + PIZZA + DOG, {PIZZA}, {{PIZZA, DOG}}},
      {"no emoji at all", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    const auto read = suggest::read_answer(c.answer);
    EXPECT_EQ(chars(read.emoji), c.emoji) << c.answer;
    EXPECT_EQ(chars(read.combos), c.combos) << c.answer;
  }
}

// Builds 13 singles from records 0 to 12 and four pairs (0,1), (2,3), (4,5) and (6,7). Only the
// first twelve singles and the first three pairs are kept, so the kept lists end at record 11 and
// at the pair (4,5).
TEST(SuggestReadAnswer, KeepsTwelveSinglesAndThreeCombinations) {
  const auto all = emoji::all();
  std::string singles;
  std::string combos;
  for (std::size_t i = 0; i < 13; ++i) singles += all[i].c + " ";
  for (std::size_t i = 0; i < 4; ++i) combos += all[2 * i].c + all[2 * i + 1].c + " ";

  const auto many = suggest::read_answer(singles + combos);
  ASSERT_EQ(many.emoji.size(), suggest::MAX_PICKED);
  EXPECT_EQ(many.emoji.back()->c, all[11].c);
  ASSERT_EQ(many.combos.size(), suggest::MAX_COMBOS);
  EXPECT_EQ(chars(many.combos.back()), (Chars{all[4].c, all[5].c}));
}

// ---- candidates

TEST(SuggestCandidates, TheLikelyListIsCatalogEmoji) {
  // LIKELY_EMOJI is one space-separated string. Its scalar and byte lengths are pinned, and the
  // scan must find one record per entry, in the same order.
  EXPECT_EQ(scalar_count(suggest::LIKELY_EMOJI), 477u);
  EXPECT_EQ(suggest::LIKELY_EMOJI.size(), 1180u);
  const auto likely = emoji::scan(suggest::LIKELY_EMOJI);
  ASSERT_EQ(likely.size(), 225u);
  std::size_t start = 0;
  // Each record must equal the text up to the next space. For the last entry find returns npos,
  // and substr takes the rest of the string.
  for (const auto* record : likely) {
    const auto end = suggest::LIKELY_EMOJI.find(' ', start);
    EXPECT_EQ(record->c, suggest::LIKELY_EMOJI.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(std::count_if(likely.begin(), likely.end(), [](const Emoji* e) { return e->g == 9; }),
            2);
}

// Texts without search hits give exactly the likely list, in its order, from both candidate
// functions.
TEST(SuggestCandidates, WithoutHitsTheLikelyEmojiInTheirOrder) {
  const auto likely = emoji::scan(suggest::LIKELY_EMOJI);
  for (const auto* text : {"", "   ", "qqqxz", "!!"}) {
    EXPECT_EQ(suggest::likely_candidates(text), likely) << text;
    EXPECT_EQ(suggest::part_candidates(text), likely) << text;
  }
}

// Search hits come first, in search order, followed by the likely emoji not already among them,
// and the whole list is capped at CANDIDATE_LIST_SIZE. The expected size is hits plus likely minus
// their overlap, capped, which together with the seen set proves no record appears twice.
TEST(SuggestCandidates, SearchHitsFirstThenLikelyUpToTheListSize) {
  for (const auto* text : {"face", "cat", "happy party", "Herz"}) {
    const auto hits = glyfo_core::search::search(text, suggest::LIKELY_SEARCH_HITS);
    const auto list = suggest::likely_candidates(text);
    ASSERT_GE(list.size(), hits.size()) << text;
    EXPECT_TRUE(std::equal(hits.begin(), hits.end(), list.begin())) << text;

    std::set<std::string> seen;
    for (const auto* e : list) EXPECT_TRUE(seen.insert(e->c).second) << text << " twice: " << e->c;
    std::size_t likely_in_hits = 0;
    const auto likely = emoji::scan(suggest::LIKELY_EMOJI);
    for (const auto* e : likely) {
      likely_in_hits += static_cast<std::size_t>(std::count(hits.begin(), hits.end(), e));
    }
    EXPECT_EQ(list.size(), std::min<std::size_t>(suggest::CANDIDATE_LIST_SIZE,
                                                 hits.size() + likely.size() - likely_in_hits))
        << text;
  }
  // A text with the full 72 hits fills the rest of the 254 from the likely list.
  const auto full = suggest::likely_candidates("face");
  // With a larger limit, "face" must have at least 72 matches, so the hit part of its list is
  // full.
  ASSERT_EQ(glyfo_core::search::search("face", 100).size() >= 72, true);
  EXPECT_EQ(full.size(), suggest::CANDIDATE_LIST_SIZE);
}

// The first set is likely_candidates. Every later set except the last is full, no record is
// offered twice across all sets, and together the sets offer every record outside LEFT_OUT_GROUP.
// Only the sets after the first must leave that group out.
TEST(SuggestCandidates, SetsOfferEveryNonFlagRecordOnce) {
  for (const auto* text : {"", "flag germany and pizza"}) {
    const auto sets = suggest::candidate_sets(text);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), suggest::likely_candidates(text));

    std::set<std::string> offered;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      EXPECT_LE(sets[i].size(), suggest::CANDIDATE_LIST_SIZE);
      if (i > 0 && i + 1 < sets.size()) {
        EXPECT_EQ(sets[i].size(), suggest::CANDIDATE_LIST_SIZE);
      }
      for (const auto* e : sets[i]) {
        EXPECT_TRUE(offered.insert(e->c).second) << text << " twice: " << e->c;
        if (i > 0) {
          EXPECT_NE(e->g, suggest::LEFT_OUT_GROUP) << e->c;
        }
      }
    }
    for (const auto& record : emoji::all()) {
      if (record.g != suggest::LEFT_OUT_GROUP) {
        EXPECT_TRUE(offered.contains(record.c)) << record.c;
      }
    }
  }
}

// Pins the set sizes for the delivered catalog: the likely list first, then full sets, then the
// remainder.
TEST(SuggestCandidates, SetSizesWithTheDeliveredCatalog) {
  std::vector<std::size_t> sizes;
  for (const auto& set : suggest::candidate_sets("")) sizes.push_back(set.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{225, 254, 254, 254, 254, 254, 143}));
}

// ---- parts

TEST(SuggestParts, SplitsAtMarksConnectorsOrTellingWords) {
  struct Case {
    std::string text;
    Chars parts;
  };
  const std::vector<Case> cases{
      {"I love pizza, and hate rain", {"I love pizza,", "hate rain"}},
      {"I love pizza", {"love", "pizza"}},
      {"Ich liebe Pizza und hasse Regen", {"Ich liebe Pizza", "hasse Regen"}},
      {"We won! Party tonight", {"We won!", "Party tonight"}},
      {"beach sun sea sand", {"beach sun", "sea sand"}},
      {"beach sun sea sand dune", {"beach sun", "sea sand", "dune"}},
      {"one two three four five six seven", {"one two three", "four five six", "seven"}},
      {"a, b, c, d", {"a,", "b,", "c,"}},
      {"a. b; c: d? e!", {"a.", "b;", "c:"}},
      {"so happy", {}},
      {"", {}},
      {"   ", {}},
      {"the a is", {}},
      {"the and a", {"the", "a"}},
      {"Pizza \u2014 then party\u2013 cake", {"Pizza \u2014", "party\u2013", "cake"}},
      // Connectors are matched trimmed and lower-cased by the root rules, whatever the
      // process locale: a Turkish lower case of WEIL would be "weıl".
      {"Regen WEIL Sonne", {"Regen", "Sonne"}},
      {"Regen (Because) Sonne", {"Regen", "Sonne"}},
      {"  sun\u00A0\u00A0 moon\n", {"sun", "moon"}},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest::parts(c.text), c.parts) << c.text;
}

// ---- pick and combo

class SuggestScores : public ::testing::Test {
 protected:
  // Fourteen records with distinct c strings "e0" to "e13". The vector is filled only in the
  // constructor, so the pointers that at() hands out stay valid for the whole test.
  SuggestScores() {
    for (int i = 0; i < 14; ++i) records_.push_back(Emoji{.c = "e" + std::to_string(i)});
  }
  const Emoji* at(std::size_t i) const { return &records_[i]; }

  std::vector<Emoji> records_;
  static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  static constexpr double inf = std::numeric_limits<double>::infinity();
};

TEST_F(SuggestScores, PickTakesTheBestAboveTheRelativeThreshold) {
  using Scored = std::vector<std::pair<const Emoji*, double>>;
  using Picked = std::vector<const Emoji*>;
  EXPECT_EQ(suggest::pick(Scored{}), Picked{});
  EXPECT_EQ(suggest::pick(Scored{{at(0), 0.0}, {at(1), -1.0}}), Picked{});
  EXPECT_EQ(suggest::pick(Scored{{at(0), nan}, {at(1), inf}, {at(2), -inf}}), Picked{});
  EXPECT_EQ(suggest::pick(Scored{{at(0), nan}, {at(1), 0.059}, {at(2), 0.5}, {at(3), 0.06}}),
            (Picked{at(2), at(3)}));
  EXPECT_EQ(suggest::pick(Scored{{at(0), inf}, {at(1), 0.3}}), (Picked{at(1)}));
  EXPECT_EQ(suggest::pick(Scored{{at(0), 0.5}, {at(1), 0.9}, {at(2), 0.5}}),
            (Picked{at(1), at(0), at(2)}));
  EXPECT_EQ(suggest::pick(Scored{{at(0), 0.4}, {at(1), 0.0}}), (Picked{at(0)}));

  Scored thirteen;
  for (std::size_t i = 0; i < 13; ++i) thirteen.push_back({at(i), 1.0 - 0.01 * static_cast<double>(i)});
  const auto picked = suggest::pick(thirteen);
  ASSERT_EQ(picked.size(), suggest::MAX_PICKED);
  EXPECT_EQ(picked.back(), at(11));
}

TEST_F(SuggestScores, ComboNeedsTwoOrThreeDistinctConfidentParts) {
  using Entries = std::vector<std::optional<std::pair<const Emoji*, double>>>;
  using Combo = std::optional<std::vector<const Emoji*>>;
  // Shares its c string with at(0) but is a different object, so the two count as one emoji and no
  // combination forms.
  const Emoji same_c{.c = "e0"};
  const std::vector<std::pair<Entries, Combo>> cases{
      {{}, std::nullopt},
      {{std::pair{at(0), 0.9}, std::pair{at(1), 0.14}}, std::nullopt},
      {{std::pair{at(0), 0.9}, std::pair{&same_c, 0.9}}, std::nullopt},
      {{std::pair{at(0), 0.15}, std::pair{at(1), 0.9}}, std::vector{at(0), at(1)}},
      {{std::pair{at(0), 0.5}, std::nullopt, std::pair{at(1), nan}, std::pair{at(2), 0.2}},
       std::vector{at(0), at(2)}},
      {{std::pair{at(2), 0.9}, std::pair{at(0), 0.8}, std::pair{at(1), 0.7}},
       std::vector{at(2), at(0), at(1)}},
      {{std::pair{at(0), 0.9}, std::pair{at(1), 0.9}, std::pair{at(2), 0.9}, std::pair{at(3), 0.9}},
       std::nullopt},
      {{std::pair{at(0), 0.9}, std::pair{at(1), 0.9}, std::pair{at(0), 0.9}},
       std::vector{at(0), at(1)}},
  };
  // The index in the failure output identifies which case failed, since the cases have no text of
  // their own.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(suggest::combo(cases[i].first), cases[i].second) << "case " << i;
  }
}

}  // namespace
