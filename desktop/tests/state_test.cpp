/*
 * Tests the page model built from Shared and sent to the pages as the "model" event: its exact
 * serialized bytes, its defaults, how control bytes and broken UTF-8 in problem text come out, and
 * the cap on frequent emoji. It also checks the records for provider problems, suggestions and the
 * catalog, and that publish sends one event per call, nothing for an app without state, and keeps
 * working while other threads change every locked part. Shared parts are changed through with()
 * and read through copy().
 */
#include <thread>

#include <gtest/gtest.h>

#include <glyfo/build_settings.hpp>

#include "glyfo_core/emoji.hpp"
#include "glyfo_core/shortcut.hpp"
#include "glyfo_lib/state.hpp"
#include "test_support.hpp"

namespace {
using glyfo_ai::provider::AskError;
using glyfo_lib::Shared;
using glyfo_test::TempDir;

// Fixed text, spliced as is into the expected model.
const std::string INPUTS =
    R"([{"kind":"typed","name":"Typed text","note":"What you type into the picker.","availability":"ready"},)"
    R"({"kind":"selection","name":"Selected text","note":"The text selected in the app in front.","availability":"notBuilt"},)"
    R"({"kind":"clipboard","name":"Clipboard","note":"The text on the clipboard. Glyfo does not read the clipboard.","availability":"notBuilt"}])";

TEST(PageModelJson, ExactBytesWithTonesHintsProblemsAndEscapes) {
  Shared shared;
  shared.config_problem = "config.toml could not be read: \"x\"\tat\\line\n\x01\x1f\x7f/ \xC3\xA4";
  shared.settings.with([](glyfo_core::settings::Settings& s) {
    s.provider = glyfo_core::settings::ProviderId::vek;
    s.skin_tone = 3;
  });
  shared.usage.with([](glyfo_core::usage::Usage& u) {
    u.record("😀");
    u.record("👍");
    u.record("👍🏿");  // a tone variant counts for its base emoji
  });
  shared.key_hints.with([](glyfo_lib::KeyHints& h) { h[glyfo_core::settings::ProviderId::vek] = "••••abcd"; });
  shared.shortcut_problem.with([](auto& p) { p = std::string(glyfo_lib::SHORTCUT_REFUSED); });

  const auto* thumbs = glyfo_core::emoji::find("👍");
  // Each emoji has five tone variants; with skin_tone 3 the frequent list shows t[2], so tone n
  // picks index n-1.
  ASSERT_TRUE(thumbs && thumbs->t.size() == 5);
  EXPECT_TRUE(thumbs->t[2].ends_with("\xF0\x9F\x8F\xBD")) << "the third tone is medium";

  const auto settings = shared.settings.copy();
  std::string keys;
  for (const auto& key : glyfo_core::shortcut::keys(settings.shortcut))
    keys += (keys.empty() ? "\"" : ",\"") + key + "\"";
  // Field order is part of the bytes. Thumbs up leads the frequent list ahead of the face because
  // it was recorded twice, once through its tone variant.
  const std::string expected =
      R"({"version":")" + std::string(glyfo::build::version) + R"(","settings":)" +
      settings.serialize() + R"(,"shortcutKeys":[)" + keys +
      R"(],"shortcutProblem":"The desktop did not take this shortcut. Another program may hold it.",)"
      R"("shortcutCommand":"glyfo",)"
      R"("configProblem":"config.toml could not be read: \"x\"\tat\\line\n\u0001\u001f)" "\x7f" R"(/ ä",)"
      R"("providers":[{"id":"anthropic","name":"Anthropic","model":"claude-haiku-5-5","defaultModel":"claude-haiku-5-5","keyHint":null},)"
      R"({"id":"vek","name":"Vek","model":"vek-latest","defaultModel":"vek-latest","keyHint":"••••abcd"}],)"
      R"("inputs":)" + INPUTS + R"(,"frequent":[")" + thumbs->t[2] + R"(","😀"],)"
      R"("update":{"state":"available","version":"0.2.0","notes":null,"problem":null}})";
  // The update view is passed in, not read from Shared, so the update field shows exactly these
  // four values.
  const auto model = glyfo_lib::page_model(
      shared, {glyfo_lib::Step::available, "0.2.0", std::nullopt, std::nullopt});
  EXPECT_EQ(model.serialize(), expected);
}

TEST(PageModelJson, DefaultsAndToneZero) {
  Shared shared;
  shared.usage.with([](glyfo_core::usage::Usage& u) { u.record("👍"); });
  // Default Shared and an empty update view give null problems, null key hints and, at tone zero,
  // the untoned emoji.
  const auto json = nlohmann::json::parse(glyfo_lib::page_model(shared, {}).serialize());
  EXPECT_EQ(json["frequent"], nlohmann::json::array({"👍"}));
  EXPECT_TRUE(json.contains("shortcutProblem") && json["shortcutProblem"].is_null());
  EXPECT_TRUE(json.contains("configProblem") && json["configProblem"].is_null());
  EXPECT_EQ(json["providers"][0]["keyHint"], nullptr);
  EXPECT_EQ(json["providers"][1]["keyHint"], nullptr);
  EXPECT_EQ(json["providers"][0]["id"], "anthropic");
  EXPECT_EQ(json["version"], std::string(glyfo::build::version));
}

