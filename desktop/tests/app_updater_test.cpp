#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "glyfo_lib/app_updater.hpp"
#include "glyfo_lib/updater.hpp"
#include "test_support.hpp"

namespace {
namespace fs = std::filesystem;
namespace au = glyfo_lib::app_updater;
using glyfo_test::read_file;
using glyfo_test::TempDir;

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}
std::string base64(std::string_view text) {
  return base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A minisign key pair made in the test, and signatures in the .minisig form.
struct TestKey {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<std::uint8_t, 8> id{};

  TestKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  // The configured form: Base64 of the two-line public-key text.
  std::string pubkey() const {
    std::vector<std::uint8_t> raw{'E', 'd'};
    raw.insert(raw.end(), id.begin(), id.end());
    raw.insert(raw.end(), pk.begin(), pk.end());
    return base64(fmt::format("untrusted comment: minisign public key {:02X}\n{}\n",
                              fmt::join(id, ""), base64(raw)));
  }

  struct Options {
    bool prehashed = true;
    std::optional<std::array<std::uint8_t, 8>> other_id{};
    std::string trusted = "timestamp:1765880000\tfile:" + au::package_name("0.2.0") + "\thashed";
    std::optional<std::string> claimed_trusted{};  // a comment swapped in after signing
  };

  std::string sign(std::span<const std::uint8_t> data, const Options& options) const {
    std::vector<std::uint8_t> message(data.begin(), data.end());
    if (options.prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), sk.data());
    std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(options.prehashed ? 'D' : 'd')};
    const auto& key_id = options.other_id ? *options.other_id : id;
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), options.trusted.begin(), options.trusted.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         sk.data());
    return base64(fmt::format(
        "untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
        base64(line), options.claimed_trusted.value_or(options.trusted), base64(global)));
  }
  std::string sign(std::span<const std::uint8_t> data) const { return sign(data, Options{}); }
};

TEST(Versions, SemanticOrder) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"0.1.0", "0.1.1"},
           {"0.1.9", "0.2.0"},
           {"0.9.0", "0.10.0"},
           {"1.9.9", "10.0.0"},
           {"1.0.0-rc.1", "1.0.0"},
           {"1.0.0-alpha", "1.0.0-alpha.1"},
           {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
           {"1.0.0-beta.2", "1.0.0-beta.11"},
           {"1.0.0-beta.11", "1.0.0-rc.1"},
           {"0.1.0", "v0.2.0"},
       }) {
    SCOPED_TRACE(fmt::format("{} < {}", c.lower, c.higher));
    const auto low = au::parse_version(c.lower);
    const auto high = au::parse_version(c.higher);
    ASSERT_TRUE(low && high);
    EXPECT_LT(*low, *high);
    EXPECT_GT(*high, *low);
  }
  EXPECT_EQ(*au::parse_version("1.2.3+build.7"), *au::parse_version("1.2.3"));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3+", "-1.2.3", "1.2.3-a..b"})
    EXPECT_FALSE(au::parse_version(bad)) << bad;
}

TEST(Signatures, BothFormsVerifyAndEveryTamperingIsRefused) {
  const TestKey key;
  const auto package = bytes_of("#!/bin/sh\necho new glyfo\n");
  const auto public_key = au::read_public_key(key.pubkey());
  ASSERT_TRUE(public_key) << public_key.error();

  EXPECT_TRUE(au::verify(*public_key, package, key.sign(package, {.prehashed = true})));
  EXPECT_TRUE(au::verify(*public_key, package, key.sign(package, {.prehashed = false})));

  auto tampered = package;
  tampered.back() ^= 1;
  const auto refused = [&](std::span<const std::uint8_t> data, const std::string& signature) {
    const auto result = au::verify(*public_key, data, signature);
    return result ? std::string("accepted") : result.error();
  };
  EXPECT_EQ(refused(tampered, key.sign(package)), "the signature does not match the package");
  EXPECT_EQ(refused(package, key.sign(package, {.other_id = std::array<std::uint8_t, 8>{1, 2, 3}})),
            "the signature was made with another key");
  EXPECT_EQ(refused(package, key.sign(package, {.claimed_trusted = "timestamp:1\tfile:evil"})),
            "the trusted comment does not match its signature");
  EXPECT_EQ(refused(package, "%%%"), "the signature is not Base64");
  EXPECT_EQ(refused(package, base64("just some text\n")), "the signature is not a minisign signature");

  const TestKey stranger;  // same key id, other key: only the signature check can tell
  TestKey impostor = stranger;
  impostor.id = key.id;
  EXPECT_EQ(refused(package, impostor.sign(package)), "the signature does not match the package");
}

