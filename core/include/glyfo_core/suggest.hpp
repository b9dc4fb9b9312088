// The pure functions around AI suggestions: which text may be asked at all, reading an
// answer text back into emoji and combinations, the catalog ordered into candidate lists
// (locally likeliest first), the text split into parts, and picking and combining scored
// emoji. No input or output; safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glyfo_core/emoji.hpp"

namespace glyfo_core::suggest {

using emoji::Emoji;

// What a suggestion request gives: single emoji (distinct, best first) and combinations of
// two or three emoji. Both empty when nothing was asked.
struct Suggestions {
  std::vector<const Emoji*> emoji;                // at most MAX_PICKED
  std::vector<std::vector<const Emoji*>> combos;  // at most MAX_COMBOS

  bool operator==(const Suggestions&) const = default;
};

// 225 commonly used emoji, single spaces between them; filled into every candidate list
// after the search hits.
extern const std::string_view LIKELY_EMOJI;

// Words that start a new part of a text and are dropped themselves (English and German).
inline constexpr std::array<std::string_view, 12> CONNECTORS{
    "so", "and", "but", "und", "now", "then", "dann", "aber", "weil", "also", "danach", "because"};

// Lengths count Unicode scalar values.
inline constexpr std::size_t SHORTEST_QUESTION = 2;
inline constexpr std::size_t LONGEST_QUESTION = 600;
inline constexpr std::size_t LIKELY_SEARCH_HITS = 72;
inline constexpr std::size_t CANDIDATE_LIST_SIZE = 254;
inline constexpr std::uint8_t LEFT_OUT_GROUP = 9;  // flags
inline constexpr std::size_t MAX_PARTS = 3;
inline constexpr double PICK_THRESHOLD = 0.12;  // of the best score
inline constexpr std::size_t MAX_PICKED = 12;
inline constexpr double COMBO_MIN_SCORE = 0.15;
inline constexpr std::size_t MAX_COMBOS = 3;

// The text trimmed of white space and cut to LONGEST_QUESTION scalar values; nothing when
// fewer than SHORTEST_QUESTION remain (then nobody is asked).
std::optional<std::string> question(std::string_view text);

// An answer text read token by token: one emoji is a single suggestion, two or three a
// combination, four or more single suggestions again.
Suggestions read_answer(std::string_view answer);

// The search hits (at most LIKELY_SEARCH_HITS) filled up with LIKELY_EMOJI to at most
// CANDIDATE_LIST_SIZE records.
std::vector<const Emoji*> likely_candidates(std::string_view text);

// Candidates for one part of a text: the same as likely_candidates.
std::vector<const Emoji*> part_candidates(std::string_view part);

// likely_candidates first, then every other non-flag record in catalog order in lists of
// CANDIDATE_LIST_SIZE. No record is offered twice.
std::vector<std::vector<const Emoji*>> candidate_sets(std::string_view text);

// The text split into 2 or 3 parts (at part-ending punctuation and connectors, else by its
// telling words); empty when it cannot be split.
std::vector<std::string> parts(std::string_view text);

// The records of the best finite scores, highest first (ties keep input order), that are
// above 0 and at least PICK_THRESHOLD of the best; at most MAX_PICKED.
std::vector<const Emoji*> pick(std::span<const std::pair<const Emoji*, double>> scored);

// The best emoji of each part, in part order, skipping missing entries, scores below
// COMBO_MIN_SCORE and repeats; a combination only when 2 or 3 remain.
std::optional<std::vector<const Emoji*>> combo(
    std::span<const std::optional<std::pair<const Emoji*, double>>> entries);

}  // namespace glyfo_core::suggest
