/*
 * Sends requests to both providers and turns every reply into JSON or an AskError. Each request
 * takes the transport once, builds URL and headers from it, and runs through detail::perform.
 * Every outcome then goes through finish, which parses the body with a size bound, maps HTTP
 * statuses to error kinds, and logs failures with the key scrubbed by without. models and suggest
 * first read the key from the keyring through stored_key, so a missing key is reported as NoKey
 * before anything is sent.
 */
#include "glyfo_ai/provider.hpp"

#include <fmt/format.h>

#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/expected.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_core/text.hpp"
#include "keychain/imp.hpp"
#include "provider_detail.hpp"
#include "transport.hpp"

namespace glyfo_ai::provider {

using glyfo_core::settings::name;
using glyfo_core::settings::word;

namespace {

// Counted in characters, not bytes, by without.
constexpr std::size_t reason_length = 200;

// Every provider other than Anthropic uses vek_base.
const std::string& base_of(const Transport& settings, ProviderId provider) {
  return provider == ProviderId::anthropic ? settings.anthropic_base : settings.vek_base;
}

// The key headers of the endpoint table, in its order.
std::vector<std::string> key_headers(ProviderId provider, std::string_view key) {
  // Anthropic gets its key header plus a version header. Any other provider gets a single bearer
  // header.
  if (provider == ProviderId::anthropic) {
    return {fmt::format("x-api-key: {}", key), "anthropic-version: 2026-10-21"};
  }
  return {fmt::format("authorization: Bearer {}", key)};
}

// The first of error.message, message, error, detail that is a string.
std::optional<std::string> reason_of(const Json& body) {
  // A non-object body, such as the null of an unparsable reply, has no reason.
  if (!body.is_object()) return std::nullopt;
  if (const auto error = body.find("error"); error != body.end() && error->is_object()) {
    if (const auto message = error->find("message");
        message != error->end() && message->is_string()) {
      return message->get<std::string>();
    }
  }
  // If "error" is an object without a string "message", as in
  // {"error":{"type":"x"},"message":"m"}, the loop skips it because it is not a string and returns
  // "m".
  for (const char* member : {"message", "error", "detail"}) {
    if (const auto found = body.find(member); found != body.end() && found->is_string()) {
      return found->get<std::string>();
    }
  }
  return std::nullopt;
}

// Matching is case-insensitive, so "Unknown MODEL id" counts.
bool mentions_model(std::string_view reason) {
  return glyfo_core::text::ascii_lower(reason).find("model") != std::string::npos;
}

}  // namespace

// Only Other shows the reason; it was already scrubbed and cut by finish.
std::string AskError::message(ProviderId provider) const {
  const std::string_view display = name(provider);
  switch (kind) {
    case Kind::NoKey: return fmt::format("No API key for {}.", display);
    case Kind::BadKey: return fmt::format("{} refused the API key.", display);
    case Kind::BadModel: return fmt::format("{} does not know this model.", display);
    case Kind::Limited: return fmt::format("{} is not taking requests right now.", display);
    case Kind::Offline: return fmt::format("{} could not be reached.", display);
    case Kind::Declined: return fmt::format("{} declined to answer.", display);
    case Kind::Other: break;
  }
  return fmt::format("{}: {}", display, reason);
}

std::string wire_text(const Json& body) {
  // nlohmann's writer escapes exactly the quotation mark, the backslash and the control
  // characters (short forms for \b \t \n \f \r, lower-case \u00xx for the rest) and keeps
  // everything else as written; broken UTF-8 becomes U+FFFD rather than an exception.
  return body.dump(2, ' ', false, Json::error_handler_t::replace);
}

// An empty key must skip the search, since finding "" matches at every position and the loop would
// never advance. Scrubbing happens before cutting, so a key that straddles the limit cannot leave
// a fragment. For example, "bad k1, k1" with key "k1" gives "bad the key, the key".
std::string without(std::string_view text, std::string_view key) {
  std::string out;
  if (key.empty()) {
    out.assign(text);
  } else {
    std::size_t from = 0;
    for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, from)) {
      out.append(text.substr(from, at - from));
      out.append("the key");
      from = at + key.size();
    }
    out.append(text.substr(from));
  }
  // Resizing to the byte length of the first 200 characters never splits a multi-byte character.
  out.resize(glyfo_core::text::first_scalars(out, reason_length).size());
  return out;
}

