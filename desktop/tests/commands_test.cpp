#include <sys/stat.h>

#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glyfo/build_settings.hpp>

#include "glyfo_core/emoji.hpp"
#include "glyfo_core/shortcut.hpp"
#include "glyfo_files/data_files.hpp"
#include "glyfo_lib/commands.hpp"
#include "test_support.hpp"

namespace {
namespace fs = std::filesystem;
using glyfo_core::settings::ProviderId;
using glyfo_core::settings::Settings;
using glyfo_lib::Shared;
using glyfo_test::call;
using glyfo_test::TempDir;
using nlohmann::json;

struct Fixture {
  TempDir data;
  std::unique_ptr<glyfo_test::FakeApp> app = glyfo_test::make_app(data.path());
  std::shared_ptr<Shared> shared = app->state<Shared>();
  glyfo_test::LogCapture logs;

  std::size_t models() { return app->events("model").size(); }
  std::uint32_t count(std::string_view emoji) {
    return shared->usage.with([&](const glyfo_core::usage::Usage& usage) {
      for (const auto& entry : usage.entries)
        if (entry.character == emoji) return entry.count;
      return 0U;
    });
  }
};

std::string shortcode(std::string_view emoji) {
  return *glyfo_core::emoji::find(emoji)->shortcode();
}

// The pages call whatever their table (commands.json) names; a missing table fails here.
TEST(CommandTable, EveryCommandOfThePagesTableIsAnsweredAndNothingElse) {
  const fs::path table = fs::path(GLYFO_SOURCE_DIR) / "desktop/web/src/shell/commands.json";
  std::ifstream in(table);
  ASSERT_TRUE(in.is_open()) << table;
  const auto commands = json::parse(in).at("commands");
  ASSERT_FALSE(commands.empty());
  Fixture f;
  for (const auto& [method, name] : commands.items()) {
    // Without arguments most refuse, and every one answers.
    const auto reply = call(*f.app, name.get<std::string>());
    EXPECT_TRUE(reply.handled && reply.answered) << method;
  }
  for (const char* name : {"nope", "Get_model", "get-model", "plugin:event|listen", ""})
    EXPECT_FALSE(call(*f.app, name).handled) << name;
}

TEST(Copy, WhatIsCopiedAndCounted) {
  struct Case {
    std::string spelling;
    std::string what;
    std::optional<std::string> copied;  // nothing: the error below
    std::string error;
    std::vector<std::pair<std::string, std::uint32_t>> counts;
  };
  const std::vector<Case> cases{
      {"👍👍 yay", "emoji", "👍👍 yay", "", {{"👍", 1}}},
      {"👍👍", "shortcode", shortcode("👍"), "", {{"👍", 1}}},
      {"🎉🎂", "shortcode", shortcode("🎉") + shortcode("🎂"), "", {{"🎉", 1}, {"🎂", 1}}},
      {"👍🏽", "emoji", "👍🏽", "", {{"👍", 1}, {"👍🏽", 0}}},
      {"👍🏽", "codepoint", "U+1F44D U+1F3FD", "", {{"👍", 1}}},
      {"❤️", "codepoint", "U+2764 U+FE0F", "", {{"❤️", 1}}},
      {"plain words", "emoji", std::nullopt, "That is not an emoji.", {}},
      {"plain words", "banana", std::nullopt, "That is not an emoji.", {}},
      {"👍", "Emoji", std::nullopt, "Nothing to copy.", {{"👍", 0}}},
      {"👍", "", std::nullopt, "Nothing to copy.", {{"👍", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling + " / " + c.what);
    Fixture f;
    const auto reply = call(*f.app, "copy", {{"spelling", c.spelling}, {"what", c.what}});
    ASSERT_TRUE(reply.handled && reply.answered);
    if (c.copied) {
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.value, *c.copied);
      EXPECT_EQ(f.app->clipboard_.contents, *c.copied);
      EXPECT_EQ(f.models(), 1U);
      EXPECT_TRUE(fs::exists(f.data / "usage.json"));
    } else {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.value, c.error);
      EXPECT_EQ(f.app->clipboard_.contents, "");
      EXPECT_EQ(f.models(), 0U);
      EXPECT_FALSE(fs::exists(f.data / "usage.json"));
    }
    for (const auto& [emoji, n] : c.counts) EXPECT_EQ(f.count(emoji), n) << emoji;
  }
}

TEST(Copy, LastScannedEmojiIsMostRecent) {
  Fixture f;
  ASSERT_TRUE(call(*f.app, "copy", {{"spelling", "🎉🎂🎉"}, {"what", "emoji"}}).ok);
  const auto entries = f.shared->usage.copy().entries;
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].character, "🎂");
  EXPECT_EQ(entries[1].character, "🎉");
  EXPECT_EQ(entries[1].count, 1U);
}

