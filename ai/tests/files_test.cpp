// The data folder, config.toml and usage.json in temporary folders.
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "glyfo_ai/files.hpp"

namespace glyfo_ai::test {
namespace {

namespace fs = std::filesystem;
using files::Settings;
using files::Usage;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads the whole file as bytes, so the comparisons see exactly what was written.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the text as it is, replacing any earlier contents; the stream closes at the end of the
// statement.
void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, since setenv may invalidate the pointer that getenv
    // returned. A null value unsets the variable.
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
  // Kept as a pointer, so the name must outlive the scope; the tests pass string literals.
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
  // A GLYFO_HOME value that is relative or empty is taken as given, while an empty or relative XDG
  // value falls back to the home folder.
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
  // The scopes live for one case and restore the environment, in reverse order, before the next
  // case.
  for (const auto& c : cases) {
    EnvScope glyfo_home("GLYFO_HOME", c.glyfo_home);
    EnvScope config_home("XDG_CONFIG_HOME", c.config_home);
    EnvScope state_home("XDG_STATE_HOME", c.state_home);
    EnvScope home("HOME", c.home);
    EXPECT_EQ(files::folders(), (files::Folders{c.settings, c.usage}))
        << c.settings << " " << c.usage;
    // The log's folder is the state folder, GLYFO_HOME or not; nothing without a home.
    const bool state_known = (c.state_home != nullptr && c.state_home[0] == '/') ||
                             (c.home != nullptr && c.home[0] != '\0');
    EXPECT_EQ(files::state_folder().has_value(), state_known) << c.usage;
  }
}

// Reading from a missing folder returns defaults without creating the folder. The first write
// creates both missing levels, and no .new staging file remains after either write.
TEST(DataFiles, FirstStartReadsDefaultsAndFirstWriteCreatesTheFolder) {
  TempDir temp;
  const fs::path folder = temp.path() / "not" / "yet";
  const auto [settings, warning] = files::read_settings(folder);
  EXPECT_EQ(settings, Settings::defaults());
  EXPECT_FALSE(warning.has_value());
  EXPECT_EQ(files::read_usage(folder), Usage{});
  EXPECT_FALSE(fs::exists(folder));

  Settings changed;
  changed.provider = glyfo_core::settings::ProviderId::vek;
  changed.skin_tone = 3;
  ASSERT_TRUE(files::write_settings(folder, changed).has_value());
  const Usage usage{{{"😀", 3}, {"🍕", 1}}};
  ASSERT_TRUE(files::write_usage(folder, usage).has_value());

  EXPECT_EQ(slurp(folder / "config.toml"), changed.to_toml());
  EXPECT_EQ(slurp(folder / "usage.json"), usage.serialize());
  EXPECT_EQ(files::read_settings(folder).first, changed);
  EXPECT_EQ(files::read_usage(folder), usage);
  EXPECT_FALSE(fs::exists(folder / "config.toml.new"));
  EXPECT_FALSE(fs::exists(folder / "usage.json.new"));
}

TEST(DataFiles, NewFilesAndFoldersAreTheUsersAlone) {
  TempDir temp;
  // A umask of 022 alone would give 0755 and 0644, so the 0700 and 0600 checked below come from
  // the write itself. The old mask is restored before any assertion can return.
  const mode_t old_mask = ::umask(022);
  const auto written = files::write(temp.path() / "made" / "fresh", "usage.json", "{}");
  ::umask(old_mask);
  ASSERT_TRUE(written.has_value());
  const auto mode = [](const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission bits are compared.
    return info.st_mode & 0777U;
  };
  EXPECT_EQ(mode(temp.path() / "made"), 0700U) << "missing parents too";
  EXPECT_EQ(mode(temp.path() / "made" / "fresh"), 0700U);
  EXPECT_EQ(mode(temp.path() / "made" / "fresh" / "usage.json"), 0600U);

  // A folder that is already there keeps its mode; a file in a folder's place is an error.
  fs::permissions(temp.path() / "made", fs::perms(0755));
  ASSERT_TRUE(files::write(temp.path() / "made", "usage.json", "{}").has_value());
  EXPECT_EQ(mode(temp.path() / "made"), 0755U);
  put(temp.path() / "plain", "x");
  // make_private_folder gives a true value for a plain file in a folder's place, and a write below
  // that file fails.
  EXPECT_TRUE(files::make_private_folder(temp.path() / "plain"));
  EXPECT_FALSE(files::write(temp.path() / "plain" / "below", "usage.json", "{}").has_value());
}

TEST(ReadSettings, UnusableFilesFallBackToDefaultsWithAWarning) {
  struct Case {
    const char* name;
    std::string text;
    const char* warning_start;  // nullptr: no warning
  };
  // Every case is expected to warn, and each must leave the file untouched.
  const Case cases[] = {
      {"not TOML", "theme = \"dark\"\nthis is not toml\n", "config.toml could not be read: "},
      {"a key given twice", "theme = \"dark\"\ntheme = \"light\"\n",
       "config.toml could not be read: "},
      {"unknown word", "theme = \"Dark\"\n", "config.toml could not be read: "},
      {"not UTF-8", "anthropicModel = \"\xff\xfe\"\n", "config.toml could not be read: "},
      // The message quotes the word; a long run of spaces in it must not bring the reader down.
      {"a long unknown word", "theme = \"" + std::string(200000, ' ') + "\"\n",
       "config.toml could not be read: unknown variant `   "},
  };
  for (const auto& c : cases) {
    TempDir temp;
    put(temp.path() / "config.toml", c.text);
    const auto [settings, warning] = files::read_settings(temp.path());
    EXPECT_EQ(settings, Settings::defaults()) << c.name;
    ASSERT_TRUE(warning.has_value()) << c.name;
    EXPECT_THAT(*warning, StartsWith(c.warning_start)) << c.name;
    // The parser's message alone: no quoted line from the file, no position in it.
    EXPECT_THAT(*warning, Not(HasSubstr("this is not toml"))) << c.name;
    EXPECT_THAT(*warning, Not(::testing::ContainsRegex("line [0-9]"))) << c.name;
    // Something must follow the prefix, so the parser's message is never left out.
    EXPECT_GT(warning->size(), std::string_view("config.toml could not be read: ").size());
    EXPECT_EQ(slurp(temp.path() / "config.toml"), c.text) << c.name;
  }
}

TEST(ReadSettings, OutOfRangeValuesAreRepairedSilently) {
  TempDir temp;
  // skinTone 9 and the model name with a space fall back to their defaults, the padded vek model
  // is trimmed, the unknown extra table is ignored, and none of it produces a warning.
  put(temp.path() / "config.toml",
      "skinTone = 9\nvekModel = \"  vek-2  \"\nanthropicModel = \"bad model\"\ntheme = \"dark\"\n"
      "extra = { a = 1 }\n");
  const auto [settings, warning] = files::read_settings(temp.path());
  EXPECT_FALSE(warning.has_value());
  Settings expected;
  expected.theme = glyfo_core::settings::Theme::dark;
  expected.vek_model = "vek-2";
  EXPECT_EQ(settings, expected);
}

TEST(DataFiles, FolderInPlaceOfConfigToml) {
  TempDir temp;
  fs::create_directory(temp.path() / "config.toml");
  const auto [settings, warning] = files::read_settings(temp.path());
  EXPECT_EQ(settings, Settings::defaults());
  // After the prefix, the warning carries only the system's error text.
  EXPECT_EQ(warning, std::optional<std::string>("config.toml could not be read: Is a directory"));

  const auto written = files::write_settings(temp.path(), Settings::defaults());
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().message().empty());
  EXPECT_TRUE(fs::is_directory(temp.path() / "config.toml"));
}

