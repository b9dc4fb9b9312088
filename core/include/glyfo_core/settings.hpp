// The user's settings: the record with its defaults, the repair of malformed values, and its
// two text forms (JSON with the pages, TOML in config.toml). Readers never repair; call
// `repaired()` on what they give.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "glyfo_core/shortcut.hpp"

namespace glyfo_core::settings {

enum class ProviderId : std::uint8_t { anthropic, vek };
enum class Theme : std::uint8_t { system, light, dark };
enum class EnterCopies : std::uint8_t { emoji, shortcode };

// In declaration order: the order the shell lists and reads providers in.
inline constexpr std::array<ProviderId, 2> PROVIDERS{ProviderId::anthropic, ProviderId::vek};

// The words, exactly as written in both text forms, the keychain account and commands.
std::string_view word(ProviderId id);
std::string_view word(Theme theme);
std::string_view word(EnterCopies copies);

// Display name: "Anthropic", "Vek".
std::string_view name(ProviderId id);
// "claude-haiku-5-5", "vek-latest".
std::string_view default_model(ProviderId id);

// The word as a ProviderId, compared exactly; nothing for any other text.
std::optional<ProviderId> provider_from_word(std::string_view text);

// A command's `provider` argument: a string holding a word, or the one-key tagged object
// {"vek": null}. Null and everything else is an error with its message.
std::expected<ProviderId, std::string> read_provider(const nlohmann::json& value);

inline constexpr std::uint8_t MAX_SKIN_TONE = 5;

struct Settings {
  std::optional<ProviderId> provider;
  std::string anthropic_model{default_model(ProviderId::anthropic)};
  std::string vek_model{default_model(ProviderId::vek)};
  std::string shortcut{glyfo_core::shortcut::DEFAULT_SHORTCUT};
  Theme theme = Theme::system;
  std::uint8_t skin_tone = 0;
  EnterCopies enter_copies = EnterCopies::emoji;
  bool close_after_copy = true;

  static Settings defaults();

  // Skin tone above 5 -> 0; a shortcut failing the check -> the default (a passing one stays
  // as written); model ids trimmed, and the provider's default when empty or holding a
  // character outside A-Z a-z 0-9 - . / : @ _.
  Settings repaired() &&;
  Settings repaired() const&;

  // The model id in use for a provider.
  const std::string& model(ProviderId id) const;

  // {"provider":null,"anthropicModel":...,"closeAfterCopy":true}: all eight keys in field
  // order. Put this into the model as an ordered_json to keep the order.
  nlohmann::ordered_json json() const;
  std::string serialize() const;  // compact JSON text

  // One record from a parsed JSON value: an object with the eight keys (unknown keys ignored,
  // missing ones default) or an array of up to eight fields in order.
  static std::expected<Settings, std::string> deserialize(const nlohmann::json& value);
  // The same from JSON text; unlike a parsed value, the text still shows a key given twice,
  // which is refused.
  static std::expected<Settings, std::string> deserialize_text(std::string_view text);

  // config.toml: one "key = value" line per field in field order, no provider line for none.
  std::string to_toml() const;
  // The whole config.toml text. Not TOML, a repeated key, a value of the wrong kind or an
  // unknown word is an error with its message.
  static std::expected<Settings, std::string> from_toml(std::string_view text);

  bool operator==(const Settings&) const = default;
};

}  // namespace glyfo_core::settings