TEST(Copy, ClipboardFailureChangesNothing) {
  Fixture f;
  f.app->clipboard_.broken = true;
  const auto reply = call(*f.app, "copy", {{"spelling", "👍"}, {"what", "emoji"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "The clipboard did not take it.");
  EXPECT_EQ(f.count("👍"), 0U);
  EXPECT_EQ(f.models(), 0U);
}

TEST(Copy, UnwritableUsageFileIsLoggedAndTheCopyStands) {
  Fixture f;
  glyfo_test::write_file(f.data / "blocker", "");
  f.shared->folders = glyfo_files::Folders{f.data / "blocker" / "data", f.data / "blocker" / "data"};  // a folder that cannot be made
  const auto reply = call(*f.app, "copy", {{"spelling", "👍"}, {"what", "emoji"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(f.count("👍"), 1U);
  EXPECT_EQ(f.models(), 1U);
  const auto warnings = f.logs.warnings();
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_TRUE(warnings[0].starts_with("usage.json could not be written: ")) << warnings[0];

  ASSERT_TRUE(call(*f.app, "clear_usage").ok);  // its write failure is silent
  EXPECT_EQ(f.logs.warnings().size(), 1U);
  EXPECT_EQ(f.count("👍"), 0U);
}

TEST(ClearUsage, EmptiesWritesAndPublishes) {
  Fixture f;
  ASSERT_TRUE(call(*f.app, "copy", {{"spelling", "👍"}, {"what", "emoji"}}).ok);
  const auto reply = call(*f.app, "clear_usage");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, nullptr);
  EXPECT_TRUE(f.shared->usage.copy().entries.empty());
  EXPECT_EQ(glyfo_files::read_usage(f.data.path()), glyfo_core::usage::Usage{});
  EXPECT_EQ(f.models(), 2U);
  EXPECT_EQ(f.app->events("model").back()["frequent"], json::array());
}

json settings_with(const std::function<void(json&)>& edit) {
  json value = json::parse(Settings{}.serialize());
  edit(value);
  return value;
}

TEST(SetSettings, ShortcutChecksAndRegistration) {
  struct Case {
    const char* name;
    std::string shortcut;
    bool refused_at_start;                // shortcut_problem is set, the stored shortcut was not grabbed
    std::set<std::string> held_elsewhere;  // what the "X server" refuses now
    std::optional<std::string> error;
    std::string stored;  // the shortcut in memory afterwards
    std::vector<std::string> calls;
    bool problem_after;
  };
  const std::string initial = "Control+Shift+Super+E";
  const std::set<std::string> k{"Control+Alt+K"};
  const std::vector<Case> cases{
      {"no modifier", "E", true, k, std::string(glyfo_core::shortcut::MODIFIER_NEEDED), initial, {}, true},
      {"no key", "Control+Shift", true, k, std::string(glyfo_core::shortcut::KEY_NOT_ALLOWED), initial, {}, true},
      {"refused by the system", "Control+Alt+K", true, k, std::string(glyfo_lib::SHORTCUT_REFUSED), initial, {}, true},
      {"same as stored", initial, false, k, std::nullopt, initial, {}, false},
      {"changed, canonical order", "Super+Control+J", true, k, std::nullopt, "Control+Super+J",
       {"register Control+Super+J", "unregister Control+Shift+Super+E"}, false},
      // Another program held it at start and has let go since: saving it again grabs it.
      {"same as stored after a refusal, now free", initial, true, k, std::nullopt, initial,
       {"register " + initial}, false},
      // Still held: the problem stays for the page to show; the rest of the record applies.
      {"same as stored after a refusal, still held", initial, true, {initial}, std::nullopt, initial, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.app->shortcuts.refused = c.held_elsewhere;
    if (c.refused_at_start) f.shared->shortcut_problem.with([](auto& p) { p = "from start-up"; });
    const auto reply = call(*f.app, "set_settings", {{"settings", settings_with([&](json& s) {
                                                        s["shortcut"] = c.shortcut;
                                                        s["skinTone"] = 3;
                                                      })}});
    EXPECT_EQ(f.app->shortcuts.calls, c.calls);
    EXPECT_EQ(f.shared->settings.copy().shortcut, c.stored);
    EXPECT_EQ(f.shared->shortcut_problem.copy().has_value(), c.problem_after);
    if (c.error) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.value, *c.error);
      EXPECT_FALSE(fs::exists(f.data / "config.toml"));
      EXPECT_EQ(f.models(), 0U);
      EXPECT_EQ(f.shared->settings.copy().skin_tone, 0);
    } else {
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.value, nullptr);
      EXPECT_EQ(glyfo_files::read_settings(f.data.path()).first.shortcut, c.stored);
      EXPECT_EQ(f.shared->settings.copy().skin_tone, 3);
      ASSERT_EQ(f.models(), 1U);
      EXPECT_EQ(f.app->events("model").back()["shortcutProblem"].is_string(), c.problem_after);
    }
  }
}

TEST(SetSettings, RepairedValuesAreStoredWrittenAndPublished) {
  Fixture f;
  const auto reply = call(*f.app, "set_settings", {{"settings", settings_with([](json& s) {
                                                      s["skinTone"] = 9;
                                                      s["vekModel"] = "bad model!";
                                                      s["theme"] = "dark";
                                                    })}});
  ASSERT_TRUE(reply.ok) << reply.value;
  const auto stored = f.shared->settings.copy();
  EXPECT_EQ(stored.skin_tone, 0);
  EXPECT_EQ(stored.vek_model, "vek-latest");
  EXPECT_EQ(stored.theme, glyfo_core::settings::Theme::dark);
  EXPECT_EQ(glyfo_files::read_settings(f.data.path()).first, stored);
  EXPECT_EQ(f.app->events("model").back()["settings"], json::parse(stored.serialize()));
}

TEST(SetSettings, UnwritableFileIsLoggedAndTheSettingsStillApply) {
  Fixture f;
  f.shared->config_problem = "config.toml could not be read: broken";
  glyfo_test::write_file(f.data / "blocker", "");
  f.shared->folders = glyfo_files::Folders{f.data / "blocker" / "data", f.data / "blocker" / "data"};
  const auto reply = call(*f.app, "set_settings", {{"settings", settings_with([](json& s) { s["skinTone"] = 2; })}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(f.shared->settings.copy().skin_tone, 2);
  ASSERT_EQ(f.logs.warnings().size(), 1U);
  EXPECT_TRUE(f.logs.warnings()[0].starts_with("config.toml could not be written: "));
  // The start-up problem stays in every model.
  EXPECT_EQ(f.app->events("model").back()["configProblem"], "config.toml could not be read: broken");
}

// A data file edited or replaced by hand while the program runs is read again before the
// next write: the copy is counted on top of the file's counts, the page's change applied on
// top of the file's settings. An edit that broke the file is kept aside, as at any write.
TEST(HandEdits, CopyCountsOnTopOfTheFileOnDisk) {
  using glyfo_core::usage::Usage;
  struct Case {
    const char* name;
    std::string on_disk;
    std::vector<std::pair<std::string, std::uint32_t>> counts;
    bool kept_aside;
  };
  const Case cases[] = {
      {"replaced", Usage{{{"😀", 500}}}.serialize(), {{"😀", 500}, {"🎉", 1}}, false},
      {"edited", Usage{{{"🎉", 41}}}.serialize(), {{"🎉", 42}}, false},
      {"broken", "{\"entries\": [", {{"🎉", 2}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(call(*f.app, "copy", {{"spelling", "🎉"}, {"what", "emoji"}}).ok);
    glyfo_test::write_file(f.data / "edit", c.on_disk);
    fs::rename(f.data / "edit", f.data / "usage.json");
    ASSERT_TRUE(call(*f.app, "copy", {{"spelling", "🎉"}, {"what", "emoji"}}).ok);
    const auto stored = f.shared->usage.copy();
    EXPECT_EQ(stored.entries.size(), c.counts.size());
    for (const auto& [emoji, n] : c.counts) EXPECT_EQ(f.count(emoji), n) << emoji;
    EXPECT_EQ(glyfo_files::read_usage(f.data.path()), stored);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.data.path())) ++files;
    EXPECT_EQ(files, c.kept_aside ? 2U : 1U);
  }
}

TEST(HandEdits, SettingsChangeAppliesOnTopOfTheFileOnDisk) {
  using glyfo_core::settings::Theme;
  Fixture f;
  ASSERT_TRUE(call(*f.app, "set_settings", {{"settings", settings_with([](json& s) { s["skinTone"] = 1; })}}).ok);
  Settings edited = f.shared->settings.copy();
  edited.theme = Theme::dark;
  edited.close_after_copy = false;
  glyfo_test::write_file(f.data / "config.toml", edited.to_toml());

  // The page still shows what the program knew: its record has the old theme.
  const auto reply = call(*f.app, "set_settings", {{"settings", settings_with([](json& s) { s["skinTone"] = 2; })}});
  ASSERT_TRUE(reply.ok) << reply.value;
  Settings expected = edited;
  expected.skin_tone = 2;
  EXPECT_EQ(glyfo_files::read_settings(f.data.path()).first, expected);
  EXPECT_EQ(f.shared->settings.copy(), expected);
  EXPECT_EQ(f.app->events("model").back()["settings"], json::parse(expected.serialize()));
}

TEST(NowhereToSave, CommandsKeepEverythingInMemory) {
  Fixture f;
  f.shared->folders.reset();
  EXPECT_TRUE(call(*f.app, "copy", {{"spelling", "🎉"}, {"what", "emoji"}}).ok);
  EXPECT_EQ(f.count("🎉"), 1U);
  EXPECT_TRUE(call(*f.app, "set_settings", {{"settings", settings_with([](json& s) { s["skinTone"] = 2; })}}).ok);
  EXPECT_EQ(f.shared->settings.copy().skin_tone, 2);
  EXPECT_FALSE(call(*f.app, "reveal", {{"what", "configuration"}}).ok);
  EXPECT_TRUE(fs::is_empty(f.data.path()));
  EXPECT_TRUE(f.logs.warnings().empty());
}

TEST(Arguments, MissingOrMalformedAreTheLayersErrors) {
  Fixture f;
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const glyfo_desktop::CommandArgs probe("x", json::object());
  for (const auto& c : std::vector<Case>{
           {"copy", {{"spelling", "👍"}}, glyfo_desktop::CommandArgs("copy", {{"spelling", "👍"}}).string("what").error()},
           {"find", {{"text", 3}}, glyfo_desktop::CommandArgs("find", {{"text", 3}}).string("text").error()},
           {"set_key", {{"key", "k"}}, glyfo_desktop::CommandArgs("set_key", {{"key", "k"}}).value("provider").error()},
           {"open_settings", {{"section", 5}},
            glyfo_desktop::CommandArgs("open_settings", {{"section", 5}}).optional_string("section").error()},
       }) {
    SCOPED_TRACE(c.command);
    const auto reply = call(*f.app, c.command, c.args);
    EXPECT_TRUE(reply.handled);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.error);
  }
  const auto bad_settings = call(*f.app, "set_settings", {{"settings", {{"skinTone", "many"}}}});
  EXPECT_FALSE(bad_settings.ok);
  EXPECT_TRUE(bad_settings.value.get<std::string>().find("settings") != std::string::npos);
  EXPECT_FALSE(fs::exists(f.data / "config.toml"));
}

TEST(Find, AnswersAtMostNinetySixCatalogStrings) {
  Fixture f;
  for (const char* text : {"party", "a", "e", "", "  🎉 cake  "}) {
    const auto reply = call(*f.app, "find", {{"text", text}});
    ASSERT_TRUE(reply.ok);
    ASSERT_TRUE(reply.value.is_array());
    EXPECT_LE(reply.value.size(), 96U) << text;
    for (const auto& emoji : reply.value) {
      const auto* found = glyfo_core::emoji::find(emoji.get<std::string>());
      ASSERT_TRUE(found);
      EXPECT_EQ(found->c, emoji.get<std::string>());
    }
  }
  EXPECT_EQ(call(*f.app, "find", {{"text", "e"}}).value.size(), 96U);
}

TEST(Windows, OpenCloseHideAndQuitCommands) {
  Fixture f;
  EXPECT_EQ(call(*f.app, "open_settings").value, nullptr);
  ASSERT_EQ(f.app->created.size(), 1U);
  EXPECT_EQ(f.app->created[0].url, "settings.html");
  EXPECT_TRUE(call(*f.app, "open_settings", {{"section", "ai"}}).ok);
  EXPECT_EQ(f.app->events("section"), std::vector<json>{"ai"});
  EXPECT_TRUE(call(*f.app, "open_settings", {{"section", nullptr}}).ok);
  EXPECT_EQ(f.app->events("section").size(), 1U);

  f.app->window("picker").visible = true;
  EXPECT_TRUE(call(*f.app, "hide_picker").ok);
  EXPECT_FALSE(f.app->window("picker").visible);
  EXPECT_EQ(f.app->hidden_application, 0) << "the settings window is open";

  EXPECT_TRUE(call(*f.app, "close_settings").ok);
  EXPECT_TRUE(f.app->window("settings").closed);
  EXPECT_TRUE(call(*f.app, "close_settings").ok) << "no settings window: nothing happens";

  EXPECT_TRUE(call(*f.app, "quit").ok);
  EXPECT_EQ(f.app->exit_codes, std::vector<int>{0});
}

TEST(Opener, KeyPagesAndReveal) {
  Fixture f;
  EXPECT_TRUE(call(*f.app, "open_key_page", {{"provider", "anthropic"}}).ok);
  EXPECT_TRUE(call(*f.app, "open_key_page", {{"provider", "vek"}}).ok);
  ASSERT_EQ(f.app->opener_.urls.size(), 2U);
  EXPECT_TRUE(f.app->opener_.urls[0].starts_with("https://") && f.app->opener_.urls[0].ends_with("/settings/keys"));
  EXPECT_TRUE(f.app->opener_.urls[1].starts_with("https://") && f.app->opener_.urls[1].ends_with("/"));

  f.shared->settings.with([](Settings& s) { s.skin_tone = 4; });
  EXPECT_EQ(call(*f.app, "reveal", {{"what", "configuration"}}).value, nullptr);
  EXPECT_EQ(glyfo_files::read_settings(f.data.path()).first.skin_tone, 4) << "written before it is shown";
  EXPECT_EQ(f.app->opener_.revealed, std::vector<fs::path>{f.data / "config.toml"});

  EXPECT_EQ(call(*f.app, "reveal", {{"what", "Log"}}).value, nullptr);
  EXPECT_EQ(f.app->opener_.revealed.size(), 1U);
  {
    // Without HOME the password database names the home folder (no home at all is in
    // LogStart.WithoutALogFileWarningsGoToStandardError).
    glyfo_test::EnvGuard home("HOME", std::nullopt);
    glyfo_test::EnvGuard state("XDG_STATE_HOME", std::nullopt);
    const auto home_folder = glyfo_files::home_folder();
    ASSERT_TRUE(home_folder);
    EXPECT_TRUE(call(*f.app, "reveal", {{"what", "log"}}).ok);
    EXPECT_EQ(f.app->opener_.revealed.back(), *home_folder / ".local/state/glyfo");
  }
  {
    TempDir home;
    glyfo_test::EnvGuard set_home("HOME", home.path().string());
    glyfo_test::EnvGuard state("XDG_STATE_HOME", std::nullopt);
    EXPECT_TRUE(call(*f.app, "reveal", {{"what", "log"}}).ok);
    EXPECT_EQ(f.app->opener_.revealed.back(), home / ".local/state/glyfo");
  }
  f.app->opener_.broken = true;
  EXPECT_EQ(call(*f.app, "open_key_page", {{"provider", "vek"}}).value, nullptr);
  // A reveal that nothing answers tells the page where the file is.
  const auto failed = call(*f.app, "reveal", {{"what", "configuration"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.value.get<std::string>().starts_with(
      "Nothing could show " + (f.data / "config.toml").string() + ": "))
      << failed.value;
}

// The page receives the records' own text: keys in field order, not sorted.
TEST(PageModel, GetModelAndCatalogReachThePageInFieldOrder) {
  Fixture f;
  const auto model = call(*f.app, "get_model");
  ASSERT_TRUE(model.ok);
  EXPECT_EQ(model.text, glyfo_lib::page_model(*f.shared, {}).serialize());
  EXPECT_TRUE(model.text.starts_with(
      fmt::format(R"({{"version":"{}","settings":{{"provider":null,"anthropicModel":"claude-haiku-5-5",)",
                  glyfo::build::version)))
      << model.text.substr(0, 120);
  EXPECT_EQ(f.models(), 0U) << "get_model does not publish";

  const auto catalog = call(*f.app, "catalog");
  ASSERT_TRUE(catalog.ok);
  EXPECT_EQ(catalog.value["emoji"].size(), glyfo_core::emoji::all().size());
  EXPECT_EQ(catalog.text, glyfo_lib::CatalogAnswer::current().serialize());
  EXPECT_TRUE(catalog.text.starts_with(R"({"groups":[{"id":0,"name":"Smileys & Emotion"},)"));
  const std::string emoji_list = R"(],"emoji":[)";
  const auto first = catalog.text.find(emoji_list);
  ASSERT_NE(first, std::string::npos);
  const auto record = glyfo_core::emoji::all().front().serialize();
  EXPECT_EQ(catalog.text.substr(first + emoji_list.size(), record.size()), record);
  EXPECT_TRUE(record.starts_with(R"({"c":"😀","n":"grinning face","g":0,"s":["grinning"],"k":["cheerful",)"))
      << record;
}

TEST(Keys, CleaningTable) {
  EXPECT_EQ(glyfo_lib::clean_key("  sk-ant-123\t\n"), "sk-ant-123");
  EXPECT_EQ(glyfo_lib::clean_key("\u00A0\u3000key\u2029"), "key");
  EXPECT_EQ(glyfo_lib::clean_key("plain"), "plain");
  for (const char* bad : {"", "   ", "sk ant", "sk\tant", " a\u00A0b ", "\u2003"})
    EXPECT_FALSE(glyfo_lib::clean_key(bad)) << bad;
}

TEST(Keys, NoKeyShapeNeverReachesTheKeychain) {
  Fixture f;
  for (const char* key : {"", "  ", "two words"}) {
    const auto reply = call(*f.app, "set_key", {{"provider", "vek"}, {"key", key}});
    EXPECT_EQ(reply.value, "That does not look like an API key.");
  }
  EXPECT_EQ(f.models(), 0U);
}

// ---- Provider commands, with the provider work replaced ----

struct ProviderFixture : Fixture {
  std::mutex mutex;
  std::vector<std::pair<Settings, std::string>> asked;
  std::atomic<int> calls{0};
  std::function<std::expected<glyfo_core::suggest::Suggestions, glyfo_ai::provider::AskError>()> answer;

  ProviderFixture() {
    auto calls_ = std::make_shared<glyfo_lib::ProviderCalls>();
    calls_->suggest = [this](const Settings& settings, std::string_view text) {
      ++calls;
      {
        const std::lock_guard lock(mutex);
        asked.emplace_back(settings, std::string(text));
      }
      return answer();
    };
    calls_->models = [](ProviderId id)
        -> std::expected<std::vector<std::string>, glyfo_ai::provider::AskError> {
      if (id == ProviderId::vek) return std::unexpected(glyfo_ai::provider::AskError{glyfo_ai::provider::AskError::Kind::Offline});
      return std::vector<std::string>{"zeta", "alpha", "claude-haiku-5-5"};
    };
    app->manage(calls_);
  }
};

glyfo_core::suggest::Suggestions some() {
  glyfo_core::suggest::Suggestions s;
  s.emoji = {glyfo_core::emoji::find("🎉"), glyfo_core::emoji::find("🥳")};
  s.combos = {{glyfo_core::emoji::find("🎂"), glyfo_core::emoji::find("🎉")}};
  return s;
}

// The provider argument is a word or the tagged form {"vek": null}; anything else is the
// layer's argument error and the command's body does not run.
TEST(Arguments, ProviderIsAWordOrTheTaggedForm) {
  const std::vector<std::string> commands{"test_provider", "list_models", "set_key", "remove_key",
                                          "open_key_page"};
  for (const auto& [value, id] : std::vector<std::pair<json, ProviderId>>{
           {"anthropic", ProviderId::anthropic},
           {"vek", ProviderId::vek},
           {{{"anthropic", nullptr}}, ProviderId::anthropic},
           {{{"vek", nullptr}}, ProviderId::vek},
       }) {
    SCOPED_TRACE(value.dump());
    ProviderFixture f;
    f.answer = [] { return glyfo_core::suggest::Suggestions{}; };
    EXPECT_TRUE(call(*f.app, "test_provider", {{"provider", value}}).ok);
    ASSERT_EQ(f.asked.size(), 1U);
    EXPECT_EQ(f.asked[0].first.provider, id);
    // The fixture's model list fails for Vek only.
    EXPECT_EQ(call(*f.app, "list_models", {{"provider", value}}).ok, id == ProviderId::anthropic);
    EXPECT_TRUE(call(*f.app, "open_key_page", {{"provider", value}}).ok);
    ASSERT_EQ(f.app->opener_.urls.size(), 1U);
    EXPECT_EQ(f.app->opener_.urls[0].ends_with("/settings/keys"), id == ProviderId::anthropic);
  }

  ProviderFixture f;
  f.answer = [] { return some(); };
  std::vector<json> refused{"Vek", "none", "", nullptr, 1, true, json::array({"vek"}), json::object(),
                            {{"vek", nullptr}, {"anthropic", nullptr}}, {{"vek", json::object()}},
                            {{"Vek", nullptr}}, {{"claude", nullptr}}};
  for (const auto& command : commands) {
    for (const auto& value : refused) {
      SCOPED_TRACE(command + " " + value.dump());
      const auto reply = call(*f.app, command, {{"provider", value}, {"key", "sk-good-key"}});
      EXPECT_TRUE(reply.handled && reply.answered);
      EXPECT_FALSE(reply.ok);
      ASSERT_TRUE(reply.value.is_string()) << reply.text;
      EXPECT_TRUE(reply.value.get<std::string>().starts_with(
          glyfo_desktop::argument_error(command, "provider", "")))
          << reply.value;
    }
    const json missing = {{"key", "sk-good-key"}};
    EXPECT_EQ(call(*f.app, command, missing).value,
              glyfo_desktop::CommandArgs(command, missing).value("provider").error());
  }
  EXPECT_EQ(f.calls, 0);
  EXPECT_TRUE(f.app->opener_.urls.empty());
  EXPECT_EQ(f.models(), 0U);
  EXPECT_TRUE(f.shared->key_hints.copy().empty());
}

// Texts from the pages have a size limit; past it the call is the layer's argument error and
// nothing else happens (no search, no provider, no clipboard, no keychain, no window).
TEST(Arguments, TextsPastTheirLimitAreRefused) {
  struct Case {
    std::string command;
    std::string key;  // the argument that carries the text
    std::size_t limit;
    std::function<json(const std::string&)> args;
  };
  const auto padded = [](std::string head, std::size_t size) {
    head.resize(size, 'a');
    return head;
  };
  const std::vector<Case> cases{
      {"find", "text", 4096, [](const std::string& t) { return json{{"text", t}}; }},
      {"suggest", "text", 4096, [](const std::string& t) { return json{{"text", t}}; }},
      {"copy", "spelling", 4096, [](const std::string& t) { return json{{"spelling", t}, {"what", "emoji"}}; }},
      {"copy", "what", 64, [](const std::string& t) { return json{{"spelling", "👍"}, {"what", t}}; }},
      {"set_key", "key", 2048, [](const std::string& t) { return json{{"provider", "vek"}, {"key", t}}; }},
      {"open_settings", "section", 64, [](const std::string& t) { return json{{"section", t}}; }},
      {"reveal", "what", 64, [](const std::string& t) { return json{{"what", t}}; }},
      {"set_settings", "settings", 256,
       [](const std::string& t) { return json{{"settings", settings_with([&](json& s) { s["vekModel"] = t; })}}; }},
      {"set_settings", "settings", 256,
       [](const std::string& t) {
         return json{{"settings", settings_with([&](json& s) { s["shortcut"] = t; })}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.key);
    ProviderFixture f;
    f.answer = [] { return some(); };
    f.shared->settings.with([](Settings& s) { s.provider = ProviderId::vek; });
    // A spelling starts with an emoji so that the one at the limit is copied; a shortcut
    // with modifiers, so that it fails only its check.
    const std::string head = c.key == "spelling" ? "👍" : c.key == "settings" ? "Control+Shift+" : "";
    const auto past = call(*f.app, c.command, c.args(padded(head, c.limit + 1)));
    ASSERT_TRUE(past.handled && past.answered);
    EXPECT_FALSE(past.ok);
    ASSERT_TRUE(past.value.is_string()) << past.text;
    EXPECT_TRUE(past.value.get<std::string>().starts_with(glyfo_desktop::argument_error(c.command, c.key, "")))
        << past.value;
    EXPECT_EQ(f.calls, 0);
    EXPECT_EQ(f.app->clipboard_.contents, "");
    EXPECT_TRUE(f.app->created.empty());
    EXPECT_TRUE(f.shared->key_hints.copy().empty());
    EXPECT_EQ(f.models(), 0U);
    EXPECT_FALSE(fs::exists(f.data / "config.toml"));
    // At the limit the argument is read and the command's own rules apply.
    const auto at = call(*f.app, c.command, c.args(padded(head, c.limit)));
    if (!at.ok && at.value.is_string()) {
      EXPECT_FALSE(at.value.get<std::string>().starts_with(glyfo_desktop::argument_error(c.command, c.key, "")))
          << at.value;
    }
  }
}

TEST(ProviderCommands, SuggestWithoutProviderAsksNobody) {
  ProviderFixture f;
  const auto reply = call(*f.app, "suggest", {{"text", "happy birthday"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, R"({"emoji":[],"combos":[]})");
  EXPECT_EQ(f.calls, 0);
}

TEST(ProviderCommands, AnswersProblemsAndCutOffs) {
  ProviderFixture f;
  f.shared->settings.with([](Settings& s) { s.provider = ProviderId::anthropic; });

  f.answer = [] { return some(); };
  auto reply = call(*f.app, "suggest", {{"text", "  happy birthday "}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, R"({"emoji":["🎉","🥳"],"combos":[["🎂","🎉"]]})");
  EXPECT_EQ(f.asked.back().second, "  happy birthday ") << "the text goes on unchanged";

  f.answer = [] { return std::unexpected(glyfo_ai::provider::AskError{glyfo_ai::provider::AskError::Kind::NoKey}); };
  reply = call(*f.app, "suggest", {{"text", "hi"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text,
            R"({"kind":"noKey","message":)" +
                json(glyfo_ai::provider::AskError{glyfo_ai::provider::AskError::Kind::NoKey}.message(
                         ProviderId::anthropic))
                    .dump() +
                "}");

  f.answer = []() -> std::expected<glyfo_core::suggest::Suggestions, glyfo_ai::provider::AskError> {
    throw std::runtime_error("thread could not start");
  };
  reply = call(*f.app, "suggest", {{"text", "hi"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, R"({"kind":"other","message":"The request was cut off."})");

  f.answer = [] { return some(); };
  EXPECT_TRUE(call(*f.app, "suggest", {{"text", "hi"}}).ok) << "later calls work";
  EXPECT_EQ(f.models(), 0U) << "provider commands publish nothing";
}

TEST(ProviderCommands, TestProviderUsesTheCalledProviderAndItsStoredModel) {
  ProviderFixture f;
  f.shared->settings.with([](Settings& s) { s.vek_model = "vek-mini"; });
  f.answer = [] { return some(); };
  const auto reply = call(*f.app, "test_provider", {{"provider", "vek"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, R"(["🎉","🥳"])") << "combinations are dropped";
  const auto [settings, text] = f.asked.back();
  EXPECT_EQ(settings.provider, ProviderId::vek);
  EXPECT_EQ(settings.vek_model, "vek-mini");
  EXPECT_EQ(text, "party");
  EXPECT_EQ(f.shared->settings.copy().provider, std::nullopt) << "the stored choice is untouched";
}

TEST(ProviderCommands, ListModelsKeepsTheProvidersOrder) {
  ProviderFixture f;
  EXPECT_EQ(call(*f.app, "list_models", {{"provider", "anthropic"}}).text,
            R"(["zeta","alpha","claude-haiku-5-5"])");
  const auto reply = call(*f.app, "list_models", {{"provider", "vek"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["kind"], "offline");
  EXPECT_EQ(reply.value["message"],
            glyfo_ai::provider::AskError{glyfo_ai::provider::AskError::Kind::Offline}.message(ProviderId::vek));
}

TEST(ProviderCommands, OverlappingCallsEachGetTheirOwnAnswer) {
  ProviderFixture f;
  f.shared->settings.with([](Settings& s) { s.provider = ProviderId::vek; });
  f.answer = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return some();
  };
  std::vector<std::jthread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&] {
      if (call(*f.app, "suggest", {{"text", "party time"}}).ok) ++ok;
    });
  callers.clear();
  EXPECT_EQ(ok, 6);
}

}  // namespace