TEST(Signatures, PublicKeyForms) {
  EXPECT_TRUE(au::read_public_key(TestKey().pubkey()));
  EXPECT_FALSE(au::read_public_key(""));
  EXPECT_FALSE(au::read_public_key(base64("untrusted comment: x\nAAAA\n")));
}

// The trusted comment that minisign writes by default for a package named as a release is
// signed names that release's version, and only it.
TEST(Signatures, AcceptsTheMinisignToolsOutput) {
  const std::string program = GLYFO_MINISIGN_PROGRAM;
  if (program.empty() || program.ends_with("NOTFOUND")) GTEST_SKIP() << "no minisign program";
  TempDir dir;
  const auto package = dir / au::package_name("0.2.0");
  glyfo_test::write_file(package, "the new program");
  const auto run = [](const std::string& command) { return std::system(command.c_str()); };
  ASSERT_EQ(run(fmt::format("{} -G -W -p {} -s {} >/dev/null", program, (dir / "key.pub").string(),
                            (dir / "key.sec").string())), 0);
  ASSERT_EQ(run(fmt::format("{} -S -s {} -m {} >/dev/null", program, (dir / "key.sec").string(),
                            package.string())), 0);
  const auto key = au::read_public_key(base64(read_file(dir / "key.pub")));
  ASSERT_TRUE(key) << key.error();
  const auto signature = base64(read_file(fs::path(package.string() + ".minisig")));
  const auto comment = au::verify(*key, bytes_of("the new program"), signature);
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_TRUE(au::names_package(*comment, au::package_name("0.2.0"))) << *comment;
  EXPECT_FALSE(au::names_package(*comment, au::package_name("0.2.1"))) << *comment;
  EXPECT_FALSE(au::verify(*key, bytes_of("another program"), signature));
}

TEST(Signatures, TrustedCommentNamesThePackage) {
  const std::string name = "glyfo-0.2.0-linux-x86_64";
  for (const char* comment : {"timestamp:1765880000\tfile:glyfo-0.2.0-linux-x86_64\thashed",
                              "file:glyfo-0.2.0-linux-x86_64", "release\tfile:glyfo-0.2.0-linux-x86_64"})
    EXPECT_TRUE(au::names_package(comment, name)) << comment;
  for (const char* comment : {"timestamp:1765880000\tfile:glyfo-0.1.9-linux-x86_64\thashed",
                              "file:glyfo-0.2.0-linux-x86_64.old", "file:glyfo-0.2.0-linux-aarch64",
                              "file: glyfo-0.2.0-linux-x86_64", "release glyfo-0.2.0-linux-x86_64",
                              "timestamp:1 file:glyfo-0.2.0-linux-x86_64", "xfile:glyfo-0.2.0-linux-x86_64", ""})
    EXPECT_FALSE(au::names_package(comment, name)) << comment;
}

