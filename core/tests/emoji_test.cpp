/*
 * Tests the emoji catalog from its text form to its lookups. read_catalog turns a JSON array of
 * records, written as keyed objects or as positional arrays, into Emoji values, or into an error
 * that names the record and the key. Catalog indexes each record by its text and also by the form
 * without U+FE0F, and a later record wins any clash. The shared catalog() underlies find, scan and
 * all(), while plain, codepoints, shortcode and serialize work on single texts and records. A
 * serialize-then-read round trip over every record ties the writer to the reader.
 */
#include "glyfo_core/emoji.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using glyfo_core::emoji::Catalog;
using glyfo_core::emoji::Emoji;
using glyfo_core::emoji::read_catalog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The core test program runs under several locales (see core/CMakeLists.txt); take the
// environment's locale as a desktop program would, so locale-dependent code would show.
const bool locale_taken = std::setlocale(LC_ALL, "") != nullptr;

// Fails only when setlocale rejected the environment's locale at start-up, and reports which
// LC_ALL was asked for.
TEST(TestEnvironment, LocaleOfTheRunIsInstalled) {
  // getenv returns null when LC_ALL is unset, so the message falls back to "(none)" rather than
  // streaming a null pointer.
  const char* wanted = std::getenv("LC_ALL");
  EXPECT_TRUE(locale_taken) << "locale " << (wanted ? wanted : "(none)")
                            << " is not installed; run locale-gen for it";
}

// Test names from the cases' descriptions.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  // gtest allows only letters, digits and underscores in parameter names, so a description such as
  // "g above 255" becomes "g_above_255".
  std::string name = param.param.what;
  for (auto& ch : name) {
    // The cast keeps UTF-8 bytes above 0x7F from reaching isalnum as negative values, which would
    // be undefined.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// Maps records to their n fields in order, so a result reads as a list of names in failure
// messages.
std::vector<std::string> names(const std::vector<const Emoji*>& list) {
  std::vector<std::string> out;
  for (const auto* e : list) out.push_back(e->n);
  return out;
}

// --- Reading the catalog text ---------------------------------------------------------

TEST(ReadCatalog, ReadsObjectsAndArraysAlike) {
  // The positional array form holds c, n, g, s and k, plus an optional t. For example,
  // ["2","two",255,[],["k2"]] gives c "2", n "two", g 255, empty s and k {"k2"}. Whitespace and a
  // trailing newline around the array are accepted.
  const auto read = read_catalog(R"( [
    {"k":["k1"],"s":["s1","s2"],"g":7,"n":"one","c":"1","t":["a","b"]},
    ["2","two",255,[],["k2"]],
    ["3","three",0,["s3"],[],["x","y","z","v","w"]]
  ] )" "\n");
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->size(), 3U);
  // Emoji's aggregate order is c, n, g, s, k, t, the same order as the array form.
  EXPECT_EQ((*read)[0], (Emoji{"1", "one", 7, {"s1", "s2"}, {"k1"}, {"a", "b"}}));
  EXPECT_EQ((*read)[1], (Emoji{"2", "two", 255, {}, {"k2"}, {}}));
  EXPECT_EQ((*read)[2], (Emoji{"3", "three", 0, {"s3"}, {}, {"x", "y", "z", "v", "w"}}));
}

// Unknown keys are skipped whatever their type, including null, negative fractions and nested
// objects. Known key names inside such a nested value do not count as fields.
TEST(ReadCatalog, IgnoresUnknownKeysWhateverTheirValue) {
  const auto read = read_catalog(
      R"([{"c":"x","extra":{"c":1,"deep":[1,{"g":"no"}]},"n":"x","z":null,"g":1,)"
      R"("s":[],"q":[[]],"k":[],"w":-3.5,"v":"t"}])");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->at(0), (Emoji{"x", "x", 1, {}, {}, {}}));
}

