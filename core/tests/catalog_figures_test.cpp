// The delivered catalog has a known shape; these figures catch a regenerated emoji.json that
// lost records, selectors, tones or keywords on the way.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "glyfo_core/emoji.hpp"

namespace glyfo_core::emoji::detail {
// Declared here to reach the catalog text embedded in the library, which the last test reads raw.
extern const std::string_view catalog_text;
}

namespace {

using glyfo_core::emoji::all;
using glyfo_core::emoji::catalog;
using glyfo_core::emoji::Emoji;

// Decodes with ICU's U8_NEXT; an ill-formed sequence yields a negative value instead of stopping
// the loop, so every byte is consumed.
std::vector<UChar32> scalars(std::string_view text) {
  std::vector<UChar32> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c);
  }
  return out;
}

bool contains(std::string_view text, UChar32 value) {
  const auto list = scalars(text);
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Throws instead of returning a sentinel, so EXPECT_NO_THROW can test whether a name exists.
const Emoji& named(std::string_view name) {
  const auto items = all();
  const auto at = std::find_if(items.begin(), items.end(), [&](const Emoji& e) { return e.n == name; });
  if (at == items.end()) throw std::runtime_error("no record named " + std::string(name));
  return *at;
}

TEST(CatalogFigures, RecordsAndGroups) {
  const auto items = all();
  // The group runs below add up to this count: 169 + 386 + 159 + 131 + 218 + 85 + 264 + 224 + 270
  // = 1906.
  ASSERT_EQ(items.size(), 1906U);
  EXPECT_EQ(items.front().n, "grinning face");
  EXPECT_EQ(items.back().n, "flag: Wales");

  // Groups follow one another in id order without interleaving.
  std::vector<std::pair<int, int>> runs;
  for (const auto& e : items) {
    // A new run starts whenever the group changes, so a group that came back later would add a
    // second run and fail the comparison.
    if (runs.empty() || runs.back().first != e.g) runs.emplace_back(e.g, 0);
    ++runs.back().second;
  }
  const std::vector<std::pair<int, int>> expected{{0, 169}, {1, 386}, {3, 159}, {4, 131}, {5, 218},
                                                  {6, 85},  {7, 264}, {8, 224}, {9, 270}};
  EXPECT_EQ(runs, expected);
  std::vector<int> group_ids;
  for (const auto& group : glyfo_core::emoji::GROUPS) group_ids.push_back(group.id);
  // The group table must list the same ids in the same order as the runs.
  EXPECT_EQ(group_ids, (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 8, 9}));

  for (const char* newest : {"face with bags under eyes", "fingerprint", "leafless tree",
                             "root vegetable", "harp", "shovel", "splatter", "flag: Sark"}) {
    EXPECT_NO_THROW(named(newest)) << newest;
  }
}

TEST(CatalogFigures, EmojiStrings) {
  std::set<std::string> seen;
  int with_selector = 0;
  int with_joiner = 0;
  for (const auto& e : all()) {
    const auto length = scalars(e.c).size();
    // Each `c` has one to eight scalars, and no two records share one.
    EXPECT_TRUE(length >= 1 && length <= 8) << e.n;
    EXPECT_TRUE(seen.insert(e.c).second) << "twice: " << e.n;
    with_selector += contains(e.c, 0xFE0F) ? 1 : 0;
    with_joiner += contains(e.c, 0x200D) ? 1 : 0;
  }
  // These count records, not occurrences: a `c` holding two selectors counts once.
  EXPECT_EQ(with_selector, 365);
  EXPECT_EQ(with_joiner, 248);
  EXPECT_EQ(named("red heart").c, "\u2764\uFE0F");
  EXPECT_EQ(named("keycap: #").c, "#\uFE0F\u20E3");
}

TEST(CatalogFigures, Names) {
  int capitals = 0;
  int categorised = 0;
  for (const auto& e : all()) {
    const auto values = scalars(e.n);
    capitals += std::any_of(values.begin(), values.end(),
                            [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE); })
                    ? 1
                    : 0;
    // Names holding ": " count as categorised, such as "keycap: #" and "man: red hair".
    categorised += e.n.find(": ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(capitals, 338);
  EXPECT_EQ(categorised, 346);
  for (const char* name : {"OK hand", "Santa Claus", "ZZZ", "four o\u2019clock", "man: red hair"}) {
    EXPECT_NO_THROW(named(name)) << name;
  }
}

TEST(CatalogFigures, Shortcodes) {
  std::map<std::size_t, int> per_record;
  std::set<std::string> seen;
  for (const auto& e : all()) {
    ++per_record[e.s.size()];
    for (const auto& s : e.s) {
      EXPECT_TRUE(seen.insert(s).second) << "on two records: " << s;
      EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '+' ||
               ch == '-';
      })) << s;
    }
  }
  // The counts add up to all 1906 records, so every record has at least one shortcode and none has
  // more than three.
  EXPECT_EQ(per_record, (std::map<std::size_t, int>{{1, 1866}, {2, 37}, {3, 3}}));
}

