#include "glyfo_lib/windows.hpp"

#include <ranges>

#include <fmt/format.h>

#include "glyfo_core/input.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_lib/page_names.hpp"
#include "glyfo_lib/state.hpp"
#include "find.hpp"

namespace glyfo_lib {

std::string settings_address(const std::optional<std::string>& section) {
  if (section && std::ranges::all_of(*section, [](char c) { return c >= 'a' && c <= 'z'; }))
    return "settings.html#" + *section;
  return "settings.html";
}

namespace {

std::optional<glyfo_desktop::Monitor> target_monitor(glyfo_desktop::App& app) {
  const auto cursor = app.cursor_position();
  if (!cursor) return std::nullopt;
  if (auto under = app.monitor_from_point(*cursor); under && *under) return **under;
  if (auto primary = app.primary_monitor(); primary && *primary) return **primary;
  return std::nullopt;
}

}  // namespace

void show_picker(glyfo_desktop::App& app) {
  const auto picker = app.get_window(PICKER);
  if (!picker) return;
  // Where the pages search through the program, its search's texts (about 2.5 MiB, some
  // 20 ms to make) are made once the picker is first wanted, on a worker, before the first
  // letter can arrive: a program that is never used does not hold them, and the first letter
  // does not wait for them on the main thread.
  if (!find::pages_search()) app.runtime().spawn([] { find::prepare(); });
  if (const auto monitor = target_monitor(app)) {
    if (const auto size = picker->outer_size())
      (void)picker->set_position(glyfo_desktop::panel_position(monitor->work_area, *size));
  }
  std::optional<glyfo_core::input::Input> input;
  if (const auto shared = app.state<Shared>()) input = glyfo_core::input::first_input(shared->input_sources);
  // The page hears of the show first: its field takes the focus again while the window is
  // mapped, and a screen reader hears that before the window manager's activation.
  (void)app.emit_json(page::event::shown, input ? compact(input->json()) : std::string("null"));
  (void)picker->show();
  (void)picker->set_focus();
}

void show_settings(glyfo_desktop::App& app, const std::optional<std::string>& section) {
  if (const auto existing = app.get_window(SETTINGS)) {
    if (section) (void)app.emit(page::event::section, *section);
    (void)existing->show();
    (void)existing->set_focus();
    return;
  }
  glyfo_desktop::WindowConfig config;
  config.label = std::string(SETTINGS);
  config.url = settings_address(section);
  config.title = "Glyfo Settings";
  config.width = 760;
  config.height = 540;
  config.min_width = 680;
  config.min_height = 440;
  config.overlay_title_bar = true;
  config.hidden_title = true;
  const auto created = app.create_window(config);
  if (!created) {
    glyfo_core::log::warn(fmt::format("The settings window did not open: {}", created.error()));
    return;
  }
  (void)(*created)->set_focus();
}

void hide(glyfo_desktop::App& app) {
  if (const auto picker = app.get_window(PICKER)) (void)picker->hide();
  if (!app.get_window(SETTINGS)) (void)app.hide_application();
}

void toggle_picker(glyfo_desktop::App& app, const glyfo_desktop::Shortcut&,
                   glyfo_desktop::ShortcutState state) {
  if (state != glyfo_desktop::ShortcutState::Pressed) return;
  const auto picker = app.get_window(PICKER);
  if (!picker) return;
  const auto visible = picker->is_visible();
  if (!visible || !*visible) return show_picker(app);
  const auto focused = picker->is_focused();
  if (focused && *focused) return hide(app);
  show_picker(app);
}

void on_picker_window_event(glyfo_desktop::App& app, glyfo_desktop::Window& window,
                            glyfo_desktop::WindowEvent& event) {
  if (window.label() != PICKER) return;
  switch (event.kind()) {
    case glyfo_desktop::WindowEventKind::CloseRequested:
      event.prevent_close();
      hide(app);
      break;
    case glyfo_desktop::WindowEventKind::Unfocused:
      hide(app);
      break;
    default:
      break;
  }
}

}  // namespace glyfo_lib
