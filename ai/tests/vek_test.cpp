// The Vek bodies, the reading of its probabilities, and the parts request on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "glyfo_ai/provider.hpp"
#include "glyfo_core/emoji.hpp"
#include "glyfo_core/suggest.hpp"

namespace glyfo_ai::test {
namespace {

using provider::Emoji;
using provider::EmojiSet;
using provider::Json;
using ::testing::HasSubstr;

Emoji made(std::string c, std::string n, std::vector<std::string> keywords) {
  Emoji e;
  e.c = std::move(c);
  e.n = std::move(n);
  e.k = std::move(keywords);
  return e;
}

TEST(Description, KeywordsUpToTheFirstCapitalisedOne) {
  struct Case {
    std::vector<std::string> keywords;
    const char* expected;
  };
  const Case cases[] = {
      {{"cheerful", "cheery", "face", "grin", "grinning", "happy", "laugh", "nice", "smile",
        "smiling", "teeth", "grinsendes Gesicht", "Gesicht", "Smiley"},
       "cheerful, cheery, face, grin, grinning, happy, Gesicht"},
      {{"a", "b", "c", "d", "e", "f", "g", "h"}, "a, b, c, d, e, f"},
      {{"a", "b", "Cc", "d"}, "a, b, Cc"},
      {{"Éclair", "x"}, "Éclair"},
      {{"", "Big"}, ", Big"},
      {{"x", "ölig", "Ölkanne"}, "x, ölig, Ölkanne"},
      {{"a", "b"}, "a, b"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provider::description(made("x", "x", c.keywords)), c.expected) << c.expected;
  }
}

class VekBodies : public ::testing::Test {
 protected:
  // Names chosen so that byte order differs from set order.
  std::vector<Emoji> pool{made("🍕", "pizza", {"cheese", "Pizza"}),
                          made("🎉", "party popper", {"party"}),
                          made("🐢", "Turtle", {}),
                          made("😀", "grinning face", {"face", "grin"})};
};

TEST_F(VekBodies, ElevenSetsGoOutInKeyByteOrder) {
  std::vector<EmojiSet> sets(11, EmojiSet{&pool[0], &pool[1]});
  sets[0] = {&pool[0], &pool[1], &pool[2], &pool[3]};
  const Json body = provider::vek_body("vek-latest", "Pizza am Strand", sets);
  const std::string text = provider::wire_text(body);

  const auto at = [&](const std::string& needle) { return text.find("\"" + needle + "\": {"); };
  EXPECT_LT(at("emoji1"), at("emoji10"));
  EXPECT_LT(at("emoji10"), at("emoji2"));
  EXPECT_NE(at("emoji9"), std::string::npos);
  EXPECT_EQ(body["model"], "vek-latest");
  EXPECT_EQ(body["state"], (Json{{"text", "Pizza am Strand"}}));
  EXPECT_EQ(body["question"].size(), 11U);

  const Json& first = body["question"]["emoji0"];
  EXPECT_EQ(first["type"], "choice");
  EXPECT_EQ(first["instructions"].get<std::string>().size(), 361U);
  EXPECT_EQ(first["criteria"], (Json{{"pizza", "cheese, Pizza"},
                                     {"party popper", "party"},
                                     {"Turtle", ""},
                                     {"grinning face", "face, grin"},
                                     {"none of these", "No emoji among the options fits the text."}}));
  // Options go out by name in byte order: capitals first, "none of these" in its place.
  const auto options = text.substr(text.find("\"emoji0\""));
  EXPECT_LT(options.find("\"Turtle\""), options.find("\"grinning face\""));
  EXPECT_LT(options.find("\"grinning face\""), options.find("\"none of these\""));
  EXPECT_LT(options.find("\"none of these\""), options.find("\"party popper\""));
  EXPECT_LT(options.find("\"party popper\""), options.find("\"pizza\""));
  // The answer is read by key, so "emoji10" lands on the eleventh set whatever the order.
  const Json answer = Json::parse(R"({"answers":{"emoji10":{"probabilities":{"pizza":0.5}},
      "emoji2":{"probabilities":{"party popper":0.25}}}})");
  EXPECT_EQ(provider::vek_answer(answer, sets),
            (provider::Scored{{&pool[1], 0.25}, {&pool[0], 0.5}}));
  // The exact form of one small question.
  const Json single = provider::vek_body("m", "t", {EmojiSet{&pool[2]}});
  const std::string instructions = single["question"]["emoji0"]["instructions"];
  EXPECT_EQ(provider::wire_text(single),
            "{\n"
            "  \"model\": \"m\",\n"
            "  \"question\": {\n"
            "    \"emoji0\": {\n"
            "      \"criteria\": {\n"
            "        \"Turtle\": \"\",\n"
            "        \"none of these\": \"No emoji among the options fits the text.\"\n"
            "      },\n"
            "      \"instructions\": \"" + instructions + "\",\n"
            "      \"type\": \"choice\"\n"
            "    }\n"
            "  },\n"
            "  \"state\": {\n"
            "    \"text\": \"t\"\n"
            "  }\n"
            "}");
}

