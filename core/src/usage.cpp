/*
 * Keeps a list of used emoji with a count each, most recent first, and stores it as JSON. record()
 * moves the used emoji to the front with its count raised, and frequent() orders by count with
 * recency breaking ties. serialize() writes an object whose "entries" array holds objects with
 * "char" and "count". deserialize() parses through detail::parse_json and the read helpers below.
 * It accepts the root as an object or a one-element array, and each entry as an object or a
 * two-element array, reporting the first problem as an error message.
 */
#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/expected.hpp"
#include "glyfo_core/usage.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "settings_support.hpp"

namespace glyfo_core::usage {
namespace {

using detail::Array;
using detail::Members;
using detail::Value;
using detail::invalid_type;

std::expected<std::string, std::string> read_char(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value.data)) return *text;
  return invalid_type(value, "a string");
}

// Either integer alternative is accepted if it fits 0 to 4294967295: -1 gives "invalid value:
// integer `-1`, expected u32", and any other type fails through invalid_type.
std::expected<std::uint32_t, std::string> read_count(const Value& value) {
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (const auto* n = std::get_if<std::int64_t>(&value.data)) {
    if (*n < 0 || *n > std::int64_t{max}) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", *n));
    }
    return static_cast<std::uint32_t>(*n);
  }
  if (const auto* n = std::get_if<std::uint64_t>(&value.data)) {
    if (*n > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", *n));
    return static_cast<std::uint32_t>(*n);
  }
  return invalid_type(value, "u32");
}

std::expected<Entry, std::string> read_entry(const Value& value) {
  if (const auto* members = std::get_if<Members>(&value.data)) {
    std::optional<std::string> character;
    std::optional<std::uint32_t> count;
    // Keys other than "char" and "count" are ignored; each of these two may appear only once, and
    // both must be present.
    for (const auto& [key, element] : *members) {
      if (key == "char") {
        if (character) return std::unexpected(std::string("duplicate field `char`"));
        auto read = read_char(element);
        GLYFO_RETURN_IF_ERROR(read);
        character = std::move(*read);
      } else if (key == "count") {
        if (count) return std::unexpected(std::string("duplicate field `count`"));
        auto read = read_count(element);
        GLYFO_RETURN_IF_ERROR(read);
        count = *read;
      }
    }
    if (!character) return std::unexpected(std::string("missing field `char`"));
    if (!count) return std::unexpected(std::string("missing field `count`"));
    return Entry{std::move(*character), *count};
  }
  if (const auto* elements = std::get_if<Array>(&value.data)) {
    // The array form is positional: exactly the character, then the count.
    if (elements->size() != 2) {
      return std::unexpected(fmt::format(
          "invalid length {}, expected struct Entry with 2 elements", elements->size()));
    }
    auto character = read_char((*elements)[0]);
    GLYFO_RETURN_IF_ERROR(character);
    auto count = read_count((*elements)[1]);
    GLYFO_RETURN_IF_ERROR(count);
    return Entry{std::move(*character), *count};
  }
  return invalid_type(value, "struct Entry");
}

std::expected<std::vector<Entry>, std::string> read_entries(const Value& value) {
  const auto* elements = std::get_if<Array>(&value.data);
  if (elements == nullptr) return invalid_type(value, "a sequence");
  std::vector<Entry> entries;
  entries.reserve(elements->size());
  // The first entry that fails to read fails the whole list.
  for (const auto& element : *elements) {
    auto entry = read_entry(element);
    GLYFO_RETURN_IF_ERROR(entry);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

void Usage::record(std::string_view text) {
  // Text the catalog cannot find is ignored; otherwise the record's own `c` is stored, not the
  // text passed in.
  const auto* found = emoji::find(text);
  if (found == nullptr) return;

  std::uint32_t count = 1;
  const auto old = std::find_if(entries.begin(), entries.end(),
                                [&](const Entry& entry) { return entry.character == found->c; });
  if (old != entries.end()) {
    // Stays at the top rather than wrapping round to 0 and dropping out of "frequent".
    if (old->count < std::numeric_limits<std::uint32_t>::max()) count = old->count + 1;
    else count = old->count;
    // The old entry is removed so that the entry inserted at the front carries its count, keeping
    // one entry per recorded emoji.
    entries.erase(old);
  }
  entries.insert(entries.begin(), Entry{found->c, count});
  // Truncation drops the least recently used entries from the end.
  if (entries.size() > MAX_ENTRIES) entries.resize(MAX_ENTRIES);
}

std::vector<const emoji::Emoji*> Usage::frequent(std::size_t n) const {
  // Sorting indices instead of entries leaves the stored recency order untouched. Example: counts
  // 2, 5, 2 from most to least recent give the 5 first, then the more recent 2, then the older 2.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: equal counts keep recency order, the more recent first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].count > entries[b].count;
  });

  std::vector<const emoji::Emoji*> result;
  for (const auto position : order) {
    if (result.size() >= n) break;
    // Entries the catalog no longer finds are skipped without using up any of the n places.
    if (const auto* found = emoji::find(entries[position].character)) result.push_back(found);
  }
  return result;
}

void Usage::clear() { entries.clear(); }

std::string Usage::serialize() const {
  // ordered_json keeps insertion order, so each item is written as "char" then "count".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["char"] = entry.character;
    item["count"] = entry.count;
    list.push_back(std::move(item));
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["entries"] = std::move(list);
  return glyfo_core::json::compact(root);
}

std::expected<Usage, std::string> Usage::deserialize(std::string_view text) {
  auto root = detail::parse_json(text);
  GLYFO_RETURN_IF_ERROR(root);

  if (const auto* members = std::get_if<Members>(&root->data)) {
    std::optional<std::vector<Entry>> entries;
    // Top-level keys other than "entries" are ignored; "entries" must appear exactly once.
    for (const auto& [key, value] : *members) {
      if (key != "entries") continue;
      if (entries) return std::unexpected(std::string("duplicate field `entries`"));
      auto read = read_entries(value);
      GLYFO_RETURN_IF_ERROR(read);
      entries = std::move(*read);
    }
    if (!entries) return std::unexpected(std::string("missing field `entries`"));
    return Usage{std::move(*entries)};
  }
  if (const auto* elements = std::get_if<Array>(&root->data)) {
    // The array form holds only the entries list, so it must have exactly one element.
    if (elements->size() != 1) {
      return std::unexpected(fmt::format("invalid length {}, expected struct Usage with 1 element",
                                         elements->size()));
    }
    auto read = read_entries(elements->front());
    GLYFO_RETURN_IF_ERROR(read);
    return Usage{std::move(*read)};
  }
  return invalid_type(*root, "struct Usage");
}

}  // namespace glyfo_core::usage