TEST(Manifest, Reading) {
  const auto manifest = [](std::string_view version, std::string_view extra = "") {
    return fmt::format(
        R"({{"version":"{}",{}"pub_date":"2026-12-01T00:00:00Z","platforms":{{"{}":{{"url":"https://u.test/g","signature":"c2ln"}}}}}})",
        version, extra, au::target());
  };
  const auto found = au::read_manifest(manifest("0.2.0", R"("notes":"  Faster.\n",)"), "0.1.0");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "0.2.0");
  EXPECT_EQ((*found)->notes, "  Faster.\n");
  EXPECT_EQ((*found)->url, "https://u.test/g");
  EXPECT_EQ((*found)->signature, "c2ln");
  EXPECT_FALSE((*au::read_manifest(manifest("0.2.0"), "0.1.0"))->notes);

  for (const char* same_or_older : {"0.1.0", "0.0.9", "0.1.0-rc.1"})
    EXPECT_EQ(au::read_manifest(manifest(same_or_older), "0.1.0").value(), std::nullopt);

  const auto error = [](std::string_view text) {
    const auto result = au::read_manifest(text, "0.1.0");
    return !result.has_value();
  };
  EXPECT_TRUE(error("not json"));
  EXPECT_TRUE(error(R"({"version":"banana"})"));
  EXPECT_TRUE(error(R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://a","signature":"b"}}})"));
  EXPECT_TRUE(error(fmt::format(R"({{"version":"0.2.0","platforms":{{"{}":{{"url":"https://a"}}}}}})", au::target())));
}

TEST(Install, ReplacesInOneRenameAndMakesExecutable) {
  TempDir dir;
  const auto target = dir / "glyfo";
  glyfo_test::write_file(target, "old program");
  ::chmod(target.c_str(), 0700);
  ASSERT_TRUE(au::install_file(target, bytes_of("new program")));
  EXPECT_EQ(read_file(target), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside the program";
}

// A real HTTPS update server on loopback with a certificate made for "localhost".
class UpdateServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    const auto command = fmt::format(
        "{} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 "
        "-keyout {} -out {} 2>/dev/null",
        GLYFO_OPENSSL_PROGRAM, (*certs_ / "key.pem").string(), (*certs_ / "cert.pem").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  void SetUp() override {
    server_ = std::make_unique<httplib::SSLServer>((*certs_ / "cert.pem").c_str(),
                                                   (*certs_ / "key.pem").c_str());
    server_->Get("/download/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(answer_mutex_);
      const auto delay = manifest_delay_;
      res.status = manifest_status_;
      if (manifest_status_ == 200) res.set_content(manifest_, "application/json");
      lock.unlock();
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
    });
    server_->Get("/files/glyfo", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads_;
      const std::lock_guard lock(answer_mutex_);
      res.set_content(std::string(package_.begin(), package_.end()), "application/octet-stream");
    });
    // The same package without a declared length, and addresses that send elsewhere.
    server_->Get("/files/chunked", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads_;
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
        const std::lock_guard lock(answer_mutex_);
        sink.write(reinterpret_cast<const char*>(package_.data()), package_.size());
        sink.done();
        return true;
      });
    });
    server_->Get("/files/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/files/glyfo");
    });
    server_->Get("/download/moved.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(base() + "/download/latest.json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    glyfo_test::write_file(installed_ / "glyfo", "old program");
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  std::string base() const { return fmt::format("https://localhost:{}", port_); }

  // What the server answers; set from the test while the server thread runs.
  void answer(int status, std::chrono::milliseconds delay = {}) {
    const std::lock_guard lock(answer_mutex_);
    manifest_status_ = status;
    manifest_delay_ = delay;
  }

  void offer(std::string_view version, const std::string& signature) {
    const std::lock_guard lock(answer_mutex_);
    manifest_ = fmt::format(
        R"({{"version":"{}","notes":"Faster search.","pub_date":"2026-12-01T00:00:00Z","platforms":{{"{}":{{"url":"{}/files/glyfo","signature":"{}"}}}}}})",
        version, au::target(), base(), signature);
  }

  au::UpdaterConfig config() const {
    au::UpdaterConfig c;
    c.endpoints = {base() + "/download/latest.json"};
    c.pubkey = key_.pubkey();
    c.current_version = "0.1.0";
    c.install_path = installed_ / "glyfo";
    c.ca_file = (*certs_ / "cert.pem").string();
    c.timeout = std::chrono::milliseconds(5000);
    return c;
  }

  static TempDir* certs_;
  TempDir installed_;
  TestKey key_;
  std::vector<std::uint8_t> package_ = bytes_of("#!/bin/sh\necho glyfo 0.2.0\n");
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex answer_mutex_;
  std::string manifest_;
  int manifest_status_ = 200;
  std::chrono::milliseconds manifest_delay_{0};
  std::atomic<int> downloads_{0};
};
TempDir* UpdateServer::certs_ = nullptr;

