// Commands and start-up steps against a real Secret Service (run under with-session.sh).
#include <gtest/gtest.h>

#include "glyfo_ai/keychain.hpp"
#include "glyfo_lib/run.hpp"
#include "glyfo_lib/state.hpp"
#include "test_support.hpp"

namespace {
using glyfo_core::settings::ProviderId;
using glyfo_test::call;
using glyfo_test::TempDir;

// Both keys are removed first through the real keychain, so each run starts from no stored key.
TEST(KeyCommands, StoreTrimmedKeysAndPublishOnlyHints) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  ASSERT_TRUE(glyfo_ai::keychain::remove(ProviderId::vek));
  ASSERT_TRUE(glyfo_ai::keychain::remove(ProviderId::anthropic));

  const std::string key = "vek-test-0123456789wxyz";
  // The key arrives with two leading spaces and a trailing newline; the stored value is the bare
  // key.
  auto reply = call(*app, "set_key", {{"provider", "vek"}, {"key", "  " + key + "\n"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(glyfo_ai::keychain::read(ProviderId::vek).value(), std::optional<std::string>(key));
  auto model = app->events("model").back();
  EXPECT_EQ(model["providers"][0]["keyHint"], nullptr);
  // The model lists anthropic first and vek second; the hint is four bullets followed by the key's
  // last four characters.
  EXPECT_EQ(model["providers"][1]["keyHint"], "••••wxyz");
  EXPECT_EQ(model.dump().find(key), std::string::npos) << "the key never reaches a page";

  // Start-up reads the hint back, and only the hint.
  const auto shared = glyfo_lib::load_shared();
  EXPECT_EQ(shared->key_hints.copy(), (glyfo_lib::KeyHints{{ProviderId::vek, "••••wxyz"}}));

  reply = call(*app, "remove_key", {{"provider", "vek"}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(glyfo_ai::keychain::read(ProviderId::vek).value(), std::optional<std::string>{});
  EXPECT_EQ(app->events("model").back()["providers"][1]["keyHint"], nullptr);

  // Removing a key that is not there succeeds and publishes all the same.
  reply = call(*app, "remove_key", {{"provider", "anthropic"}});
  EXPECT_TRUE(reply.ok);
  // Three models so far, one for each command: set_key, remove_key for vek, and this remove_key.
  EXPECT_EQ(app->events("model").size(), 3U);

  reply = call(*app, "set_key", {{"provider", "anthropic"}, {"key", "sk ant"}});
  // "sk ant" is refused with this message, and the keychain stays empty for that provider.
  EXPECT_EQ(reply.value, "That does not look like an API key.");
  EXPECT_EQ(glyfo_ai::keychain::read(ProviderId::anthropic).value(), std::optional<std::string>{});
}

TEST(ProviderCommands, NoStoredKeyIsTheNoKeyProblem) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  ASSERT_TRUE(glyfo_ai::keychain::remove(ProviderId::anthropic));
  const auto reply = call(*app, "test_provider", {{"provider", "anthropic"}});
  ASSERT_TRUE(reply.answered);
  EXPECT_FALSE(reply.ok);
  // The reply is an answered failure whose kind is noKey and whose message names the provider.
  EXPECT_EQ(reply.value["kind"], "noKey");
  EXPECT_NE(reply.value["message"].get<std::string>().find("Anthropic"), std::string::npos);
}

TEST(StartUp, NoKeysNoHintsNothingLogged) {
  TempDir data;
  glyfo_test::EnvGuard home("GLYFO_HOME", data.path().string());
  ASSERT_TRUE(glyfo_ai::keychain::remove(ProviderId::anthropic));
  ASSERT_TRUE(glyfo_ai::keychain::remove(ProviderId::vek));
  glyfo_test::LogCapture logs;
  const auto shared = glyfo_lib::load_shared();
  EXPECT_TRUE(shared->key_hints.copy().empty());
  // No record at any level, not only no warnings.
  EXPECT_TRUE(logs.records().empty());
}

}  // namespace
