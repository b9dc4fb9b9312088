/*
 * Builds the Anthropic messages request, sends it through send() and turns the reply into
 * Suggestions. A call runs suggest_anthropic, then anthropic_body, then send, then a refusal
 * check, then anthropic_answer, then read_answer. Any transport or status error from send returns
 * before the body is looked at.
 */
#include "glyfo_ai/provider.hpp"
#include "glyfo_core/expected.hpp"
#include "provider_detail.hpp"

namespace glyfo_ai::provider {

namespace {

// The answer format asked for here is what read_answer gets unchanged: up to 12 single emoji, then
// up to 3 combinations written without inner spaces, all separated by single spaces.
constexpr std::string_view system_prompt =
    "You pick emoji. The user gives a word, a phrase, an idea or a whole sentence, in any "
    "language. Answer with the standard Unicode emoji that fit it best: what it says, what it "
    "feels like, and what someone would put next to it in a chat or a commit message. Put the "
    "best fit first. Give up to 12 different emoji, fewer when fewer fit, separated by single "
    "spaces. When two or three emoji in a row can tell the text as a little story, add up to 3 "
    "such combinations after the single emoji: write the emoji of one combination directly "
    "next to each other without a space, and put a space between combinations. Leave them out "
    "when the text is too small for a story. Answer with emoji only: no words, no explanation, "
    "no skin tones, nothing invented.";

}  // namespace

// The keys go out in byte order whatever order they are set in here. The question is the only part
// that changes between calls; the model comes from the settings.
Json anthropic_body(std::string_view model, std::string_view question) {
  Json body = Json::object();
  body["model"] = model;
  body["max_tokens"] = 2048;
  body["system"] = system_prompt;
  body["output_config"] = Json{{"effort", "low"}};
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", question}}});
  return body;
}

// Any shape other than an object with a "content" array gives the empty string. Blocks whose type
// is not "text", or whose text is not a string, are skipped. For example,
// [{"type":"text","text":"a "},{"type":"tool_use"},{"type":"text","text":"b"}] gives "a b".
std::string anthropic_answer(const Json& answer) {
  std::string text;
  if (!answer.is_object()) return text;
  const auto content = answer.find("content");
  if (content == answer.end() || !content->is_array()) return text;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    const auto type = block.find("type");
    const auto piece = block.find("text");
    if (type == block.end() || *type != "text") continue;
    if (piece == block.end() || !piece->is_string()) continue;
    text += piece->get_ref<const std::string&>();
  }
  return text;
}

// A 2xx body that was not JSON arrives here as null and ends as an empty answer text.
std::expected<Suggestions, AskError> detail::suggest_anthropic(std::string_view model,
                                                               std::string_view question,
                                                               std::string_view key) {
  auto answer = send(ProviderId::anthropic, key, anthropic_body(model, question));
  GLYFO_RETURN_IF_ERROR(answer);
  if (answer->is_object()) {
    const auto stop = answer->find("stop_reason");
    // A refusal wins over any text blocks the same answer carries.
    if (stop != answer->end() && *stop == "refusal") {
      return std::unexpected(AskError{AskError::Kind::Declined});
    }
  }
  return glyfo_core::suggest::read_answer(anthropic_answer(*answer));
}

}  // namespace glyfo_ai::provider
