// The data folder, config.toml and usage.json in temporary folders.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "glyfo_core/log.hpp"
#include "glyfo_files/data_files.hpp"

namespace glyfo_files::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder of its own under the system's temporary folder, removed with all it holds.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "glyfo-files-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every log record while it lives, one "LEVEL message" line each.
class LogRecorder {
 public:
  LogRecorder() {
    glyfo_core::log::install([state = state_](glyfo_core::log::Level level, std::string_view,
                                              std::string_view message) {
      const std::scoped_lock lock(state->lock);
      state->text += fmt::format("{} {}\n", glyfo_core::log::level_name(level), message);
    });
  }
  ~LogRecorder() { glyfo_core::log::install({}); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;
  std::string joined() const {
    const std::scoped_lock lock(state_->lock);
    return state_->text;
  }

 private:
  struct State {
    std::mutex lock;
    std::string text;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Folders, GlyfoHomeElseTheXdgBaseFoldersElseHome) {
  struct Case {
    const char* glyfo_home;
    const char* config_home;
    const char* state_home;
    const char* home;
    fs::path settings;
    fs::path usage;
  };
  const Case cases[] = {
      // GLYFO_HOME holds both files, as given.
      {"/data/glyfo", "/cfg", "/st", "/home/ann", "/data/glyfo", "/data/glyfo"},
      {"relative/dir", nullptr, nullptr, "/home/ann", "relative/dir", "relative/dir"},
      {"", nullptr, nullptr, "/home/ann", "", ""},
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
      // An absolute XDG value needs no home; without either the paths are relative.
      {nullptr, "/cfg", "/st", nullptr, "/cfg/glyfo", "/st/glyfo"},
      {nullptr, nullptr, nullptr, "", ".config/glyfo", ".local/state/glyfo"},
      {nullptr, "cfg", nullptr, nullptr, ".config/glyfo", ".local/state/glyfo"},
  };
  for (const auto& c : cases) {
    EnvScope glyfo_home("GLYFO_HOME", c.glyfo_home);
    EnvScope config_home("XDG_CONFIG_HOME", c.config_home);
    EnvScope state_home("XDG_STATE_HOME", c.state_home);
    EnvScope home("HOME", c.home);
    EXPECT_EQ(glyfo_files::folders(), (glyfo_files::Folders{c.settings, c.usage}))
        << c.settings << " " << c.usage;
    // The log's folder is the state folder, GLYFO_HOME or not; nothing without a home.
    const bool state_known = (c.state_home != nullptr && c.state_home[0] == '/') ||
                             (c.home != nullptr && c.home[0] != '\0');
    EXPECT_EQ(glyfo_files::state_folder().has_value(), state_known) << c.usage;
  }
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

  EXPECT_EQ(slurp(folder / "config.toml"), changed.to_toml());
  EXPECT_EQ(slurp(folder / "usage.json"), usage.serialize());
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
  put(temp.path() / "plain", "x");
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
    put(temp.path() / "config.toml", c.text);
    const auto [settings, warning] = glyfo_files::read_settings(temp.path());
    EXPECT_EQ(settings, Settings::defaults()) << c.name;
    ASSERT_TRUE(warning.has_value()) << c.name;
    EXPECT_THAT(*warning, StartsWith(c.warning_start)) << c.name;
    // The parser's message alone: no quoted line from the file, no position in it.
    EXPECT_THAT(*warning, Not(HasSubstr("this is not toml"))) << c.name;
    EXPECT_THAT(*warning, Not(::testing::ContainsRegex("line [0-9]"))) << c.name;
    EXPECT_GT(warning->size(), std::string_view("config.toml could not be read: ").size());
    EXPECT_EQ(slurp(temp.path() / "config.toml"), c.text) << c.name;
  }
}

TEST(ReadSettings, OutOfRangeValuesAreRepairedSilently) {
  TempDir temp;
  put(temp.path() / "config.toml",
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
  put(temp.path() / "plain-file", "x");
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
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not stop root";
  }
  TempDir temp;
  const fs::path folder = temp.path() / "read-only";
  ASSERT_TRUE(glyfo_files::write(folder, "usage.json", "old").has_value());
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const auto refused = glyfo_files::write(folder, "usage.json", "new");
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Permission denied");
  EXPECT_EQ(slurp(folder / "usage.json"), "old");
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
    put(temp.path() / c.file, c.text);
    LogRecorder log;
    const bool usage = std::string_view(c.file) == "usage.json";
    if (usage) {
      EXPECT_EQ(glyfo_files::read_usage(temp.path()), Usage{}) << c.name;
      EXPECT_THAT(log.joined(), HasSubstr("usage.json could not be read: ")) << c.name;
    } else {
      EXPECT_EQ(glyfo_files::read_settings(temp.path()).first, Settings::defaults()) << c.name;
    }
    EXPECT_EQ(slurp(temp.path() / c.file), c.text) << "reading changes nothing: " << c.name;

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
    EXPECT_EQ(slurp(temp.path() / aside), c.text) << c.name;
    EXPECT_THAT(log.joined(), HasSubstr(std::string(c.file) + " could not be read: ")) << c.name;
    EXPECT_THAT(log.joined(), HasSubstr(c.cause)) << c.name;
    EXPECT_THAT(log.joined(), HasSubstr("It was kept as " + aside + ".")) << c.name;

    // A good file is simply replaced by the next write.
    ASSERT_TRUE(write().has_value()) << c.name;
    EXPECT_EQ(listing(temp.path()).size(), 2U) << c.name;

    // Another bad file in the same second never replaces the one kept before.
    put(temp.path() / c.file, "second " + c.text);
    ASSERT_TRUE(write().has_value()) << c.name;
    names = listing(temp.path());
    ASSERT_EQ(names.size(), 3U) << c.name;
    EXPECT_EQ(slurp(temp.path() / aside), c.text) << c.name;
    std::vector<std::string> kept;
    for (const auto& name : names) {
      if (name != c.file) kept.push_back(slurp(temp.path() / name));
    }
    EXPECT_THAT(kept, ::testing::UnorderedElementsAre(c.text, "second " + c.text)) << c.name;
  }
}

TEST(DataFiles, ReadableFilesAreReplacedWithoutACopy) {
  TempDir temp;
  // Values the repair puts right count as readable: the file parses.
  put(temp.path() / "config.toml", "skinTone = 9\ntheme = \"dark\"\n");
  put(temp.path() / "usage.json", R"({"entries":[{"char":"unknown","count":2}]})");
  LogRecorder log;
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
  const auto text = slurp(temp.path() / "usage.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text, std::string(1000 * static_cast<std::size_t>(text[0] - 'a' + 1), text[0]));
  EXPECT_THAT(listing(temp.path()), ::testing::ElementsAre("usage.json"));
}

}  // namespace
}  // namespace glyfo_files::test
