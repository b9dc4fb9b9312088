// Texts that reach the picker from outside it (the selection, the clipboard) and the
// description of each source for the settings page. No source exists yet: the shell's list
// is empty, so the picker always opens without a text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace glyfo_core::input {

enum class InputKind : std::uint8_t { typed, selection, clipboard };

enum class Availability : std::uint8_t { ready, needsPermission, notBuilt };

// "typed", "selection", "clipboard" / "ready", "needsPermission", "notBuilt".
std::string_view word(InputKind kind);
std::string_view word(Availability availability);

// A text handed to the picker.
struct Input {
  InputKind kind = InputKind::typed;
  std::string text;

  // {"kind":...,"text":...}, keys in this order.
  nlohmann::ordered_json json() const;
  std::string serialize() const;  // compact

  bool operator==(const Input&) const = default;
};

// One text source as the settings page lists it.
struct InputInfo {
  InputKind kind = InputKind::typed;
  std::string name;
  std::string note;
  Availability availability = Availability::ready;

  // {"kind":...,"name":...,"note":...,"availability":...}, keys in this order.
  nlohmann::ordered_json json() const;
  std::string serialize() const;  // compact

  bool operator==(const InputInfo&) const = default;
};

// A source of outside text. Both `blocked` and `read` are asked while the picker waits to be
// shown, from the main thread or a background task, without a lock around the list: answer
// quickly and be safe to call from either.
class InputSource {
 public:
  virtual ~InputSource() = default;

  // The kind of every Input this source reads.
  virtual InputKind kind() const = 0;
  // True when the source is to be skipped this time.
  virtual bool blocked() = 0;
  // A text to offer (its kind is `kind()`), or nothing.
  virtual std::optional<Input> read() = 0;
};

// Walks the sources in order: a blocked source is not read; the first Input read wins.
// Nothing when no source offers a text (always, with the empty list).
std::optional<Input> first_input(std::span<const std::unique_ptr<InputSource>> sources);

}  // namespace glyfo_core::input
