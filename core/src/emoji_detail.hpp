// Scalar-value helpers shared by the catalog, the search and the suggestion helpers; private
// to the core library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_core::emoji::detail {

// Byte offsets of the start of each scalar value, then the text's end. A malformed byte
// sequence counts as one scalar value, as the replacement character would.
std::vector<std::size_t> boundaries(std::string_view text);

// Number of scalar values, counted as boundaries() does.
std::size_t scalar_count(std::string_view text);

// Lower case by the root locale's rules, whatever the process locale: a Turkish locale must
// not turn "I" into a dotless i.
std::string lower(std::string_view text);

// Unicode Alphabetic, or a number of category Nd, Nl or No; a broken sequence (negative) is not.
bool alphanumeric(std::int32_t c);

// The text without the scalar values that are not alphanumeric at either end.
std::string_view trim_to_alphanumeric(std::string_view text);

}  // namespace glyfo_core::emoji::detail
