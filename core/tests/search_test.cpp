#include "glyfo_core/search.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "glyfo_core/emoji.hpp"

namespace {

using glyfo_core::emoji::Emoji;
using glyfo_core::search::is_telling;
using glyfo_core::search::rate;
using glyfo_core::search::search;
using glyfo_core::search::search_spellings;
using glyfo_core::search::words;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> names(const std::vector<const Emoji*>& list) {
  std::vector<std::string> out;
  for (const auto* e : list) out.push_back(e->n);
  return out;
}

std::vector<std::string> spellings(const std::vector<const Emoji*>& list) {
  std::vector<std::string> out;
  for (const auto* e : list) out.push_back(e->c);
  return out;
}

std::vector<std::string> spellings(const std::vector<std::string_view>& list) {
  return {list.begin(), list.end()};
}

const Emoji& record(std::string_view emoji) {
  const auto* e = glyfo_core::emoji::find(emoji);
  if (e == nullptr) throw std::runtime_error("not in the catalog");
  return *e;
}

// --- The search, written out the slow way, as the ranking rules read --------------------

std::string root_lower(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  return out;
}

std::vector<std::string> split(const std::string& text, std::string_view separators) {
  std::vector<std::string> out(1);
  for (const char ch : text) {
    if (separators.find(ch) != std::string_view::npos) {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0U) != 0x80U;
  }));
}

// Lower-casing and splitting every text again for every term would make the slow search too
// slow even for a test (minutes under the sanitizers): the lower-cased texts and their pieces
// are the same each time, so they are made once per record.
struct Lowered {
  std::string name;
  std::vector<std::string> name_pieces;
  std::vector<std::string> keywords;
  std::vector<std::vector<std::string>> keyword_pieces;
};

const Lowered& lowered(const Emoji& e) {
  static const auto table = [] {
    std::vector<Lowered> out;
    for (const auto& item : glyfo_core::emoji::all()) {
      auto& record = out.emplace_back();
      record.name = root_lower(item.n);
      record.name_pieces = split(record.name, " -:");
      for (const auto& k : item.k) {
        record.keywords.push_back(root_lower(k));
        record.keyword_pieces.push_back(split(record.keywords.back(), " -"));
      }
    }
    return out;
  }();
  return table[static_cast<std::size_t>(&e - glyfo_core::emoji::all().data())];
}

// How names are compared: lower-cased like the terms, or as stored (which only differs for
// names with a capital letter, and is kept here to show exactly that).
enum class Names { lowered, as_stored };

std::uint32_t slow_term_score(const Emoji& e, const std::string& term,
                              Names compare = Names::lowered) {
  const bool long_term = scalar_count(term) >= 3;
  const auto& prepared = lowered(e);
  const bool as_stored = compare == Names::as_stored;
  const std::string& name = as_stored ? e.n : prepared.name;
  const auto name_pieces = as_stored ? split(e.n, " -:") : std::vector<std::string>{};
  std::uint32_t best = 0;
  for (const auto& s : e.s) best = std::max(best, rate(s, term, 100, 55, long_term, 12));
  if (name == term) best = std::max(best, 95U);
  for (const auto& piece : as_stored ? name_pieces : prepared.name_pieces) {
    best = std::max(best, rate(piece, term, 80, 50, long_term, 10));
  }
  for (std::size_t i = 0; i < prepared.keywords.size(); ++i) {
    const auto& keyword = prepared.keywords[i];
    if (keyword == term) best = std::max(best, 70U);
    else if (keyword.starts_with(term)) best = std::max(best, 40U);
    for (const auto& piece : prepared.keyword_pieces[i]) {
      best = std::max(best, rate(piece, term, 60, 35, long_term, 8));
    }
  }
  return best;
}

std::vector<const Emoji*> slow_search(std::string_view query, std::size_t limit) {
  auto found = glyfo_core::emoji::scan(query);
  const auto terms = words(query);
  if (!terms.empty()) {
    std::vector<std::pair<std::uint32_t, std::size_t>> ranked;
    const auto items = glyfo_core::emoji::all();
    for (std::size_t p = 0; p < items.size(); ++p) {
      if (std::any_of(found.begin(), found.end(), [&](auto* f) { return f->c == items[p].c; })) {
        continue;
      }
      std::uint32_t total = 0;
      std::size_t matched = 0;
      for (const auto& term : terms) {
        const auto score = slow_term_score(items[p], term);
        total += score;
        matched += score > 0 ? 1 : 0;
      }
      if (matched == 0) continue;
      ranked.emplace_back(total + (matched == terms.size() ? 1000 : 0), p);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [score, p] : ranked) found.push_back(&items[p]);
  }
  if (found.size() > limit) found.resize(limit);
  return found;
}