TEST(DataFiles, WriteFailuresLeaveTheOldFileAlone) {
  TempDir temp;
  // A data folder whose parent is a file: creating it fails.
  put(temp.path() / "plain-file", "x");
  const auto blocked = files::write(temp.path() / "plain-file" / "glyfo", "usage.json", "{}");
  ASSERT_FALSE(blocked.has_value());
  // The error is the system's text for the failed folder creation.
  EXPECT_EQ(blocked.error().message(), "Not a directory");

  // The staging file cannot be written (a folder stands in its place): the old file stays.
  put(temp.path() / "usage.json", "old");
  fs::create_directory(temp.path() / "usage.json.new");
  const auto staged = files::write(temp.path(), "usage.json", "new");
  ASSERT_FALSE(staged.has_value());
  EXPECT_EQ(staged.error().message(), "Is a directory");
  // The replacement goes through usage.json.new, so a failure there never touches usage.json.
  EXPECT_EQ(slurp(temp.path() / "usage.json"), "old");
}

TEST(DataFiles, ReadOnlyFolderRefusesTheWrite) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not stop root";
  }
  TempDir temp;
  const fs::path folder = temp.path() / "read-only";
  ASSERT_TRUE(files::write(folder, "usage.json", "old").has_value());
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const auto refused = files::write(folder, "usage.json", "new");
  // Permissions are given back before the assertions, so an early return still leaves a folder
  // that TempDir can remove.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Permission denied");
  EXPECT_EQ(slurp(folder / "usage.json"), "old");
}

TEST(ReadUsage, GarbageReadsAsEmptyAndIsReplacedByTheNextWrite) {
  // Text that is not JSON, a negative count, trailing text after valid JSON, invalid UTF-8 and an
  // empty file all read as no usage.
  for (const char* garbage : {"garbage", "{\"entries\":[{\"char\":\"😀\",\"count\":-1}]}",
                              "{\"entries\":[]} trailing", "\xff\xfe", ""}) {
    TempDir temp;
    put(temp.path() / "usage.json", garbage);
    EXPECT_EQ(files::read_usage(temp.path()), Usage{}) << garbage;
    const Usage fresh{{{"🎉", 2}}};
    ASSERT_TRUE(files::write_usage(temp.path(), fresh).has_value());
    EXPECT_EQ(files::read_usage(temp.path()), fresh) << garbage;
  }
}

TEST(Write, ReusesALeftOverNewFile) {
  TempDir temp;
  put(temp.path() / "usage.json", "old contents");
  // The leftover is longer than the new contents, so reading back exactly "short" shows the
  // staging file is truncated rather than written over in place.
  put(temp.path() / "usage.json.new", std::string(4096, 'z'));
  ASSERT_TRUE(files::write(temp.path(), "usage.json", "short").has_value());
  EXPECT_EQ(slurp(temp.path() / "usage.json"), "short");
  EXPECT_FALSE(fs::exists(temp.path() / "usage.json.new"));
}

}  // namespace
}  // namespace glyfo_ai::test