// Duplicate c values and tone lists of any length pass the reader unchanged; both records are
// kept.
TEST(ReadCatalog, AcceptsValuesItDoesNotValidate) {
  // Duplicate emoji, a group without a row, empty shortcodes, a tone list of any length.
  const auto read = read_catalog(
      R"([["x","a",42,[],[],["1"]],["x","b",2,[],[]]])");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->size(), 2U);
  // Dereferenced unchecked because "[]" is valid and gives an empty list.
  EXPECT_EQ(read_catalog("[]")->size(), 0U);
}

// what becomes the test name through case_name, text is the input, and mentions is a substring
// that the error must contain.
struct BadCatalog {
  const char* what;
  const char* text;
  const char* mentions;
};

class ReadCatalogErrors : public ::testing::TestWithParam<BadCatalog> {};

TEST_P(ReadCatalogErrors, AreReportedWithTheirCause) {
  const auto read = read_catalog(GetParam().text);
  ASSERT_FALSE(read.has_value());
  // Only a substring is checked, so the wording around the cause may change.
  EXPECT_THAT(read.error(), HasSubstr(GetParam().mentions));
}

// The rules these cases pin down: keys are checked in c, n, g, s, k order and the first missing
// one is named; records are counted from 1; g must be an integer from 0 to 255; an array record
// holds 5 or 6 values; any key given twice is rejected, known or not; trailing text, an empty text
// and broken UTF-8 are parse errors.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadCatalogErrors,
    ::testing::Values(
        BadCatalog{"the first missing key in c, n, g, s, k order", R"([{"c":"x","g":1,"s":[]}])",
                   R"(record 1 lacks the key "n")"},
        BadCatalog{"every key missing", R"([{}])", R"(lacks the key "c")"},
        BadCatalog{"k missing", R"([{"c":"x","n":"x","g":1,"s":[]}])", R"("k")"},
        BadCatalog{"a key twice", R"([{"c":"x","c":"y","n":"x","g":1,"s":[],"k":[]}])",
                   R"(key "c" twice)"},
        BadCatalog{"an unknown key twice",
                   R"([{"c":"x","z":1,"n":"x","g":1,"z":2,"s":[],"k":[]}])", R"(key "z" twice)"},
        BadCatalog{"the error counts records", R"([["a","a",1,[],[]],{"c":"x"}])", "record 2"},
        BadCatalog{"g above 255", R"([["x","x",256,[],[]]])", "256"},
        BadCatalog{"g negative", R"([["x","x",-1,[],[]]])", "-1"},
        BadCatalog{"g not an integer", R"([["x","x",1.5,[],[]]])", R"("g")"},
        BadCatalog{"g as text", R"([{"c":"x","n":"x","g":"1","s":[],"k":[]}])", R"("g")"},
        BadCatalog{"c not a string", R"([{"c":1,"n":"x","g":1,"s":[],"k":[]}])", R"("c")"},
        BadCatalog{"s not a list", R"([{"c":"x","n":"x","g":1,"s":"a","k":[]}])", R"("s")"},
        BadCatalog{"k holding a number", R"([{"c":"x","n":"x","g":1,"s":[],"k":["a",2]}])",
                   R"("k")"},
        BadCatalog{"t holding a list", R"([{"c":"x","n":"x","g":1,"s":[],"k":[],"t":[[]]}])",
                   R"("t")"},
        BadCatalog{"four values", R"([["x","x",1,[]]])", "4 values"},
        BadCatalog{"seven values", R"([["x","x",1,[],[],[],"more"]])", "more than 6"},
        BadCatalog{"an element of neither kind", R"([["x","x",1,[],[]],"x"])", "record 2"},
        BadCatalog{"not an array", R"({"c":"x"})", "not a JSON array"},
        BadCatalog{"text after the array", "[] []", "parse error"},
        BadCatalog{"an unclosed array", R"([["x","x",1,[],[]])", "parse error"},
        BadCatalog{"an empty text", "", "parse error"},
        BadCatalog{"broken UTF-8", "[[\"\xC3\",\"x\",1,[],[]]]", "parse error"}),
    case_name<BadCatalog>);

// --- The store and its lookups ------------------------------------------------------------

