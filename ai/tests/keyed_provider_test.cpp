// Suggestions and model lists end to end: the key from a real Secret Service, the request to
// a loopback server speaking as the provider, the answer read through the emoji core.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "glyfo_ai/keychain.hpp"
#include "glyfo_ai/provider.hpp"
#include "glyfo_core/emoji.hpp"
#include "glyfo_core/suggest.hpp"

namespace glyfo_ai::test {
namespace {

using provider::AskError;
using provider::Emoji;
using provider::Json;
using provider::ProviderId;
using provider::Settings;
using provider::Suggestions;
using Kind = AskError::Kind;
using ::testing::HasSubstr;
using ::testing::Not;

// A missing emoji is a non-fatal failure; the nullptr it returns then makes any comparison against
// it fail too.
const Emoji* emoji(std::string_view text) {
  const Emoji* found = glyfo_core::emoji::find(text);
  EXPECT_NE(found, nullptr) << text;
  return found;
}

class Keyed : public ::testing::Test {
 protected:
  // The same key is written for both providers before every test; a test that needs no key removes
  // it itself.
  void SetUp() override {
    if (std::getenv("GLYFO_SESSION_ROOT") == nullptr) {
      GTEST_SKIP() << "runs only inside scripts/with-session.sh, never on a real keyring";
    }
    ASSERT_TRUE(keychain::write(ProviderId::anthropic, test_key).has_value());
    ASSERT_TRUE(keychain::write(ProviderId::vek, test_key).has_value());
  }
  void TearDown() override {
    // Checked after every test, failed ones included: no captured log line may contain the key.
    EXPECT_THAT(log.joined(), Not(HasSubstr(test_key)));
  }
  // Fixed model names per provider, so the request bodies built below carry known models.
  static Settings with(ProviderId provider) {
    Settings settings;
    settings.provider = provider;
    settings.anthropic_model = "claude-test-1";
    settings.vek_model = "vek-test-1";
    return settings;
  }

  // Captures log lines for the whole test, from SetUp through TearDown.
  LogCapture log;
};

TEST_F(Keyed, ModelListsFromBothProviders) {
  // One server answers both lists; the anthropic request is told apart by its target with the
  // limit query, everything else gets the vek list.
  FakeServer server([](const Seen& seen) {
    if (seen.target == "/v1/models?limit=100") {
      // Only string ids are kept: the item with only a name and the numeric id drop out, and
      // has_more true is not followed.
      return Reply{200, R"({"data":[{"id":"claude-a"},{"name":"n"},{"id":3},{"id":"claude-b"}],
                            "has_more":true})"};
    }
    return Reply{200, R"({"models":[{"name":"vek-latest"},{"name":"vek-mini"}]})"};
  });
  // While the scope lives, both providers' bases point at the loopback server.
  TransportScope scope(server.base());
  EXPECT_EQ(provider::models(ProviderId::anthropic),
            (std::vector<std::string>{"claude-a", "claude-b"}));
  EXPECT_EQ(provider::models(ProviderId::vek),
            (std::vector<std::string>{"vek-latest", "vek-mini"}));

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2U);  // one page each, no follow-up
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].header("x-api-key"), test_key);
  EXPECT_EQ(seen[0].header("anthropic-version"), "2026-10-21");
  EXPECT_EQ(seen[1].target, "/v1/models");
  // Vek carries the key as a bearer token and never in x-api-key.
  EXPECT_EQ(seen[1].header("authorization"), "Bearer sk-test-123456");
  EXPECT_FALSE(seen[1].headers.contains("x-api-key"));
}

TEST_F(Keyed, ModelListFailures) {
  {
    // A 200 whose body is not JSON reads as an empty list, not as an error.
    FakeServer server([](const Seen&) { return Reply{200, "<html>"}; });
    TransportScope scope(server.base());
    EXPECT_EQ(provider::models(ProviderId::vek), std::vector<std::string>{});
  }
  {
    // 401 maps to BadKey; the key quoted in this body must not reach the log, which TearDown
    // checks.
    FakeServer server([](const Seen&) { return Reply{401, R"({"error":"bad sk-test-123456"})"}; });
    TransportScope scope(server.base());
    EXPECT_EQ(provider::models(ProviderId::vek), std::unexpected(AskError{Kind::BadKey}));
  }
  {
    // With no key stored, models() fails with NoKey before any request, as the empty seen() shows.
    ASSERT_TRUE(keychain::remove(ProviderId::anthropic).has_value());
    FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
    TransportScope scope(server.base());
    EXPECT_EQ(provider::models(ProviderId::anthropic), std::unexpected(AskError{Kind::NoKey}));
    EXPECT_TRUE(server.seen().empty());
  }
}

