// How often each emoji was copied: the content of usage.json and the "frequent" row of the
// picker. Pure data; the shell keeps the one Usage of the process under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "glyfo_core/emoji.hpp"

namespace glyfo_core::usage {

// The most recently copied distinct emoji kept after each record().
inline constexpr std::size_t MAX_ENTRIES = 64;

struct Entry {
  std::string character;  // JSON key "char": the catalog `c` of the emoji, never a tone variant
  std::uint32_t count = 0;

  bool operator==(const Entry&) const = default;
};

struct Usage {
  // Most recently copied first.
  std::vector<Entry> entries;

  // Counts one copy of the emoji in `text` (any tone, with or without U+FE0F): its entry moves
  // to the front with the count raised; the list is then cut to MAX_ENTRIES. A text that is
  // not one catalog emoji changes nothing.
  void record(std::string_view text);

  // Up to n catalog emoji, most copied first; equal counts keep recency order. Entries that
  // name no catalog emoji are skipped.
  std::vector<const emoji::Emoji*> frequent(std::size_t n) const;

  void clear();

  // Compact JSON: {"entries":[{"char":"😀","count":3},...]}, no line feed at the end.
  std::string serialize() const;

  // Reads the whole text of usage.json. Any fault rejects the whole text; the message is for
  // logs only.
  static std::expected<Usage, std::string> deserialize(std::string_view text);

  bool operator==(const Usage&) const = default;
};

}  // namespace glyfo_core::usage
