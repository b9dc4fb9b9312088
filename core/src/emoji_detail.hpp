// Helpers shared by the catalog, the search and the suggestion helpers; private to the core
// library.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "glyfo_core/emoji.hpp"

namespace glyfo_core::emoji::detail {

// Unicode Alphabetic, or a number of category Nd, Nl or No; a broken sequence (negative) is not.
bool alphanumeric(std::int32_t c);

// The text without the scalar values that are not alphanumeric at either end.
std::string_view trim_to_alphanumeric(std::string_view text);

// The records of the compiled-in catalog, read afresh on every call. A broken embedded text
// is a fault of the build and ends the process.
std::vector<Emoji> embedded_records();

}  // namespace glyfo_core::emoji::detail
