#include "glyfo_core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace glyfo_core::text {

void Scalars::iterator::read(std::size_t at) {
  current_.begin = at;
  current_.end = at;
  current_.value = 0;
  if (at >= text_.size()) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
  const auto length = static_cast<std::int32_t>(text_.size());
  auto next = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, next, length, c);
  current_.value = c;
  current_.end = static_cast<std::size_t>(next);
}

bool is_space(std::int32_t scalar) { return scalar >= 0 && u_isUWhiteSpace(scalar); }

std::string_view trim_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (const Scalar c : Scalars(text)) {
    if (is_space(c.value)) continue;
    if (begin == text.size()) begin = c.begin;
    end = c.end;
  }
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

}  // namespace glyfo_core::text
