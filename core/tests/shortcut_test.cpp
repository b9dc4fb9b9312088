/*
 * Tests the shortcut checker and its key table. check turns text into a canonical "modifiers+key"
 * string or fails with one of two messages, function_key_number reads F-key numbers, and keys and
 * key_label turn names into display labels. In the canonical form, modifiers are ordered Control,
 * Alt, Shift, Super, repeats are dropped and ASCII or Unicode spaces around each part are trimmed.
 * An unknown or empty part always gives KEY_NOT_ALLOWED, while MODIFIER_NEEDED comes only when
 * every part is known but nothing besides Shift modifies the key.
 */
#include "glyfo_core/shortcut.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using glyfo_core::shortcut::check;
using glyfo_core::shortcut::function_key_number;
using glyfo_core::shortcut::is_key;
using glyfo_core::shortcut::key_label;
using glyfo_core::shortcut::key_names;
using glyfo_core::shortcut::KEY_NOT_ALLOWED;
using glyfo_core::shortcut::keys;
using glyfo_core::shortcut::MODIFIER_NEEDED;

struct Passing {
  std::string text;
  std::string canonical;
};

// Leading zeros in a function key are kept, so "F01" stays "F01" even though it counts as F1.
TEST(ShortcutCheck, GivesTheCanonicalForm) {
  const std::vector<Passing> cases{
      {"Control+Shift+Super+E", "Control+Shift+Super+E"},
      {"Super+Shift+E", "Shift+Super+E"},
      {"Super+Alt+Shift+Control+Space", "Control+Alt+Shift+Super+Space"},
      {" Control + Alt +  K ", "Control+Alt+K"},
      {"Control+Control+Alt+Control+1", "Control+Alt+1"},
      {"Shift+Alt+F20", "Alt+Shift+F20"},
      {"Control+F01", "Control+F01"},
      {"Control+\u00A0BracketLeft\u3000", "Control+BracketLeft"},
      {"Super+Backquote", "Super+Backquote"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.text), c.canonical) << c.text;
  }
}

struct Failing {
  std::string text;
  std::string_view message;
};