TEST(CatalogStore, LaterSettingsWinAClash) {
  // Record 1's tone variant is record 0's emoji, and record 2 repeats record 0 outright.
  const Catalog store({Emoji{.c = "A\xEF\xB8\x8F", .n = "first"},
                       Emoji{.c = "B", .n = "second", .t = {"A"}},
                       Emoji{.c = "C", .n = "third"}});
  // Only record 0 has the exact key with U+FE0F, so that key still finds it.
  EXPECT_EQ(store.find("A\xEF\xB8\x8F")->n, "first");
  // "A" is record 0's plain form and also record 1's tone variant; record 1 comes later and takes
  // the key.
  EXPECT_EQ(store.find("A")->n, "second");
  const Catalog twice({Emoji{.c = "X", .n = "early"}, Emoji{.c = "X", .n = "late"}});
  EXPECT_EQ(twice.find("X")->n, "late");
  // One key, one index entry: the later record replaced the earlier one instead of adding beside
  // it.
  EXPECT_EQ(twice.index().size(), 1U);
}

TEST(CatalogStore, LongestKeyCountsScalarValues) {
  // An empty catalog still reports 1, so longest() is never zero.
  EXPECT_EQ(Catalog({}).longest(), 1U);
  // Four scalar values in eleven bytes; the U+FE0F-less key has three.
  const Catalog store({Emoji{.c = "\xF0\x9F\x98\x80\xEF\xB8\x8F" "ab", .n = "x"}});
  // Length is in scalar values, not bytes. The key with U+FE0F gives 4, and it and its three-value
  // plain form make the two index entries.
  EXPECT_EQ(store.longest(), 4U);
  EXPECT_EQ(store.index().size(), 2U);
}

TEST(CatalogStore, IsBuiltOnceForAllThreads) {
  // Each of the eight threads writes only its own slot, captured by index, so the vector needs no
  // lock.
  std::vector<const Catalog*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &glyfo_core::emoji::catalog(); });
  }
  for (auto& t : threads) t.join();
  // One distinct address across all threads means catalog() built a single instance.
  EXPECT_EQ(std::set<const Catalog*>(seen.begin(), seen.end()).size(), 1U);
  // all() views the same storage as the catalog's items, so pointers into it are pointers into the
  // catalog.
  EXPECT_EQ(glyfo_core::emoji::all().data(), seen[0]->items().data());
}

// U+FE0F is dropped wherever it appears, even leading or repeated, and a trailing tone modifier
// maps a toned emoji to its base record.
TEST(Find, IgnoresVariationSelectorsAndTones) {
  using glyfo_core::emoji::find;
  ASSERT_NE(find("\u2764"), nullptr);
  EXPECT_EQ(find("\u2764")->n, "red heart");
  EXPECT_EQ(find("\u2764\uFE0F")->n, "red heart");
  EXPECT_EQ(find("\U0001F600\uFE0F")->n, "grinning face");
  EXPECT_EQ(find("\uFE0F\U0001F600\uFE0F\uFE0F")->n, "grinning face");
  const auto* wave = find("\U0001F44B");
  ASSERT_NE(wave, nullptr);
  ASSERT_EQ(wave->t.size(), 5U);
  for (const char* tone : {"\U0001F3FB", "\U0001F3FC", "\U0001F3FD", "\U0001F3FE", "\U0001F3FF"}) {
    EXPECT_EQ(find(std::string("\U0001F44B") + tone), wave) << tone;
  }
  // Person lifting weights: the tone takes the place of the selector after the first value.
  EXPECT_EQ(find("\U0001F3CB\U0001F3FD")->n, "person lifting weights");
  EXPECT_EQ(find("\U0001F3CB\U0001F3FD\uFE0F")->n, "person lifting weights");
  // Misses: the empty text, a letter, a lone selector, two emoji run together, and a tone placed
  // before its emoji.
  for (const char* miss : {"", "a", "\uFE0F", "\U0001F600\U0001F600", "\U0001F3FB\U0001F600"}) {
    EXPECT_EQ(find(miss), nullptr) << miss;
  }
}

