// The global shortcut as text: "Control+Shift+Super+E". Validation into the canonical form,
// the key labels the pages show, and the table of key names for whoever turns the text into
// a real key grab.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_core::shortcut {

struct Modifier {
  std::string_view name;   // as stored in the shortcut text
  std::string_view label;  // as Linux desktops name the key
};

// In the order of the canonical form.
inline constexpr std::array<Modifier, 4> MODIFIERS{{
    {"Control", "Ctrl"},
    {"Alt", "Alt"},
    {"Shift", "Shift"},
    {"Super", "Super"},
}};

struct NamedKey {
  std::string_view name;
  std::string_view label;
};

// Every valid key that is not a letter A-Z, a digit 0-9 or a function key F1-F20. The labels
// are the words the desktop's own shortcut settings use.
inline constexpr std::array<NamedKey, 24> NAMED_KEYS{{
    {"Up", "Up"},             {"Down", "Down"},          {"Left", "Left"},
    {"Right", "Right"},       {"Home", "Home"},          {"End", "End"},
    {"PageUp", "Page Up"},    {"PageDown", "Page Down"}, {"Tab", "Tab"},
    {"Space", "Space"},       {"Enter", "Enter"},        {"Delete", "Delete"},
    {"Backspace", "Backspace"}, {"Comma", ","},          {"Period", "."},
    {"Slash", "/"},           {"Semicolon", ";"},        {"Quote", "'"},
    {"Minus", "-"},           {"Equal", "="},            {"Backquote", "`"},
    {"Backslash", "\\"},      {"BracketLeft", "["},      {"BracketRight", "]"},
}};

inline constexpr std::string_view DEFAULT_SHORTCUT = "Control+Shift+Super+E";

// The two messages of `check`.
inline constexpr std::string_view KEY_NOT_ALLOWED = "That key cannot be part of a shortcut.";
inline constexpr std::string_view MODIFIER_NEEDED = "Add Ctrl, Alt or Super.";

// The canonical text (modifiers in MODIFIERS order, each once, then the key), or one of
// the two messages above.
std::expected<std::string, std::string> check(std::string_view text);

// One label per "+"-separated part, in the order of the text ("Ctrl", "Shift", "Super", "E"
// for the default); checks nothing. The pages join them with "+".
std::vector<std::string> keys(std::string_view text);

// The label of one key name; names without a label of their own come back unchanged.
std::string key_label(std::string_view name);

// Whether `name` is exactly one of the four modifier names.
bool is_modifier(std::string_view name);

// Whether `name` is a key name `check` accepts as the last part ("F01" included).
bool is_key(std::string_view name);

// 1 to 20 for a function key name ("F7", "F07"), nothing for every other text.
std::optional<unsigned> function_key_number(std::string_view name);

// Every key name `check` accepts, in its plain spelling: A-Z, 0-9, F1-F20, then the
// NAMED_KEYS. Function keys may also be written with leading zeros; map those through
// `function_key_number`.
std::vector<std::string_view> key_names();

}  // namespace glyfo_core::shortcut
