/*
 * Validates and normalises keyboard shortcut text, a chain of modifier names and one key joined by
 * '+', and turns it into display labels. check() splits the text and trims each part. It requires
 * the last part to be a key and every earlier part to be a modifier, then rebuilds the text with
 * modifiers in MODIFIERS table order. keys() maps each part of stored text to a modifier or key
 * label. key_names() lists every key name is_key() accepts, apart from function keys written with
 * leading zeros.
 */
#include "glyfo_core/shortcut.hpp"
#include "glyfo_core/text.hpp"

#include <algorithm>
#include <cstdint>

#include "settings_support.hpp"

namespace glyfo_core::shortcut {

// Cuts at every '+' with no trimming, so the result always has at least one part and empty parts
// survive: "Ctrl++A" gives "Ctrl", "" and "A", and "" gives one empty part.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// Linear search of NAMED_KEYS by exact, case-sensitive name; the pointer refers into that table,
// or is null when nothing matches.
const NamedKey* named_key(std::string_view name) {
  const auto* found = std::find_if(NAMED_KEYS.begin(), NAMED_KEYS.end(),
                                   [&](const NamedKey& key) { return key.name == name; });
  return found == NAMED_KEYS.end() ? nullptr : found;
}

namespace {

const Modifier* modifier_named(std::string_view name) {
  const auto* found = std::find_if(MODIFIERS.begin(), MODIFIERS.end(),
                                   [&](const Modifier& m) { return m.name == name; });
  return found == MODIFIERS.end() ? nullptr : found;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::array<std::string_view, 20> FUNCTION_KEYS{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"};

}  // namespace

bool is_modifier(std::string_view name) { return modifier_named(name) != nullptr; }

// Accepts "F" followed by digits naming 1 to 20, with any number of leading zeros: "F05" gives 5
// and "F0007" gives 7. "F0" leaves no significant digits and sums to 0, which is refused, and
// "F123" is refused by the length check before any digit is summed.
std::optional<unsigned> function_key_number(std::string_view name) {
  if (name.size() < 2 || name.front() != 'F') return std::nullopt;
  const auto digits = name.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
  // Leading zeros are allowed and may be many; only the significant digits can overflow.
  const auto significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  if (significant.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (const char c : significant) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value < 1 || value > 20) return std::nullopt;
  return value;
}

bool is_key(std::string_view name) {
  // A one-character key must be an upper-case ASCII letter or a digit, so "a" is refused; longer
  // names must be a named key or a function key.
  if (name.size() == 1) {
    const char c = name.front();
    return (c >= 'A' && c <= 'Z') || is_ascii_digit(c);
  }
  return named_key(name) != nullptr || function_key_number(name).has_value();
}

// Example: " Shift + F5 " trims to Shift and F5 and passes the key test, but with Shift as its
// only modifier it returns MODIFIER_NEEDED; text with no modifier at all fails the same way. The
// key is appended as written, so "F05" stays "F05".
std::expected<std::string, std::string> check(std::string_view text) {
  auto parts = split(text);
  for (auto& part : parts) part = text::trim_space(part);

  // split() never returns an empty vector, so back() is always valid; empty input or a trailing
  // '+' leaves an empty key, which is refused.
  const auto key = parts.back();
  if (key.empty() || !is_key(key)) return std::unexpected(std::string(KEY_NOT_ALLOWED));

  std::array<bool, MODIFIERS.size()> present{};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto* modifier = modifier_named(parts[i]);
    if (modifier == nullptr) return std::unexpected(std::string(KEY_NOT_ALLOWED));
    // Presence is recorded by table index, so a repeated modifier appears once and the output
    // order comes from MODIFIERS rather than from the input.
    present[static_cast<std::size_t>(modifier - MODIFIERS.data())] = true;
  }

  // Shift alone would steal ordinary typing (capital letters, symbols) system-wide.
  std::string canonical;
  bool beyond_shift = false;
  for (std::size_t i = 0; i < MODIFIERS.size(); ++i) {
    if (!present[i]) continue;
    canonical.append(MODIFIERS[i].name).push_back('+');
    if (MODIFIERS[i].name != "Shift") beyond_shift = true;
  }
  if (!beyond_shift) return std::unexpected(std::string(MODIFIER_NEEDED));
  canonical.append(key);
  return canonical;
}

// Letters, digits, function keys and any unknown name come back as the name itself.
std::string key_label(std::string_view name) {
  const auto* found = named_key(name);
  return std::string(found == nullptr ? name : found->label);
}

// Splits without trimming, so a part with surrounding spaces matches no modifier and goes through
// key_label, which returns it unchanged.
std::vector<std::string> keys(std::string_view text) {
  std::vector<std::string> labels;
  for (const auto part : split(text)) {
    const auto* modifier = modifier_named(part);
    labels.push_back(modifier != nullptr ? std::string(modifier->label) : key_label(part));
  }
  return labels;
}

// The views point into the static string and the static tables, so they stay valid after return;
// each single-character view is cut from letters.
std::vector<std::string_view> key_names() {
  static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<std::string_view> names;
  names.reserve(letters.size() + FUNCTION_KEYS.size() + NAMED_KEYS.size());
  for (std::size_t i = 0; i < letters.size(); ++i) names.push_back(letters.substr(i, 1));
  names.insert(names.end(), FUNCTION_KEYS.begin(), FUNCTION_KEYS.end());
  for (const auto& key : NAMED_KEYS) names.push_back(key.name);
  return names;
}

}  // namespace glyfo_core::shortcut