std::uint32_t score_of(std::string_view query, const Emoji& e) {
  std::uint32_t total = 0;
  std::size_t matched = 0;
  const auto terms = words(query);
  for (const auto& term : terms) {
    const auto score = slow_term_score(e, term);
    total += score;
    matched += score > 0 ? 1 : 0;
  }
  return total + (matched == terms.size() && matched > 0 ? 1000 : 0);
}

// The search prepares the catalog's texts once for speed; whatever it prepares, it must rank
// exactly as the plain rules do, and so must the search over its own cut-down store.
// Queries: typical ones, then pieces of real names, keywords and shortcodes of many lengths,
// which exercise equal, begins-with and containment alike.
TEST(Search, RanksExactlyAsThePlainRules) {
  std::vector<std::string> queries{
      "grin", "gr", "rinn", "happy", "happy zzzqqq", "heart", "red heart", "Herz", "Katze",
      "fröhlich", "cat cat", "the", "the cat", "+1", "ok", "Santa", "flag", "ice cream",
      "I love pizza and hate rain", "Ich liebe Pizza und hasse Regen", "face with tears of joy",
      "🍕 pizza party", "man: red hair", "ZZZ", "o’clock", "1st", "a", "ü", "GESICHT", "x", "germany", "United Kingdom", "kor",
      // containment: common and rare three-byte pieces, a term that also begins its text
      "ing", "aha", "ück", "ssen", "art heart",
      // literal emoji: tone variants (one a sequence), one without its U+FE0F, one the words match
      "🧔🏽‍♂️ cat", "👋🏽", "\u2764 love", "🐈 cat", "", "   "};
  const auto items = glyfo_core::emoji::all();
  for (std::size_t p = 0; p < items.size(); p += 89) {
    const auto& e = items[p];
    const std::string pieces[] = {e.n, e.k.front(), e.k.back(), e.s.empty() ? "" : e.s.front()};
    for (const auto& piece : pieces) {
      for (const std::size_t from : {0U, 2U}) {
        for (const std::size_t length : {1U, 2U, 3U, 5U}) {
          if (from < piece.size()) queries.push_back(piece.substr(from, length));
        }
      }
    }
  }
  for (const auto& query : queries) {
    const auto expected = slow_search(query, 5000);
    EXPECT_EQ(names(search(query, 5000)), names(expected)) << query;
    EXPECT_EQ(spellings(search_spellings(query, 5000)), spellings(expected)) << query;
  }
  EXPECT_EQ(spellings(search_spellings("🍕🎉 party", 2)), spellings(slow_search("🍕🎉 party", 2)));
  EXPECT_EQ(spellings(search_spellings("cat", 3)), spellings(slow_search("cat", 3)));
}

TEST(Search, ScoresTheWorkedExamples) {
  const auto& grinning = record("\U0001F600");
  EXPECT_EQ(score_of("grin", grinning), 1070U);
  EXPECT_EQ(score_of("gr", grinning), 1055U);
  EXPECT_EQ(score_of("rinn", grinning), 1012U);
  EXPECT_EQ(score_of("happy zzzqqq", grinning), 70U);
  EXPECT_THAT(names(search("grin", 96)), ::testing::Contains("grinning face"));
}

TEST(Search, QueriesWithoutTermsOrEmoji) {
  for (const char* query : {"", "   ", " ,.;!? - ", "\t\n"}) {
    EXPECT_THAT(search(query, 96), IsEmpty()) << "[" << query << "]";
  }
  EXPECT_THAT(search("zzqxqzz", 96), IsEmpty());
}

