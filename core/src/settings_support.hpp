// Private helpers of the settings and usage readers: a JSON value that keeps every member of
// an object in order, repeated keys included (a parsed nlohmann::json has already folded
// them), and Unicode white-space trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace glyfo_core::detail {

struct Value;
struct Member;
using Array = std::vector<Value>;
// Not std::pair: clang checks a pair's members while Value is still incomplete.
using Members = std::vector<Member>;
// A value kind the readers never accept (a TOML date or time, JSON binary), described.
struct Other {
  std::string description;
};

struct Value {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Members, Other>
      data;
};

struct Member {
  std::string first;  // the key
  Value second;
};

// Our files and the pages' arguments are a few levels deep. A container nested deeper than
// this stands as one value of its own (too_deep()), so that an unknown key holding it is
// still skipped, while every walk over a Value (all recursive) stays bounded.
inline constexpr std::size_t max_depth = 64;
Value too_deep();

// The whole text as one JSON value; white space may surround it, nothing else may follow.
std::expected<Value, std::string> parse_json(std::string_view text);

// A parsed JSON value in the same form (object members in the value's own order).
Value from_json(const nlohmann::json& json);

// How a found value is named in the readers' messages: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map.
std::string describe(const Value& value);

// "invalid type: {found}, expected {what}", the readers' message for a value of the wrong kind.
std::unexpected<std::string> invalid_type(const Value& value, std::string_view what);

}  // namespace glyfo_core::detail
