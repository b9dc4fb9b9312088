// Parsing a shortcut's text into an X11 keysym and modifiers, and writing it back.
#include <X11/keysym.h>

#include <array>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "glyfo_desktop/shortcut.hpp"

namespace glyfo_desktop {

namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 24> named_keys{{
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"Tab", XK_Tab},
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Delete", XK_Delete},
    {"Backspace", XK_BackSpace},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Backquote", XK_grave},
    {"Backslash", XK_backslash},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The keysym of the key as it is pressed without Shift: grabs and events go by key code,
// and the unshifted symbol is what maps to it.
std::optional<std::uint32_t> key_symbol(std::string_view name) {
  if (name.size() == 1) {
    char c = name.front();
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(XK_a + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(XK_0 + (c - '0'));
    return std::nullopt;
  }
  for (const auto& [key, sym] : named_keys) {
    if (key == name) return sym;
  }
  if (name.size() > 1 && name.front() == 'F') {
    unsigned number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
      if (number > 20) return std::nullopt;
    }
    if (number >= 1) return static_cast<std::uint32_t>(XK_F1 + (number - 1));
  }
  return std::nullopt;
}

}  // namespace

std::string Shortcut::text() const {
  std::string out;
  if (modifiers.control) out += "Control+";
  if (modifiers.alt) out += "Alt+";
  if (modifiers.shift) out += "Shift+";
  if (modifiers.super) out += "Super+";
  return out + key;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Shortcut shortcut;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto part = parts[i];
    if (part == "Control") shortcut.modifiers.control = true;
    else if (part == "Alt") shortcut.modifiers.alt = true;
    else if (part == "Shift") shortcut.modifiers.shift = true;
    else if (part == "Super") shortcut.modifiers.super = true;
    else return std::unexpected("\"" + std::string(part) + "\" is not a modifier (Control, Alt, Shift or Super).");
  }
  auto key = parts.back();
  auto sym = key_symbol(key);
  if (!sym) return std::unexpected("\"" + std::string(key) + "\" is not a key a shortcut can use.");
  shortcut.key = std::string(key);
  shortcut.keysym = *sym;
  return shortcut;
}

}  // namespace glyfo_desktop
