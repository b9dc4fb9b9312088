/*
 * Builds the detail::Value tree that the settings readers walk, from JSON text or from a parsed
 * nlohmann::json, and names Values in the readers' error messages. parse_json drives nlohmann's
 * SAX parser with Builder. Builder keeps a stack of pointers to the open containers and writes
 * each event into the slot for the current position. from_json walks an already parsed value
 * recursively. Both replace a container nested max_depth deep with too_deep() and store nothing
 * inside it, so every later walk stays bounded.
 */
#include "settings_support.hpp"

#include <cmath>
#include <cstddef>

#include <fmt/format.h>

namespace glyfo_core::detail {
namespace {

// nlohmann's messages start with a tag such as "[json.exception.parse_error.101] " that
// means nothing to a reader of the message.
std::string without_tag(std::string_view message) {
  // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ..."; without a
  // following "] " the message is kept whole.
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return std::string(message);
}

// Builds a Value from nlohmann's SAX events. Unlike the DOM parser it appends every member,
// so the readers can refuse a key given twice.
class Builder {
 public:
  using json = nlohmann::json;

  // Each event returns true to keep parsing; only parse_error returns false.
  bool null() { return put(Value{nullptr}); }
  bool boolean(bool value) { return put(Value{value}); }
  bool number_integer(json::number_integer_t value) { return put(Value{std::int64_t{value}}); }
  bool number_unsigned(json::number_unsigned_t value) {
    return put(Value{std::uint64_t{value}});
  }
  // The number's source text is not kept.
  bool number_float(json::number_float_t value, const json::string_t&) {
    return put(Value{double{value}});
  }
  bool string(json::string_t& value) { return put(Value{std::move(value)}); }
  bool binary(json::binary_t&) { return put(Value{Other{"bytes"}}); }

  bool start_object(std::size_t) { return open(Value{Members{}}); }
  // A member is added with a null placeholder, which the next value event overwrites through
  // slot(). A repeated key adds a second member instead of replacing the first.
  bool key(json::string_t& name) {
    if (ignored_ > 0) return true;
    std::get<Members>(open_.back()->data).emplace_back(std::move(name), Value{nullptr});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value{Array{}}); }
  bool end_array() { return close(); }

  // Returning false makes sax_parse stop and return false; parse_json then reports this message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = without_tag(error.what());
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:

  // Where the next value goes: the root, the end of the open array, or the member whose key
  // was just read.
  Value* slot() {
    // For an array, this appends the new element and returns it. For an object, it returns the
    // value of the member that key() just added.
    if (open_.empty()) return &root_;
    auto& data = open_.back()->data;
    if (auto* array = std::get_if<Array>(&data)) return &array->emplace_back();
    return &std::get<Members>(data).back().second;
  }
  // Inside a too_deep() value, scalars are dropped.
  bool put(Value value) {
    if (ignored_ > 0) return true;
    *slot() = std::move(value);
    return true;
  }
  // open_.size() is the new container's depth: the root container opens at 0, so the 65th nested
  // container becomes too_deep(). ignored_ then counts opens and closes until its matching close.
  bool open(Value container) {
    if (ignored_ > 0) {
      ++ignored_;
      return true;
    }
    if (open_.size() >= max_depth) {
      *slot() = too_deep();
      ignored_ = 1;
      return true;
    }
    Value* at = slot();
    *at = std::move(container);
    // Only the innermost open container grows, so the pointers to the outer ones stay valid.
    open_.push_back(at);
    return true;
  }
  bool close() {
    if (ignored_ > 0) {
      --ignored_;
      return true;
    }
    // Popping at the matching close makes the enclosing container the target of the next value
    // again.
    open_.pop_back();
    return true;
  }

  Value root_{nullptr};
  // Pointers into root_'s tree, outermost first; root_ itself does not move while parsing.
  std::vector<Value*> open_;
  std::size_t ignored_ = 0;  // open containers inside a value that stands as too_deep()
  std::string error_;
};

// fmt prints 2.0 as "2", so ".0" is appended to give "floating point `2.0`". Text such as "1e+300"
// already has an "e" and is kept.
std::string describe_float(double value) {
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value > 0 ? "floating point `inf`" : "floating point `-inf`";
  auto text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return fmt::format("floating point `{}`", text);
}

}  // namespace

// The final true asks for strict parsing, so anything other than white space after the value
// fails. An exception from nlohmann is also turned into a message. A false result with no stored
// error reads "not a JSON text".
std::expected<Value, std::string> parse_json(std::string_view text) {
  Builder builder;
  bool done = false;
  try {
    done = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(without_tag(error.what()));
  }
  if (!done) {
    return std::unexpected(builder.error().empty() ? std::string("not a JSON text")
                                                   : builder.error());
  }
  return builder.take();
}

namespace {

// Depth is counted as in Builder::open: a container at depth 0 is the root, and at max_depth or
// deeper it becomes too_deep().
Value from_json(const nlohmann::json& json, std::size_t depth) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::null: return Value{nullptr};
    case Type::boolean: return Value{json.get<bool>()};
    case Type::number_integer: return Value{json.get<std::int64_t>()};
    case Type::number_unsigned: return Value{json.get<std::uint64_t>()};
    case Type::number_float: return Value{json.get<double>()};
    case Type::string: return Value{json.get<std::string>()};
    case Type::array: {
      if (depth >= max_depth) return too_deep();
      Array array;
      for (const auto& element : json) array.push_back(from_json(element, depth + 1));
      return Value{std::move(array)};
    }
    case Type::object: {
      if (depth >= max_depth) return too_deep();
      Members members;
      // items() gives nlohmann::json's own order, which for its std::map objects is sorted by key.
      for (const auto& [key, element] : json.items()) {
        members.emplace_back(key, from_json(element, depth + 1));
      }
      return Value{std::move(members)};
    }
    case Type::binary: return Value{Other{"bytes"}};
    // A discarded value falls through to the Other after the switch.
    case Type::discarded: break;
  }
  return Value{Other{"a discarded value"}};
}

}  // namespace

Value from_json(const nlohmann::json& json) { return from_json(json, 0); }

Value too_deep() { return Value{Other{"a value nested too deeply"}}; }

// Strings use fmt's debug format, so they appear quoted with escapes.
std::string describe(const Value& value) {
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return fmt::format("boolean `{}`", b); }
    std::string operator()(std::int64_t n) const { return fmt::format("integer `{}`", n); }
    std::string operator()(std::uint64_t n) const { return fmt::format("integer `{}`", n); }
    std::string operator()(double d) const { return describe_float(d); }
    std::string operator()(const std::string& s) const { return fmt::format("string {:?}", s); }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Members&) const { return "map"; }
    std::string operator()(const Other& other) const { return other.description; }
  };
  return std::visit(Describe{}, value.data);
}

// Returning std::unexpected lets a reader return this directly as any std::expected's error.
std::unexpected<std::string> invalid_type(const Value& value, std::string_view what) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(value), what));
}

}  // namespace glyfo_core::detail
