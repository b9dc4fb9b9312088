#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "glyfo_lib/run.hpp"
#include "glyfo_lib/state.hpp"
#include "test_support.hpp"

namespace {
using glyfo_desktop::RunEvent;
using glyfo_desktop::RunEventKind;
using glyfo_test::TempDir;

TEST(Setup, RegistersTheShortcutAndStartsTheUpdateThread) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  glyfo_test::LogCapture logs;
  ASSERT_TRUE(glyfo_lib::on_setup(*app));
  EXPECT_EQ(app->shortcuts.registered, std::vector<std::string>{"Control+Shift+Super+E"});
  EXPECT_TRUE(app->created.empty());
  // The update thread's first check runs at once; this test's updater cannot be built.
  EXPECT_TRUE(app->wait_until([&] { return !app->emitted.empty(); }));
  app->state<glyfo_lib::Updates>()->stop_thread();
  EXPECT_EQ(app->state<glyfo_lib::Updates>()->view().step, glyfo_lib::Step::idle);
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{"The check for an update failed: no updater in this test"});
}

TEST(Setup, ARefusedShortcutOpensTheSettingsAtItsSection) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  app->state<glyfo_lib::Shared>()->settings.with(
      [](glyfo_core::settings::Settings& s) { s.shortcut = "Control+Alt+K"; });
  app->shortcuts.refused.insert("Control+Alt+K");
  // Told once before that the desktop had no global shortcuts: a refused grab is another
  // matter, and opens the settings at every start.
  glyfo_test::write_file(data.path() / glyfo_lib::NO_GLOBAL_SHORTCUTS_TOLD, "");
  glyfo_test::LogCapture logs;
  ASSERT_TRUE(glyfo_lib::on_setup(*app));
  ASSERT_TRUE(app->wait_until([&] { return !app->emitted.empty(); }));  // the thread ran all the same
  app->state<glyfo_lib::Updates>()->stop_thread();
  EXPECT_TRUE(app->shortcuts.registered.empty());
  EXPECT_EQ(app->state<glyfo_lib::Shared>()->shortcut_problem.copy(),
            std::string(glyfo_lib::SHORTCUT_REFUSED));
  ASSERT_EQ(app->created.size(), 1U);
  EXPECT_EQ(app->created[0].url, "settings.html#shortcut");
  ASSERT_FALSE(logs.warnings().empty());
  EXPECT_EQ(logs.warnings()[0], "The shortcut Control+Alt+K could not be registered.");
  // The problem is not published by the setup: the first model is the update check's.
  EXPECT_EQ(app->events("model").front()["update"]["state"], "idle");
}

