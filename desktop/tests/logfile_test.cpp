/*
 * Tests the log file kept in the state folder: where logfile::directory puts it, which levels and
 * targets FileLog lets through and how each line is laid out, the permissions it creates, rotation
 * into glyfo.previous.log, and what logfile::start does in a whole process. Scoped EnvGuard
 * objects set or clear HOME, XDG_STATE_HOME and GLYFO_HOME around each check. The start tests run
 * their body through in_child and then check the child's exit code and standard error.
 */
#include <sys/stat.h>

#include <pwd.h>

#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "glyfo_files/data_files.hpp"
#include "glyfo_lib/logfile.hpp"
#include "glyfo_lib/run.hpp"
#include "test_support.hpp"

namespace {
namespace fs = std::filesystem;
using glyfo_core::log::Level;
using glyfo_lib::logfile::FileLog;
using glyfo_test::EnvGuard;
using glyfo_test::read_file;
using glyfo_test::TempDir;

// Whole seconds on the system clock since its epoch, the unit the log lines begin with; two
// readings bracket the timestamps written between them.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// GLYFO_HOME points elsewhere for the whole test, so none of the three folders below may depend on
// it; each block scopes its own HOME and XDG_STATE_HOME guards.
TEST(LogFolder, IsTheStateFolderWhateverGlyfoHomeSays) {
  EnvGuard glyfo_home("GLYFO_HOME", "/somewhere/else");
  {
    EnvGuard home("HOME", "/home/ada");
    // With XDG_STATE_HOME unset, the folder is HOME/.local/state/glyfo.
    EnvGuard state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(glyfo_lib::logfile::directory(), fs::path("/home/ada/.local/state/glyfo"));
  }
  {
    EnvGuard home("HOME", std::nullopt);
    // An absolute XDG_STATE_HOME is used even with HOME unset: /var/st gives /var/st/glyfo.
    EnvGuard state("XDG_STATE_HOME", "/var/st");
    EXPECT_EQ(glyfo_lib::logfile::directory(), fs::path("/var/st/glyfo"));
  }
  {
    // Without HOME, the home folder the password database names.
    EnvGuard home("HOME", "");
    // A relative XDG_STATE_HOME is passed over as well, so the expected folder is built from
    // home_folder().
    EnvGuard state("XDG_STATE_HOME", "relative");
    const auto home_folder = glyfo_files::home_folder();
    // A user with no home entry stops the test here rather than comparing against nothing.
    ASSERT_TRUE(home_folder);
    EXPECT_EQ(glyfo_lib::logfile::directory(), *home_folder / ".local/state/glyfo");
  }
}

TEST(LogLines, FormatLevelAndTargetRules) {
  TempDir dir;
  const auto before = now_seconds();
  {
    // The inner block ends the log object's lifetime, so the file is read only after the log is
    // gone.
    auto opened = glyfo_lib::logfile::open(dir.path());
    ASSERT_TRUE(opened);
    auto& log = *opened;
    log->log(Level::Warn, "glyfo", "usage.json could not be written: disk full");
    log->log(Level::Error, "glyfo", "boom");
    // Of these seven calls only the first three may reach the file: Debug and Trace are below
    // Info, "hyper" is another target, and "glyf" is shorter than "glyfo", so a shorter prefix
    // does not pass.
    log->log(Level::Info, "glyfo_lib::updater", "prefix targets pass");
    log->log(Level::Debug, "glyfo", "too chatty");
    log->log(Level::Trace, "glyfo", "too chatty");
    log->log(Level::Warn, "hyper", "another package");
    log->log(Level::Warn, "glyf", "too short");
  }
  const auto after = now_seconds();
  const std::string text = read_file(dir / "glyfo.log");
  // Each line is the seconds, a space, the level padded to five characters, a space and the
  // message; the target is not written.
  const std::regex line(R"(^(\d+) (WARN |ERROR|INFO ) (.*)$)");
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // A last line without its line feed fails here instead of being skipped.
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    const std::string row = text.substr(start, end - start);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(row, match, line)) << row;
    // The timestamp must lie between the two clock readings; with before 1000 and after 1001, only
    // 1000 or 1001 pass.
    const auto seconds = std::stoll(match[1]);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    messages.push_back(match[2].str() + "|" + match[3].str());
    start = end + 1;
  }
  // Order is kept, and the four dropped calls leave nothing behind.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "WARN |usage.json could not be written: disk full",
                          "ERROR|boom",
                          "INFO |prefix targets pass",
                      }));
  // The exact spacing: "WARN" and two spaces, "ERROR" and one.
  EXPECT_NE(text.find(" WARN  usage.json"), std::string::npos);
  EXPECT_NE(text.find(" ERROR boom\n"), std::string::npos);
}

