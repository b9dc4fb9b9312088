// Word helpers shared by the search and the suggestion helpers; private to the core library.
#pragma once

#include <cstdint>
#include <string_view>

namespace glyfo_core::emoji::detail {

// Unicode Alphabetic, or a number of category Nd, Nl or No; a broken sequence (negative) is not.
bool alphanumeric(std::int32_t c);

// The text without the scalar values that are not alphanumeric at either end.
std::string_view trim_to_alphanumeric(std::string_view text);

}  // namespace glyfo_core::emoji::detail
