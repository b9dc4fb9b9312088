/*
 * Tests the settings record: its defaults, its JSON and TOML writers and readers, their error
 * messages, and the repair of malformed values. Expected records are built by applying one change
 * to the defaults through `with`, and whole records are compared, so a field that a reader or
 * repair changes unexpectedly shows up as a mismatch. Each JSON case runs through two entry
 * points, one reading text and one reading an already parsed nlohmann value, and both must agree
 * on the record or the message. Messages are compared word for word, so any change to the readers'
 * wording means changing these tables.
 */
#include "glyfo_core/settings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using glyfo_core::settings::EnterCopies;
using glyfo_core::settings::provider_from_word;
using glyfo_core::settings::ProviderId;
using glyfo_core::settings::read_provider;
using glyfo_core::settings::Settings;
using glyfo_core::settings::Theme;

// Returns the defaults after one change, so each expected record differs from the defaults only in
// the fields the lambda sets. The parameter is a plain function pointer, so only capture-less
// lambdas can be passed.
Settings with(void (*change)(Settings&)) {
  auto settings = Settings::defaults();
  change(settings);
  return settings;
}

// A value of arrays nested n deep, as an unknown key may hold.
std::string nested(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// Pins every default field, then the word and name tables. provider_from_word matches the
// lower-case word exactly, so the capitalised display name gives no provider.
TEST(SettingsRecord, DefaultsAndProviderTables) {
  const auto defaults = Settings::defaults();
  EXPECT_EQ(defaults.provider, std::nullopt);
  EXPECT_EQ(defaults.anthropic_model, "claude-haiku-5-5");
  EXPECT_EQ(defaults.vek_model, "vek-latest");
  EXPECT_EQ(defaults.shortcut, "Control+Shift+Super+E");
  EXPECT_EQ(defaults.theme, Theme::system);
  EXPECT_EQ(defaults.skin_tone, 0);
  EXPECT_EQ(defaults.enter_copies, EnterCopies::emoji);
  EXPECT_TRUE(defaults.close_after_copy);

  EXPECT_EQ(name(ProviderId::anthropic), "Anthropic");
  EXPECT_EQ(name(ProviderId::vek), "Vek");
  EXPECT_EQ(default_model(ProviderId::vek), "vek-latest");
  EXPECT_EQ(word(ProviderId::vek), "vek");
  EXPECT_EQ(word(Theme::dark), "dark");
  EXPECT_EQ(word(EnterCopies::shortcode), "shortcode");
  EXPECT_EQ(provider_from_word("anthropic"), ProviderId::anthropic);
  EXPECT_EQ(provider_from_word("Anthropic"), std::nullopt);
}

// JSON keys are camelCase and are written in declaration order with no whitespace. An unset
// provider is written as null rather than left out, so all eight keys always appear.
TEST(SettingsWriters, JsonHasAllEightKeysInFieldOrder) {
  EXPECT_EQ(Settings::defaults().serialize(),
            R"({"provider":null,"anthropicModel":"claude-haiku-5-5","vekModel":"vek-latest",)"
            R"("shortcut":"Control+Shift+Super+E","theme":"system","skinTone":0,)"
            R"("enterCopies":"emoji","closeAfterCopy":true})");
  const auto chosen = with([](Settings& s) {
    s.provider = ProviderId::vek;
    s.theme = Theme::light;
    s.skin_tone = 4;
    s.enter_copies = EnterCopies::shortcode;
    s.close_after_copy = false;
    // The quotes inside this shortcut must come out as \" in the JSON string.
    s.shortcut = "Alt+\"Quote\"";
  });
  EXPECT_EQ(chosen.serialize(),
            R"({"provider":"vek","anthropicModel":"claude-haiku-5-5","vekModel":"vek-latest",)"
            R"("shortcut":"Alt+\"Quote\"","theme":"light","skinTone":4,)"
            R"("enterCopies":"shortcode","closeAfterCopy":false})");
}

// Unlike JSON, TOML leaves out the provider line when none is set. When a provider is set, its
// line comes first, following field order.
TEST(SettingsWriters, TomlIsOneLinePerFieldWithoutProviderForNone) {
  EXPECT_EQ(Settings::defaults().to_toml(),
            "anthropicModel = \"claude-haiku-5-5\"\n"
            "vekModel = \"vek-latest\"\n"
            "shortcut = \"Control+Shift+Super+E\"\n"
            "theme = \"system\"\n"
            "skinTone = 0\n"
            "enterCopies = \"emoji\"\n"
            "closeAfterCopy = true\n");
  const auto chosen = with([](Settings& s) {
    s.provider = ProviderId::anthropic;
    s.skin_tone = 5;
    // A backslash and quotes force the TOML writer to escape, and the round trip below checks that
    // the reader undoes exactly that escaping.
    s.shortcut = "Control+Backslash \\ \"x\"";
  });
  const auto text = chosen.to_toml();
  EXPECT_EQ(text.substr(0, text.find('\n')), "provider = \"anthropic\"");
  // Whatever the writer escapes, the reader must give the same record back.
  EXPECT_EQ(Settings::from_toml(text), chosen);
  // The defaults must also survive the trip, which shows that a missing provider line reads back
  // as no provider.
  EXPECT_EQ(Settings::from_toml(Settings::defaults().to_toml()), Settings::defaults());
}