// FileLog::enabled applies the filter without writing: Info and above, targets compared
// case-sensitively, and an empty target refused.
TEST(LogLines, EnabledIsTheSameRule) {
  EXPECT_TRUE(FileLog::enabled(Level::Info, "glyfo"));
  EXPECT_TRUE(FileLog::enabled(Level::Error, "glyfo_ai::provider"));
  EXPECT_FALSE(FileLog::enabled(Level::Debug, "glyfo"));
  EXPECT_FALSE(FileLog::enabled(Level::Info, "Glyfo"));
  EXPECT_FALSE(FileLog::enabled(Level::Info, ""));
}

TEST(LogFile, NewFileIsPrivateAndAppendsAcrossOpens) {
  TempDir dir;
  // The folder is three levels below a fresh temp dir, so open has to create the missing parents.
  const auto folder = dir / ".local/state/glyfo";
  (*glyfo_lib::logfile::open(folder))->log(Level::Info, "glyfo", "first");
  (*glyfo_lib::logfile::open(folder))->log(Level::Info, "glyfo", "second");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "glyfo.log").c_str(), &info), 0);
  // Only the permission bits are compared: the file is owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The created folder is owner-only as well.
  EXPECT_EQ(info.st_mode & 0777, 0700);
  const auto text = read_file(folder / "glyfo.log");
  // Both lines are present with first before second, so the second open appended rather than
  // truncated.
  EXPECT_LT(text.find("first"), text.find("second"));
}

// Rotation happens at open only when the existing log is strictly larger than the limit: 524288
// bytes stays and is appended to, 524289 bytes replaces glyfo.previous.log.
TEST(LogFile, RotatesOnlyAboveTheLimit) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  for (const auto& c : {Case{524288, false}, Case{524289, true}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    glyfo_test::write_file(dir / "glyfo.previous.log", "older run\n");
    glyfo_test::write_file(dir / "glyfo.log", std::string(c.size, 'x'));
    (*glyfo_lib::logfile::open(dir.path()))->log(Level::Info, "glyfo", "fresh");
    if (c.rotated) {
      // The oversized file became the previous log whole, so its size carries over byte for byte.
      EXPECT_EQ(fs::file_size(dir / "glyfo.previous.log"), c.size);
      // The new glyfo.log holds only the fresh line, with no byte of the old content.
      EXPECT_TRUE(read_file(dir / "glyfo.log").ends_with(" INFO  fresh\n"));
      EXPECT_EQ(read_file(dir / "glyfo.log").find('x'), std::string::npos);
    } else {
      EXPECT_EQ(read_file(dir / "glyfo.previous.log"), "older run\n");
      // Unrotated, the old previous log is untouched and the current one grew by the new line.
      EXPECT_GT(fs::file_size(dir / "glyfo.log"), c.size);
    }
  }
}

TEST(LogFile, UnusableFolderGivesNoLog) {
  TempDir dir;
  glyfo_test::write_file(dir / "not-a-folder", "");
  // A path below a regular file cannot become a folder, so open returns an empty result instead of
  // a log.
  EXPECT_FALSE(glyfo_lib::logfile::open(dir / "not-a-folder" / "Glyfo"));
}

