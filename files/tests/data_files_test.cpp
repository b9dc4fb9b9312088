// The data folder, config.toml and usage.json in temporary folders.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <atomic>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "glyfo_files/data_files.hpp"
#include "glyfo_testing/support.hpp"

namespace glyfo_files::test {
namespace {

namespace fs = std::filesystem;
using glyfo_testing::EnvGuard;
using glyfo_testing::TempDir;
using glyfo_testing::LogCapture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The names in a folder, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The error of a write made while `folder` is read-only (in a child process, which alone sees
// it so); nothing when this machine cannot make a read-only folder. A write that succeeds
// gives "written".
std::optional<std::string> refused_while_read_only(
    const fs::path& folder, const std::function<std::expected<void, IoError>()>& write) {
  const auto run = glyfo_testing::in_child([&] {
    if (!glyfo_testing::make_read_only(folder)) return glyfo_testing::CANNOT_MAKE_READ_ONLY;
    const auto written = write();
    std::fprintf(stderr, "%s", written ? "written" : written.error().message().c_str());
    return 0;
  });
  if (run.code == glyfo_testing::CANNOT_MAKE_READ_ONLY) return std::nullopt;
  return run.code == 0 ? run.error : "the child failed: " + run.error;
}

// An environment value as the cases below spell it: nullptr for unset.
std::optional<std::string> env(const char* value) {
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The home folder the password database gives this process's user, "" when none.
fs::path database_home() {
  const struct passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

TEST(Folders, GlyfoHomeElseTheXdgBaseFoldersElseHome) {
  const fs::path db = database_home();
  ASSERT_FALSE(db.empty()) << "the test's user has a home in the password database";
  struct Case {
    const char* glyfo_home;
    const char* config_home;
    const char* state_home;
    const char* home;
    fs::path settings;
    fs::path usage;
  };
  const Case cases[] = {
      // GLYFO_HOME holds both files, as given; an empty one counts as unset.
      {"/data/glyfo", "/cfg", "/st", "/home/ann", "/data/glyfo", "/data/glyfo"},
      {"relative/dir", nullptr, nullptr, "/home/ann", "relative/dir", "relative/dir"},
      {"", nullptr, nullptr, "/home/ann", "/home/ann/.config/glyfo", "/home/ann/.local/state/glyfo"},
      // The XDG variables, each on its own.
      {nullptr, "/cfg", "/st", "/home/ann", "/cfg/glyfo", "/st/glyfo"},
      {nullptr, "/cfg", nullptr, "/home/ann", "/cfg/glyfo", "/home/ann/.local/state/glyfo"},
      {nullptr, nullptr, "/st", "/home/ann", "/home/ann/.config/glyfo", "/st/glyfo"},
      // Unset, empty and relative values all mean the default under the home folder.
      {nullptr, nullptr, nullptr, "/home/ann", "/home/ann/.config/glyfo",
       "/home/ann/.local/state/glyfo"},
      {nullptr, "", "", "/home/ann", "/home/ann/.config/glyfo", "/home/ann/.local/state/glyfo"},
      {nullptr, "cfg", "./st", "/home/ann", "/home/ann/.config/glyfo",
       "/home/ann/.local/state/glyfo"},
      // An absolute XDG value needs no home; without HOME the password database names it.
      {nullptr, "/cfg", "/st", nullptr, "/cfg/glyfo", "/st/glyfo"},
      {nullptr, nullptr, nullptr, "", db / ".config/glyfo", db / ".local/state/glyfo"},
      {"", "cfg", nullptr, nullptr, db / ".config/glyfo", db / ".local/state/glyfo"},
  };
  for (const auto& c : cases) {
    EnvGuard glyfo_home("GLYFO_HOME", env(c.glyfo_home));
    EnvGuard config_home("XDG_CONFIG_HOME", env(c.config_home));
    EnvGuard state_home("XDG_STATE_HOME", env(c.state_home));
    EnvGuard home("HOME", env(c.home));
    EXPECT_EQ(glyfo_files::folders(), (glyfo_files::Folders{c.settings, c.usage}))
        << c.settings << " " << c.usage;
    // The log's folder is the state folder, GLYFO_HOME or not.
    const bool glyfo_home_used = c.glyfo_home != nullptr && c.glyfo_home[0] != '\0';
    if (!glyfo_home_used) {
      EXPECT_EQ(glyfo_files::state_folder(), c.usage);
    }
  }
}

// Without any home (no HOME, and a user the password database does not know) and with a
// GLYFO_HOME that is not a folder there is nowhere to save; the reason is for the user.
TEST(Folders, NowhereToSaveSaysWhy) {
  TempDir temp;
  glyfo_testing::write_file(temp / "plain", "x");
  fs::create_directory(temp / "folder");
  fs::create_symlink(temp / "folder", temp / "link-to-folder");
  fs::create_symlink(temp / "plain", temp / "link-to-file");
  struct Case {
    const char* glyfo_home;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"plain", "GLYFO_HOME (" + (temp / "plain").string() + ") is not a folder"},
      {"link-to-file", "GLYFO_HOME (" + (temp / "link-to-file").string() + ") is not a folder"},
      {"folder", std::nullopt},
      {"link-to-folder", std::nullopt},
      {"missing/yet", std::nullopt},  // made by the first write
  };
  for (const auto& c : cases) {
    EnvGuard glyfo_home("GLYFO_HOME", (temp / c.glyfo_home).string());
    const auto folders = glyfo_files::folders();
    if (c.problem) {
      ASSERT_FALSE(folders.has_value()) << c.glyfo_home;
      EXPECT_EQ(folders.error(), *c.problem);
    } else {
      EXPECT_EQ(folders, (Folders{temp / c.glyfo_home, temp / c.glyfo_home})) << c.glyfo_home;
    }
  }

  // A user the password database does not know, started without HOME.
  const auto run = glyfo_testing::in_child([] {
    if (::setuid(54321) != 0 && ::geteuid() == 0) return 2;
    if (!database_home().empty()) return 3;  // this user has an entry after all
    ::unsetenv("GLYFO_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
      if (home != nullptr) ::setenv("HOME", home, 1); else ::unsetenv("HOME");
      if (glyfo_files::home_folder() || glyfo_files::state_folder()) return 4;
      const auto folders = glyfo_files::folders();
      if (folders || folders.error() != glyfo_files::no_home) return 5;
    }
    return 0;
  });
  if (run.code == 3) GTEST_SKIP() << "this user has a home in the password database";
  EXPECT_EQ(run.code, 0) << run.error;
}

TEST(DataFiles, FirstStartReadsDefaultsAndFirstWriteCreatesTheFolder) {
  TempDir temp;
  const fs::path folder = temp.path() / "not" / "yet";
  const auto [settings, warning] = glyfo_files::read_settings(folder);
  EXPECT_EQ(settings, Settings::defaults());
  EXPECT_FALSE(warning.has_value());
  EXPECT_EQ(glyfo_files::read_usage(folder), Usage{});
  EXPECT_FALSE(fs::exists(folder));

  Settings changed;
  changed.provider = glyfo_core::settings::ProviderId::vek;
  changed.skin_tone = 3;
  ASSERT_TRUE(glyfo_files::write_settings(folder, changed).has_value());
  const Usage usage{{{"😀", 3}, {"🍕", 1}}};
  ASSERT_TRUE(glyfo_files::write_usage(folder, usage).has_value());

  EXPECT_EQ(glyfo_testing::read_file(folder / "config.toml"), changed.to_toml());
  EXPECT_EQ(glyfo_testing::read_file(folder / "usage.json"), usage.serialize());
  EXPECT_EQ(glyfo_files::read_settings(folder).first, changed);
  EXPECT_EQ(glyfo_files::read_usage(folder), usage);
  EXPECT_THAT(listing(folder), ::testing::ElementsAre("config.toml", "usage.json"));
}

TEST(DataFiles, NewFilesAndFoldersAreTheUsersAlone) {
  TempDir temp;
  const mode_t old_mask = ::umask(022);
  const auto written = glyfo_files::write(temp.path() / "made" / "fresh", "usage.json", "{}");
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value());
  const auto mode = [](const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777U;
  };
  EXPECT_EQ(mode(temp.path() / "made"), 0700U) << "missing parents too";
  EXPECT_EQ(mode(temp.path() / "made" / "fresh"), 0700U);
  EXPECT_EQ(mode(temp.path() / "made" / "fresh" / "usage.json"), 0600U);

  // A folder that is already there keeps its mode; a file in a folder's place is an error.
  fs::permissions(temp.path() / "made", fs::perms(0755));
  ASSERT_TRUE(glyfo_files::write(temp.path() / "made", "usage.json", "{}").has_value());
  EXPECT_EQ(mode(temp.path() / "made"), 0755U);
  glyfo_testing::write_file(temp.path() / "plain", "x");
  EXPECT_TRUE(glyfo_files::make_private_folder(temp.path() / "plain"));
  EXPECT_FALSE(glyfo_files::write(temp.path() / "plain" / "below", "usage.json", "{}").has_value());
}

TEST(ReadSettings, UnusableFilesFallBackToDefaultsWithAWarning) {
  struct Case {
    const char* name;
    std::string text;
    const char* warning_start;  // nullptr: no warning
  };
  const Case cases[] = {
      {"not TOML", "theme = \"dark\"\nthis is not toml\n", "config.toml could not be read: "},
      {"a key given twice", "theme = \"dark\"\ntheme = \"light\"\n",
       "config.toml could not be read: "},
      {"unknown word", "theme = \"Dark\"\n", "config.toml could not be read: "},
      {"not UTF-8", "anthropicModel = \"\xff\xfe\"\n", "config.toml could not be read: "},
      // What a crash during a write leaves; our writer never writes an empty file.
      {"empty", "", "config.toml could not be read: the file is empty"},
      // The message quotes the word; a long run of spaces in it must not bring the reader down.
      {"a long unknown word", "theme = \"" + std::string(200000, ' ') + "\"\n",
       "config.toml could not be read: unknown variant `   "},
  };
  for (const auto& c : cases) {
    TempDir temp;
    glyfo_testing::write_file(temp.path() / "config.toml", c.text);
    const auto [settings, warning] = glyfo_files::read_settings(temp.path());
    EXPECT_EQ(settings, Settings::defaults()) << c.name;
    ASSERT_TRUE(warning.has_value()) << c.name;
    EXPECT_THAT(*warning, StartsWith(c.warning_start)) << c.name;
    // The parser's message alone: no quoted line from the file, no position in it.
    EXPECT_THAT(*warning, Not(HasSubstr("this is not toml"))) << c.name;
    EXPECT_THAT(*warning, Not(::testing::ContainsRegex("line [0-9]"))) << c.name;
    EXPECT_GT(warning->size(), std::string_view("config.toml could not be read: ").size());
    EXPECT_EQ(glyfo_testing::read_file(temp.path() / "config.toml"), c.text) << c.name;
  }
}

TEST(ReadSettings, OutOfRangeValuesAreRepairedSilently) {
  TempDir temp;
  glyfo_testing::write_file(temp.path() / "config.toml",
      "skinTone = 9\nvekModel = \"  vek-2  \"\nanthropicModel = \"bad model\"\ntheme = \"dark\"\n"
      "extra = { a = 1 }\n");
  const auto [settings, warning] = glyfo_files::read_settings(temp.path());
  EXPECT_FALSE(warning.has_value());
  Settings expected;
  expected.theme = glyfo_core::settings::Theme::dark;
  expected.vek_model = "vek-2";
  EXPECT_EQ(settings, expected);
}

TEST(DataFiles, FolderInPlaceOfConfigToml) {
  TempDir temp;
  fs::create_directory(temp.path() / "config.toml");
  const auto [settings, warning] = glyfo_files::read_settings(temp.path());
  EXPECT_EQ(settings, Settings::defaults());
  EXPECT_EQ(warning, std::optional<std::string>("config.toml could not be read: Is a directory"));

  const auto written = glyfo_files::write_settings(temp.path(), Settings::defaults());
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().message().empty());
  EXPECT_TRUE(fs::is_directory(temp.path() / "config.toml"));
}

TEST(DataFiles, WriteFailuresLeaveTheOldFileAlone) {
  TempDir temp;
  // A data folder whose parent is a file: creating it fails.
  glyfo_testing::write_file(temp.path() / "plain-file", "x");
  const auto blocked = glyfo_files::write(temp.path() / "plain-file" / "glyfo", "usage.json", "{}");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(), "Not a directory");

