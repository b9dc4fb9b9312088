// Scalar-value helpers shared by the catalog and the search; private to the core library.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace glyfo_core::emoji::detail {

// Byte offsets of the start of each scalar value, then the text's end. A malformed byte
// sequence counts as one scalar value, as the replacement character would.
std::vector<std::size_t> boundaries(std::string_view text);

// Number of scalar values, counted as boundaries() does.
std::size_t scalar_count(std::string_view text);

}  // namespace glyfo_core::emoji::detail