// Where the desktop binds the shortcut (the portal), its verdict reaches the settings page:
// the keys it chose, or the problem that says which command to bind instead.
TEST(ShortcutBinding, TheDesktopsVerdictIsWhatTheModelShows) {
  const std::string asked = "Control+Shift+Super+E";
  const std::vector<std::string> settings_keys{"Ctrl", "Shift", "Super", "E"};
  struct Case {
    const char* name;
    glyfo_desktop::ShortcutBinding binding;
    std::vector<std::string> keys;
    bool problem;
  };
  const std::vector<Case> cases{
      {"bound as asked", {asked, true, "CTRL+SHIFT+LOGO+e", asked, ""}, settings_keys, false},
      {"bound to other keys", {asked, true, "Meta+Ctrl+J", "Control+Super+J", ""}, {"Ctrl", "Super", "J"}, false},
      {"keys in words we cannot read", {asked, true, "Hyper+Scroll_Lock", std::nullopt, ""}, {"Hyper+Scroll_Lock"}, false},
      {"bound, keys not described", {asked, true, "", std::nullopt, ""}, settings_keys, false},
      {"refused", {asked, false, "", std::nullopt, "refused"}, settings_keys, true},
      {"no portal, first start", {asked, false, "", std::nullopt, "no portal", true}, settings_keys, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    auto app = glyfo_test::make_app(data.path());
    const auto shared = app->state<glyfo_lib::Shared>();
    // Left over from an earlier verdict: each new one replaces both.
    shared->shortcut_problem.with([](auto& p) { p = std::string(glyfo_lib::SHORTCUT_UNBOUND); });
    shared->desktop_shortcut_keys.with([](auto& k) { k = std::vector<std::string>{"F9"}; });

    glyfo_lib::on_shortcut_binding(*app, c.binding);
    const auto models = app->events("model");
    ASSERT_EQ(models.size(), 1U);
    EXPECT_EQ(models[0]["shortcutKeys"], c.keys);
    EXPECT_EQ(models[0]["shortcutCommand"], "glyfo");
    if (c.problem) {
      EXPECT_EQ(models[0]["shortcutProblem"], std::string(glyfo_lib::SHORTCUT_UNBOUND));
      ASSERT_EQ(app->created.size(), 1U);
      EXPECT_EQ(app->created[0].url, "settings.html#shortcut");
    } else {
      EXPECT_TRUE(models[0]["shortcutProblem"].is_null());
      EXPECT_TRUE(app->created.empty());
    }
  }
}

// A desktop without global shortcuts stays so from login to login: the settings open at the
// first start that finds it so, and later starts only log it and keep the note. A refusal may
// be new each time, and opens them at every start all the same.
TEST(ShortcutBinding, WithoutGlobalShortcutsTheSettingsOpenAtTheFirstStartOnly) {
  TempDir state;
  const auto told = state.path() / glyfo_lib::NO_GLOBAL_SHORTCUTS_TOLD;
  const glyfo_desktop::ShortcutBinding missing{"Control+Shift+Super+E", false, "", std::nullopt,
                                               "the desktop portal offers no global shortcuts", true};
  struct Start {
    const char* name;
    glyfo_desktop::ShortcutBinding binding;
    bool opens;
  };
  auto refused = missing;
  refused.unavailable = false;
  refused.reason = "the desktop refused the shortcut";
  for (const auto& start : std::vector<Start>{{"first start", missing, true},
                                              {"second start", missing, false},
                                              {"a refusal later", refused, true},
                                              {"third start", missing, false}}) {
    SCOPED_TRACE(start.name);
    auto app = glyfo_test::make_app(state.path());  // a new program, the same user
    glyfo_test::LogCapture logs;
    glyfo_lib::on_shortcut_binding(*app, start.binding);
    EXPECT_EQ(app->created.size(), start.opens ? 1U : 0U);
    if (start.opens) {
      EXPECT_EQ(app->created[0].url, "settings.html#shortcut");
    }
    const auto models = app->events("model");
    ASSERT_EQ(models.size(), 1U);
    EXPECT_EQ(models[0]["shortcutProblem"], std::string(glyfo_lib::SHORTCUT_UNBOUND));
    EXPECT_EQ(logs.warnings(), std::vector<std::string>{fmt::format(
                                   "The shortcut Control+Shift+Super+E could not be registered: {}.",
                                   start.binding.reason)});
    ASSERT_TRUE(std::filesystem::exists(told));
    EXPECT_EQ(std::filesystem::status(told).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Told in this program's run already: the settings do not open again when the desktop
  // answers a shortcut recorded in them.
  auto app = glyfo_test::make_app(state.path());
  std::filesystem::remove(told);
  glyfo_lib::on_shortcut_binding(*app, missing);
  glyfo_lib::on_shortcut_binding(*app, missing);
  EXPECT_EQ(app->created.size(), 1U);
}

// Where the record cannot be kept, the user is told at every start rather than never: a state
// folder that is a file, or no folders at all (nowhere to save).
TEST(ShortcutBinding, WithoutGlobalShortcutsAndNoRecordTheSettingsOpenEachTime) {
  TempDir data;
  glyfo_test::write_file(data / "state", "a file where the state folder belongs");
  for (const bool any_folders : {true, false}) {
    for (int start = 0; start < 2; ++start) {
      auto app = glyfo_test::make_app(data.path());
      auto& folders = app->state<glyfo_lib::Shared>()->folders;
      if (any_folders)
        folders->usage = data / "state";
      else
        folders.reset();
      glyfo_test::LogCapture logs;
      glyfo_lib::on_shortcut_binding(*app, {"Control+Shift+Super+E", false, "", std::nullopt, "no portal", true});
      EXPECT_EQ(app->created.size(), 1U) << any_folders;
      ASSERT_EQ(logs.warnings().size(), any_folders ? 2U : 1U);
      if (any_folders) {
        EXPECT_TRUE(logs.warnings()[1].starts_with("no-global-shortcuts-told could not be written: "))
            << logs.warnings()[1];
      }
    }
  }
}

TEST(ShortcutBinding, ANewShortcutFromTheSettingsReplacesTheDesktopsKeys) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  glyfo_lib::on_shortcut_binding(*app, {"Control+Shift+Super+E", true, "Meta+Ctrl+J", "Control+Super+J", ""});
  auto settings = app->state<glyfo_lib::Shared>()->settings.copy().json();
  settings["shortcut"] = "Control+Alt+K";
  const auto reply = glyfo_test::call(*app, "set_settings", {{"settings", settings}});
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(app->events("model").back()["shortcutKeys"], (std::vector<std::string>{"Ctrl", "Alt", "K"}));
}

TEST(AppEvents, OnlyExitsWithACodeEndTheProgram) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  struct Case {
    RunEventKind kind;
    std::optional<int> code;
    bool prevented;
  };
  for (const auto& c : std::vector<Case>{{RunEventKind::ExitRequested, std::nullopt, true},
                                         {RunEventKind::ExitRequested, 0, false},
                                         {RunEventKind::ExitRequested, 3, false},
                                         {RunEventKind::Ready, std::nullopt, false},
                                         {RunEventKind::Exit, std::nullopt, false}}) {
    RunEvent event(c.kind, c.code);
    glyfo_lib::on_app_event(*app, event);
    EXPECT_EQ(event.exit_prevented(), c.prevented);
  }
  EXPECT_TRUE(app->events("shown").empty());
  RunEvent reopen(RunEventKind::Reopen);
  app->window("picker").visible = true;  // shown again even when visible
  glyfo_lib::on_app_event(*app, reopen);
  glyfo_lib::on_second_instance(*app, {"glyfo"}, "/");
  EXPECT_EQ(app->events("shown").size(), 2U);
}

// A GLYFO_HOME that is not a folder leaves the program without data folders: it says so, starts
// from the defaults and saves nothing (the commands keep everything in memory).
TEST(StartUp, NowhereToSaveIsSaidAndTheDefaultsApply) {
  TempDir home;
  glyfo_test::write_file(home / "plain", "skinTone = 3\n");
  glyfo_test::EnvGuard glyfo_home("GLYFO_HOME", (home / "plain").string());
  glyfo_test::LogCapture logs;
  const auto shared = glyfo_lib::load_shared();
  EXPECT_FALSE(shared->folders);
  EXPECT_EQ(shared->settings.copy(), glyfo_core::settings::Settings::defaults());
  const auto warnings = logs.warnings();
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "GLYFO_HOME (" + (home / "plain").string() +
                             ") is not a folder. Settings and usage counts are not saved.");
}

