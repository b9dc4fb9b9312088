/*
 * Turns input kinds and availability states into the words the JSON carries, and writes an Input
 * or InputInfo as a compact JSON object with its keys in a fixed order. Also picks the first
 * usable input from a list of sources.
 */
#include "glyfo_core/input.hpp"

#include "glyfo_core/bounded_json.hpp"

namespace glyfo_core::input {
// Texts come from other programs (the selection, the clipboard).
using glyfo_core::json::compact;

std::string_view word(InputKind kind) {
  switch (kind) {
    case InputKind::typed: return "typed";
    case InputKind::selection: return "selection";
    case InputKind::clipboard: return "clipboard";
  }
  // Reached only for a value outside the enumerators, which a cast can produce; it falls back to
  // the first word.
  return "typed";
}

std::string_view word(Availability availability) {
  switch (availability) {
    case Availability::ready: return "ready";
    case Availability::needsPermission: return "needsPermission";
    case Availability::notBuilt: return "notBuilt";
  }
  return "ready";
}

nlohmann::ordered_json Input::json() const {
  // ordered_json keeps keys in insertion order, so the output is always {"kind":...,"text":...}.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = word(kind);
  out["text"] = text;
  return out;
}

std::string Input::serialize() const { return compact(json()); }

nlohmann::ordered_json InputInfo::json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = word(kind);
  out["name"] = name;
  out["note"] = note;
  out["availability"] = word(availability);
  return out;
}

std::string InputInfo::serialize() const { return compact(json()); }

std::optional<Input> first_input(std::span<const std::unique_ptr<InputSource>> sources) {
  // Sources are tried in the order given. A null or blocked source is passed over without being
  // read, and the first read that yields a value wins; with none, the result is nullopt.
  for (const auto& source : sources) {
    if (!source || source->blocked()) continue;
    if (auto input = source->read()) return input;
  }
  return std::nullopt;
}

}  // namespace glyfo_core::input