// Names are case-sensitive, and aliases such as Ctrl are refused. An empty part from a doubled,
// leading or trailing plus fails. The last part must be a key rather than a modifier. Escape,
// punctuation characters and non-ASCII letters are not key names.
TEST(ShortcutCheck, RefusesWithItsTwoMessages) {
  const std::vector<Failing> cases{
      {"", KEY_NOT_ALLOWED},
      {"   ", KEY_NOT_ALLOWED},
      {"E", MODIFIER_NEEDED},
      {"Shift+E", MODIFIER_NEEDED},
      {"Shift+Shift+F5", MODIFIER_NEEDED},
      {"control+E", KEY_NOT_ALLOWED},
      {"Control+e", KEY_NOT_ALLOWED},
      {"Ctrl+E", KEY_NOT_ALLOWED},
      {"Command+E", KEY_NOT_ALLOWED},
      {"Control++E", KEY_NOT_ALLOWED},
      {"Control+E+", KEY_NOT_ALLOWED},
      {"+Control+E", KEY_NOT_ALLOWED},
      {"Control+Shift", KEY_NOT_ALLOWED},
      {"Control+F+1", KEY_NOT_ALLOWED},
      {"Control+F0", KEY_NOT_ALLOWED},
      {"Control+F21", KEY_NOT_ALLOWED},
      {"Control+F300", KEY_NOT_ALLOWED},
      {"Control+F-1", KEY_NOT_ALLOWED},
      {"Control+Escape", KEY_NOT_ALLOWED},
      {"Control+,", KEY_NOT_ALLOWED},
      {"Control+Ä", KEY_NOT_ALLOWED},
      {"Control+E E", KEY_NOT_ALLOWED},
      // A bad modifier is refused even though the key alone would only lack a modifier.
      {"Shft+E", KEY_NOT_ALLOWED},
  };
  for (const auto& c : cases) {
    const auto result = check(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
  }
}

// The number after an upper-case F is read in decimal with any number of leading zeros, and only 1
// to 20 is accepted. A digit string too long for any integer gives nullopt rather than wrapping
// into range.
TEST(ShortcutCheck, FunctionKeysAreOneToTwenty) {
  EXPECT_EQ(function_key_number("F1"), 1u);
  EXPECT_EQ(function_key_number("F20"), 20u);
  EXPECT_EQ(function_key_number("F0007"), 7u);
  EXPECT_EQ(function_key_number("F000000000000000000000000000012"), 12u);
  EXPECT_EQ(function_key_number("F00"), std::nullopt);
  EXPECT_EQ(function_key_number("F21"), std::nullopt);
  EXPECT_EQ(function_key_number("F99999999999999999999999"), std::nullopt);
  EXPECT_EQ(function_key_number("F"), std::nullopt);
  EXPECT_EQ(function_key_number("f5"), std::nullopt);
}

// Every listed name must pass is_key and, with Alt in front of it, check, so the list and the
// checker cannot drift apart.
TEST(ShortcutKeys, EveryListedKeyNameIsAccepted) {
  const auto names = key_names();
  EXPECT_EQ(names.size(), 26u + 10u + 20u + 24u);
  for (const auto name : names) {
    EXPECT_TRUE(is_key(name)) << name;
    EXPECT_TRUE(check("Alt+" + std::string(name)).has_value()) << name;
  }
}

// The table the pages share: its default must be a shortcut the settings accept as it is,
// and no name may stand for two keys.
TEST(ShortcutKeys, TheTableHoldsTogether) {
  // The default must already be in canonical form, so check returns it unchanged.
  EXPECT_EQ(check(glyfo_core::shortcut::DEFAULT_SHORTCUT), std::string(glyfo_core::shortcut::DEFAULT_SHORTCUT));
  std::set<std::string_view> names;
  for (const auto& modifier : glyfo_core::shortcut::MODIFIERS) names.insert(modifier.name);
  // Each named key needs a non-empty xkb name. If the set ends up as large as both tables
  // together, no name is repeated or shared between modifiers and keys.
  for (const auto& key : glyfo_core::shortcut::NAMED_KEYS) {
    names.insert(key.name);
    EXPECT_FALSE(key.xkb.empty()) << key.name;
  }
  EXPECT_EQ(names.size(), glyfo_core::shortcut::MODIFIERS.size() + glyfo_core::shortcut::NAMED_KEYS.size());
}

// keys splits on "+" without checking or trimming. Control becomes Ctrl, and punctuation names
// such as Comma become their character.
TEST(ShortcutKeys, LabelsOnePerPartInTextOrder) {
  using Labels = std::vector<std::string>;
  EXPECT_EQ(keys("Control+Shift+Super+E"), (Labels{"Ctrl", "Shift", "Super", "E"}));
  EXPECT_EQ(keys("Super+Alt+Up"), (Labels{"Super", "Alt", "Up"}));
  EXPECT_EQ(keys("Super+Comma"), (Labels{"Super", ","}));
  // Unchecked: spaces stay, so a spaced modifier keeps its name; a trailing "+" gives "".
  EXPECT_EQ(keys(" Control+Enter"), (Labels{" Control", "Enter"}));
  EXPECT_EQ(keys("Control+"), (Labels{"Ctrl", ""}));
  EXPECT_EQ(keys(""), (Labels{""}));
}

// Punctuation names become their character, and multi-word names gain a space, as in "Page Down".
// Other names, including Escape and the empty string, come back unchanged.
TEST(ShortcutKeys, KeyLabels) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Space", "Space"},  {"Home", "Home"},         {"PageDown", "Page Down"},
      {"Tab", "Tab"},      {"Delete", "Delete"},     {"Backspace", "Backspace"},
      {"Quote", "'"},      {"Backslash", "\\"},      {"BracketRight", "]"},
      {"Left", "Left"},    {"F12", "F12"},           {"Q", "Q"},
      {"Escape", "Escape"}, {"", ""},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(key_label(name), label) << name;
}

}  // namespace
