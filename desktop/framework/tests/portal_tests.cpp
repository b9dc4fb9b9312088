// The layer's global shortcut through the GlobalShortcuts portal, against a stand-in portal
// (portal_double.py) on the test session's own bus. One application for the whole run; the
// tests run in order, the first before any portal exists.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <glyfo_core/log.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "glyfo_desktop/glyfo_desktop.hpp"
#include "gtk_app.hpp"

#include "layer_test.hpp"

using namespace glyfo_test;

namespace {

constexpr const char* app_id = "dev.glyfo.portaltest";

struct Seen {
  std::vector<gd::ShortcutBinding> bindings;
  std::vector<std::pair<std::string, gd::ShortcutState>> presses;
  // The activation token the layer held for the next focus request while each press ran.
  std::vector<std::optional<std::string>> tokens;
};

Seen seen;
gd::App* app = nullptr;
// Where the layer keeps the token for its next focus request.
std::optional<std::string>& pending_token() { return static_cast<gd::detail::AppImpl*>(app)->activation_token; }
GSubprocess* portal = nullptr;

void start_portal() {
  GError* error = nullptr;
  portal = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, GLYFO_SYSTEM_PYTHON, GLYFO_PORTAL_DOUBLE,
                            nullptr);
  ASSERT_NE(portal, nullptr) << error->message;
  auto* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(portal));
  gchar* line = g_data_input_stream_read_line_utf8(lines, nullptr, nullptr, nullptr);
  std::string first = line ? line : "";
  g_free(line);
  g_object_unref(lines);
  ASSERT_EQ(first, "ready") << "the stand-in portal did not start";
}

void stop_portal() {
  if (!portal) return;
  g_subprocess_force_exit(portal);
  g_subprocess_wait(portal, nullptr, nullptr);
  g_clear_object(&portal);
}

// A call to the stand-in's steering interface.
std::string steer(const char* method, GVariant* parameters) {
  GError* error = nullptr;
  auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                            "dev.glyfo.test.PortalDouble", method, parameters, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
    return {};
  }
  std::string out;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    out = text;
  }
  g_variant_unref(reply);
  return out;
}

// The portal calls the stand-in saw, as [method, sender, arguments].
json calls() { return json::parse(steer("Calls", nullptr)); }

std::vector<std::string> call_names(const json& list) {
  std::vector<std::string> names;
  for (const auto& call : list) names.push_back(call[0]);
  return names;
}

// Registers text and waits for the desktop's verdict on it.
gd::ShortcutBinding register_and_wait(const std::string& text) {
  auto before = seen.bindings.size();
  auto registered = app->global_shortcut().register_shortcut(text);
  EXPECT_TRUE(registered) << registered.error();
  EXPECT_TRUE(pump_until([&] { return seen.bindings.size() > before; })) << "no verdict on " << text;
  if (seen.bindings.size() == before) return {};
  return seen.bindings.back();
}

TEST(NoPortal, RegistrationIsReportedAsNotBound) {
  auto binding = register_and_wait("Control+Shift+Super+E");
  EXPECT_EQ(binding.requested, "Control+Shift+Super+E");
  EXPECT_FALSE(binding.bound);
  EXPECT_FALSE(binding.reason.empty());
  EXPECT_TRUE(binding.unavailable) << "a desktop without the portal is told apart from a refusal";
  // The text still fails at once where it does not parse.
  EXPECT_FALSE(app->global_shortcut().register_shortcut("Control+Escape"));
}

TEST(Portal, RegistersTheAppIdFirstThenBindsTheConvertedTrigger) {
  start_portal();
  auto binding = register_and_wait("Control+Shift+Super+E");
  EXPECT_TRUE(binding.bound) << binding.reason;
  EXPECT_EQ(binding.keys, "CTRL+SHIFT+LOGO+e");
  EXPECT_EQ(binding.keys_as_shortcut, "Control+Shift+Super+E");

  auto list = calls();
  ASSERT_EQ(call_names(list), (std::vector<std::string>{"Register", "CreateSession", "BindShortcuts"}));
  EXPECT_EQ(list[0][2][0], app_id);
  const auto& shortcuts = list[2][2][1];
  ASSERT_EQ(shortcuts.size(), 1U);
  EXPECT_EQ(shortcuts[0][0], "show-picker");
  EXPECT_EQ(shortcuts[0][1]["description"], "Show the emoji picker");
  EXPECT_EQ(shortcuts[0][1]["preferred_trigger"], "CTRL+SHIFT+LOGO+e");
  // The same shortcuts go with the session, for portals of the earlier form.
  EXPECT_EQ(list[1][2][0]["shortcuts"], shortcuts);
  // Every call comes from the one connection that registered the id.
  for (const auto& call : list) EXPECT_EQ(call[1], list[0][1]);
}

