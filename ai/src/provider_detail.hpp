// The branches of provider::suggest, after the question and the key are known.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "glyfo_ai/provider.hpp"

namespace glyfo_ai::provider {

// The provider's key from the keyring: NoKey when none is stored, Other with the keyring's
// text when it cannot be read.
std::expected<std::string, AskError> stored_key(ProviderId provider);

}  // namespace glyfo_ai::provider

namespace glyfo_ai::provider::detail {

std::expected<Suggestions, AskError> suggest_anthropic(std::string_view model,
                                                       std::string_view question,
                                                       std::string_view key);
std::expected<Suggestions, AskError> suggest_vek(std::string_view model,
                                                 std::string_view question,
                                                 std::string_view key);

// The value under answer.usage.input_tokens as compact JSON, "null" when missing.
std::string input_tokens(const Json& answer);

}  // namespace glyfo_ai::provider::detail
