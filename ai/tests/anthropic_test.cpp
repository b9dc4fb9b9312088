// The Anthropic request body on the wire and the reading of its answer text.
#include <gtest/gtest.h>

#include "glyfo_ai/provider.hpp"

namespace glyfo_ai::test {
namespace {

using provider::Json;

// The expected text pins the serializer: keys in alphabetical order, two-space indentation, the
// quote and the tab escaped, and the emoji kept as raw UTF-8. Splicing prompt in without escaping
// only matches because the prompt holds no quote, backslash or control character.
TEST(AnthropicBody, WireBytesWithTheFixedPrompt) {
  const std::string text = provider::wire_text(
      provider::anthropic_body("claude-haiku-5-5", "Ich liebe \"Pizza\"\t🍕"));
  const Json parsed = Json::parse(text);
  const std::string prompt = parsed["system"].get<std::string>();
  EXPECT_EQ(prompt.size(), 739U);
  EXPECT_TRUE(prompt.starts_with("You pick emoji. The user gives a word, a phrase"));
  EXPECT_TRUE(prompt.ends_with("no words, no explanation, no skin tones, nothing invented."));
  const std::string expected =
      "{\n"
      "  \"max_tokens\": 2048,\n"
      "  \"messages\": [\n"
      "    {\n"
      "      \"content\": \"Ich liebe \\\"Pizza\\\"\\t🍕\",\n"
      "      \"role\": \"user\"\n"
      "    }\n"
      "  ],\n"
      "  \"model\": \"claude-haiku-5-5\",\n"
      "  \"output_config\": {\n"
      "    \"effort\": \"low\"\n"
      "  },\n"
      "  \"system\": \"" + prompt + "\"\n"
      "}";
  EXPECT_EQ(text, expected);
}

// Only elements that are objects with type "text" and a string text count. A content that is not
// an array, a missing content and a null answer all give the empty string.
TEST(AnthropicAnswer, JoinsTheTextBlocksInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"content":[{"type":"text","text":"🍕 "},{"type":"tool_use","text":"🚫"},
          {"type":"text","text":"🎉🥳"}]})",
       "🍕 🎉🥳"},
      {R"({"content":[{"type":"text","text":5},{"type":"text"},{"text":"x"},"loose",
          {"type":"text","text":"ok"}]})",
       "ok"},
      {R"({"content":{"type":"text","text":"not an array"}})", ""},
      {R"({"stop_reason":"end_turn"})", ""},
      {"null", ""},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(provider::anthropic_answer(Json::parse(answer)), expected) << answer;
  }
}

}  // namespace
}  // namespace glyfo_ai::test