TEST(Find, TwoPersonSequencesTakeTheToneTwice) {
  const auto* kiss = glyfo_core::emoji::find(
      "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468");
  ASSERT_NE(kiss, nullptr);
  EXPECT_EQ(kiss->n, "kiss: woman, man");
  // Tone variant 4 carries the same tone after each of the two persons.
  EXPECT_EQ(kiss->t.at(4),
            "\U0001F469\U0001F3FF\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FF");
  // Stripping U+FE0F from the toned sequence still resolves to the base record.
  EXPECT_EQ(glyfo_core::emoji::find(glyfo_core::emoji::plain(kiss->t.at(4))), kiss);
}

struct ScanCase {
  const char* what;
  std::string text;
  std::vector<std::string> names;
};

class Scan : public ::testing::TestWithParam<ScanCase> {};

// scan lists each record once, in order of first appearance, taking the longest match at each
// position.
TEST_P(Scan, FindsEmojiLongestFirstEachOnce) {
  EXPECT_EQ(names(glyfo_core::emoji::scan(GetParam().text)), GetParam().names);
}

// Defined at namespace scope before the instantiation below, which reads it (and calls plain on
// it) when the cases are built.
const std::string kiss_woman_man = "\U0001F469\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468";

// Among these cases, a digit or # counts only with U+20E3, regional indicators pair from the left,
// a lone tone modifier matches nothing, and bytes that are not valid UTF-8 are skipped without
// hiding the emoji after them.
INSTANTIATE_TEST_SUITE_P(
    Texts, Scan,
    ::testing::Values(
        ScanCase{"empty", "", {}},
        ScanCase{"no emoji", "just words, 42 of them", {}},
        ScanCase{"a sequence, not its parts", "x" + kiss_woman_man + "y", {"kiss: woman, man"}},
        ScanCase{"a sequence without its selector",
                 glyfo_core::emoji::plain(kiss_woman_man), {"kiss: woman, man"}},
        ScanCase{"tones count as the base emoji",
                 "\U0001F44B\U0001F3FB hi \U0001F44B\U0001F3FF\U0001F44B \U0001F44B\U0001F3FD",
                 {"waving hand"}},
        ScanCase{"a lone joiner between two equal emoji", "\U0001F600\u200D\U0001F600",
                 {"grinning face"}},
        ScanCase{"digits and # are emoji only as keycaps", "# 1 \u2122 \u00AE \u2194 \u25B6 2024",
                 {"trade mark", "registered", "left-right arrow", "play button"}},
        ScanCase{"a keycap", "press 1\uFE0F\u20E3 now", {"keycap: 1"}},
        ScanCase{"a keycap without its selector", "1\u20E3#\u20E3", {"keycap: 1", "keycap: #"}},
        ScanCase{"order of first appearance", "\U0001F355 and \U0001F389 then \U0001F355",
                 {"pizza", "party popper"}},
        ScanCase{"flags next to each other", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7",
                 {"flag: Germany", "flag: France"}},
        ScanCase{"a tag sequence", "\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C"
                                   "\U000E0073\U000E007F!",
                 {"flag: Wales"}},
        ScanCase{"a lone tone modifier", "\U0001F3FB", {}},
        ScanCase{"malformed UTF-8 around an emoji", "\xFF\xC3\U0001F600\xE2\x9D", {"grinning face"}}),
    case_name<ScanCase>);