TEST(Portal, ActivatedAndDeactivatedReachTheHandler) {
  seen.presses.clear();
  steer("Activate", g_variant_new("(s)", "show-picker"));
  steer("Deactivate", g_variant_new("(s)", "show-picker"));
  steer("Activate", g_variant_new("(s)", "some-other-id"));
  ASSERT_TRUE(pump_until([] { return seen.presses.size() >= 2; }));
  pump_for(200ms);
  EXPECT_EQ(seen.presses, (std::vector<std::pair<std::string, gd::ShortcutState>>{
                              {"Control+Shift+Super+E", gd::ShortcutState::Pressed},
                              {"Control+Shift+Super+E", gd::ShortcutState::Released}}));
}

TEST(Portal, APressHandsTheDesktopsActivationTokenToTheHandlerForThatPressAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> pending;  // left by a second launch
    std::optional<std::string> sent;     // in Activated's options
    std::optional<std::string> during;
    std::optional<std::string> after;
  };
  for (const auto& c : std::vector<Case>{
           {"the press's token", std::nullopt, "press-token", "press-token", std::nullopt},
           {"it replaces a launch's", "launch-token", "press-token", "press-token", std::nullopt},
           {"none sent: a launch's stays", "launch-token", std::nullopt, "launch-token", "launch-token"},
       }) {
    SCOPED_TRACE(c.name);
    pending_token() = c.pending;
    seen.presses.clear();
    seen.tokens.clear();
    if (c.sent) {
      steer("ActivateWithToken", g_variant_new("(ss)", "show-picker", c.sent->c_str()));
    } else {
      steer("Activate", g_variant_new("(s)", "show-picker"));
    }
    ASSERT_TRUE(pump_until([] { return !seen.presses.empty(); }));
    EXPECT_EQ(seen.presses[0].second, gd::ShortcutState::Pressed);
    EXPECT_EQ(seen.tokens[0], c.during);
    EXPECT_EQ(pending_token(), c.after);
  }
  pending_token().reset();
}

TEST(Portal, ANewShortcutRebindsInAFreshSession) {
  auto before = calls().size();
  auto first = seen.bindings.size();
  // Changed twice in a row: only the newest one's verdict counts.
  ASSERT_TRUE(app->global_shortcut().register_shortcut("Alt+F5"));
  auto binding = register_and_wait("Control+Alt+K");
  pump_for(300ms);
  ASSERT_EQ(seen.bindings.size(), first + 1);
  EXPECT_TRUE(binding.bound);
  EXPECT_EQ(binding.requested, "Control+Alt+K");
  EXPECT_EQ(binding.keys_as_shortcut, "Control+Alt+K");

  auto list = calls();
  ASSERT_GT(list.size(), before);
  EXPECT_EQ(list[before][0], "Close");  // the old session goes first
  EXPECT_EQ(list.back()[0], "BindShortcuts");
  EXPECT_EQ(list.back()[2][1][0][1]["preferred_trigger"], "CTRL+ALT+k");

  // The shell then drops the old one, which must not touch the new.
  auto old = app->global_shortcut().parse("Control+Shift+Super+E");
  ASSERT_TRUE(old);
  EXPECT_FALSE(app->global_shortcut().unregister_shortcut(*old));
  auto now = app->global_shortcut().parse("Control+Alt+K");
  EXPECT_TRUE(app->global_shortcut().is_registered(*now));

  seen.presses.clear();
  steer("Activate", g_variant_new("(s)", "show-picker"));
  ASSERT_TRUE(pump_until([] { return !seen.presses.empty(); }));
  EXPECT_EQ(seen.presses[0].first, "Control+Alt+K");
}