TEST(PageModelJson, BrokenUtf8NeverKeepsTheModelFromThePages) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  app->state<Shared>()->config_problem = "config.toml could not be read: \xFF\xFE at line 1";
  // Each invalid byte becomes U+FFFD in the reply, and publish still sends its event.
  const auto reply = glyfo_test::call(*app, "get_model");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value["configProblem"], "config.toml could not be read: \uFFFD\uFFFD at line 1");
  glyfo_lib::publish(*app);
  EXPECT_EQ(app->events("model").size(), 1U);
}

TEST(PageModelJson, FrequentHoldsAtMostSixteen) {
  Shared shared;
  const auto all = glyfo_core::emoji::all();
  shared.usage.with([&](glyfo_core::usage::Usage& u) {
    // Forty different emoji recorded once each; only sixteen reach the model.
    for (std::size_t i = 0; i < 40; ++i) u.record(all[i].c);
  });
  EXPECT_EQ(glyfo_lib::page_model(shared, {}).frequent.size(), 16U);
}

TEST(Records, ProblemKindsFollowTheErrorVariants) {
  using Kind = AskError::Kind;
  const std::vector<std::pair<Kind, std::string_view>> table{
      {Kind::NoKey, "noKey"},     {Kind::BadKey, "badKey"},     {Kind::BadModel, "badModel"},
      {Kind::Limited, "limited"}, {Kind::Offline, "offline"},   {Kind::Declined, "declined"},
      {Kind::Other, "other"}};
  for (const auto& [kind, word] : table) {
    // Only Other carries text; Problem::from maps each kind to its word and takes the message from
    // AskError::message for the same provider.
    const AskError error{kind, kind == Kind::Other ? "teapot" : ""};
    const auto problem = glyfo_lib::Problem::from(error, glyfo_core::settings::ProviderId::vek);
    EXPECT_EQ(problem.kind, word);
    EXPECT_EQ(problem.message, error.message(glyfo_core::settings::ProviderId::vek));
  }
  EXPECT_EQ(glyfo_lib::Problem::cut_off().json().dump(),
            R"({"kind":"other","message":"The request was cut off."})");
}

TEST(Records, SuggestedKeepsOrderAndBaseEmoji) {
  glyfo_core::suggest::Suggestions found;
  // Empty suggestions still serialize both arrays.
  EXPECT_EQ(glyfo_lib::Suggested::from(found).json().dump(), R"({"emoji":[],"combos":[]})");
  const auto* party = glyfo_core::emoji::find("🎉");
  const auto* cake = glyfo_core::emoji::find("🎂");
  ASSERT_TRUE(party && cake);
  found.emoji = {cake, party};
  found.combos = {{party, cake}};
  // The order of found.emoji is kept, and each combo is a nested array.
  EXPECT_EQ(glyfo_lib::Suggested::from(found).json().dump(),
            R"({"emoji":["🎂","🎉"],"combos":[["🎉","🎂"]]})");
}

TEST(Records, CatalogIsWrittenStraightFromTheRecords) {
  const auto text = glyfo_lib::CatalogAnswer::current().serialize();
  // Groups are numbered from 0; the emoji array holds every catalog entry.
  EXPECT_TRUE(text.starts_with(R"({"groups":[{"id":0,"name":"Smileys & Emotion"},{"id":1,)")) << text.substr(0, 80);
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["groups"].size(), 9U);
  ASSERT_EQ(json["emoji"].size(), glyfo_core::emoji::all().size());
  EXPECT_NE(text.find(glyfo_core::emoji::all().front().serialize()), std::string::npos);
}

TEST(Publish, OneModelEventPerPublish) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  glyfo_lib::publish(*app);
  glyfo_lib::publish(*app);
  const auto models = app->events("model");
  ASSERT_EQ(models.size(), 2U);
  // What the pages receive is the model's own text, keys in field order.
  const auto texts = app->texts("model");
  // The event text is byte for byte the model's own serialization.
  EXPECT_EQ(texts[0], glyfo_lib::page_model(*app->state<Shared>(), {}).serialize());
  EXPECT_TRUE(texts[0].starts_with(R"({"version":")" + std::string(glyfo::build::version) +
                                   R"(","settings":{"provider":null,)"))
      << texts[0];

  glyfo_test::FakeApp bare;  // no state registered: nothing to publish, nothing breaks
  glyfo_lib::publish(bare);
  EXPECT_TRUE(bare.events("model").empty());
}

// Page models built while every locked part changes underneath: whole snapshots, no deadlock.
TEST(Publish, ConcurrentChangesAndSnapshots) {
  TempDir data;
  auto app = glyfo_test::make_app(data.path());
  auto shared = app->state<Shared>();
  // std::jthread joins when destroyed, so clear() waits for all four threads before the count is
  // taken.
  std::vector<std::jthread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) glyfo_lib::publish(*app);
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      shared->usage.with([](glyfo_core::usage::Usage& u) { u.record("🎉"); });
      shared->key_hints.with([&](glyfo_lib::KeyHints& h) { h[glyfo_core::settings::ProviderId::anthropic] = std::to_string(i); });
      shared->shortcut_problem.with([&](auto& p) { p = std::to_string(i); });
      shared->settings.with([&](glyfo_core::settings::Settings& s) { s.skin_tone = static_cast<std::uint8_t>(i % 6); });
      // The update state changes too, so publish reads Updates under the same concurrent writes.
      app->state<glyfo_lib::Updates>()->with([](glyfo_lib::Updates::Inner& in) { in.version = "x"; });
    }
  });
  threads.clear();
  // 3 threads × 200 publishes = 600 events; the writer thread publishes none.
  EXPECT_EQ(app->events("model").size(), 600U);
}

}  // namespace
