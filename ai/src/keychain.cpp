/*
 * Maps each provider to its account word for the Secret Service layer in imp, and masks keys for
 * display.
 */
#include "glyfo_ai/keychain.hpp"

#include "glyfo_core/text.hpp"
#include "keychain/imp.hpp"

namespace glyfo_ai::keychain {

using glyfo_core::settings::word;

std::expected<std::optional<std::string>, std::string> read(ProviderId provider) {
  return imp::read(word(provider));
}

std::expected<void, std::string> write(ProviderId provider, std::string_view key) {
  return imp::write(word(provider), key);
}

std::expected<void, std::string> remove(ProviderId provider) {
  return imp::remove(word(provider));
}

// The last four are counted as characters, not bytes, so the key "abc" gives "••••abc".
std::string hint(std::string_view key) {
  return "\u2022\u2022\u2022\u2022" + std::string(glyfo_core::text::last_scalars(key, 4));
}

}  // namespace glyfo_ai::keychain