TEST(Search, LiteralEmojiLeadOnceEachAndUnscored) {
  EXPECT_THAT(names(search("\U0001F355\U0001F389\U0001F355", 96)),
              ElementsAre("pizza", "party popper"));
  EXPECT_THAT(names(search("\U0001F355\U0001F389", 1)), ElementsAre("pizza"));

  const auto found = search("\U0001F600 \U0001F600 dog", 96);
  ASSERT_GE(found.size(), 3U);
  EXPECT_EQ(found[0]->n, "grinning face");
  EXPECT_EQ(found[1]->n, "dog face");
  EXPECT_EQ(std::count(found.begin(), found.end(), found[0]), 1);

  // A literal emoji that the words also match is not listed a second time.
  const auto pizza = search("\U0001F355 pizza", 96);
  EXPECT_EQ(pizza[0]->n, "pizza");
  EXPECT_EQ(std::count(pizza.begin(), pizza.end(), pizza[0]), 1);
}

TEST(Search, StopWordsAndSpecialTerms) {
  EXPECT_EQ(search("+1", 1).at(0)->n, "thumbs up");
  EXPECT_EQ(score_of("+1", record("\U0001F44D")), 1100U);
  // "the" alone is searched for; next to cat it is dropped.
  EXPECT_FALSE(search("the", 96).empty());
  EXPECT_EQ(names(search("the cat", 96)), names(search("cat", 96)));
  // Santa's shortcode (100) still beats its name word (80).
  EXPECT_EQ(search("Santa", 1).at(0)->n, "Santa Claus");
  EXPECT_EQ(score_of("Santa", record("\U0001F385")), 1100U);
}

// Many English names carry capitals ("flag: Germany", "Santa Claus", "OK hand"), while
// their keywords and shortcodes are often bare codes ("DE", "de"): names are compared
// lower-cased, like the terms.
TEST(Search, NamesWithCapitalsAreFound) {
  struct Case {
    const char* query;
    const char* first;
  };
  const Case cases[] = {{"germany", "flag: Germany"},
                        {"Germany", "flag: Germany"},
                        {"flag germany", "flag: Germany"},
                        {"spain", "flag: Spain"},
                        {"italy", "flag: Italy"},
                        {"france", "flag: France"},
                        {"united kingdom", "flag: United Kingdom"},
                        {"south korea", "flag: South Korea"},
                        {"santa claus", "Santa Claus"}};
  for (const auto& c : cases) {
    const auto found = search(c.query, 96);
    ASSERT_FALSE(found.empty()) << c.query;
    EXPECT_EQ(found.front()->n, c.first) << c.query;
  }
  // The whole name lower-cased equals a term only when the term keeps the name's spaces,
  // which terms never do; the words score as name words (80 each).
  EXPECT_EQ(score_of("germany", record("\U0001F1E9\U0001F1EA")), 1080U);
  EXPECT_EQ(score_of("kingdom", record("\U0001F1EC\U0001F1E7")), 1080U);
}

