/*
 * Checks the picker and settings windows against a FakeApp with two monitors. The first has a
 * 1920×1080 work area that starts at y 32 and is 1048 high; the second starts at x 1920 and is
 * 2560×1440 with a 1400-high work area. The tests cover placement on the pointer's monitor and its
 * fallbacks, the "shown" event and its input text, toggling by shortcut, the picker's window
 * events, hiding, and opening or re-showing the settings window with a section.
 */
#include <gtest/gtest.h>

#include "glyfo_lib/windows.hpp"
#include "test_support.hpp"

namespace {
using glyfo_desktop::Monitor;
using glyfo_desktop::PhysicalPosition;
using glyfo_desktop::PhysicalRect;
using glyfo_desktop::ShortcutState;
using glyfo_desktop::WindowEvent;
using glyfo_desktop::WindowEventKind;
using glyfo_test::TempDir;

// No name and a scale of 1.0, so physical and logical sizes agree.
Monitor monitor(PhysicalRect bounds, PhysicalRect work) { return {std::nullopt, bounds, work, 1.0}; }

struct Fixture {
  TempDir data;
  std::unique_ptr<glyfo_test::FakeApp> app = glyfo_test::make_app(data.path());
  std::shared_ptr<glyfo_test::FakeWindow> picker = app->window_ptr("picker");