// A kill in the middle of a write leaves its temporary file; the next start removes those old
// enough that no running write can own them.
TEST(StartUp, RemovesTheLeftoversOfKilledWrites) {
  TempDir home;
  glyfo_test::EnvGuard glyfo_home("GLYFO_HOME", (home / "data").string());
  std::filesystem::create_directories(home / "data");
  const auto old = home / "data/.usage.json.Ab3dE5gH9k.tmp";
  const auto fresh = home / "data/.usage.json.Zy8xW7vU6t.tmp";
  glyfo_test::write_file(old, "{\"entries\":[");
  glyfo_test::write_file(fresh, "{\"entries\":[");
  std::filesystem::last_write_time(
      old, std::filesystem::file_time_type::clock::now() - glyfo_lib::LEFTOVER_AGE - std::chrono::seconds(5));
  (void)glyfo_lib::load_shared();
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh)) << "a write may still own it";
}

TEST(StartUp, ReadsSettingsProblemsKeysAndUsage) {
  TempDir home;
  glyfo_test::EnvGuard glyfo_home("GLYFO_HOME", (home / "data").string());
  std::filesystem::create_directories(home / "data");
  glyfo_test::write_file(home / "data/config.toml", "skinTone = = 3\n");
  glyfo_test::write_file(home / "data/usage.json", R"({"entries":[{"char":"🎉","count":3}]})");
  glyfo_test::LogCapture logs;
  const auto shared = glyfo_lib::load_shared();
  EXPECT_EQ(shared->folders, (glyfo_files::Folders{home / "data", home / "data"}));
  ASSERT_TRUE(shared->config_problem);
  EXPECT_TRUE(shared->config_problem->starts_with("config.toml could not be read: "));
  EXPECT_EQ(shared->settings.copy(), glyfo_core::settings::Settings{});
  EXPECT_EQ(shared->usage.copy().entries.size(), 1U);
  // Without a session bus both key reads fail; each is logged and neither stops the other.
  const auto warnings = logs.warnings();
  ASSERT_EQ(warnings.size(), 3U);
  EXPECT_EQ(warnings[0], *shared->config_problem);
  EXPECT_TRUE(warnings[1].starts_with("Anthropic: ")) << warnings[1];
  EXPECT_TRUE(warnings[2].starts_with("Vek: ")) << warnings[2];
  EXPECT_TRUE(shared->key_hints.copy().empty());
  EXPECT_TRUE(shared->input_sources.empty());
}

TEST(Context, BuiltFromTheConfiguration) {
  const auto context = glyfo_lib::run_inner();
  ASSERT_FALSE(context.config.windows.empty());
  EXPECT_EQ(context.config.windows[0].label, "picker");
  EXPECT_FALSE(context.config.windows[0].visible);
  EXPECT_FALSE(context.config.updater.endpoints.empty());
  EXPECT_TRUE(static_cast<bool>(context.assets));
}

}  // namespace