// One input text paired with the record a reader must produce from it.
struct ReadCase {
  std::string text;
  Settings expected;
};

// The JSON reader takes an object or an array. Missing keys keep their defaults, enum fields take
// a bare word or a one-key map whose value is null, and keys it does not know are ignored,
// including a wrongly cased one such as "Theme". An array fills fields by position in field order,
// and a shorter array leaves the rest at their defaults.
TEST(SettingsReaders, JsonRecords) {
  const std::vector<ReadCase> cases{
      {"{}", Settings::defaults()},
      {"[]", Settings::defaults()},
      {R"({"provider":null})", Settings::defaults()},
      {R"({"theme":"dark"})", with([](Settings& s) { s.theme = Theme::dark; })},
      {R"({"theme":{"light":null}})", with([](Settings& s) { s.theme = Theme::light; })},
      {R"({"provider":{"vek":null}})", with([](Settings& s) { s.provider = ProviderId::vek; })},
      // Read as written; repair is the caller's step.
      {R"({"skinTone":6,"anthropicModel":" x y "})", with([](Settings& s) {
         // 6 fits in u8 but is outside the range that repair accepts, so the reader keeps it and
         // only repaired() resets it.
         s.skin_tone = 6;
         s.anthropic_model = " x y ";
       })},
      {R"({"skinTone":255})", with([](Settings& s) { s.skin_tone = 255; })},
      {R"({"Theme":"nope","unknown":{"deep":[1,{"x":null}]},"closeAfterCopy":false})",
       with([](Settings& s) { s.close_after_copy = false; })},
      // Skipped however deep it goes, without running out of stack.
      {R"({"unknown":)" + nested(100000) + R"(,"theme":"dark"})",
       with([](Settings& s) { s.theme = Theme::dark; })},
      {R"(["vek","a","b"])", with([](Settings& s) {
         // Three elements fill provider, anthropicModel and vekModel in that order, and the other
         // five fields stay at their defaults.
         s.provider = ProviderId::vek;
         s.anthropic_model = "a";
         s.vek_model = "b";
       })},
      {R"([null,"a","b","Alt+K","dark",2,"shortcode",false])", with([](Settings& s) {
         // A null first element leaves provider unset, and all eight positions are used.
         s.anthropic_model = "a";
         s.vek_model = "b";
         s.shortcut = "Alt+K";
         s.theme = Theme::dark;
         s.skin_tone = 2;
         s.enter_copies = EnterCopies::shortcode;
         s.close_after_copy = false;
       })},
  };
  // Each case goes through deserialize_text and through deserialize on the same text parsed by
  // nlohmann::json, and both must give the same record.
  for (const auto& c : cases) {
    EXPECT_EQ(Settings::deserialize_text(c.text), c.expected) << c.text;
    EXPECT_EQ(Settings::deserialize(nlohmann::json::parse(c.text)), c.expected) << c.text;
  }
}

struct ErrorCase {
  std::string text;
  std::string message;
};

// A wrong JSON kind gives "invalid type", an integer outside 0 to 255 gives "invalid value …
// expected u8", an unknown word gives "unknown variant" with the accepted words, and an array of
// more than eight elements gives "invalid length". Numbers are quoted in backticks and strings in
// double quotes. Enum fields accept only a string or a map, and every other field accepts one JSON
// kind only.
TEST(SettingsReaders, JsonErrorsCarryTheirMessages) {
  const std::vector<ErrorCase> cases{
      {R"({"anthropicModel":5})", "invalid type: integer `5`, expected a string"},
      {R"({"shortcut":null})", "invalid type: null, expected a string"},
      {R"({"skinTone":"2"})", "invalid type: string \"2\", expected u8"},
      {R"({"skinTone":2.5})", "invalid type: floating point `2.5`, expected u8"},
      {R"({"skinTone":256})", "invalid value: integer `256`, expected u8"},
      {R"({"skinTone":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"closeAfterCopy":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"("settings")", "invalid type: string \"settings\", expected struct Settings"},
      {"true", "invalid type: boolean `true`, expected struct Settings"},
      {R"({"theme":"Dark"})", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"provider":"none"})", "unknown variant `none`, expected `anthropic` or `vek`"},
      {R"({"enterCopies":"codepoint"})",
       "unknown variant `codepoint`, expected `emoji` or `shortcode`"},
      {R"({"theme":{"Dark":null}})",
       "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"theme":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"provider":["vek"]})", "invalid type: sequence, expected string or map"},
      {R"([null,"a","b","Alt+K","dark",2,"emoji",true,null])",
       "invalid length 9, expected fewer elements in array"},
      {R"([null,7])", "invalid type: integer `7`, expected a string"},
  };
  // Every text here must also parse with nlohmann::json::parse, since both readers must give the
  // same message.
  for (const auto& c : cases) {
    const auto parsed = Settings::deserialize_text(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
    const auto from_value = Settings::deserialize(nlohmann::json::parse(c.text));
    ASSERT_FALSE(from_value.has_value()) << c.text;
    EXPECT_EQ(from_value.error(), c.message) << c.text;
  }
}

