// The page commands' error texts and the typed argument reader (see glyfo_desktop/ipc.hpp).
#include "glyfo_desktop/ipc.hpp"

#include <fmt/format.h>
#include <glyfo_core/expected.hpp>

#include <utility>

namespace glyfo_desktop {

// Builds the text for a bad or missing argument; argument_error("open", "path", "expected a
// string, found null") gives "invalid args `path` for command `open`: expected a string, found
// null".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string command_not_found(std::string_view command) {
  return fmt::format("command {} not found", command);
}

std::string permission_denied(std::string_view command, std::string_view window_label) {
  return fmt::format("{} not allowed on window \"{}\"", command, window_label);
}

namespace {

// Names a value's kind for the error texts. All three number kinds read as "a number", so an
// integer check that meets 1.5 reports "expected an integer, found a number".
std::string_view type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_float:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "a number";
    default: return "a value of another kind";
  }
}

}  // namespace

CommandArgs::CommandArgs(std::string command, nlohmann::json args)
    : command_(std::move(command)), args_(std::move(args)) {}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return argument_error(command_, key, reason);
}

// Returns a copy of the value under key. Arguments that are not an object (an array, null) report
// every key as missing rather than as the wrong shape.
Result<nlohmann::json> CommandArgs::value(std::string_view key) const {
  if (args_.is_object()) {
    if (auto it = args_.find(key); it != args_.end()) return *it;
  }
  // The reason names the command again, so a missing "x" for command "c" reads "invalid args `x`
  // for command `c`: command c missing required key x".
  return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
}

namespace {

// Looks the key up, then tests its kind with check. A missing-key error passes through unchanged;
// a wrong kind becomes "expected <expected>, found <kind>".
template <class Check>
Result<nlohmann::json> typed(const CommandArgs& args, std::string_view key, std::string_view expected,
                             Check check) {
  auto found = args.value(key);
  if (!found) return found;
  if (!check(*found)) {
    return std::unexpected(args.invalid(key, fmt::format("expected {}, found {}", expected, type_name(*found))));
  }
  return found;
}

// GCC 12's std::expected has no transform yet.
template <class T>
Result<T> as(Result<nlohmann::json> found) {
  // Reached only after typed's check has passed, so get<T> meets a value of the matching kind.
  GLYFO_RETURN_IF_ERROR(found);
  return found->get<T>();
}

}  // namespace

namespace {

// Counts bytes of the string, not characters, and a size equal to max_bytes passes. The value must
// already be a JSON string, since get_ref throws for any other kind.
std::optional<std::string> too_long(const nlohmann::json& text, std::size_t max_bytes) {
  const auto size = text.get_ref<const std::string&>().size();
  if (size <= max_bytes) return std::nullopt;
  return fmt::format("expected a string of at most {} bytes, found {} bytes", max_bytes, size);
}

}  // namespace

// The kind is checked before the length, so a number under key reports its kind, never a length.
Result<std::string> CommandArgs::string(std::string_view key, std::size_t max_bytes) const {
  const auto found = typed(*this, key, "a string", [](const nlohmann::json& v) { return v.is_string(); });
  GLYFO_RETURN_IF_ERROR(found);
  if (auto reason = too_long(*found, max_bytes)) return std::unexpected(invalid(key, *reason));
  return found->get<std::string>();
}

// Unlike string, an absent key, a null value or arguments that are not an object all give an empty
// optional instead of an error.
Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key,
                                                                std::size_t max_bytes) const {
  if (!args_.is_object()) return std::optional<std::string>{};
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    return std::unexpected(invalid(key, fmt::format("expected a string or null, found {}", type_name(*it))));
  }
  if (auto reason = too_long(*it, max_bytes)) return std::unexpected(invalid(key, *reason));
  return std::optional<std::string>{it->get<std::string>()};
}

// Matches exactly and case-sensitively; with words {"light", "dark"} the text "Dark" fails with
// "unknown variant `Dark`, expected one of `light`, `dark`".
Result<std::string> CommandArgs::one_of(std::string_view key,
                                        std::initializer_list<std::string_view> words) const {
  auto text = string(key);
  if (!text) return text;
  for (auto word : words) {
    if (*text == word) return text;
  }
  std::string listed;
  for (auto word : words) {
    if (!listed.empty()) listed += ", ";
    listed += fmt::format("`{}`", word);
  }
  return std::unexpected(invalid(key, fmt::format("unknown variant `{}`, expected one of {}", *text, listed)));
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  return as<bool>(typed(*this, key, "a boolean", [](const nlohmann::json& v) { return v.is_boolean(); }));
}

Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  return as<std::int64_t>(typed(*this, key, "an integer",
               [](const nlohmann::json& v) {
                 if (v.is_number_integer()) return true;
                 // An unsigned value above INT64_MAX is refused as not an integer rather than
                 // wrapping to a negative int64_t. A float such as 2.0 is refused too.
                 if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= INT64_MAX;
                 return false;
               }));
}

Result<double> CommandArgs::number(std::string_view key) const {
  // Any number kind passes; integers come back converted to double.
  return as<double>(typed(*this, key, "a number", [](const nlohmann::json& v) { return v.is_number(); }));
}

Result<nlohmann::json> CommandArgs::object(std::string_view key) const {
  return typed(*this, key, "an object", [](const nlohmann::json& v) { return v.is_object(); });
}

// The catch turns a parse failure, or anything deliver throws, into a rejection, so nothing
// escapes this noexcept function.
void ReplySink::deliver_text(bool ok, std::string json_text) noexcept {
  try {
    deliver(ok, nlohmann::json::parse(json_text));
  } catch (...) {
    deliver(false, "The command's answer was not JSON.");
  }
}

// Shared by every copy of a Responder. The atomic done flag lets only the first answer reach the
// sink, even when copies answer from different threads.
struct Responder::State {
  explicit State(std::shared_ptr<ReplySink> s) : sink(std::move(s)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Runs once the last Responder copy is gone.
  ~State() {
    // A handler that dropped the call without answering must not leave the page waiting.
    if (!done.exchange(true) && sink) sink->deliver(false, "The command ended without an answer.");
  }
  void answer(bool ok, nlohmann::json value) noexcept {
    if (done.exchange(true) || !sink) return;
    sink->deliver(ok, std::move(value));
  }
  void answer_text(bool ok, std::string text) noexcept {
    if (done.exchange(true) || !sink) return;
    // done is already set here, so an answer that is not JSON ends the call with this rejection
    // and no later answer can replace it.
    if (!nlohmann::json::accept(text)) {
      sink->deliver(false, "The command's answer was not JSON.");
      return;
    }
    sink->deliver_text(ok, std::move(text));
  }
  std::shared_ptr<ReplySink> sink;
  std::atomic<bool> done{false};
};

Responder::Responder(std::shared_ptr<ReplySink> sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Responder::resolve(nlohmann::json value) const noexcept { state_->answer(true, std::move(value)); }

void Responder::reject(nlohmann::json error) const noexcept { state_->answer(false, std::move(error)); }

void Responder::resolve_json(std::string json_text) const noexcept { state_->answer_text(true, std::move(json_text)); }

void Responder::reject_json(std::string json_text) const noexcept { state_->answer_text(false, std::move(json_text)); }

// True after the first answer of any kind, including one refused for not being JSON.
bool Responder::answered() const noexcept { return state_->done.load(); }

}  // namespace glyfo_desktop