// A missing response means Offline, and the transport's text goes only to the log.
std::expected<Json, AskError> finish(ProviderId provider, std::string_view key,
                                     const Outcome& outcome) {
  const std::string_view display = name(provider);
  if (!outcome) {
    glyfo_core::log::warn(
        fmt::format("{}: request failed: {}", display, without(outcome.error(), key)));
    return std::unexpected(AskError{AskError::Kind::Offline});
  }
  const long status = outcome->status;
  Json body = glyfo_core::json::parse_bounded(outcome->body);
  if (body.is_discarded()) body = nullptr;
  // A 2xx reply succeeds even when its body was not JSON and reads as null.
  if (status >= 200 && status <= 299) return body;

  // The reason is logged for every non-2xx status, including those that become a fixed kind below.
  const std::string reason = without(reason_of(body).value_or("no reason given"), key);
  glyfo_core::log::warn(fmt::format("{}: status {}: {}", display, status, reason));
  using Kind = AskError::Kind;
  // The order of checks decides the kind. Status 400 with {"error":{"message":"Unknown model x"}}
  // becomes BadModel through mentions_model. Status 500 with an empty body becomes Other("no
  // reason given").
  if (status == 401 || status == 403) return std::unexpected(AskError{Kind::BadKey});
  if (status == 404) return std::unexpected(AskError{Kind::BadModel});
  if (status == 429 || status == 529) return std::unexpected(AskError{Kind::Limited});
  if (mentions_model(reason)) return std::unexpected(AskError{Kind::BadModel});
  return std::unexpected(AskError::other(reason));
}

std::expected<Json, AskError> send(ProviderId provider, std::string_view key, const Json& body) {
  // The transport is read once, so a concurrent test override cannot split one request between two
  // settings.
  const Transport settings = transport();
  detail::Request request{
      .method = "POST",
      .url = base_of(settings, provider) +
             (provider == ProviderId::anthropic ? "/v1/messages" : "/v1/quorvalen"),
      .headers = key_headers(provider, key),
      .body = wire_text(body),
  };
  // The content type follows the key headers in the list.
  request.headers.emplace_back("content-type: application/json; charset=utf-8");
  return finish(provider, key, detail::perform(request, settings));
}

// A keyring failure becomes Other carrying the keyring's text. No item, or an empty or non-UTF-8
// one, becomes NoKey.
std::expected<std::string, AskError> stored_key(ProviderId provider) {
  auto key = keychain::imp::read(word(provider));
  if (!key) return std::unexpected(AskError::other(key.error()));
  if (!*key) return std::unexpected(AskError{AskError::Kind::NoKey});
  return std::move(**key);
}

std::expected<std::vector<std::string>, AskError> models(ProviderId provider) {
  auto key = stored_key(provider);
  GLYFO_RETURN_IF_ERROR(key);
  const Transport settings = transport();
  const bool anthropic = provider == ProviderId::anthropic;
  // Anthropic asks for up to 100 models in its one page. The two providers list under different
  // fields: data[].id and models[].name.
  const detail::Request request{
      .method = "GET",
      .url = base_of(settings, provider) + (anthropic ? "/v1/models?limit=100" : "/v1/models"),
      .headers = key_headers(provider, *key),
      .body = {},
  };
  auto answer = finish(provider, *key, detail::perform(request, settings));
  GLYFO_RETURN_IF_ERROR(answer);
  return anthropic ? model_names(*answer, "data", "id") : model_names(*answer, "models", "name");
}

// Elements that are not objects, and names that are not strings, are dropped without notice.
std::vector<std::string> model_names(const Json& answer, std::string_view list_key,
                                     std::string_view item_key) {
  std::vector<std::string> names;
  if (!answer.is_object()) return names;
  const auto list = answer.find(list_key);
  if (list == answer.end() || !list->is_array()) return names;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    const auto item = element.find(item_key);
    if (item != element.end() && item->is_string()) names.push_back(item->get<std::string>());
  }
  return names;
}

std::expected<Suggestions, AskError> suggest(const Settings& settings, std::string_view text) {
  // Provider and question are checked before the keyring, so no key is read when there is nothing
  // to ask.
  if (!settings.provider) return Suggestions{};
  const auto question = glyfo_core::suggest::question(text);
  if (!question) return Suggestions{};
  const ProviderId provider = *settings.provider;
  auto key = stored_key(provider);
  GLYFO_RETURN_IF_ERROR(key);
  if (provider == ProviderId::anthropic) {
    return detail::suggest_anthropic(settings.anthropic_model, *question, *key);
  }
  return detail::suggest_vek(settings.vek_model, *question, *key);
}

}  // namespace glyfo_ai::provider