// Lower-casing the names changes nothing for a name without capitals: over typical queries
// and every record, only records whose names hold a capital score differently.
TEST(Search, NamesWithoutCapitalsScoreAsBefore) {
  std::size_t changed = 0;
  for (const std::string query : {"grin", "cat", "heart", "flag", "united", "germany", "ok",
                                  "santa", "man", "face", "hand", "ice", "red heart"}) {
    for (const auto& term : words(query)) {
      for (const auto& e : glyfo_core::emoji::all()) {
        const auto now = slow_term_score(e, term);
        const auto before = slow_term_score(e, term, Names::as_stored);
        if (root_lower(e.n) == e.n) {
          EXPECT_EQ(now, before) << e.n << " / " << term;
        } else {
          EXPECT_GE(now, before) << e.n << " / " << term;
          changed += now != before ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(changed, 0U);
}

TEST(Search, RepeatedTermsCountTwice) {
  const auto& cat = record("\U0001F408");
  EXPECT_EQ(score_of("cat cat", cat), 2U * (score_of("cat", cat) - 1000U) + 1000U);
  // "cat" matches, "zzqx" does not: no bonus; with "cat" twice both must match.
  EXPECT_EQ(score_of("cat zzqx cat", cat), 2U * (score_of("cat", cat) - 1000U));
}

TEST(Search, TiesKeepCatalogOrderAndLimitCuts) {
  const auto flags = search("flag", 400);
  ASSERT_GT(flags.size(), 100U);
  const auto items = glyfo_core::emoji::all();
  const auto position = [&](const Emoji* e) { return e - items.data(); };
  for (std::size_t i = 1; i < flags.size(); ++i) {
    const auto a = score_of("flag", *flags[i - 1]);
    const auto b = score_of("flag", *flags[i]);
    EXPECT_GE(a, b);
    if (a == b) {
      EXPECT_LT(position(flags[i - 1]), position(flags[i]));
    }
  }
  EXPECT_THAT(search("flag", 0), IsEmpty());
  EXPECT_THAT(search("\U0001F600 flag", 0), IsEmpty());
  EXPECT_EQ(search("flag", 7).size(), 7U);
}

TEST(Search, ShortTermsNeverScoreByContainment) {
  // "ok" begins the keyword "okay" of OK hand but is only contained in e.g. "smoking".
  const auto& cigarette = record("\U0001F6AC");
  EXPECT_EQ(score_of("ok", cigarette), 0U);
  const auto found = search("ok", 1906);
  EXPECT_EQ(std::find(found.begin(), found.end(), &cigarette), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), &record("\U0001F44C")), found.end());
  EXPECT_EQ(score_of("smok", cigarette), 1000U + 55U);
  EXPECT_GT(score_of("mok", cigarette), 1000U);
}

TEST(Search, GermanWords) {
  EXPECT_THAT(names(search("Herz", 96)), ::testing::Contains("red heart"));
  EXPECT_EQ(search("grinsendes Gesicht", 1).at(0)->n, "grinning face");
}

// --- words, rate, is_telling ------------------------------------------------------------------

struct WordsCase {
  const char* text;
  std::vector<std::string> expected;
};

class Words : public ::testing::TestWithParam<WordsCase> {};

TEST_P(Words, SplitsLowerCasesAndDropsStopWords) {
  EXPECT_EQ(words(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Words,
    ::testing::Values(
        WordsCase{"", {}}, WordsCase{"  ,. !", {}},
        WordsCase{"Happy Cat", {"happy", "cat"}},
        WordsCase{"+1 thumbs_up", {"+1", "thumbs_up"}},
        WordsCase{"star-struck", {"star", "struck"}},
        WordsCase{"the", {"the"}},
        WordsCase{"the and of", {"the", "and", "of"}},
        WordsCase{"the cat and THE dog", {"cat", "dog"}},
        WordsCase{"dog dog", {"dog", "dog"}},
        WordsCase{"FÜR Straße", {"straße"}},
        // Root-locale lower-casing: I becomes i, never the Turkish dotless ı.
        WordsCase{"TITLE IDEA", {"title", "idea"}},
        WordsCase{"ÄRGER ÖL", {"ärger", "öl"}},
        // Numbers of every kind are word characters; emoji and punctuation separate.
        WordsCase{"2024 Ⅻ ½ x🍕y", {"2024", "ⅻ", "½", "x", "y"}},
        WordsCase{"über:alles—gut", {"über", "alles", "gut"}},
        WordsCase{"\xFF" "CAT\xC3", {"cat"}}),
    [](const ::testing::TestParamInfo<WordsCase>& p) {
      std::string name = "case" + std::to_string(p.index);
      for (const char ch : std::string_view(p.param.text)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      }
      return name;
    });

TEST(Rate, EqualBeginsContains) {
  struct Case {
    std::string_view text, term;
    bool containment;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"grinning", "grinning", true, 100}, {"grinning", "grin", true, 55},
      {"grinning", "rinn", true, 12},      {"grinning", "rinn", false, 0},
      {"grinning", "grin", false, 55},     {"grin", "grinning", true, 0},
      {"Santa", "santa", true, 0},         {"", "a", true, 0},
      {"abc", "", true, 55}};
  for (const auto& c : cases) {
    EXPECT_EQ(rate(c.text, c.term, 100, 55, c.containment, 12), c.expected)
        << c.text << " / " << c.term;
  }
}

TEST(IsTelling, TrimsLowerCasesAndChecksStopWords) {
  struct Case {
    const char* word;
    bool telling;
  };
  const Case cases[] = {{"pizza", true},    {"Pizza,", true}, {"\"love!\"", true},
                        {"The", false},     {"(and)", false}, {"Für", false},
                        {"I", false},       {"...", false},   {"", false},
                        {"🍕", false},      {"+1", true},     {"_x_", true},
                        {"a-b", true},      {"ITS", true},    {"IM", false}};
  for (const auto& c : cases) EXPECT_EQ(is_telling(c.word), c.telling) << c.word;
}

}  // namespace