// The log is installed into the facade once per process, so the tests of the start run it in
// a child process each.
TEST(LogStart, WritesTheStartLineFirstAndOnlyOnce) {
  TempDir home;
  EnvGuard set_home("HOME", home.path().string());
  EnvGuard glyfo_home("GLYFO_HOME", (home / "data").string());
  // HOME points at a temp dir and XDG_STATE_HOME is cleared, so the log must land in
  // HOME/.local/state/glyfo.
  EnvGuard state("XDG_STATE_HOME", std::nullopt);
  const auto run = glyfo_testing::in_child([] {
    glyfo_lib::logfile::start();
    glyfo_core::log::warn("after start");
    // Target "other" fails the filter, so this line never reaches the file.
    glyfo_core::log::write(Level::Warn, "other", "dropped");
    glyfo_lib::logfile::start();  // a second start finds a logger in place and adds nothing
    return 0;
  });
  ASSERT_EQ(run.code, 0) << run.error;
  EXPECT_EQ(run.error, "");
  const auto text = read_file(home / ".local/state/glyfo/glyfo.log");
  // The file must be exactly these two lines, the start line first.
  const std::regex expected(R"(^\d+ INFO  Glyfo 0\.1\.0 started\.\n\d+ WARN  after start\n$)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  // Starting the log must not create the GLYFO_HOME data folder.
  EXPECT_FALSE(fs::exists(home / "data"));
}

// Without a log file the warnings go to standard error, after one line that says where the
// log could not be kept and why; the start line, a notice, stays out. The start-up's own
// warnings and a data file's write error that follow are seen there. Each case is a process
// of its own, which may also change its user or its mounts.
TEST(LogStart, WithoutALogFileWarningsGoToStandardError) {
  // Each value names what the child changes before calling start; home changes nothing and expects
  // a log file.
  enum class Make { read_only_home, state_home_a_file, no_home, home };
  struct Case {
    const char* name;
    Make make;
    std::string first;  // the first line's message, a regular expression
    std::string write_error;
  };
  const Case cases[] = {
      {"HOME on a read-only mount", Make::read_only_home,
       "The log cannot be kept in .*/home/\\.local/state/glyfo: (Read-only file system|Permission "
       "denied)\\. It goes to standard error\\.",
       "usage.json could not be written: "},
      {"XDG_STATE_HOME a file", Make::state_home_a_file,
       "The log cannot be kept in .*/plain/glyfo: Not a directory\\. It goes to standard error\\.",
       "usage.json could not be written: Not a directory"},
      {"no home at all", Make::no_home,
       std::string(glyfo_files::no_home) + "\\. The log goes to standard error\\.", ""},
      {"a home", Make::home, "", ""},
  };
  // A case this machine cannot make: no read-only mount, or no user unknown to it.
  constexpr int NOT_HERE = glyfo_testing::CANNOT_MAKE_READ_ONLY;
  // Names of cases this machine could not set up; the other cases still run, and the test is
  // marked skipped at the end.
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::filesystem::create_directories(temp / "home");
    glyfo_test::write_file(temp / "plain", "");
    // The body runs in its own process, so its setenv, setuid and read-only mount stay out of this
    // process and the next case.
    const auto run = glyfo_testing::in_child([&] {
      ::unsetenv("GLYFO_HOME");
      ::unsetenv("XDG_CONFIG_HOME");
      ::setenv("HOME", (temp / "home").c_str(), 1);
      ::unsetenv("XDG_STATE_HOME");
      switch (c.make) {
        case Make::read_only_home:
          if (!glyfo_testing::make_read_only(temp / "home"))
            return glyfo_testing::CANNOT_MAKE_READ_ONLY;
          break;
        case Make::state_home_a_file:
          ::setenv("XDG_STATE_HOME", (temp / "plain").c_str(), 1);
          break;
        case Make::no_home:
          ::unsetenv("HOME");
          // No HOME and a uid without a password entry leave no home at all; if the switch fails
          // or the uid is known, the case reports NOT_HERE.
          if (::setuid(54321) != 0 || ::getpwuid(54321) != nullptr) return NOT_HERE;
          break;
        case Make::home:
          break;
      }
      glyfo_lib::logfile::start();
      // load_shared runs after start, so its warnings go wherever start sent the log.
      const auto shared = glyfo_lib::load_shared();
      // A copy, whose count is written to the state folder.
      if (shared->folders) {
        auto app = glyfo_test::make_app(shared->folders->usage);
        (void)glyfo_test::call(*app, "copy", {{"spelling", "🎉"}, {"what", "emoji"}});
      }
      return 0;
    });
    if (run.code == NOT_HERE) {
      skipped += std::string(c.name) + "; ";
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.error;
    // An empty pattern marks the normal case: nothing on standard error and a log file on disk.
    if (c.first.empty()) {
      EXPECT_EQ(run.error, "");
      EXPECT_TRUE(std::filesystem::exists(temp / "home/.local/state/glyfo/glyfo.log"));
      continue;
    }
    const auto end = run.error.find('\n');
    ASSERT_NE(end, std::string::npos) << run.error;
    // Only the first line is matched whole, as seconds, WARN with two spaces, and the case's
    // message.
    EXPECT_TRUE(std::regex_match(run.error.substr(0, end), std::regex("\\d+ WARN  " + c.first)))
        << run.error;
    // The start line is at Info and must not reach standard error in any case.
    EXPECT_EQ(run.error.find("INFO"), std::string::npos) << run.error;
    // The start-up's own warnings follow (the keychain has no bus here).
    EXPECT_NE(run.error.find("WARN  Anthropic: "), std::string::npos) << run.error;
    if (c.make == Make::no_home) {
      EXPECT_NE(run.error.find(std::string(glyfo_files::no_home) +
                               ". Settings and usage counts are not saved."),
                std::string::npos)
          << run.error;
    }
    // The no_home case has no write error, since without folders no data file is written.
    if (!c.write_error.empty()) {
      EXPECT_NE(run.error.find("WARN  " + c.write_error), std::string::npos) << run.error;
    }
  }
  // Reported as skipped only after every case that could be made has passed.
  if (!skipped.empty()) GTEST_SKIP() << "not possible here: " << skipped;
}

}  // namespace