TEST(Scan, PrefersTheLongestMatchAndConsumesIt) {
  // The family starting with a man beats the man on his own.
  EXPECT_THAT(names(glyfo_core::emoji::scan("\U0001F468 \U0001F468\u200D\U0001F469\u200D\U0001F466")),
              ElementsAre("man", "family: man, woman, boy"));
  // Canada twice and a stray C: the second Canada is consumed although already listed, so
  // its A never pairs with the trailing C into Ascension Island.
  EXPECT_THAT(names(glyfo_core::emoji::scan("\U0001F1E8\U0001F1E6\U0001F1E8\U0001F1E6\U0001F1E8")),
              ElementsAre("flag: Canada"));
  // C A C: the Canada pair is consumed, and the trailing C has no partner.
  EXPECT_THAT(names(glyfo_core::emoji::scan("\U0001F1E8\U0001F1E6\U0001F1E8")),
              ElementsAre("flag: Canada"));
  // Here the x is not an indicator, so A and C pair from the left into Ascension Island.
  EXPECT_THAT(names(glyfo_core::emoji::scan("x\U0001F1E6\U0001F1E8")),
              ElementsAre("flag: Ascension Island"));
}

TEST(Plain, RemovesOnlyVariationSelector16) {
  using glyfo_core::emoji::plain;
  // U+FE0E is kept; only U+FE0F is removed, wherever it stands.
  EXPECT_EQ(plain("\u2764\uFE0F a\uFE0Fb\uFE0E"), "\u2764 ab\uFE0E");
  EXPECT_EQ(plain(""), "");
}

// Each value is written as U+ and upper-case hex padded to at least four digits, separated by
// single spaces: "a" gives U+0061, while U+10FFFF keeps all six digits.
TEST(Codepoints, WritesEveryScalarValue) {
  using glyfo_core::emoji::codepoints;
  EXPECT_EQ(codepoints(""), "");
  EXPECT_EQ(codepoints("a"), "U+0061");
  EXPECT_EQ(codepoints("#\uFE0F\u20E3"), "U+0023 U+FE0F U+20E3");
  EXPECT_EQ(codepoints("\U0001F600"), "U+1F600");
  EXPECT_EQ(codepoints("\U0010FFFF\u00E9"), "U+10FFFF U+00E9");
}

// The first entry of s is wrapped in colons, and an empty s gives nullopt rather than "::".
TEST(Shortcode, IsTheFirstShortcodeInColons) {
  EXPECT_EQ(glyfo_core::emoji::find("\U0001F44D")->shortcode(), ":+1:");
  EXPECT_EQ((Emoji{.c = "x", .n = "x", .s = {}}).shortcode(), std::nullopt);
}

// Keys come out in c, n, g, s, k order with no spaces, and the quote, backslash and newline in n
// are escaped.
TEST(Serialize, WritesCompactJsonInFieldOrder) {
  const Emoji plain_record{.c = "\U0001F600", .n = "say \"hi\"\\\n", .g = 3, .s = {"a"},
                           .k = {"b", "c"}};
  EXPECT_EQ(plain_record.serialize(),
            "{\"c\":\"\U0001F600\",\"n\":\"say \\\"hi\\\"\\\\\\n\",\"g\":3,\"s\":[\"a\"],"
            "\"k\":[\"b\",\"c\"]}");
  const Emoji toned{.c = "x", .n = "x", .g = 1, .s = {}, .k = {}, .t = {"1", "2"}};
  // t is written only when it is non-empty, after k.
  EXPECT_EQ(toned.serialize(), R"({"c":"x","n":"x","g":1,"s":[],"k":[],"t":["1","2"]})");
  // Group entries serialize as their id and name.
  EXPECT_EQ(glyfo_core::emoji::GROUPS[0].serialize(), R"({"id":0,"name":"Smileys & Emotion"})");
}

TEST(Serialize, RoundTripsEveryCatalogRecord) {
  std::string text = "[";
  for (const auto& e : glyfo_core::emoji::all()) {
    // Only "[" has been written before the first record, so a size above 1 means a comma is
    // needed.
    if (text.size() > 1) text += ',';
    // This overload appends to the given string instead of returning a new one.
    e.serialize(text);
  }
  text += "]";
  const auto read = read_catalog(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  // The four-iterator std::equal also fails on a length mismatch, so no record may be lost or
  // added.
  EXPECT_TRUE(std::equal(read->begin(), read->end(), glyfo_core::emoji::all().begin(),
                         glyfo_core::emoji::all().end()));
}

}  // namespace
