/*
 * Asks the Vek provider to choose emoji through multiple-choice questions. Each candidate set
 * becomes a question emoji{i} whose criteria map every emoji's name to a keyword description, plus
 * a none-of-these option. The answer is read back as per-emoji probabilities under
 * answers.emoji{i}.probabilities. suggest_vek sends this main question on the calling thread while
 * a std::jthread sends a second request with one question per part of the text; the best emoji of
 * each part form a combination. The only state the two share is that combination, which the thread
 * writes and the caller reads after the join.
 */
#include <compare>
#include <thread>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "glyfo_ai/provider.hpp"
#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/expected.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_core/text.hpp"
#include "provider_detail.hpp"

namespace glyfo_ai::provider {

namespace {

// At most this many keywords that do not start upper case open a description, before the first
// upper-case one.
constexpr std::size_t described_keywords = 6;
constexpr std::string_view none_of_these = "none of these";

constexpr std::string_view set_instructions =
    "`text` is a word, a phrase, an idea or a whole sentence, in any language, often German or "
    "English. Each option is an emoji, named in English and described by keywords. Which emoji "
    "fits `text` best: what it says, what it feels like, and what someone would put next to it "
    "in a chat or a commit message? Choose `none of these` when no emoji among the options "
    "fits.";

std::string part_instructions(std::string_view part_key) {
  return fmt::format(
      "`{0}` is one part of `text`, which may be in any language, often German or English. "
      "Each option is an emoji, named in English and described by keywords. Which single emoji "
      "stands best for `{0}`, as it is meant in `text`, so that the emoji of all parts in a row "
      "tell `text` as a little story? Choose `none of these` when no emoji among the options "
      "fits.",
      part_key);
}

bool starts_upper_case(std::string_view word) {
  if (word.empty()) return false;
  // Only the first scalar value is looked at, and a negative value counts as not upper case.
  const auto first = glyfo_core::text::Scalars(word).begin()->value;
  return first >= 0 && u_isUUppercase(first) != 0;
}

// Criteria are keyed by emoji name, so two emoji with the same name leave one entry. The none
// option is added after the emoji.
Json choice(std::string instructions, const EmojiSet& set, std::string_view none_text) {
  Json criteria = Json::object();
  for (const Emoji* emoji : set) criteria[emoji->n] = description(*emoji);
  criteria[std::string(none_of_these)] = none_text;
  return Json{{"type", "choice"}, {"instructions", std::move(instructions)},
              {"criteria", std::move(criteria)}};
}

// answers.emoji{i}.probabilities, or nullptr when any step is missing.
const Json* probabilities(const Json& answer, std::size_t i) {
  const Json* at = &answer;
  const std::string question_key = fmt::format("emoji{}", i);
  for (const std::string_view step : {std::string_view("answers"),
                                      std::string_view(question_key),
                                      std::string_view("probabilities")}) {
    // Every step, the root included, must be an object, so a string or array anywhere on the path
    // gives nullptr instead of a lookup on it.
    if (!at->is_object()) return nullptr;
    const auto next = at->find(step);
    if (next == at->end()) return nullptr;
    at = &*next;
  }
  return at->is_object() ? at : nullptr;
}

// A null table, a missing name or a non-number value all give nullopt, so callers may pass the
// result of probabilities unchecked.
std::optional<double> probability(const Json* table, const Emoji& emoji) {
  if (table == nullptr) return std::nullopt;
  const auto found = table->find(emoji.n);
  if (found == table->end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

}  // namespace

// Takes the keywords before the first one that starts upper case, at most six of them, then that
// upper-case keyword itself; all later keywords are dropped. For {"food", "italian", "Pizza",
// "slice"} upper is 2 and the result is "food, italian, Pizza". With no upper-case keyword, only
// the first six appear.
std::string description(const Emoji& emoji) {
  const auto& words = emoji.k;
  std::size_t upper = 0;
  while (upper < words.size() && !starts_upper_case(words[upper])) ++upper;
  std::vector<std::string_view> chosen;
  for (std::size_t i = 0; i < std::min(upper, described_keywords); ++i) {
    chosen.emplace_back(words[i]);
  }
  if (upper < words.size()) chosen.emplace_back(words[upper]);
  return fmt::format("{}", fmt::join(chosen, ", "));
}

Json vek_body(std::string_view model, std::string_view question,
              const std::vector<EmojiSet>& sets) {
  Json questions = Json::object();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // The key emoji{i} carries the index of the set, and that is how probabilities finds the
    // answer for sets[i] in vek_answer.
    questions[fmt::format("emoji{}", i)] = choice(std::string(set_instructions), sets[i],
                                                  "No emoji among the options fits the text.");
  }
  Json body = Json::object();
  body["model"] = model;
  body["state"] = Json{{"text", question}};
  body["question"] = std::move(questions);
  return body;
}

Json vek_parts_body(std::string_view model, std::string_view question,
                    const std::vector<std::string>& parts,
                    const std::vector<EmojiSet>& part_sets) {
  Json state = Json::object();
  state["text"] = question;
  Json questions = Json::object();
  for (std::size_t j = 0; j < parts.size(); ++j) {
    // Parts are named from part1 in the state, but their questions count from emoji0, so part j is
    // asked as emoji{j} about part{j+1}.
    const std::string part_key = fmt::format("part{}", j + 1);
    state[part_key] = parts[j];
    const EmojiSet empty;
    // A part without a candidate set still gets a question, with only the none option to choose.
    const EmojiSet& set = j < part_sets.size() ? part_sets[j] : empty;
    questions[fmt::format("emoji{}", j)] =
        choice(part_instructions(part_key), set, "No emoji among the options fits this part.");
  }
  Json body = Json::object();
  body["model"] = model;
  body["state"] = std::move(state);
  body["question"] = std::move(questions);
  return body;
}

Scored vek_answer(const Json& answer, const std::vector<EmojiSet>& sets) {
  Scored scored;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const Json* table = probabilities(answer, i);
    // A set whose answer is missing adds nothing. An emoji found in two sets is added twice, once
    // with each set's probability.
    if (table == nullptr) continue;
    for (const Emoji* emoji : sets[i]) {
      if (auto p = probability(table, *emoji)) scored.emplace_back(emoji, *p);
    }
  }
  return scored;
}

std::optional<std::vector<const Emoji*>> vek_combo(std::string_view key, std::string_view model,
                                                   std::string_view question,
                                                   const std::vector<std::string>& parts) {
  // With no parts, no second request is sent at all.
  if (parts.empty()) return std::nullopt;
  std::vector<EmojiSet> part_sets;
  part_sets.reserve(parts.size());
  for (const auto& part : parts) part_sets.push_back(glyfo_core::suggest::part_candidates(part));

  const auto answer = send(ProviderId::vek, key, vek_parts_body(model, question, parts, part_sets));
  if (!answer) return std::nullopt;
  glyfo_core::log::info(
      fmt::format("Vek: {} input tokens for the parts", detail::input_tokens(*answer)));

  std::vector<std::optional<std::pair<const Emoji*, double>>> bests;
  for (std::size_t j = 0; j < part_sets.size(); ++j) {
    const Json* table = probabilities(*answer, j);
    std::optional<std::pair<const Emoji*, double>> best;
    for (const Emoji* emoji : part_sets[j]) {
      const auto p = probability(table, *emoji);
      // Later emoji win ties, hence >= in the total order of doubles.
      if (p && (!best || std::strong_order(*p, best->second) >= 0)) best.emplace(emoji, *p);
    }
    // A part without any scored emoji still pushes nullopt, so bests stays aligned with parts for
    // combo.
    bests.push_back(best);
  }
  return glyfo_core::suggest::combo(bests);
}

// Any missing or non-object step gives the text null. A value that is present is compacted as it
// is, whether or not it is a number.
std::string detail::input_tokens(const Json& answer) {
  if (!answer.is_object()) return "null";
  const auto usage = answer.find("usage");
  if (usage == answer.end() || !usage->is_object()) return "null";
  const auto tokens = usage->find("input_tokens");
  if (tokens == usage->end()) return "null";
  return glyfo_core::json::compact(*tokens);
}

std::expected<Suggestions, AskError> detail::suggest_vek(std::string_view model,
                                                         std::string_view question,
                                                         std::string_view key) {
  // Both are computed before the thread starts, because the thread reads parts by reference.
  const auto sets = glyfo_core::suggest::candidate_sets(question);
  const auto parts = glyfo_core::suggest::parts(question);

  // The parts question goes out beside the main one, so the user waits for one request's
  // length. The thread only reads what this frame keeps alive until the join below.
  std::optional<std::vector<const Emoji*>> combination;
  {
    // key, model and question are copied as views, so their text must stay alive until the join.
    // combination and parts are captured by reference.
    std::jthread parts_request([&combination, key, model, question, &parts] {
      try {
        combination = vek_combo(key, model, question, parts);
      } catch (...) {
        // A failure here costs only the combination.
        combination.reset();
      }
    });
    auto answer = send(ProviderId::vek, key, vek_body(model, question, sets));
    // The join comes before the main answer's error is returned, so the thread has finished before
    // combination is read; when the main request fails, the combination is discarded.
    parts_request.join();
    GLYFO_RETURN_IF_ERROR(answer);
    glyfo_core::log::info(fmt::format("Vek: {} input tokens", input_tokens(*answer)));
    const Scored candidates = vek_answer(*answer, sets);
    Suggestions result;
    result.emoji = glyfo_core::suggest::pick(candidates);
    // combos gains at most one entry, and none when there were no parts or the parts request
    // failed.
    if (combination) result.combos.push_back(std::move(*combination));
    return result;
  }
}

}  // namespace glyfo_ai::provider
