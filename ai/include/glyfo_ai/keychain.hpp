// The providers' API keys in the user's keyring (the Secret Service): one item per provider
// in the default collection, found by the attributes service = the application identifier
// and account = the provider's word. Keys are never logged or shown here; the settings page
// gets only the masked hint.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "glyfo_core/settings.hpp"

namespace glyfo_ai::keychain {

using glyfo_core::settings::ProviderId;

// The stored key; nothing when no item exists or its data is empty or not UTF-8; else the
// error text "The keyring did not answer (N)." with the Secret Service's error code.
std::expected<std::optional<std::string>, std::string> read(ProviderId provider);

// Stores the key exactly as given, replacing an existing item; failure: "The keyring did
// not take the key (N).".
std::expected<void, std::string> write(ProviderId provider, std::string_view key);

// Removes the item; no item is success too. Failure: "The keyring did not remove the key (N).".
std::expected<void, std::string> remove(ProviderId provider);

// "••••" followed by the key's last four characters (the whole key when shorter).
std::string hint(std::string_view key);

}  // namespace glyfo_ai::keychain
