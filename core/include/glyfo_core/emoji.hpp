// The emoji catalog: the program's only emoji data, compiled in, read once on first use into
// an immutable store and looked up by emoji string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace glyfo_core::emoji {

// One catalog record. Field order is the order of the JSON keys.
struct Emoji {
  std::string c{};              // the fully qualified emoji sequence
  std::string n{};              // English short name
  std::uint8_t g = 0;           // group id (a row of GROUPS; not validated)
  std::vector<std::string> s{}; // shortcodes without colons; the first is the one copied
  std::vector<std::string> k{}; // keywords: English, then the German name and keywords
  std::vector<std::string> t{}; // the five skin-tone variants of c, or empty

  // ":" + first shortcode + ":", or nothing when the record has none.
  std::optional<std::string> shortcode() const;

  // Appends the compact JSON object: keys c, n, g, s, k, then t only when there are variants.
  void serialize(std::string& out) const;
  std::string serialize() const;

  bool operator==(const Emoji&) const = default;
};

struct Group {
  std::uint8_t id;
  std::string_view name;

  // Appends the compact JSON object {"id":..,"name":..}.
  void serialize(std::string& out) const;
  std::string serialize() const;

  bool operator==(const Group&) const = default;
};

// The groups the picker shows as tabs, in tab order. Id 2 (components) has no row.
inline constexpr std::array<Group, 9> GROUPS{{
    {0, "Smileys & Emotion"},
    {1, "People & Body"},
    {3, "Animals & Nature"},
    {4, "Food & Drink"},
    {5, "Travel & Places"},
    {6, "Activities"},
    {7, "Objects"},
    {8, "Symbols"},
    {9, "Flags"},
}};

namespace detail {
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept;
};
}  // namespace detail

// The store: records in catalog order, the map from every emoji string (each c and each tone
// variant, as written and without U+FE0F) to its record's position, and the length in scalar
// values of the longest key.
class Catalog {
 public:
  using Index = std::unordered_map<std::string, std::size_t, detail::TextHash, std::equal_to<>>;

  // Builds the index over the records; on a clash the later setting wins.
  explicit Catalog(std::vector<Emoji> items);

  // Reads a catalog text and builds the store; the error describes the broken reading rule.
  static std::expected<Catalog, std::string> from_text(std::string_view text);

  const std::vector<Emoji>& items() const noexcept { return items_; }
  const Index& index() const noexcept { return index_; }
  std::size_t longest() const noexcept { return longest_; }

  // The record for one emoji string, with or without its U+FE0F, in any of its tones.
  const Emoji* find(std::string_view text) const;
  // Every catalog emoji written in the text, greedy longest match, each record once, in
  // order of first appearance; tone variants give their base record.
  std::vector<const Emoji*> scan(std::string_view text) const;

 private:
  std::vector<Emoji> items_;
  Index index_;
  std::size_t longest_ = 1;
  // First scalar value of every key: a slice that begins otherwise is no emoji, which lets
  // scan skip plain text without trying every length.
  std::unordered_set<std::int32_t> starts_;
};

// Reads a catalog text: one JSON array of records, each an object (keys c, n, g, s, k
// required, t optional, a key twice is an error, other keys ignored) or an array of five or
// six values in the order c, n, g, s, k, t.
std::expected<std::vector<Emoji>, std::string> read_catalog(std::string_view text);

// The shared store, built from the embedded catalog text on the first call (thread-safe).
// A broken embedded text is a fault of the build and ends the process.
const Catalog& catalog();

std::span<const Emoji> all();
const Emoji* find(std::string_view text);
std::vector<const Emoji*> scan(std::string_view text);

// The text without any U+FE0F; nothing else changes.
std::string plain(std::string_view text);

// Each scalar value as "U+" and at least four upper-case hex digits, joined by single spaces.
std::string codepoints(std::string_view text);

}  // namespace glyfo_core::emoji