TEST(Portal, TheDesktopsOwnKeysAreReported) {
  steer("SetAnswer", g_variant_new("(s)", "keys:Meta+Ctrl+J"));
  auto binding = register_and_wait("Control+Shift+Super+E");
  EXPECT_TRUE(binding.bound);
  EXPECT_EQ(binding.keys, "Meta+Ctrl+J");
  EXPECT_EQ(binding.keys_as_shortcut, "Control+Super+J");

  // Changed later in the desktop's settings.
  auto before = seen.bindings.size();
  steer("ChangeKeys", g_variant_new("(ss)", "show-picker", "Hyper+Scroll_Lock"));
  ASSERT_TRUE(pump_until([&] { return seen.bindings.size() > before; }));
  EXPECT_TRUE(seen.bindings.back().bound);
  EXPECT_EQ(seen.bindings.back().keys, "Hyper+Scroll_Lock");
  EXPECT_EQ(seen.bindings.back().keys_as_shortcut, std::nullopt);
  steer("SetAnswer", g_variant_new("(s)", "bind"));
}

// KDE Plasma 5.27 binds the shortcuts named in CreateSession's options and answers
// BindShortcuts with an empty list.
TEST(Portal, APortalOfTheEarlierFormBindsFromTheSessionAndNamesTheKeysThere) {
  for (const char* answer : {"early", "early-signal"}) {
    SCOPED_TRACE(answer);
    steer("SetAnswer", g_variant_new("(s)", answer));
    auto binding = register_and_wait("Control+Shift+Super+E");
    EXPECT_TRUE(binding.bound) << binding.reason;
    EXPECT_EQ(binding.keys, "CTRL+SHIFT+LOGO+e");
    EXPECT_EQ(binding.keys_as_shortcut, "Control+Shift+Super+E");
    seen.presses.clear();
    steer("Activate", g_variant_new("(s)", "show-picker"));
    ASSERT_TRUE(pump_until([] { return !seen.presses.empty(); }));
    EXPECT_EQ(seen.presses[0].first, "Control+Shift+Super+E");
  }
  steer("SetAnswer", g_variant_new("(s)", "bind"));
}

TEST(Portal, ARefusalIsReportedAndTheNextRegistrationAsksAgain) {
  // "empty": success, but no keys anywhere.
  for (const char* answer : {"refuse", "cancel", "error", "empty"}) {
    steer("SetAnswer", g_variant_new("(s)", answer));
    auto binding = register_and_wait("Control+Alt+K");
    EXPECT_FALSE(binding.bound) << answer;
    EXPECT_FALSE(binding.reason.empty()) << answer;
    EXPECT_FALSE(binding.unavailable) << answer;
  }
  steer("SetAnswer", g_variant_new("(s)", "bind"));
  EXPECT_TRUE(register_and_wait("Control+Alt+K").bound);
}

TEST(Portal, APortalThatWentAwayIsReportedAndFoundAgainWhenItIsBack) {
  stop_portal();
  auto binding = register_and_wait("Control+Shift+Super+E");
  EXPECT_FALSE(binding.bound);

  start_portal();
  binding = register_and_wait("Control+Shift+Super+E");
  EXPECT_TRUE(binding.bound) << binding.reason;
  // A new portal knows nothing of us: the id comes first again.
  EXPECT_EQ(call_names(calls()), (std::vector<std::string>{"Register", "CreateSession", "BindShortcuts"}));
  seen.presses.clear();
  steer("Activate", g_variant_new("(s)", "show-picker"));
  ASSERT_TRUE(pump_until([] { return !seen.presses.empty(); }));
  // Each press reaches the handler once, not once per start of the portal.
  pump_for(200ms);
  EXPECT_EQ(seen.presses.size(), 1U);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before GTK and any thread: the portal even on the test's X display.
  setenv("GLYFO_GLOBAL_SHORTCUT", "portal", 1);
  glyfo_core::log::install([](glyfo_core::log::Level, std::string_view, std::string_view) {});
  gd::Context context;
  context.config.product_name = "Glyfo";
  context.config.identifier = app_id;
  auto built = gd::Builder()
                   .global_shortcut(
                       [](gd::App&, const gd::Shortcut& shortcut, gd::ShortcutState state) {
                         seen.presses.emplace_back(shortcut.text(), state);
                         seen.tokens.push_back(pending_token());
                       },
                       [](gd::App&, const gd::ShortcutBinding& binding) { seen.bindings.push_back(binding); })
                   .build(std::move(context));
  auto* application = built_application(built);
  if (!application) return 2;
  app = &application->handle();
  int result = RUN_ALL_TESTS();
  stop_portal();
  return result;
}
