/*
 * UTF-8 helpers built on the Scalars iteration and on ICU: counting, byte boundaries, clipping by
 * scalar, validity checks, repair, Unicode white space and lower-casing. Every offset handed out
 * is the byte offset where a scalar begins, or the end of the text.
 */
#include "glyfo_core/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace glyfo_core::text {

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for ([[maybe_unused]] const Scalar c : Scalars(text)) ++count;
  return count;
}

// One begin offset per scalar plus the end: "aé" gives 0, 1 and 3. text.size() + 1 is enough room,
// since each scalar takes at least one byte.
std::vector<std::size_t> boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  out.reserve(text.size() + 1);
  for (const Scalar c : Scalars(text)) out.push_back(c.begin);
  out.push_back(text.size());
  return out;
}

// Stops at the start of scalar n + 1; an n of zero gives an empty prefix, and text with n or fewer
// scalars is returned whole.
std::string_view first_scalars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (const Scalar c : Scalars(text)) {
    if (seen == n) return text.substr(0, c.begin);
    ++seen;
  }
  return text;
}

// Two passes: count the scalars, then skip count - n of them. For "abcd" and n = 1 the fourth
// scalar starts the result, "d".
std::string_view last_scalars(std::string_view text, std::size_t n) {
  const std::size_t count = scalar_count(text);
  if (count <= n) return text;
  std::size_t skip = count - n;
  for (const Scalar c : Scalars(text)) {
    if (skip-- == 0) return text.substr(c.begin);
  }
  return text.substr(text.size());
}

bool is_utf8(std::string_view text) {
  return std::none_of(Scalars(text).begin(), Scalars(text).end(), [](const Scalar& c) { return c.broken(); });
}

// Each broken scalar becomes the UTF-8 bytes of U+FFFD, and every other scalar is copied
// unchanged.
std::string repaired(std::string_view text) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (const Scalar c : Scalars(text)) {
    out += c.broken() ? replacement : text.substr(c.begin, c.end - c.begin);
  }
  return out;
}

// Negative values are refused before ICU's White_Space test.
bool is_space(std::int32_t scalar) { return scalar >= 0 && u_isUWhiteSpace(scalar); }

std::string_view trim_space(std::string_view text) {
  return trim_if(text, [](std::int32_t c) { return is_space(c); });
}

std::string lower(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  // Lower-casing may change the byte length, so the output goes through a growing sink; on ICU
  // failure the input comes back unchanged.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // std::ranges::equal also requires equal lengths.
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace glyfo_core::text
