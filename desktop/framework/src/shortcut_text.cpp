// Parsing a shortcut's text into an X11 keysym and modifiers, and writing it back.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <glyfo_core/shortcut.hpp>
#include <glyfo_core/text.hpp>

#include "glyfo_desktop/shortcut.hpp"

// Last: Xlib defines macros (None, Bool) that clash with other names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace glyfo_desktop {

namespace {

namespace core = glyfo_core::shortcut;

// The flag of each of core's modifiers, in core's order.
constexpr std::array<bool Modifiers::*, core::MODIFIERS.size()> modifier_flags{
    &Modifiers::control, &Modifiers::alt, &Modifiers::shift, &Modifiers::super};
static_assert(core::MODIFIERS[0].name == "Control" && core::MODIFIERS[1].name == "Alt" &&
                  core::MODIFIERS[2].name == "Shift" && core::MODIFIERS[3].name == "Super",
              "Modifiers holds the shortcut table's modifiers in the table's order.");

// The keysym of the key as it is pressed without Shift: grabs and events go by key code,
// and the unshifted symbol is what maps to it.
std::optional<std::uint32_t> key_symbol(std::string_view name) {
  if (name.size() == 1) {
    char c = name.front();
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(XK_a + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(XK_0 + (c - '0'));
    return std::nullopt;
  }
  if (const auto* key = core::named_key(name)) {
    // Xlib's own name table; it needs no display.
    const KeySym sym = XStringToKeysym(std::string(key->xkb).c_str());
    if (sym == NoSymbol) return std::nullopt;
    return static_cast<std::uint32_t>(sym);
  }
  if (auto number = core::function_key_number(name)) return static_cast<std::uint32_t>(XK_F1 + (*number - 1));
  return std::nullopt;
}

}  // namespace

std::string Shortcut::text() const {
  std::string out;
  for (std::size_t i = 0; i < core::MODIFIERS.size(); ++i) {
    if (modifiers.*modifier_flags[i]) out.append(core::MODIFIERS[i].name).push_back('+');
  }
  return out + key;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
  auto parts = core::split(text);
  for (auto& part : parts) part = glyfo_core::text::trim_space(part);
  Shortcut shortcut;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto part = parts[i];
    const auto* found = std::find_if(core::MODIFIERS.begin(), core::MODIFIERS.end(),
                                     [&](const core::Modifier& m) { return m.name == part; });
    if (found == core::MODIFIERS.end()) {
      return std::unexpected("\"" + std::string(part) + "\" is not a modifier (Control, Alt, Shift or Super).");
    }
    shortcut.modifiers.*modifier_flags[static_cast<std::size_t>(found - core::MODIFIERS.begin())] = true;
  }
  auto key = parts.back();
  auto sym = key_symbol(key);
  if (!sym) return std::unexpected("\"" + std::string(key) + "\" is not a key a shortcut can use.");
  shortcut.key = std::string(key);
  shortcut.keysym = *sym;
  return shortcut;
}

}  // namespace glyfo_desktop