TEST_F(UpdateServer, FindsVerifiesAndInstallsASignedUpdate) {
  offer("0.2.0", key_.sign(package_));
  auto updater = au::make_updater(config());
  ASSERT_TRUE(updater) << updater.error();
  const auto found = (*updater)->check();
  ASSERT_TRUE(found && *found) << (found ? "nothing found" : found.error());
  EXPECT_EQ((*found)->version, "0.2.0");
  EXPECT_EQ((*found)->notes, "Faster search.");
  const auto installed = (*updater)->download_and_install(**found);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(installed_ / "glyfo"), std::string(package_.begin(), package_.end()));
}

TEST_F(UpdateServer, ABadSignatureIsNeverInstalled) {
  TestKey other;
  offer("0.2.0", other.sign(package_));  // a key id of its own
  auto updater = au::make_updater(config());
  ASSERT_TRUE(updater);
  const auto found = (*updater)->check();
  ASSERT_TRUE(found && *found);
  const auto installed = (*updater)->download_and_install(**found);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the signature was made with another key");
  EXPECT_EQ(read_file(installed_ / "glyfo"), "old program");
  EXPECT_EQ(downloads_, 1);
}

TEST_F(UpdateServer, CheckOutcomes) {
  auto updater = *au::make_updater(config());
  offer("0.1.0", "unused");
  EXPECT_EQ(updater->check().value(), std::nullopt);
  answer(204);
  EXPECT_EQ(updater->check().value(), std::nullopt);
  answer(503);
  EXPECT_EQ(updater->check().error(), "the update server answered with status 503");

  answer(200, std::chrono::milliseconds(1500));
  auto impatient = config();
  impatient.timeout = std::chrono::milliseconds(300);
  EXPECT_FALSE((*au::make_updater(impatient))->check()) << "no answer within the time-out";

  auto untrusted = config();
  untrusted.ca_file.clear();  // the system's roots do not know the test certificate
  answer(200);
  EXPECT_FALSE((*au::make_updater(untrusted))->check());

  auto plain = config();
  plain.endpoints = {fmt::format("http://localhost:{}/download/latest.json", port_)};
  EXPECT_FALSE((*au::make_updater(plain))->check()) << "plain http is never spoken";

  offer("0.2.0", "unused");
  auto moved = config();
  moved.endpoints = {base() + "/download/moved.json"};
  EXPECT_EQ((*au::make_updater(moved))->check().error(),
            "the update server redirected elsewhere (status 302), which is not followed");
  auto small = config();
  small.max_manifest_bytes = 64;
  EXPECT_EQ((*au::make_updater(small))->check().error(), "the answer is larger than 64 bytes");
}

// Only the package of the version offered, fetched from the address offered, within the size
// limit, is installed; anything else leaves the program as it was.
TEST_F(UpdateServer, InstallsOnlyThisVersionsPackageFromItsAddress) {
  const auto signed_as = [this](std::string_view version) {
    return key_.sign(package_, {.trusted = "timestamp:1765880000\tfile:" + au::package_name(version) + "\thashed"});
  };
  struct Case {
    std::string name;
    std::string path;
    std::string signature;
    std::size_t limit;
    std::optional<std::string> error;  // nothing: installed
  };
  const auto size = package_.size();
  for (const auto& c : std::vector<Case>{
           {"an older package, validly signed", "/files/glyfo", signed_as("0.1.9"), size,
            "the signature's trusted comment does not name " + au::package_name("0.2.0")},
           {"a comment that names no file", "/files/glyfo", key_.sign(package_, {.trusted = "glyfo 0.2.0"}), size,
            "the signature's trusted comment does not name " + au::package_name("0.2.0")},
           {"redirected", "/files/moved", signed_as("0.2.0"), size,
            "the download redirected elsewhere (status 302), which is not followed"},
           {"declared larger than the limit", "/files/glyfo", signed_as("0.2.0"), size - 1,
            fmt::format("the answer is larger than {} bytes", size - 1)},
           {"sent larger than the limit", "/files/chunked", signed_as("0.2.0"), size - 1,
            fmt::format("the answer is larger than {} bytes", size - 1)},
           {"exactly the limit", "/files/chunked", signed_as("0.2.0"), size, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    glyfo_test::write_file(installed_ / "glyfo", "old program");
    auto limited = config();
    limited.max_package_bytes = c.limit;
    au::FoundUpdate update;
    update.version = "0.2.0";
    update.url = base() + c.path;
    update.signature = c.signature;
    const auto installed = (*au::make_updater(limited))->download_and_install(update);
    if (c.error) {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), *c.error);
      EXPECT_EQ(read_file(installed_ / "glyfo"), "old program");
    } else {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_file(installed_ / "glyfo"), std::string(package_.begin(), package_.end()));
    }
  }
}