// Duplicates are checked only through deserialize_text. The record is refused even though both
// values for theme are equal.
TEST(SettingsReaders, JsonTextRefusesAKeyGivenTwice) {
  EXPECT_EQ(Settings::deserialize_text(R"({"theme":"dark","vekModel":"v","theme":"dark"})").error(),
            "duplicate field `theme`");
  // The first failing value is reported, in the order of the text.
  EXPECT_EQ(Settings::deserialize_text(R"({"skinTone":-1,"skinTone":1})").error(),
            "invalid value: integer `-1`, expected u8");
  // Unknown keys may repeat.
  EXPECT_TRUE(Settings::deserialize_text(R"({"x":1,"x":2})").has_value());
}

// A tagged map must hold exactly one key, given once, with null as its value. Trailing text,
// truncated text and empty text are refused as well. Only failure is checked here, not the
// wording.
TEST(SettingsReaders, MalformedTaggedValuesAndBrokenTextAreRefused) {
  for (const auto* text : {R"({"theme":{}})", R"({"theme":{"dark":null,"light":null}})",
                           R"({"theme":{"dark":null,"dark":null}})", R"({"theme":{"dark":1}})",
                           R"({"theme":"dark"} x)", R"({"theme":)", ""}) {
    EXPECT_FALSE(Settings::deserialize_text(text).has_value()) << text;
  }
}

// read_provider reads a lone provider value by the same rules as the provider field: a string or a
// one-key map, in exact lower case.
TEST(SettingsReaders, ProviderArgument) {
  EXPECT_EQ(read_provider(nlohmann::json("vek")), ProviderId::vek);
  EXPECT_EQ(read_provider(nlohmann::json::parse(R"({"anthropic":null})")), ProviderId::anthropic);
  // Null is refused here, although null in the provider field of a record means that no provider
  // is set.
  EXPECT_EQ(read_provider(nlohmann::json()).error(), "invalid type: null, expected string or map");
  EXPECT_EQ(read_provider(nlohmann::json("Vek")).error(),
            "unknown variant `Vek`, expected `anthropic` or `vek`");
}

// Empty TOML text gives the defaults. An enum may be a bare string or an inline table whose single
// key holds an empty table or array. Unknown keys of any kind are skipped, including dates, tables
// and arrays of tables.
TEST(SettingsReaders, TomlRecords) {
  const std::vector<ReadCase> cases{
      {"", Settings::defaults()},
      {"theme = \"dark\"\n", with([](Settings& s) { s.theme = Theme::dark; })},
      {"provider = \"vek\"\nskinTone = 6\n", with([](Settings& s) {
         s.provider = ProviderId::vek;
         s.skin_tone = 6;
       })},
      {"theme = { light = {} }\nenterCopies = { shortcode = [] }\n", with([](Settings& s) {
         s.theme = Theme::light;
         s.enter_copies = EnterCopies::shortcode;
       })},
      {"closeAfterCopy = false\nextra = 1979-05-27\n[window]\nwidth = 3\n[[plugins]]\nx = 1\n",
       with([](Settings& s) { s.close_after_copy = false; })},
      // An unknown dotted key of 30,000 tables is skipped like any other.
      {[] {
         // Builds one dotted key of 30,001 parts, so the skipped value sits 30,000 tables deep.
         std::string text = "x";
         for (int i = 0; i < 30000; ++i) text += ".x";
         return text + " = 1\ntheme = \"dark\"\n";
       }(),
       with([](Settings& s) { s.theme = Theme::dark; })},
  };
  for (const auto& c : cases) EXPECT_EQ(Settings::from_toml(c.text), c.expected) << c.text;
}

