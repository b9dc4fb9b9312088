// The local search: what the user types, in English or German, turned into ranked catalog
// emoji without any outside service.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glyfo_core/emoji.hpp"

namespace glyfo_core::search {

using glyfo_core::emoji::Emoji;

// Words that carry no meaning of their own; matched after lower-casing.
inline constexpr std::array<std::string_view, 34> STOP_WORDS{
    "a",   "an",  "and", "are", "at", "das", "der", "die", "ein", "eine", "for", "für",
    "ich", "in",  "is",  "ist", "it", "mit", "my",  "of",  "on",  "or",   "so",  "the",
    "to",  "und", "we",  "wir", "you", "zu", "i",   "im",  "am",  "be"};

// The emoji written in the query first, in the order written, then every other record that
// matches at least one term, best score first (ties in catalog order); at most limit entries.
std::vector<const Emoji*> search(std::string_view query, std::size_t limit);

// Builds the catalog and the texts the search compares, which the first query would
// otherwise wait for (some tens of milliseconds); call it early on a worker thread.
void prepare();

// For a process that uses the catalog only to search (the picker page's web process): the
// same matches in the same order as search(), as the emoji's spellings, from a store of the
// search's own that keeps of each record only its spelling and tones beside the tables,
// about 1.1 MiB less than the shared catalog. It never builds the shared catalog; a process
// that uses that one too should call search(), or it holds both.
std::vector<std::string_view> search_spellings(std::string_view query, std::size_t limit);

// Builds that store, which the first search_spellings would otherwise wait for.
void prepare_spellings();

// The query's terms: lower-cased words split at anything that is not alphanumeric, "_" or "+",
// stop words removed unless every word is one.
std::vector<std::string> words(std::string_view text);

// exact when text equals term, prefix when it begins with it, contains when containment
// counts and the term occurs in it, else 0. Byte comparisons, case-sensitive.
std::uint32_t rate(std::string_view text, std::string_view term, std::uint32_t exact,
                   std::uint32_t prefix, bool containment_counts, std::uint32_t contains);

// Whether a word, trimmed of non-alphanumerics at both ends and lower-cased, is non-empty
// and not a stop word.
bool is_telling(std::string_view word);

}  // namespace glyfo_core::search
