// Parsing JSON that comes from outside the program (provider answers, update manifests,
// page messages). nlohmann's parser itself is iterative, but copying, comparing and writing
// a value out recurse once per level: a small answer nested a hundred thousand levels deep
// would overflow the stack there. Such a text is refused as a whole instead.
// And writing JSON whose texts came from outside: bytes that are not UTF-8 must not make
// the writer throw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace glyfo_core::json {

// Far beyond any answer we read (those are a handful of levels deep), far below what the
// recursive operations can take on a thread's stack.
inline constexpr std::size_t max_depth = 128;

// The parsed value, or a discarded value (is_discarded()) when the text is not JSON or nests
// deeper than max_depth.
nlohmann::json parse_bounded(std::string_view text);

// The value as JSON text without spaces or line breaks; bytes that are not UTF-8 (a parser's
// message quoting a broken file, a text from the clipboard) become U+FFFD.
template <class Json>
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace glyfo_core::json