// Range and variant messages match the JSON reader's. A wrong kind for an enum field instead gives
// "wanted string or table", a date is named as a date, and a tagged value that is not empty fails
// as not a unit variant.
TEST(SettingsReaders, TomlErrors) {
  const std::vector<ErrorCase> cases{
      {"theme = \"Dark\"", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"provider = \"none\"", "unknown variant `none`, expected `anthropic` or `vek`"},
      {"theme = 1", "wanted string or table"},
      {"skinTone = 256", "invalid value: integer `256`, expected u8"},
      {"skinTone = -1", "invalid value: integer `-1`, expected u8"},
      {"skinTone = \"2\"", "invalid type: string \"2\", expected u8"},
      {"skinTone = 1979-05-27", "invalid type: date `1979-05-27`, expected u8"},
      {"closeAfterCopy = 1", "invalid type: integer `1`, expected a boolean"},
      {"vekModel = [\"a\"]", "invalid type: sequence, expected a string"},
      {"theme = { dark = 1 }", "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& c : cases) {
    const auto parsed = Settings::from_toml(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
  }
  // Not TOML, and a key given twice: the TOML reader's own messages.
  for (const auto* text : {"theme = \"dark\"\ntheme = \"light\"\n", "theme = ", "= 1",
                           "theme = { }", "theme = { dark = {}, light = {} }", "\xff = 1"}) {
    // A repeated key, a line with no value, a line with no key, an empty or two-key tagged table,
    // and an invalid UTF-8 byte as a key must all fail.
    EXPECT_FALSE(Settings::from_toml(text).has_value()) << text;
  }
}

// Repair resets each field that breaks its rule to its default: a skin tone above 5, a shortcut
// that check refuses, and a model name that is empty after trimming or holds inner spaces,
// non-ASCII letters, quotes or braces. A model name surrounded by ASCII or Unicode spaces is kept
// in its trimmed form. A passing shortcut is kept unchanged.
TEST(SettingsRepair, PutsEachMalformedValueBack) {
  struct Case {
    Settings input;
    Settings repaired;
  };
  const std::vector<Case> cases{
      {with([](Settings& s) { s.skin_tone = 6; }), Settings::defaults()},
      {with([](Settings& s) { s.skin_tone = 5; }), with([](Settings& s) { s.skin_tone = 5; })},
      {with([](Settings& s) { s.shortcut = "control+Shift+E"; }), Settings::defaults()},
      {with([](Settings& s) { s.shortcut = "Shift+E"; }), Settings::defaults()},
      // A passing shortcut is kept as written, not in its canonical form.
      {with([](Settings& s) { s.shortcut = "Super + Control+K"; }),
       with([](Settings& s) { s.shortcut = "Super + Control+K"; })},
      {with([](Settings& s) { s.anthropic_model = "\t claude-x \u00A0"; }),
       with([](Settings& s) { s.anthropic_model = "claude-x"; })},
      {with([](Settings& s) { s.anthropic_model = "claude x"; }), Settings::defaults()},
      {with([](Settings& s) { s.anthropic_model = "   "; }), Settings::defaults()},
      {with([](Settings& s) { s.vek_model = ""; }), Settings::defaults()},
      {with([](Settings& s) { s.vek_model = "vek-\u00E9"; }), Settings::defaults()},
      {with([](Settings& s) { s.vek_model = "vek\"}"; }), Settings::defaults()},
      {with([](Settings& s) { s.vek_model = "org/Vek_2.1:beta@v-9"; }),
       with([](Settings& s) { s.vek_model = "org/Vek_2.1:beta@v-9"; })},
      // The other four fields are never touched.
      {with([](Settings& s) {
         s.provider = ProviderId::vek;
         s.theme = Theme::dark;
         s.enter_copies = EnterCopies::shortcode;
         s.close_after_copy = false;
       }),
       with([](Settings& s) {
         s.provider = ProviderId::vek;
         s.theme = Theme::dark;
         s.enter_copies = EnterCopies::shortcode;
         s.close_after_copy = false;
       })},
  };
  // repaired() is called on the const case value and on a temporary copy, and both must give the
  // same record.
  for (const auto& c : cases) {
    EXPECT_EQ(c.input.repaired(), c.repaired) << c.input.serialize();
    EXPECT_EQ(Settings(c.input).repaired(), c.repaired) << c.input.serialize();
  }
  // model() returns the stored name as it is, spaces included; trimming happens only in
  // repaired().
  EXPECT_EQ(with([](Settings& s) { s.vek_model = " m "; }).model(ProviderId::vek), " m ");
}

// Reading and repair are separate steps. The TOML reader accepts an empty model, tone 9 and a
// shortcut that check refuses, and repair then resets exactly those three while keeping provider
// and theme.
TEST(SettingsRepair, AReadFileWithBadValuesKeepsItsGoodOnes) {
  const auto read = Settings::from_toml(
      "provider = \"anthropic\"\nanthropicModel = \"\"\nskinTone = 9\nshortcut = \"Ctrl+E\"\n"
      "theme = \"dark\"\n");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->repaired(), with([](Settings& s) {
              s.provider = ProviderId::anthropic;
              s.theme = Theme::dark;
            }));
}

}  // namespace