TEST_F(Keyed, AnthropicAnswersAreReadIntoEmojiAndCombinations) {
  struct Case {
    const char* name;
    Reply reply;
    std::expected<Suggestions, AskError> expected;
  };
  // The thinking block's 🐢 is absent from the first result, so only text blocks are read; a
  // refusal stop reason beats readable content, and an empty 200 body is an empty answer, not an
  // error.
  const Case cases[] = {
      {"two text blocks side by side, another block skipped",
       {200, R"({"stop_reason":"end_turn","content":[{"type":"text","text":"🍕 🎉 "},
                {"type":"thinking","text":"🐢"},{"type":"text","text":"🍕🎉"}]})"},
       Suggestions{{emoji("🍕"), emoji("🎉")}, {{emoji("🍕"), emoji("🎉")}}}},
      {"max_tokens is read normally",
       {200, R"({"stop_reason":"max_tokens","content":[{"type":"text","text":"🍕"}]})"},
       Suggestions{{emoji("🍕")}, {}}},
      {"refusal wins over content",
       {200, R"({"stop_reason":"refusal","content":[{"type":"text","text":"🍕"}]})"},
       std::unexpected(AskError{Kind::Declined})},
      {"empty 200 body", {200, ""}, Suggestions{}},
      {"limited", {529, "{}"}, std::unexpected(AskError{Kind::Limited})},
  };
  for (const auto& c : cases) {
    // Each case gets its own server; the handler captures c by reference, which stays valid for
    // that iteration.
    FakeServer server([&](const Seen&) { return c.reply; });
    TransportScope scope(server.base());
    EXPECT_EQ(provider::suggest(with(ProviderId::anthropic), "pizza party"), c.expected) << c.name;
    // Every case, 529 included, costs exactly one request: nothing is retried.
    ASSERT_EQ(server.seen().size(), 1U) << c.name;
  }
  EXPECT_EQ(AskError{Kind::Declined}.message(ProviderId::anthropic), "Anthropic declined to answer.");
}

TEST_F(Keyed, AnthropicRequestCarriesTheTrimmedCutQuestionAndTheModel) {
  FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
  TransportScope scope(server.base());
  // The two leading spaces are trimmed and the question is cut to 600 characters: 350 "ü" and 350
  // "x" alternate, so the first 600 are 300 of each, 600 + 300 = 900 bytes, hence substr(2, 900).
  std::string long_text = "  ";
  for (int i = 0; i < 700; ++i) long_text += (i % 2 == 0) ? "ü" : "x";
  Settings settings = with(ProviderId::anthropic);
  // The model is sent as configured even though no list contains it.
  settings.anthropic_model = "not-in-any-list";
  ASSERT_TRUE(provider::suggest(settings, long_text).has_value());
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].target, "/v1/messages");
  const std::string expected_question = long_text.substr(2, 900);  // 300 × "ü" (2 bytes) + 300 × "x"
  // Comparing through wire_text fixes the exact bytes of the body, not just its JSON meaning.
  EXPECT_EQ(seen[0].body,
            provider::wire_text(provider::anthropic_body("not-in-any-list", expected_question)));
}

TEST_F(Keyed, NoKeyStoredAsksNobody) {
  // No key for vek: suggest must fail with NoKey and send nothing.
  ASSERT_TRUE(keychain::remove(ProviderId::vek).has_value());
  FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
  TransportScope scope(server.base());
  EXPECT_EQ(provider::suggest(with(ProviderId::vek), "pizza party"),
            std::unexpected(AskError{Kind::NoKey}));
  EXPECT_TRUE(server.seen().empty());
}

// Vek: one server, told apart by the body: the parts request names "part1" in its state.
class KeyedVek : public Keyed {
 protected:
  static bool is_parts(const Seen& seen) {
    // Parsing the body as JSON; a request whose state object holds a part1 key is the parts
    // request, any other the main one.
    return Json::parse(seen.body)["state"].contains("part1");
  }
  using Scores = std::vector<std::pair<std::string, Json>>;
  // Probabilities by emoji for each set (the last scores stand for any further sets), written
  // under the English names the request used.
  static Json answer_for(const std::vector<provider::EmojiSet>& sets,
                         const std::vector<Scores>& per_set, int tokens) {
    // per_set[min(i, size - 1)] reuses the last scores for any later set, so per_set must not be
    // empty. Each score is matched to set emoji by their c field and written under their n field.
    Json answers = Json::object();
    for (std::size_t i = 0; i < sets.size(); ++i) {
      Json table = Json::object();
      for (const auto& [text, p] : per_set[std::min(i, per_set.size() - 1)]) {
        for (const Emoji* e : sets[i]) {
          // A score is written only for emoji in that set; others stay out of its table.
          if (e->c == text) table[e->n] = p;
        }
      }
      // Answer keys follow the set index: emoji0, emoji1 and so on.
      answers["emoji" + std::to_string(i)] = Json{{"probabilities", table}};
    }
    // usage.input_tokens is the number the INFO log lines report.
    return Json{{"answers", answers}, {"usage", {{"input_tokens", tokens}}}};
  }
};

