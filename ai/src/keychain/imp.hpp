// The Secret Service calls behind glyfo_ai::keychain, by account name.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace glyfo_ai::keychain::imp {

std::expected<std::optional<std::string>, std::string> read(std::string_view account);
std::expected<void, std::string> write(std::string_view account, std::string_view key);
std::expected<void, std::string> remove(std::string_view account);

}  // namespace glyfo_ai::keychain::imp