TEST_F(VekBodies, PartsBodyNamesEachPart) {
  const std::vector<std::string> parts{"Ich liebe Pizza", "hasse Regen", "tanze"};
  const std::vector<EmojiSet> sets{{&pool[0]}, {&pool[1], &pool[3]}, {}};
  const Json body = provider::vek_parts_body("vek-2", "Ich liebe Pizza und hasse Regen, tanze",
                                             parts, sets);
  EXPECT_EQ(body["state"], (Json{{"text", "Ich liebe Pizza und hasse Regen, tanze"},
                                 {"part1", "Ich liebe Pizza"},
                                 {"part2", "hasse Regen"},
                                 {"part3", "tanze"}}));
  ASSERT_EQ(body["question"].size(), 3U);
  const std::string second = body["question"]["emoji1"]["instructions"];
  EXPECT_TRUE(second.starts_with("`part2` is one part of `text`"));
  EXPECT_THAT(second, HasSubstr("stands best for `part2`, as it is meant in `text`"));
  EXPECT_EQ(body["question"]["emoji1"]["criteria"],
            (Json{{"party popper", "party"},
                  {"grinning face", "face, grin"},
                  {"none of these", "No emoji among the options fits this part."}}));
  EXPECT_EQ(body["question"]["emoji2"]["criteria"],
            (Json{{"none of these", "No emoji among the options fits this part."}}));
}

TEST_F(VekBodies, AnswerReadsNumbersBySetAndName) {
  const std::vector<EmojiSet> sets{{&pool[0], &pool[1]}, {&pool[2]}, {&pool[3]}};
  const Json answer = Json::parse(R"({"answers":{
      "emoji0":{"probabilities":{"party popper":1,"pizza":0.25,"none of these":0.9}},
      "emoji1":{"probabilities":{"Turtle":"0.8"}},
      "emoji2":{"nothing":{}}}})");
  const provider::Scored expected{{&pool[0], 0.25}, {&pool[1], 1.0}};
  EXPECT_EQ(provider::vek_answer(answer, sets), expected);
  EXPECT_TRUE(provider::vek_answer(Json::parse("{}"), sets).empty());
  EXPECT_TRUE(provider::vek_answer(nullptr, sets).empty());
}

// The parts request alone: a real server answers per part, the best of each forms the combo.
class VekCombo : public ::testing::Test {
 protected:
  static Json probabilities_for(const std::vector<std::vector<std::pair<std::string, double>>>&
                                    per_part) {
    Json answers = Json::object();
    for (std::size_t j = 0; j < per_part.size(); ++j) {
      Json table = Json::object();
      for (const auto& [name, p] : per_part[j]) table[name] = p;
      answers["emoji" + std::to_string(j)] = Json{{"probabilities", table}};
    }
    return Json{{"answers", answers}, {"usage", {{"input_tokens", 812}}}};
  }
};

TEST_F(VekCombo, BestOfEachPartLaterWinsTies) {
  const std::vector<std::string> parts{"pizza", "party"};
  const auto first = glyfo_core::suggest::part_candidates(parts[0]);
  const auto second = glyfo_core::suggest::part_candidates(parts[1]);
  ASSERT_GE(first.size(), 2U);
  ASSERT_GE(second.size(), 3U);
  const Json answer = probabilities_for({{{first[0]->n, 0.7}, {first[1]->n, 0.2}},
                                         {{second[0]->n, 0.9}, {second[2]->n, 0.9},
                                          {second[1]->n, 0.1}, {"none of these", 5.0}}});
  FakeServer server([&](const Seen&) { return Reply{200, answer.dump()}; });
  TransportScope scope(server.base());
  LogCapture log;
  const auto combination = provider::vek_combo(test_key, "vek-latest", "pizza party", parts);
  ASSERT_TRUE(combination.has_value());
  EXPECT_EQ(*combination, (std::vector<const Emoji*>{first[0], second[2]}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Vek: 812 input tokens for the parts"});

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].target, "/v1/quorvalen");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-test-123456");
  EXPECT_EQ(seen[0].body, provider::wire_text(provider::vek_parts_body(
                              "vek-latest", "pizza party", parts, {first, second})));
}

TEST_F(VekCombo, FailuresCostOnlyTheCombination) {
  {  // No parts: nothing is sent.
    FakeServer server([](const Seen&) { return Reply{200, "{}"}; });
    TransportScope scope(server.base());
    EXPECT_FALSE(provider::vek_combo(test_key, "m", "so happy", {}).has_value());
    EXPECT_TRUE(server.seen().empty());
  }
  {  // A refused request is logged, and there is no combination.
    FakeServer server([](const Seen&) { return Reply{429, R"({"detail":"busy"})"}; });
    TransportScope scope(server.base());
    LogCapture log;
    EXPECT_FALSE(provider::vek_combo(test_key, "m", "a b", {"pizza", "party"}).has_value());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN Vek: status 429: busy"});
  }
  {  // Scores below the combination threshold, and a missing usage, logged as null.
    const auto first = glyfo_core::suggest::part_candidates("pizza");
    const auto second = glyfo_core::suggest::part_candidates("party");
    Json answer = probabilities_for({{{first[0]->n, 0.9}}, {{second[0]->n, 0.1}}});
    answer.erase("usage");
    FakeServer server([&](const Seen&) { return Reply{200, answer.dump()}; });
    TransportScope scope(server.base());
    LogCapture log;
    EXPECT_FALSE(provider::vek_combo(test_key, "m", "a b", {"pizza", "party"}).has_value());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Vek: null input tokens for the parts"});
  }
  {  // A token count nested 100,000 levels deep (200 KB) is no JSON to us: logged as null.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    FakeServer server([&](const Seen&) {
      return Reply{200, R"({"answers":{},"usage":{"input_tokens":)" + deep + "}}"};
    });
    TransportScope scope(server.base());
    LogCapture log;
    EXPECT_FALSE(provider::vek_combo(test_key, "m", "a b", {"pizza", "party"}).has_value());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO Vek: null input tokens for the parts"});
  }
}

}  // namespace
}  // namespace glyfo_ai::test
