// Text helpers every library shares: reading UTF-8 one Unicode scalar value at a time,
// and trimming white space, so no file writes its own decoding loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace glyfo_core::text {

// One decoded character: its value (negative for a broken sequence, which covers the
// bytes ICU's U8_NEXT consumes for it) and where its bytes lie in the text.
struct Scalar {
  std::int32_t value = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The scalars of UTF-8 text, front to back: `for (Scalar c : Scalars(text))`.
class Scalars {
 public:
  explicit Scalars(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using value_type = Scalar;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t at) : text_(text) { read(at); }
    const Scalar& operator*() const { return current_; }
    iterator& operator++() {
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
    void read(std::size_t at);
    std::string_view text_;
    Scalar current_;
  };

  iterator begin() const { return {text_, 0}; }
  iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

// Unicode White_Space (ICU's u_isUWhiteSpace); a broken sequence is not space.
bool is_space(std::int32_t scalar);

// The text without Unicode White_Space at either end; broken sequences count as content.
std::string_view trim_space(std::string_view text);

}  // namespace glyfo_core::text
