// Commands called from the pages: the call as the command handler receives it, the typed
// argument reader with the layer's own error texts, and the one-shot answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "glyfo_desktop/types.hpp"

namespace glyfo_desktop {

// The layer's own error texts (the pages receive them as the rejection string).
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
std::string command_not_found(std::string_view command);
std::string permission_denied(std::string_view command, std::string_view window_label);

// The longest text argument a reader takes unless the command asks for less. Pages are not
// trusted: a megabyte of text would only hold up the main thread.
inline constexpr std::size_t DEFAULT_MAX_TEXT_BYTES = 64 * 1024;

// Reads the arguments of one call. Keys are matched exactly. Each reader fails with
// argument_error(...) naming the key and the command when the key is missing, the value
// has the wrong JSON type or a text is longer than its limit (in bytes of UTF-8); the
// command's body then answers that text as its error.
class CommandArgs {
 public:
  CommandArgs(std::string command, nlohmann::json args);

  const std::string& command() const noexcept { return command_; }
  const nlohmann::json& raw() const noexcept { return args_; }

  Result<std::string> string(std::string_view key, std::size_t max_bytes = DEFAULT_MAX_TEXT_BYTES) const;
  // Absent and null both give nothing; any other non-string is an error.
  Result<std::optional<std::string>> optional_string(std::string_view key,
                                                     std::size_t max_bytes = DEFAULT_MAX_TEXT_BYTES) const;
  // A string that must be one of the given words (e.g. "anthropic", "vek").
  Result<std::string> one_of(std::string_view key, std::initializer_list<std::string_view> words) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<nlohmann::json> object(std::string_view key) const;
  // Any present value, null included.
  Result<nlohmann::json> value(std::string_view key) const;

  // The argument error for a value that is present but could not be read (e.g. a record
  // whose fields do not fit), in the same form as the readers' own errors.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  std::string command_;
  nlohmann::json args_;
};

// Where an answer goes. The layer's implementation marshals it to the main loop and drops it
// when the calling page has gone away; a test double may record it.
class ReplySink {
 public:
  ReplySink() = default;
  ReplySink(const ReplySink&) = delete;
  ReplySink& operator=(const ReplySink&) = delete;
  virtual ~ReplySink() = default;
  // Called at most once, from any thread.
  virtual void deliver(bool ok, nlohmann::json value) noexcept = 0;
  // The same for a value given as JSON text (checked to be JSON), so that objects keep their
  // keys in the order written. This default reads the text and hands on the value.
  virtual void deliver_text(bool ok, std::string json_text) noexcept;
};

// The answer of one call. Copyable and usable from any thread; only the first answer counts.
// When the last copy goes away unanswered, the call is rejected so the page never hangs.
class Responder {
 public:
  explicit Responder(std::shared_ptr<ReplySink> sink);

  void resolve(nlohmann::json value) const noexcept;
  // The error value exactly as the page will receive it: a string, or an object.
  void reject(nlohmann::json error) const noexcept;
  // The same with ready JSON text, which reaches the page as written (key order kept, e.g.
  // from nlohmann::ordered_json::dump()). Text that is not JSON answers the call with an
  // error instead.
  void resolve_json(std::string json_text) const noexcept;
  void reject_json(std::string json_text) const noexcept;
  bool answered() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  CommandArgs args;
  std::string window_label;  // the calling window
  Responder responder;
};

class App;

// Returns false for a name it does not know; the layer then answers command_not_found.
// May keep a copy of the invocation and answer later from any thread.
using CommandHandler = std::function<bool(App&, Invocation&)>;

}  // namespace glyfo_desktop
