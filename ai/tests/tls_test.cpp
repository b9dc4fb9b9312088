// HTTPS on loopback: a certificate made for this run, trusted only when the client is told.
#include <cstdlib>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "glyfo_ai/provider.hpp"

namespace glyfo_ai::test {
namespace {

using provider::AskError;
using provider::Json;
using provider::ProviderId;

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string command = fmt::format(
        "'{}' req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '{}' -out '{}' >/dev/null 2>&1",
        GLYFO_OPENSSL_PROGRAM, key().string(), certificate().string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::filesystem::path key() const { return dir.path() / "key.pem"; }
  std::filesystem::path certificate() const { return dir.path() / "cert.pem"; }

  TempDir dir;
};

TEST_F(Tls, TrustedTestCertificateCarriesTheRequest) {
  FakeServer server([](const Seen&) { return Reply{200, R"({"data":[{"id":"claude-x"}]})"}; },
                    certificate(), key());
  ASSERT_TRUE(server.base().starts_with("https://127.0.0.1:"));
  TransportScope scope(server.base(), std::chrono::seconds(5), certificate().string());
  const auto answer = provider::send(ProviderId::anthropic, test_key, Json{{"model", "m"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["data"][0]["id"], "claude-x");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].header("x-api-key"), test_key);
  EXPECT_EQ(seen[0].header("content-type"), "application/json; charset=utf-8");
}

TEST_F(Tls, UntrustedCertificateIsOfflineAndNothingArrives) {
  FakeServer server([](const Seen&) { return Reply{200, "{}"}; }, certificate(), key());
  TransportScope scope(server.base(), std::chrono::seconds(5));
  LogCapture log;
  const auto answer = provider::send(ProviderId::vek, test_key, Json::object());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), AskError{AskError::Kind::Offline});
  EXPECT_TRUE(server.seen().empty());
  EXPECT_THAT(log.joined(), ::testing::HasSubstr("WARN Vek: request failed: "));
}

}  // namespace
}  // namespace glyfo_ai::test
