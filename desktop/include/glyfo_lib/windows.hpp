// The picker and settings windows and the global shortcut's handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <glyfo_desktop/app.hpp>
#include <glyfo_desktop/shortcut.hpp>
#include <glyfo_desktop/window.hpp>

namespace glyfo_lib {

inline constexpr std::string_view PICKER = "picker";
inline constexpr std::string_view SETTINGS = "settings";

// "settings.html#<section>" for a section of lower-case letters a-z only (also an empty one),
// else "settings.html".
std::string settings_address(const std::optional<std::string>& section);

// Places the picker on the pointer's monitor, shows and focuses it and emits "shown".
void show_picker(glyfo_desktop::App& app);
// Brings the settings window forward (emitting "section" when given) or creates it.
void show_settings(glyfo_desktop::App& app, const std::optional<std::string>& section);
// Hides the picker, and the whole application when no settings window is open.
void hide(glyfo_desktop::App& app);
// The global shortcut: hides the picker when it is visible and focused, else shows it.
void toggle_picker(glyfo_desktop::App& app, const glyfo_desktop::Shortcut& shortcut,
                   glyfo_desktop::ShortcutState state);
// Hides the picker when it loses focus or is asked to close.
void on_picker_window_event(glyfo_desktop::App& app, glyfo_desktop::Window& window,
                            glyfo_desktop::WindowEvent& event);

}  // namespace glyfo_lib