TEST(CatalogFigures, KeywordsEnglishThenGerman) {
  for (const auto& e : all()) {
    EXPECT_GE(e.k.size(), 2U) << e.n;
    EXPECT_LE(e.k.size(), 33U) << e.n;
  }
  const auto& grinning = named("grinning face");
  // The German name splits the keyword list into its two sorted halves.
  const auto german = std::find(grinning.k.begin(), grinning.k.end(), "grinsendes Gesicht");
  ASSERT_NE(german, grinning.k.end());
  // English keywords before the German name, German keywords after it, each part in
  // code-point order (so capitalised German nouns come first).
  EXPECT_TRUE(std::is_sorted(grinning.k.begin(), german));
  EXPECT_TRUE(std::is_sorted(german + 1, grinning.k.end()));
  EXPECT_THAT(std::vector<std::string>(grinning.k.begin(), german), ::testing::Contains("grin"));
  EXPECT_THAT(std::vector<std::string>(german + 1, grinning.k.end()),
              ::testing::Contains("Gesicht"));
}

TEST(CatalogFigures, ToneVariants) {
  const UChar32 tones[] = {0x1F3FB, 0x1F3FC, 0x1F3FD, 0x1F3FE, 0x1F3FF};
  int toned = 0;
  int two_people = 0;
  int untoned_people = 0;
  for (const auto& e : all()) {
    // Records without tones feed only the group-1 count: 386 group-1 records minus the 329 toned
    // ones leaves the 57 checked below.
    if (e.t.empty()) {
      untoned_people += e.g == 1 ? 1 : 0;
      continue;
    }
    ++toned;
    EXPECT_EQ(e.g, 1) << e.n;
    ASSERT_EQ(e.t.size(), 5U) << e.n;
    auto base = scalars(e.c);
    // A selector right after the first scalar is dropped from the base, since the toned forms are
    // compared without it: a base of X and U+FE0F becomes X, and variant i must then start with X
    // and tone i.
    if (base.size() > 1 && base[1] == 0xFE0F) base.erase(base.begin() + 1);
    bool twice = false;
    for (std::size_t i = 0; i < 5; ++i) {
      const auto variant = scalars(e.t[i]);
      ASSERT_GE(variant.size(), 2U);
      EXPECT_EQ(variant[0], base[0]) << e.n;
      EXPECT_EQ(variant[1], tones[i]) << e.n;
      // Everything else is the base sequence, with the tone once more after the second
      // person in the two-person sequences.
      auto rest = std::vector<UChar32>(variant.begin() + 2, variant.end());
      // Two occurrences of the tone mark a two-person sequence; the second tone is taken off the
      // end before the rest is compared with the base.
      if (std::count(variant.begin(), variant.end(), tones[i]) == 2) {
        EXPECT_EQ(rest.back(), tones[i]) << e.n;
        rest.pop_back();
        twice = true;
      }
      EXPECT_EQ(rest, std::vector<UChar32>(base.begin() + 1, base.end())) << e.n;
    }
    two_people += twice ? 1 : 0;
  }
  EXPECT_EQ(toned, 329);
  EXPECT_EQ(two_people, 7);
  EXPECT_EQ(untoned_people, 57);
}

TEST(CatalogFigures, Index) {
  const auto& store = catalog();
  EXPECT_EQ(store.index().size(), 4571U);
  EXPECT_EQ(store.longest(), 10U);
  // No key is claimed by two records: every key of every record leads back to it.
  const auto items = all();
  for (std::size_t p = 0; p < items.size(); ++p) {
    // Every `c` and every tone variant must be an index key leading to this record's position,
    // both as is and after plain().
    std::vector<std::string> keys{items[p].c};
    keys.insert(keys.end(), items[p].t.begin(), items[p].t.end());
    for (const auto& key : keys) {
      EXPECT_EQ(store.index().at(key), p) << items[p].n;
      EXPECT_EQ(store.index().at(glyfo_core::emoji::plain(key)), p) << items[p].n;
    }
  }
}

TEST(CatalogFigures, EmbeddedTextForm) {
  const auto text = glyfo_core::emoji::detail::catalog_text;
  ASSERT_GE(text.size(), 2U);
  // The text must end with the closing bracket and one newline.
  EXPECT_EQ(text.substr(text.size() - 2), "]\n");
  EXPECT_EQ(text.front(), '[');
  // Every character stands as itself: no escape sequences.
  EXPECT_EQ(text.find('\\'), std::string_view::npos);
  // The text must open with an array whose first object starts with its "c" field.
  EXPECT_EQ(text.substr(0, 7), R"([{"c":")");
}

}  // namespace