TEST_F(KeyedVek, SinglesAndACombinationFromTwoRequests) {
  const std::string text = "I love pizza, and hate rain";
  // The main request carries candidate sets for the whole text; the parts request carries each
  // part with its own candidates.
  const auto sets = glyfo_core::suggest::candidate_sets(text);
  const auto parts = glyfo_core::suggest::parts(text);
  ASSERT_EQ(parts.size(), 2U);
  std::vector<provider::EmojiSet> part_sets;
  for (const auto& part : parts) part_sets.push_back(glyfo_core::suggest::part_candidates(part));
  ASSERT_GT(sets.size(), 6U);  // the whole catalog goes out: more than ten keys ordered by bytes

  // Singles are ordered by probability: ❤️ at 1 ahead of 🍕 at 0.8.
  const Json main =
      answer_for(sets, {{{"🍕", 0.8}, {"❤️", 1}, {"🌧️", "0.9"}, {"🐢", 0.01}}}, 91234);
  // The combination takes one emoji per part: ❤️ at 0.9 from the first, 🌧️ at 0.6 from the second,
  // which reuses the last scores.
  const Json split = answer_for(part_sets, {{{"❤️", 0.9}, {"🌧️", 0.1}}, {{"🌧️", 0.6}}}, 5000);
  FakeServer server([&](const Seen& seen) {
    return is_parts(seen) ? Reply{200, split.dump()} : Reply{200, main.dump()};
  });
  TransportScope scope(server.base());
  const auto result = provider::suggest(with(ProviderId::vek), text);
  ASSERT_TRUE(result.has_value());
  // A probability written as a string is skipped; 0.01 is below 0.12 of the best.
  EXPECT_EQ(result->emoji, (std::vector<const Emoji*>{emoji("❤️"), emoji("🍕")}));
  EXPECT_EQ(result->combos,
            (std::vector<std::vector<const Emoji*>>{{emoji("❤️"), emoji("🌧️")}}));

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2U);
  // Each request's exact body is rebuilt with the same builders and compared, whatever order the
  // two arrived in.
  for (const auto& request : seen) {
    const std::string expected =
        is_parts(request)
            ? provider::wire_text(provider::vek_parts_body("vek-test-1", text, parts, part_sets))
            : provider::wire_text(provider::vek_body("vek-test-1", text, sets));
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.target, "/v1/quorvalen");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test-123456");
  }
  // The two token lines are matched in any order; the parts line is marked "for the parts".
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAre(
                               "INFO Vek: 91234 input tokens",
                               "INFO Vek: 5000 input tokens for the parts"));
}

TEST_F(KeyedVek, PartsFailureCostsOnlyTheCombination) {
  const std::string text = "We won! Party tonight";
  const auto sets = glyfo_core::suggest::candidate_sets(text);
  Json main = answer_for(sets, {{{"🎉", 0.7}}}, 10);
  // Without usage the token count is logged as null.
  main.erase("usage");
  FakeServer server([&](const Seen& seen) {
    // The parts request fails with 429; the main answer still comes back, only without
    // combinations.
    return is_parts(seen) ? Reply{429, R"({"error":{"message":"slow down"}})"}
                          : Reply{200, main.dump()};
  });
  TransportScope scope(server.base());
  const auto result = provider::suggest(with(ProviderId::vek), text);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (Suggestions{{emoji("🎉")}, {}}));
  // The 429 reason from error.message is logged as a warning beside the main answer's null token
  // line.
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAre("WARN Vek: status 429: slow down",
                                                           "INFO Vek: null input tokens"));
}

TEST_F(KeyedVek, MainFailureIsTheResultEvenWhenPartsSucceed) {
  const std::string text = "We won! Party tonight";
  FakeServer server([&](const Seen& seen) {
    // The parts request succeeds 400 ms late; the main one fails with 500, whose detail becomes an
    // Other error.
    return is_parts(seen) ? Reply{200, R"({"answers":{}})", std::chrono::milliseconds(400)}
                          : Reply{500, R"({"detail":"index broke"})"};
  });
  TransportScope scope(server.base());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(provider::suggest(with(ProviderId::vek), text),
            std::unexpected(AskError::other("index broke")));
  // The failed main request does not return before the slower parts request has ended.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
  EXPECT_EQ(server.seen().size(), 2U);
  // The parts answer has no usage; its null token line shows it was read although the result is
  // the main failure.
  EXPECT_THAT(log.lines(), ::testing::Contains("INFO Vek: null input tokens for the parts"));
}

TEST_F(KeyedVek, TextWithoutPartsSendsOneRequest) {
  // "so happy" has no parts, so only the main request goes out, and "{}" without answers gives
  // empty Suggestions.
  FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
  TransportScope scope(server.base());
  const auto result = provider::suggest(with(ProviderId::vek), "so happy");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, Suggestions{});
  EXPECT_EQ(server.seen().size(), 1U);
}

}  // namespace
}  // namespace glyfo_ai::test
