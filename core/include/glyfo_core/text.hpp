// Text helpers every library shares: reading UTF-8 one Unicode scalar value at a time,
// counting and cutting by scalar values, trimming and lower-casing, so no file writes its
// own decoding loop. Nothing here depends on the process locale.
//
// A broken byte sequence (overlong, surrogate, beyond U+10FFFF, truncated, a stray
// continuation byte) is read as ICU's U8_NEXT reads it: one scalar of negative value
// covering the maximal ill-formed part, as browsers replace it with one U+FFFD. Callers
// choose what a broken sequence means to them: `or_replacement()` shows it as U+FFFD,
// `repaired()` writes it so, `is_utf8()` refuses the text.
#pragma once

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_core::text {

inline constexpr std::int32_t REPLACEMENT = 0xFFFD;

// One decoded character: its value (negative for a broken sequence) and where its bytes lie
// in the text.
struct Scalar {
  std::int32_t value = 0;
  std::size_t begin = 0;
  std::size_t end = 0;

  bool broken() const { return value < 0; }
  // The value, or U+FFFD for a broken sequence.
  std::int32_t or_replacement() const { return value < 0 ? REPLACEMENT : value; }
};

// The scalars of UTF-8 text, front to back: `for (Scalar c : Scalars(text))`. Reading is
// forced inline: the search's loops read every character through here, and left to the
// compiler these stay calls and the catalog scan takes a fifth longer.
class Scalars {
 public:
  explicit Scalars(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using value_type = Scalar;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    [[gnu::always_inline]] iterator(std::string_view text, std::size_t at) : text_(text) { read(at); }
    const Scalar& operator*() const { return current_; }
    const Scalar* operator->() const { return &current_; }
    [[gnu::always_inline]] iterator& operator++() {
      read(current_.end);
      return *this;
    }
    iterator operator++(int) {
      auto before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return current_.begin == other.current_.begin; }

   private:
    [[gnu::always_inline]] void read(std::size_t at) {
      current_.begin = at;
      current_.end = at;
      current_.value = 0;
      if (at >= text_.size()) return;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
      auto next = static_cast<std::int64_t>(at);
      UChar32 c = 0;
      U8_NEXT(bytes, next, static_cast<std::int64_t>(text_.size()), c);
      current_.value = c;
      current_.end = static_cast<std::size_t>(next);
    }

    std::string_view text_;
    Scalar current_;
  };

  iterator begin() const { return {text_, 0}; }
  iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

// Number of scalars.
std::size_t scalar_count(std::string_view text);

// Byte offsets of the start of each scalar, then the text's size.
std::vector<std::size_t> boundaries(std::string_view text);

// The first n scalars of the text / the last n (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t n);
std::string_view last_scalars(std::string_view text, std::size_t n);

// Whether the text is well-formed UTF-8: no broken sequence at all.
bool is_utf8(std::string_view text);

// The text with each broken sequence written as U+FFFD, everything else as it was.
std::string repaired(std::string_view text);

// Unicode White_Space (ICU's u_isUWhiteSpace); a broken sequence is not space.
bool is_space(std::int32_t scalar);

// The text without the scalars `drop` holds for at either end: `drop(std::int32_t value)`.
template <typename Drop>
std::string_view trim_if(std::string_view text, Drop drop) {
  std::size_t begin = text.size();
  std::size_t end = text.size();
  for (const Scalar c : Scalars(text)) {
    if (drop(c.value)) continue;
    if (begin == text.size()) begin = c.begin;
    end = c.end;
  }
  return text.substr(begin, end - begin);
}

// The text without Unicode White_Space at either end; broken sequences count as content.
std::string_view trim_space(std::string_view text);

// Full lower case by the root locale's rules, whatever the process locale: a Turkish
// locale must not turn "I" into a dotless i. Text ICU cannot case-map comes back as it was.
std::string lower(std::string_view text);

// A-Z to a-z, every other byte as it was: for names that are ASCII by definition (file
// extensions, key names, protocol words), where the C library's tolower would follow the
// process locale.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace glyfo_core::text