  // The rename fails (a folder stands in the file's place): the temporary file goes again.
  fs::create_directory(temp.path() / "usage.json");
  const auto refused = glyfo_files::write(temp.path(), "usage.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(fs::is_directory(temp.path() / "usage.json"));
  EXPECT_THAT(listing(temp.path()), ::testing::ElementsAre("plain-file", "usage.json"));
}

TEST(DataFiles, ReadOnlyFolderRefusesTheWrite) {
  TempDir temp;
  const fs::path folder = temp.path() / "read-only";
  ASSERT_TRUE(glyfo_files::write(folder, "usage.json", "old").has_value());
  const auto refused =
      refused_while_read_only(folder, [&] { return glyfo_files::write(folder, "usage.json", "new"); });
  if (!refused) GTEST_SKIP() << "no read-only folder here";
  EXPECT_THAT(*refused, ::testing::AnyOf("Read-only file system", "Permission denied"));
  EXPECT_EQ(glyfo_testing::read_file(folder / "usage.json"), "old");
  EXPECT_THAT(listing(folder), ::testing::ElementsAre("usage.json"));
}

// A file that exists but cannot be read gives the defaults, is logged, and is renamed aside
// by the next write instead of being overwritten: the user's counts or settings can still be
// recovered by hand.
TEST(DataFiles, UnreadableFilesAreKeptAsideBeforeTheNextWrite) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* cause;
  };
  const std::string good_entries = R"({"char":"😀","count":500},{"char":"🎉","count":300},)";
  const Case cases[] = {
      {"negative count", "usage.json", R"({"entries":[)" + good_entries + R"({"char":"🐶","count":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {"fractional count", "usage.json", R"({"entries":[)" + good_entries + R"({"char":"🐶","count":3.5}]})",
       "expected u32"},
      {"text after the value", "usage.json", R"({"entries":[]} trailing)", ""},
      {"not UTF-8", "usage.json", "\xff\xfe", "stream did not contain valid UTF-8"},
      {"empty usage", "usage.json", "", "the file is empty"},
      {"not TOML", "config.toml", "theme = \"dark\"\nthis is not toml\n", ""},
      {"unknown word", "config.toml", "theme = \"Dark\"\n", "unknown variant `Dark`"},
      {"empty settings", "config.toml", "", "the file is empty"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    glyfo_testing::write_file(temp.path() / c.file, c.text);
    LogCapture log;
    const bool usage = std::string_view(c.file) == "usage.json";
    if (usage) {
      EXPECT_EQ(glyfo_files::read_usage(temp.path()), Usage{}) << c.name;
      EXPECT_THAT(log.joined(), HasSubstr("usage.json could not be read: ")) << c.name;
    } else {
      EXPECT_EQ(glyfo_files::read_settings(temp.path()).first, Settings::defaults()) << c.name;
    }
    EXPECT_EQ(glyfo_testing::read_file(temp.path() / c.file), c.text) << "reading changes nothing: " << c.name;

    const Usage fresh{{{"🐶", 1}}};
    Settings changed;
    changed.theme = glyfo_core::settings::Theme::light;
    const auto write = [&] {
      return usage ? glyfo_files::write_usage(temp.path(), fresh)
                   : glyfo_files::write_settings(temp.path(), changed);
    };
    ASSERT_TRUE(write().has_value()) << c.name;
    if (usage) {
      EXPECT_EQ(glyfo_files::read_usage(temp.path()), fresh) << c.name;
    } else {
      EXPECT_EQ(glyfo_files::read_settings(temp.path()), std::pair(changed, std::optional<std::string>{}));
    }
    auto names = listing(temp.path());
    ASSERT_EQ(names.size(), 2U) << c.name;
    const std::string aside = names[0] == c.file ? names[1] : names[0];
    EXPECT_THAT(aside, ::testing::MatchesRegex(std::string(c.file) +
                                               "\\.unreadable-[0-9]{8}T[0-9]{6}Z")) << c.name;
    EXPECT_EQ(glyfo_testing::read_file(temp.path() / aside), c.text) << c.name;
    EXPECT_THAT(log.joined(), HasSubstr(std::string(c.file) + " could not be read: ")) << c.name;
    EXPECT_THAT(log.joined(), HasSubstr(c.cause)) << c.name;
    EXPECT_THAT(log.joined(), HasSubstr("It was kept as " + aside + ".")) << c.name;

    // A good file is simply replaced by the next write.
    ASSERT_TRUE(write().has_value()) << c.name;
    EXPECT_EQ(listing(temp.path()).size(), 2U) << c.name;

    // Another bad file in the same second never replaces the one kept before.
    glyfo_testing::write_file(temp.path() / c.file, "second " + c.text);
    ASSERT_TRUE(write().has_value()) << c.name;
    names = listing(temp.path());
    ASSERT_EQ(names.size(), 3U) << c.name;
    EXPECT_EQ(glyfo_testing::read_file(temp.path() / aside), c.text) << c.name;
    std::vector<std::string> kept;
    for (const auto& name : names) {
      if (name != c.file) kept.push_back(glyfo_testing::read_file(temp.path() / name));
    }
    EXPECT_THAT(kept, ::testing::UnorderedElementsAre(c.text, "second " + c.text)) << c.name;
  }
}

TEST(DataFiles, ReadableFilesAreReplacedWithoutACopy) {
  TempDir temp;
  // Values the repair puts right count as readable: the file parses.
  glyfo_testing::write_file(temp.path() / "config.toml", "skinTone = 9\ntheme = \"dark\"\n");
  glyfo_testing::write_file(temp.path() / "usage.json", R"({"entries":[{"char":"unknown","count":2}]})");
  LogCapture log;
  ASSERT_TRUE(glyfo_files::write_settings(temp.path(), Settings::defaults()).has_value());
  ASSERT_TRUE(glyfo_files::write_usage(temp.path(), Usage{}).has_value());
  EXPECT_THAT(listing(temp.path()), ::testing::ElementsAre("config.toml", "usage.json"));
  EXPECT_EQ(log.joined(), "");
  // A missing usage file is the normal first start: nothing to log.
  fs::remove(temp.path() / "usage.json");
  EXPECT_EQ(glyfo_files::read_usage(temp.path()), Usage{});
  EXPECT_EQ(log.joined(), "");
}

// Two writers of one file (two copies at once, or two processes) each go through a file of
// their own: the file always holds one whole write, never a mix, and nothing is left over.
TEST(Write, ConcurrentWritersNeverMixOrLeaveFilesBehind) {
  TempDir temp;
  constexpr int writers = 6;
  constexpr int rounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      // Sizes differ, so a mixed or cut file cannot look like a whole one.
      const std::string text(static_cast<std::size_t>(1000 * (w + 1)), static_cast<char>('a' + w));
      for (int r = 0; r < rounds; ++r) {
        if (!glyfo_files::write(temp.path(), "usage.json", text)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const auto text = glyfo_testing::read_file(temp.path() / "usage.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text, std::string(1000 * static_cast<std::size_t>(text[0] - 'a' + 1), text[0]));
  EXPECT_THAT(listing(temp.path()), ::testing::ElementsAre("usage.json"));
}

// A file edited or replaced by hand after the program read or wrote it is read again before
// the next write, in every way an editor saves: in place (same size, or not), or by renaming
// a new file over it. A file as last seen is not read again.
TEST(HandEdits, AChangedFileIsReadAgainBeforeTheNextWrite) {
  using glyfo_core::settings::Theme;
  Settings mine = Settings::defaults();
  Settings edited = Settings::defaults();
  edited.theme = Theme::dark;
  edited.close_after_copy = false;
  const Usage counted{{{"🎉", 1}}};
  const Usage replaced{{{"😀", 500}}};
  struct Case {
    const char* name;
    bool by_rename;
    bool usage;
  };
  const Case cases[] = {
      {"settings saved in place", false, false},
      {"settings saved by rename", true, false},
      {"counts written in place", false, true},
      {"counts replaced by rename", true, true},
  };
  for (const auto& c : cases) {
    TempDir temp;
    const char* file = c.usage ? "usage.json" : "config.toml";
    const std::string text = c.usage ? replaced.serialize() : edited.to_toml();
    // What the program wrote last, or read at its start.
    ASSERT_TRUE(c.usage ? glyfo_files::write_usage(temp.path(), counted).has_value()
                        : glyfo_files::write_settings(temp.path(), mine).has_value());
    EXPECT_FALSE(glyfo_files::settings_if_changed(temp.path())) << c.name << ": as written";
    EXPECT_FALSE(glyfo_files::usage_if_changed(temp.path())) << c.name << ": as written";
    if (c.by_rename) {
      glyfo_testing::write_file(temp / "edit.tmp", text);
      fs::rename(temp / "edit.tmp", temp.path() / file);
    } else {
      glyfo_testing::write_file(temp.path() / file, text);
    }
    if (c.usage) {
      EXPECT_EQ(glyfo_files::usage_if_changed(temp.path()), replaced) << c.name;
    } else {
      EXPECT_EQ(glyfo_files::settings_if_changed(temp.path()), edited) << c.name;
    }
    // Once taken up it counts as seen, as does the file the next read finds.
    EXPECT_FALSE(glyfo_files::settings_if_changed(temp.path())) << c.name;
    EXPECT_FALSE(glyfo_files::usage_if_changed(temp.path())) << c.name;
  }

  // Read at start, then edited without changing the size: the time tells.
  TempDir temp;
  glyfo_testing::write_file(temp / "config.toml", "skinTone = 1\n");
  EXPECT_EQ(glyfo_files::read_settings(temp.path()).first.skin_tone, 1);
  EXPECT_FALSE(glyfo_files::settings_if_changed(temp.path()));
  glyfo_testing::write_file(temp / "config.toml", "skinTone = 2\n");
  const auto past = fs::last_write_time(temp / "config.toml") - std::chrono::seconds(5);
  fs::last_write_time(temp / "config.toml", past);  // even a time put back
  const auto edited_now = glyfo_files::settings_if_changed(temp.path());
  ASSERT_TRUE(edited_now);
  EXPECT_EQ(edited_now->skin_tone, 2);
  EXPECT_EQ(glyfo_files::settings_if_changed(temp.path()), std::nullopt);

  // An edit that made the file unusable is not taken up: the next write keeps it aside.
  glyfo_testing::write_file(temp / "config.toml", "theme = = \"dark\"\n");
  EXPECT_FALSE(glyfo_files::settings_if_changed(temp.path()));
  // A missing file has nothing to give.
  fs::remove(temp / "config.toml");
  EXPECT_FALSE(glyfo_files::settings_if_changed(temp.path()));
}

TEST(HandEdits, AChangeAppliesOnTopOfOtherSettings) {
  using glyfo_core::settings::Theme;
  Settings before = Settings::defaults();
  Settings on_disk = before;
  on_disk.theme = Theme::dark;  // edited by hand
  on_disk.close_after_copy = false;
  Settings after = before;
  after.skin_tone = 3;  // changed in the settings page
  after.theme = Theme::light;
  Settings expected = on_disk;
  expected.skin_tone = 3;
  expected.theme = Theme::light;  // the page's change wins where both changed a setting
  EXPECT_EQ(glyfo_files::apply_change(on_disk, before, after), expected);
  EXPECT_EQ(glyfo_files::apply_change(on_disk, before, before), on_disk) << "no change";
}

// A data file that is a symbolic link (dotfiles kept in a repository and linked into
// place) stays a link: the file at its end is replaced, the temporary file beside that file.
TEST(Links, AWriteGoesThroughTheLink) {
  struct Case {
    const char* name;
    const char* file;
    bool relative;
    bool chained;
  };
  const Case cases[] = {
      {"settings, absolute link", "config.toml", false, false},
      {"counts, relative link", "usage.json", true, false},
      {"settings, a link to a link", "config.toml", true, true},
  };
  for (const auto& c : cases) {
    TempDir temp;
    const fs::path folder = temp / "data";
    const fs::path dotfiles = temp / "dotfiles";
    fs::create_directories(folder);
    fs::create_directories(dotfiles / "glyfo");
    const fs::path target = dotfiles / "glyfo" / "kept";
    const bool usage = std::string_view(c.file) == "usage.json";
    glyfo_testing::write_file(target, usage ? Usage{{{"😀", 2}}}.serialize()
                                             : Settings::defaults().to_toml());
    fs::path link_to = c.relative ? fs::path("../dotfiles/glyfo/kept") : target;
    if (c.chained) {
      fs::create_symlink(link_to, folder / "middle");
      link_to = "middle";
    }
    fs::create_symlink(link_to, folder / c.file);

    Settings changed = Settings::defaults();
    changed.skin_tone = 5;
    const Usage counted{{{"😀", 3}}};
    ASSERT_TRUE(usage ? glyfo_files::write_usage(folder, counted).has_value()
                      : glyfo_files::write_settings(folder, changed).has_value())
        << c.name;
    EXPECT_TRUE(fs::is_symlink(folder / c.file)) << c.name;
    EXPECT_EQ(fs::read_symlink(folder / c.file), link_to) << c.name;
    EXPECT_EQ(glyfo_testing::read_file(target), usage ? counted.serialize() : changed.to_toml())
        << c.name;
    EXPECT_THAT(listing(dotfiles / "glyfo"), ::testing::ElementsAre("kept")) << c.name;
    // What was written through the link counts as seen.
    EXPECT_FALSE(glyfo_files::usage_if_changed(folder)) << c.name;
    EXPECT_FALSE(glyfo_files::settings_if_changed(folder)) << c.name;
  }
}

// A link into a read-only place: the write fails as any write there does, and the link and
// what it leads to stay as they were.
TEST(Links, AReadOnlyTargetRefusesTheWrite) {
  TempDir temp;
  fs::create_directories(temp / "data");
  fs::create_directories(temp / "ro");
  glyfo_testing::write_file(temp / "ro" / "usage.json", "old");
  fs::create_symlink(temp / "ro" / "usage.json", temp / "data" / "usage.json");
  const auto refused = refused_while_read_only(
      temp / "ro", [&] { return glyfo_files::write_usage(temp / "data", Usage{{{"😀", 1}}}); });
  if (!refused) GTEST_SKIP() << "no read-only folder here";
  EXPECT_THAT(*refused, ::testing::AnyOf("Read-only file system", "Permission denied"));
  EXPECT_EQ(fs::read_symlink(temp / "data" / "usage.json"), temp / "ro" / "usage.json");
  EXPECT_EQ(glyfo_testing::read_file(temp / "ro" / "usage.json"), "old");
  EXPECT_THAT(listing(temp / "ro"), ::testing::ElementsAre("usage.json"));
  EXPECT_THAT(listing(temp / "data"), ::testing::ElementsAre("usage.json"));
}

// Only the program's own temporary files, old enough that no write can still own them, are
// removed, beside the data files and beside the files they link to.
TEST(Leftovers, OldTemporaryFilesOfTheWritersGo) {
  TempDir temp;
  const fs::path settings = temp / "config";
  const fs::path state = temp / "state";
  const fs::path elsewhere = temp / "dotfiles";
  for (const auto& folder : {settings, state, elsewhere}) fs::create_directories(folder);
  glyfo_testing::write_file(elsewhere / "glyfo.toml", "");
  fs::create_symlink(elsewhere / "glyfo.toml", settings / "config.toml");
  const auto now = fs::file_time_type::clock::now();
  const auto old = now - std::chrono::minutes(5);
  struct Case {
    fs::path path;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {state / ".usage.json.a1B2c3D4e5.tmp", true, true},
      {state / ".usage.json.ZZZZZZZZZZ.tmp", false, false},  // a write may be under way
      {state / ".usage.json.a1B2c3D4e.tmp", true, false},    // not our name
      {state / ".usage.json.a1B2c3D4e-.tmp", true, false},
      {state / "usage.json.a1B2c3D4e5.tmp", true, false},
      {state / ".config.toml.a1B2c3D4e5.tmp", true, false},  // not this folder's file
      {state / ".notes.a1B2c3D4e5.tmp", true, false},
      {settings / ".config.toml.a1B2c3D4e5.tmp", true, true},
      {elsewhere / ".glyfo.toml.q9W8e7R6t5.tmp", true, true},  // beside the linked file
      {elsewhere / ".other.toml.q9W8e7R6t5.tmp", true, false},
  };
  for (const auto& c : cases) {
    glyfo_testing::write_file(c.path, "half");
    fs::last_write_time(c.path, c.old ? old : now);
  }
  // Named like ours, but a folder and a link are nothing a write leaves.
  fs::create_directory(state / ".usage.json.dddddddddd.tmp");
  fs::create_symlink(elsewhere / "glyfo.toml", state / ".usage.json.llllllllll.tmp");
  fs::last_write_time(state / ".usage.json.dddddddddd.tmp", old);

  const int removed = glyfo_files::remove_leftovers({settings, state}, now - std::chrono::minutes(1));
  EXPECT_EQ(removed, 3);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(state / ".usage.json.dddddddddd.tmp"));
  EXPECT_TRUE(fs::is_symlink(state / ".usage.json.llllllllll.tmp"));
  EXPECT_TRUE(fs::exists(elsewhere / "glyfo.toml"));
  // Missing folders are no failure.
  EXPECT_EQ(glyfo_files::remove_leftovers({temp / "no", temp / "none"}, now), 0);
}

}  // namespace
}  // namespace glyfo_files::test
