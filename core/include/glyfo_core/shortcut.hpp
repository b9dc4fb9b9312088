// The global shortcut as text: "Control+Shift+Super+E". Validation into the canonical form,
// the key labels the pages show, and the table of key names for whoever turns the text into
// a real key grab.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// MODIFIERS, NAMED_KEYS and DEFAULT_SHORTCUT, from the table the pages share.
#include "glyfo_core/shortcut_keys.hpp"

namespace glyfo_core::shortcut {

// The two messages of `check`.
inline constexpr std::string_view KEY_NOT_ALLOWED = "That key cannot be part of a shortcut.";
inline constexpr std::string_view MODIFIER_NEEDED = "Add Ctrl, Alt or Super.";

// The canonical text (modifiers in MODIFIERS order, each once, then the key), or one of
// the two messages above.
std::expected<std::string, std::string> check(std::string_view text);

// The "+"-separated parts of a text, in order and as written (white space kept); an empty
// text is one empty part.
std::vector<std::string_view> split(std::string_view text);

// The named key of exactly this name, or null.
const NamedKey* named_key(std::string_view name);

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