TEST(MakeUpdater, NeedsEndpointAndKey) {
  au::UpdaterConfig config;
  config.pubkey = TestKey().pubkey();
  EXPECT_EQ(au::make_updater(config).error(), "no update endpoint is configured");
  config.endpoints = {"https://updates.example.test/download/latest.json"};
  config.pubkey = "";
  EXPECT_EQ(au::make_updater(config).error(), "no update public key is configured");
  config.pubkey = "bm90IGEga2V5";
  EXPECT_FALSE(au::make_updater(config));
}

// The shell's install task with the real updater: the origin rule, the refusal of a bad
// package and the restart after a good one.
TEST_F(UpdateServer, InstallTaskEndToEnd) {
  TempDir data;
  glyfo_lib::UpdateSettings settings;
  settings.host = "localhost";
  settings.make_updater = [this](const glyfo_desktop::UpdaterSettings&,
                                 std::chrono::milliseconds timeout) {
    auto c = config();
    c.timeout = timeout;
    return au::make_updater(c);
  };
  struct Case {
    std::string name;
    std::string url;
    bool good_signature;
    std::string problem;
    bool restarted;
    int downloads;
  };
  const std::string refused = "The update does not come from localhost. Nothing was installed.";
  const std::string failed = "The update could not be installed. The installed version keeps running.";
  for (const auto& c : std::vector<Case>{
           {"plain http", fmt::format("http://localhost:{}/files/glyfo", port_), true, refused, false, 0},
           {"other host", fmt::format("https://127.0.0.1:{}/files/glyfo", port_), true, refused, false, 0},
           {"bad signature", base() + "/files/glyfo", false, failed, false, 1},
           {"good", base() + "/files/glyfo", true, "", true, 1},
       }) {
    SCOPED_TRACE(c.name);
    downloads_ = 0;
    glyfo_test::write_file(installed_ / "glyfo", "old program");
    auto app = glyfo_test::make_app(data.path(), settings);
    glyfo_test::LogCapture logs;
    au::FoundUpdate update;
    update.version = "0.2.0";
    update.url = c.url;
    update.signature = c.good_signature ? key_.sign(package_) : TestKey().sign(package_);
    glyfo_lib::updater::install_update(*app, update);
    const auto view = app->state<glyfo_lib::Updates>()->view();
    EXPECT_EQ(app->restarts, c.restarted ? 1 : 0);
    EXPECT_EQ(downloads_, c.downloads);
    if (c.restarted) {
      EXPECT_EQ(read_file(installed_ / "glyfo"), std::string(package_.begin(), package_.end()));
      EXPECT_TRUE(app->events("model").empty()) << "nothing is published before the restart";
    } else {
      EXPECT_EQ(read_file(installed_ / "glyfo"), "old program");
      EXPECT_EQ(view.step, glyfo_lib::Step::failed);
      EXPECT_EQ(view.problem, c.problem);
      EXPECT_EQ(app->events("model").size(), 1U);
      EXPECT_EQ(logs.warnings().size(), static_cast<std::size_t>(c.downloads));  // only a failed download is logged
    }
  }
}

TEST(Origin, SchemeAndExactHostOnly) {
  const std::string host = "updates.glyfo.dev";
  for (const char* ok : {"https://updates.glyfo.dev/glyfo", "https://updates.glyfo.dev:8443/a/b?c=d",
                         "https://updates.glyfo.dev"})
    EXPECT_TRUE(glyfo_lib::updater::acceptable_origin(ok, host)) << ok;
  for (const char* bad : {"http://updates.glyfo.dev/glyfo", "https://evil.dev/glyfo",
                          "https://updates.glyfo.dev.evil.dev/glyfo",
                          "https://updates.glyfo.dev@evil.dev/glyfo", "ftp://updates.glyfo.dev/g",
                          "not a url", ""})
    EXPECT_FALSE(glyfo_lib::updater::acceptable_origin(bad, host)) << bad;
}

}  // namespace