  // The cases that fall back to the primary monitor expect a position on the first monitor.
  Fixture() {
    app->monitors_ = {monitor({{0, 0}, {1920, 1080}}, {{0, 32}, {1920, 1048}}),
                      monitor({{1920, 0}, {2560, 1440}}, {{1920, 0}, {2560, 1400}})};
  }
};

TEST(ShowPicker, PlacesOnThePointersMonitorShowsFocusesAndTellsThePage) {
  struct Case {
    const char* name;
    std::optional<PhysicalPosition> cursor;
    bool monitor_lookup_fails;
    bool no_size;
    std::optional<PhysicalPosition> placed;
  };
  // Positions come from the work area, not the bounds: y starts from 32 on the first monitor, and
  // x from 1920 on the second. The x offsets 770 and 1090 differ by 320, which is half of 2560 −
  // 1920, as a horizontally centred window of one width gives. Without a pointer or a size, the
  // window keeps its place but is still shown.
  for (const auto& c : std::vector<Case>{
           {"second monitor", PhysicalPosition{2000, 500}, false, false, PhysicalPosition{1920 + 1090, 230}},
           {"first monitor", PhysicalPosition{10, 10}, false, false, PhysicalPosition{770, 32 + 142}},
           {"pointer off every monitor: primary", PhysicalPosition{-500, -500}, false, false, PhysicalPosition{770, 174}},
           {"monitor lookup fails: primary", PhysicalPosition{2000, 500}, true, false, PhysicalPosition{770, 174}},
           {"no pointer: shown where it was", std::nullopt, false, false, std::nullopt},
           {"no size: shown where it was", PhysicalPosition{10, 10}, false, true, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.app->cursor = c.cursor;
    f.app->fail_monitor_lookup = c.monitor_lookup_fails;
    if (c.no_size) f.picker->size.reset();
    f.picker->position = {5, 5};
    glyfo_lib::show_picker(*f.app);
    EXPECT_EQ(f.picker->position, c.placed.value_or(PhysicalPosition{5, 5}));
    EXPECT_TRUE(f.picker->visible);
    EXPECT_TRUE(f.picker->focused);
    // With no input sources, the "shown" event carries JSON null, and no model event is emitted.
    EXPECT_EQ(f.app->texts("shown"), std::vector<std::string>{"null"});
    EXPECT_TRUE(f.app->events("model").empty());
    const auto& calls = f.picker->calls;
    ASSERT_GE(calls.size(), 2U);
    // The last two calls on the window are show then focus, in that order.
    EXPECT_EQ(std::vector(calls.end() - 2, calls.end()), (std::vector<std::string>{"show", "focus"}));
  }
}

// An input source with a fixed blocked flag and an optional text, always of kind selection.
class OfferedText final : public glyfo_core::input::InputSource {
 public:
  OfferedText(bool blocked, std::optional<std::string> text) : blocked_(blocked), text_(std::move(text)) {}
  glyfo_core::input::InputKind kind() const override { return glyfo_core::input::InputKind::selection; }
  bool blocked() override { return blocked_; }
  std::optional<glyfo_core::input::Input> read() override {
    if (!text_) return std::nullopt;
    return glyfo_core::input::Input{kind(), *text_};
  }

 private:
  bool blocked_;
  std::optional<std::string> text_;
};

// A text from another program may hold anything, broken UTF-8 included; the page still gets
// the Input's own text.
TEST(ShowPicker, ShownCarriesTheFirstOfferedInputAsItsText) {
  Fixture f;
  auto& sources = f.app->state<glyfo_lib::Shared>()->input_sources;
  sources.push_back(std::make_unique<OfferedText>(true, "blocked"));
  sources.push_back(std::make_unique<OfferedText>(false, std::nullopt));
  sources.push_back(std::make_unique<OfferedText>(false, "h\xC3\xA9 \"x\"\n\xFF"));
  sources.push_back(std::make_unique<OfferedText>(false, "later"));
  glyfo_lib::show_picker(*f.app);
  EXPECT_EQ(f.app->texts("shown"),
            std::vector<std::string>{R"({"kind":"selection","text":"hé \"x\"\n)" "\xEF\xBF\xBD" R"("})"});
}

// A bare FakeApp has no picker window, so nothing is emitted.
TEST(ShowPicker, WithoutAPickerNothingHappens) {
  glyfo_test::FakeApp app;
  glyfo_lib::show_picker(app);
  EXPECT_TRUE(app.emitted.empty());
}

// Only a press acts. It hides the picker only when the window is both visible and focused. A
// failed query counts as a no, so the picker is shown instead. hidden_application counts hides of
// the whole application.
TEST(Toggle, HidesOnlyWhenVisibleAndFocused) {
  struct Case {
    const char* name;
    ShortcutState state;
    bool visible;
    bool focused;
    bool visible_query_fails;
    bool focus_query_fails;
    bool shown;   // show_picker ran
    bool hidden;  // hide ran
  };
  for (const auto& c : std::vector<Case>{
           {"released", ShortcutState::Released, false, false, false, false, false, false},
           {"hidden", ShortcutState::Pressed, false, false, false, false, true, false},
           {"visible, not focused", ShortcutState::Pressed, true, false, false, false, true, false},
           {"visible and focused", ShortcutState::Pressed, true, true, false, false, false, true},
           {"visibility unknown", ShortcutState::Pressed, true, true, true, false, true, false},
           {"focus unknown", ShortcutState::Pressed, true, true, false, true, true, false},
       }) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.app->cursor = PhysicalPosition{10, 10};
    f.picker->visible = c.visible;
    f.picker->focused = c.focused;
    f.picker->fail_visible_query = c.visible_query_fails;
    f.picker->fail_focus_query = c.focus_query_fails;
    glyfo_lib::toggle_picker(*f.app, *glyfo_desktop::parse_shortcut("Control+Shift+Super+E"), c.state);
    EXPECT_EQ(f.app->events("shown").size(), c.shown ? 1U : 0U);
    EXPECT_EQ(f.app->hidden_application, c.hidden ? 1 : 0);
    if (c.hidden) {
      EXPECT_FALSE(f.picker->visible);
    }
  }
}

// Only the exact label "picker" is handled: "Picker" and "settings" are ignored. A close request
// on the picker is refused and hides it; losing focus hides it; other events change nothing.
TEST(WindowEvents, PickerHidesOnFocusLossAndRefusesToClose) {
  struct Case {
    std::string label;
    WindowEventKind kind;
    bool prevented;
    bool hidden;
  };
  for (const auto& c : std::vector<Case>{
           {"picker", WindowEventKind::CloseRequested, true, true},
           {"picker", WindowEventKind::Unfocused, false, true},
           {"picker", WindowEventKind::Focused, false, false},
           {"picker", WindowEventKind::Moved, false, false},
           {"settings", WindowEventKind::CloseRequested, false, false},
           {"settings", WindowEventKind::Unfocused, false, false},
           {"Picker", WindowEventKind::Unfocused, false, false},
       }) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.picker->visible = true;
    glyfo_desktop::WindowConfig config;
    config.label = c.label;
    glyfo_test::FakeWindow window(config);
    WindowEvent event(c.kind);
    glyfo_lib::on_picker_window_event(*f.app, window, event);
    EXPECT_EQ(event.close_prevented(), c.prevented);
    EXPECT_EQ(f.picker->visible, !c.hidden);
  }
}

// Once the settings window exists, hide no longer hides the application, so the counter stays at
// 1.
TEST(Hide, TheWholeAppOnlyWithoutSettings) {
  Fixture f;
  f.picker->visible = true;
  glyfo_lib::hide(*f.app);
  EXPECT_FALSE(f.picker->visible);
  EXPECT_EQ(f.app->hidden_application, 1);
  glyfo_lib::show_settings(*f.app, std::nullopt);
  glyfo_lib::hide(*f.app);
  EXPECT_EQ(f.app->hidden_application, 1);
}

// Only "ai", "shortcut" and the empty string become a fragment of the new window's address. Any
// other text, including a case change, a digit, a hyphen or a leading "#", and no section at all,
// opens the bare settings.html.
TEST(ShowSettings, AddressesForNewWindowsAndSectionEventsForTheOpenOne) {
  for (const auto& [section, address] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"ai", "settings.html#ai"},
           {"shortcut", "settings.html#shortcut"},
           {"", "settings.html#"},
           {"Ai", "settings.html"},
           {"ai2", "settings.html"},
           {"key-page", "settings.html"},
           {"#x", "settings.html"},
           {std::nullopt, "settings.html"},
       }) {
    SCOPED_TRACE(section.value_or("(none)"));
    Fixture f;
    glyfo_lib::show_settings(*f.app, section);
    ASSERT_EQ(f.app->created.size(), 1U);
    const auto& made = f.app->created[0];
    EXPECT_EQ(made.url, address);
    EXPECT_EQ(made.label, "settings");
    EXPECT_EQ(made.title, "Glyfo Settings");
    EXPECT_EQ(std::pair(made.width, made.height), std::pair(760.0, 540.0));
    EXPECT_EQ(made.min_width, 680.0);
    EXPECT_EQ(made.min_height, 440.0);
    EXPECT_TRUE(made.overlay_title_bar && made.hidden_title && made.resizable && made.visible);
    EXPECT_TRUE(f.app->window("settings").focused);
    EXPECT_TRUE(f.app->events("section").empty());

    // Open already: only the event (with the text as received), show and focus.
    f.app->window("settings").focused = false;
    glyfo_lib::show_settings(*f.app, section);
    EXPECT_EQ(f.app->created.size(), 1U);
    // For a window that is already open, the section is sent as received, even a text that gave no
    // fragment. No section means no event.
    EXPECT_EQ(f.app->events("section").size(), section ? 1U : 0U);
    if (section) {
      EXPECT_EQ(f.app->events("section")[0], *section);
    }
    EXPECT_TRUE(f.app->window("settings").focused);
  }
}

// refuse_windows makes window creation fail. The warning carries the fake's cause, "no display".
TEST(ShowSettings, AWindowThatCannotBeMadeIsLogged) {
  Fixture f;
  glyfo_test::LogCapture logs;
  f.app->refuse_windows = true;
  glyfo_lib::show_settings(*f.app, std::string("ai"));
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{"The settings window did not open: no display"});
}

}  // namespace
