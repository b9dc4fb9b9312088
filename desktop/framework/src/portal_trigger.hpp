// Shortcut texts in the forms the GlobalShortcuts portal speaks: the trigger it is asked for
// ("CTRL+SHIFT+LOGO+e": xkbcommon modifier and key names) and the description of the keys it
// reports back, which each desktop writes its own way ("Ctrl+Shift+Super+E", "Meta+Ctrl+E").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "glyfo_desktop/shortcut.hpp"

namespace glyfo_desktop::detail {

std::string portal_trigger(const Shortcut& shortcut);

// The shortcut text (modifiers in the order Control, Alt, Shift, Super) of a trigger or key
// description, when every part is a modifier or key this program knows; nothing otherwise.
std::optional<std::string> shortcut_from_trigger(std::string_view description);

}  // namespace glyfo_desktop::detail
