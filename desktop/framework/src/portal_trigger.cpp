// Shortcut texts to and from the GlobalShortcuts portal's forms (see portal_trigger.hpp).
#include "portal_trigger.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "glyfo_core/shortcut.hpp"
#include "glyfo_core/text.hpp"

namespace glyfo_desktop::detail {

namespace {

// Other names desktops use in their descriptions for the same keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> spoken_names{{
    {"Prior", "PageUp"},
    {"Next", "PageDown"},
    {"PgUp", "PageUp"},
    {"PgDown", "PageDown"},
    {"Return", "Enter"},
    {"Del", "Delete"},
    {"Apostrophe", "Quote"},
}};

// Our key name for a key in a description, compared without regard to case.
std::optional<std::string> key_name(std::string_view part) {
  // A lone letter is upper-cased ("e" gives "E"), and a lone capital or digit passes as it is; any
  // other single character goes on to the name tables.
  if (part.size() == 1) {
    char c = part.front();
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
  }
  // Ours and the xkbcommon names alike.
  for (const auto& key : glyfo_core::shortcut::NAMED_KEYS) {
    // Both our name and the xkb name of each named key resolve to our name, before the spoken
    // aliases are tried.
    if (glyfo_core::text::equal_ignoring_ascii_case(part, key.name) || glyfo_core::text::equal_ignoring_ascii_case(part, key.xkb)) return std::string(key.name);
  }
  for (const auto& [spoken, ours] : spoken_names) {
    if (glyfo_core::text::equal_ignoring_ascii_case(part, spoken)) return std::string(ours);
  }
  // An "f" or "F" followed only by digits is read as a function key, so "f7" gives "F7", while
  // "F7a" gives nothing.
  if (part.size() > 1 && glyfo_core::text::ascii_lower(part.front()) == 'f') {
    std::string key = "F";
    for (char c : part.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      key += c;
    }
    // The key counts only if a full shortcut text built with it parses; otherwise nothing is
    // returned.
    if (auto parsed = parse_shortcut("Control+" + key); parsed) return key;
  }
  return std::nullopt;
}

}  // namespace

// Modifiers are written in the fixed order CTRL, ALT, SHIFT, LOGO, each followed by "+". For
// example, Control+Shift with key "E" gives "CTRL+SHIFT+e".
std::string portal_trigger(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.modifiers.control) out += "CTRL+";
  if (shortcut.modifiers.alt) out += "ALT+";
  if (shortcut.modifiers.shift) out += "SHIFT+";
  if (shortcut.modifiers.super) out += "LOGO+";
  const auto& key = shortcut.key;
  if (key.size() == 1 && key.front() >= 'A' && key.front() <= 'Z') return out + glyfo_core::text::ascii_lower(key.front());
  // Named keys take their xkb spelling.
  if (const auto* named = glyfo_core::shortcut::named_key(key)) return out + std::string(named->xkb);
  // xkb knows "F7" only, where our texts may also say "F07".
  if (const auto number = glyfo_core::shortcut::function_key_number(key)) return out + "F" + std::to_string(*number);
  // Any key not handled above, such as a digit, is passed through unchanged.
  return out + key;  // digits are named alike
}

std::optional<std::string> shortcut_from_trigger(std::string_view description) {
  auto parts = glyfo_core::shortcut::split(description);
  for (auto& part : parts) part = glyfo_core::text::trim_space(part);
  Modifiers modifiers;
  // Every part before the last must be a modifier name, in any order and any case, and the last
  // part is the key. For example, "Meta+Ctrl+E" sets super and control and reads key "E".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto part = parts[i];
    if (glyfo_core::text::equal_ignoring_ascii_case(part, "Ctrl") || glyfo_core::text::equal_ignoring_ascii_case(part, "Control") || glyfo_core::text::equal_ignoring_ascii_case(part, "Primary")) {
      modifiers.control = true;
    } else if (glyfo_core::text::equal_ignoring_ascii_case(part, "Alt") || glyfo_core::text::equal_ignoring_ascii_case(part, "Mod1")) {
      modifiers.alt = true;
    } else if (glyfo_core::text::equal_ignoring_ascii_case(part, "Shift")) {
      modifiers.shift = true;
    } else if (glyfo_core::text::equal_ignoring_ascii_case(part, "Super") || glyfo_core::text::equal_ignoring_ascii_case(part, "Logo") || glyfo_core::text::equal_ignoring_ascii_case(part, "Meta") ||
               glyfo_core::text::equal_ignoring_ascii_case(part, "Win") || glyfo_core::text::equal_ignoring_ascii_case(part, "Mod4")) {
      modifiers.super = true;
    } else {
      // One unknown modifier, such as "Hyper", rejects the whole description.
      return std::nullopt;
    }
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  Shortcut shortcut{modifiers, *key, 0};
  // The text comes from Shortcut::text, so the modifiers come out in its order whatever order the
  // desktop wrote them in.
  return shortcut.text();
}

}  // namespace glyfo_desktop::detail
