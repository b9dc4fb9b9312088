// Requests to the AI providers: one HTTPS exchange per call with the provider's key header,
// every answer turned into a JSON value or an AskError, the key scrubbed from every text that
// can reach a log or the user, the model lists, and the suggestions of both providers.
//
// Everything here blocks the calling thread; nothing is shared between calls, so calls may
// run on several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyfo_core/emoji.hpp"
#include "glyfo_core/settings.hpp"
#include "glyfo_core/suggest.hpp"

namespace glyfo_ai::provider {

using glyfo_core::emoji::Emoji;
using glyfo_core::settings::ProviderId;
using glyfo_core::settings::Settings;
using glyfo_core::suggest::Suggestions;

// Objects keep their keys in a std::map, so every object goes out with its keys in
// ascending byte order whatever order they were set in.
using Json = nlohmann::json;

// The error of every provider operation. Each `kind` has a Problem kind the shell shows
// (noKey, badKey, badModel, limited, offline, declined, other).
struct AskError {
  enum class Kind : std::uint8_t { NoKey, BadKey, BadModel, Limited, Offline, Declined, Other };

  Kind kind = Kind::Other;
  std::string reason{};  // only for Other; already free of the key and at most 200 characters

  static AskError other(std::string reason) { return {Kind::Other, std::move(reason)}; }

  // The user's text: "No API key for Anthropic.", "Vek: no reason given", ...
  std::string message(ProviderId provider) const;

  bool operator==(const AskError&) const = default;
};

// A response as it came off the wire: any status, the body unread.
struct Response {
  long status = 0;
  std::string body{};
};

// A response, or the transport's own text when no response arrived.
using Outcome = std::expected<Response, std::string>;

// Where requests go and how long they may take. Production always uses `built_in()`;
// tests replace it process-wide through `testing::set_transport`.
struct Transport {
  std::string anthropic_base;  // scheme://host[:port] without a trailing slash
  std::string vek_base;
  std::chrono::milliseconds timeout{20'000};  // the whole exchange
  std::string extra_ca_file{};  // a PEM bundle trusted besides the system's roots, or empty

  // HTTPS to the hosts the program was built with (a host may carry ":port"), 20 s; the
  // environment variable GLYFO_TEST_CA_FILE, in test builds (GLYFO_TEST_HOOKS) only, names an extra CA bundle.
  static Transport built_in();
};

// The transport the next request uses: the test override when one is set, else built_in().
Transport transport();

namespace testing {
// Replaces the transport of every later request in the process; nullopt restores built_in().
void set_transport(std::optional<Transport> transport);
}  // namespace testing

// The JSON text of a request body as it goes on the wire: two-space indentation, keys in
// byte order, only the quotation mark, the backslash and control characters escaped.
std::string wire_text(const Json& body);

// POSTs the body to the provider's question endpoint and finishes the outcome.
std::expected<Json, AskError> send(ProviderId provider, std::string_view key, const Json& body);

// The one place where an outcome becomes a JSON value (a body that is no JSON reads as null)
// or an AskError; failures are logged at level Warn with the key scrubbed.
std::expected<Json, AskError> finish(ProviderId provider, std::string_view key,
                                     const Outcome& outcome);

// The text with every occurrence of the key replaced by "the key", cut to 200 characters.
std::string without(std::string_view text, std::string_view key);

// The model ids the provider offers, in its order (first answer page only).
std::expected<std::vector<std::string>, AskError> models(ProviderId provider);

// The strings under item_key of the elements of the array under list_key, in array order.
std::vector<std::string> model_names(const Json& answer, std::string_view list_key,
                                     std::string_view item_key);

// Which emoji fit the text, asked of the provider the settings name. Empty Suggestions, with
// no key read and nothing sent, when no provider is chosen or the text gives no question.
// Throws std::system_error only when the thread of a Vek request cannot be started.
std::expected<Suggestions, AskError> suggest(const Settings& settings, std::string_view text);

// ---- Anthropic ----

// The messages request body for a model and a question.
Json anthropic_body(std::string_view model, std::string_view question);

// The "text" strings of the answer's text blocks, joined with nothing between them.
std::string anthropic_answer(const Json& answer);

// ---- Vek ----

using EmojiSet = std::vector<const Emoji*>;
using Scored = std::vector<std::pair<const Emoji*, double>>;

// The option's description: the keywords up to and including the first that begins with an
// upper-case letter (at most six before it), else the first six; joined with ", ".
std::string description(const Emoji& emoji);

// The question body: one choice question per candidate set, "emoji0", "emoji1", ...
Json vek_body(std::string_view model, std::string_view question,
              const std::vector<EmojiSet>& sets);

// The parts body: the question text and each part in the state, one choice question per part.
Json vek_parts_body(std::string_view model, std::string_view question,
                    const std::vector<std::string>& parts,
                    const std::vector<EmojiSet>& part_sets);

// Asks Vek for one emoji per part; a combination of 2 or 3 emoji, or nothing (no parts, a
// failed request, too few good answers).
std::optional<std::vector<const Emoji*>> vek_combo(std::string_view key, std::string_view model,
                                                   std::string_view question,
                                                   const std::vector<std::string>& parts);

// Each emoji of each set that has a number under its English name in the set's
// probabilities, in set order.
Scored vek_answer(const Json& answer, const std::vector<EmojiSet>& sets);

}  // namespace glyfo_ai::provider
