/*
 * Reads and writes the Settings record as JSON and as TOML. Each reader turns its input into a
 * detail::Value tree and hands it to read_record. read_record starts from the defaults, maps each
 * key to its position in KEYS and sends that position to read_field. Enumeration fields go through
 * read_word, which accepts the bare word or a one-key tagged map. json() and to_toml() write the
 * fields back in KEYS order. Reading keeps values that repaired() later resets, such as a skin
 * tone above MAX_SKIN_TONE or a malformed model id, so callers run repaired() after a successful
 * read.
 */
#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/expected.hpp"
#include "glyfo_core/settings.hpp"

#include <algorithm>
#include <bitset>
#include <span>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "glyfo_core/shortcut.hpp"
#include "glyfo_core/text.hpp"
#include "settings_support.hpp"

namespace glyfo_core::settings {
namespace {

using detail::Array;
using detail::Members;
using detail::Value;
using detail::invalid_type;

// The two text forms differ only in null (JSON has it, TOML does not) and in how a tagged
// enumeration value is written.
enum class Form { json, toml };

// Field order: the key order of both text forms and of the JSON array form.
constexpr std::array<std::string_view, 8> KEYS{
    "provider", "anthropicModel", "vekModel", "shortcut",
    "theme",    "skinTone",       "enterCopies", "closeAfterCopy"};

// A word's position is its enumerator's numeric value: read_enum casts the index to the enum and
// word() indexes by the cast enum, so each list must stay in the enum's order.
constexpr std::array<std::string_view, 2> PROVIDER_WORDS{"anthropic", "vek"};
constexpr std::array<std::string_view, 3> THEME_WORDS{"system", "light", "dark"};
constexpr std::array<std::string_view, 2> ENTER_COPIES_WORDS{"emoji", "shortcode"};

using Read = std::expected<void, std::string>;

// Two words give "`anthropic` or `vek`"; any other count gives a list such as "one of `system`,
// `light`, `dark`".
std::string expected_words(std::span<const std::string_view> words) {
  if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
  std::string text = "one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", words[i]);
  }
  return text;
}

// Matching is exact and case-sensitive, so "Dark" fails with "unknown variant `Dark`, expected one
// of `system`, `light`, `dark`".
std::expected<std::size_t, std::string> word_index(std::string_view word,
                                                   std::span<const std::string_view> words) {
  const auto found = std::find(words.begin(), words.end(), word);
  if (found == words.end()) {
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected {}", word, expected_words(words)));
  }
  return static_cast<std::size_t>(found - words.begin());
}

// An enumeration value: its word as a string, or the tagged form, a map of one key (the word)
// whose value is null (JSON) or an empty table or array (TOML).
std::expected<std::size_t, std::string> read_word(const Value& value,
                                                  std::span<const std::string_view> words,
                                                  Form form) {
  if (const auto* text = std::get_if<std::string>(&value.data)) return word_index(*text, words);
  if (const auto* members = std::get_if<Members>(&value.data)) {
    // {"dark": null, "light": null} fails here as a map of 2 keys, before either word is looked
    // at.
    if (members->size() != 1) {
      return std::unexpected(fmt::format(
          "invalid value: {} of {} keys, expected one key naming the variant",
          form == Form::json ? "map" : "table", members->size()));
    }
    const auto& [word, tag] = members->front();
    auto index = word_index(word, words);
    if (!index) return index;
    // The tag's value must carry nothing: null in JSON, and in TOML, which has no null, an empty
    // table or array, so theme = { dark = {} } reads as dark.
    const bool unit = form == Form::json
                          ? std::holds_alternative<std::nullptr_t>(tag.data)
                          : (std::holds_alternative<Members>(tag.data) &&
                             std::get<Members>(tag.data).empty()) ||
                                (std::holds_alternative<Array>(tag.data) &&
                                 std::get<Array>(tag.data).empty());
    if (!unit) {
      return std::unexpected(
          fmt::format("invalid type: {}, expected unit variant", detail::describe(tag)));
    }
    return index;
  }
  // The TOML message does not describe the found value; JSON's names it, e.g. "invalid type:
  // integer `3`, expected string or map".
  if (form == Form::toml) return std::unexpected(std::string("wanted string or table"));
  return std::unexpected(
      fmt::format("invalid type: {}, expected string or map", detail::describe(value)));
}

Read read_text(std::string& field, const Value& value) {
  const auto* text = std::get_if<std::string>(&value.data);
  if (text == nullptr) return invalid_type(value, "a string");
  field = *text;
  return {};
}

// nlohmann reports a non-negative JSON integer as unsigned and a negative one as signed, and TOML
// gives signed, so both alternatives are checked: 200 reads, while -1 and 300 fail. A float such
// as 3.0 is an invalid type.
Read read_skin_tone(std::uint8_t& field, const Value& value) {
  // A tone above 5 reads; `repaired` resets it. Only what cannot be a u8 fails here.
  if (const auto* n = std::get_if<std::int64_t>(&value.data)) {
    if (*n < 0 || *n > 255) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", *n));
    }
    field = static_cast<std::uint8_t>(*n);
    return {};
  }
  if (const auto* n = std::get_if<std::uint64_t>(&value.data)) {
    if (*n > 255) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", *n));
    field = static_cast<std::uint8_t>(*n);
    return {};
  }
  return invalid_type(value, "u8");
}

// The field is written only after the word is found and, for a tagged form, its unit check passes.
template <class Enum>
Read read_enum(Enum& field, const Value& value, std::span<const std::string_view> words,
               Form form) {
  auto index = read_word(value, words, form);
  GLYFO_RETURN_IF_ERROR(index);
  field = static_cast<Enum>(*index);
  return {};
}

// field is the key's position in KEYS; read_record only passes positions below KEYS.size(), so the
// default case does nothing.
Read read_field(Settings& settings, std::size_t field, const Value& value, Form form) {
  switch (field) {
    case 0: {
      // JSON null is "no provider"; TOML has no null and leaves the line out instead.
      if (form == Form::json && std::holds_alternative<std::nullptr_t>(value.data)) {
        settings.provider.reset();
        return {};
      }
      // Read into a local so settings.provider changes only when the read succeeds.
      ProviderId id{};
      auto read = read_enum(id, value, PROVIDER_WORDS, form);
      if (read) settings.provider = id;
      return read;
    }
    case 1: return read_text(settings.anthropic_model, value);
    case 2: return read_text(settings.vek_model, value);
    case 3: return read_text(settings.shortcut, value);
    case 4: return read_enum(settings.theme, value, THEME_WORDS, form);
    case 5: return read_skin_tone(settings.skin_tone, value);
    case 6: return read_enum(settings.enter_copies, value, ENTER_COPIES_WORDS, form);
    case 7:
      if (const auto* flag = std::get_if<bool>(&value.data)) {
        settings.close_after_copy = *flag;
        return {};
      }
      return invalid_type(value, "a boolean");
    default: return {};
  }
}

// In the object form, unknown keys are skipped and missing keys keep their defaults. The array
// form is JSON only and positional: a shorter array leaves the later fields at their defaults.
std::expected<Settings, std::string> read_record(const Value& root, Form form) {
  Settings settings = Settings::defaults();
  if (const auto* members = std::get_if<Members>(&root.data)) {
    std::bitset<KEYS.size()> seen;
    for (const auto& [key, value] : *members) {
      const auto found = std::find(KEYS.begin(), KEYS.end(), key);
      if (found == KEYS.end()) continue;
      const auto field = static_cast<std::size_t>(found - KEYS.begin());
      // A repeated key is only visible because Value keeps every member; the bitset refuses the
      // second occurrence of any known key.
      if (seen.test(field)) return std::unexpected(fmt::format("duplicate field `{}`", key));
      seen.set(field);
      auto read = read_field(settings, field, value, form);
      GLYFO_RETURN_IF_ERROR(read);
    }
    return settings;
  }
  // A TOML document's root is always a table, so only JSON can take the array form.
  if (const auto* elements = std::get_if<Array>(&root.data); elements && form == Form::json) {
    const auto count = std::min(elements->size(), KEYS.size());
    for (std::size_t field = 0; field < count; ++field) {
      auto read = read_field(settings, field, (*elements)[field], form);
      GLYFO_RETURN_IF_ERROR(read);
    }
    // The length is checked after the fields, so with 9 elements an error in the first 8 is
    // reported first; otherwise the result is "invalid length 9".
    if (elements->size() > KEYS.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array",
                                         elements->size()));
    }
    return settings;
  }
  return invalid_type(root, "struct Settings");
}

template <class T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Mirrors detail::from_json. The root table has depth 0, and a container at depth max_depth or
// more becomes the too_deep() placeholder. Dates and times become Other values, so a reader's
// message can name what it found.
Value toml_value(const toml::node& node, std::size_t depth = 0) {
  if (const auto* table = node.as_table()) {
    if (depth >= detail::max_depth) return detail::too_deep();
    Members members;
    for (const auto& [key, element] : *table) {
      members.emplace_back(std::string(key.str()), toml_value(element, depth + 1));
    }
    return Value{std::move(members)};
  }
  if (const auto* array = node.as_array()) {
    if (depth >= detail::max_depth) return detail::too_deep();
    Array elements;
    for (const auto& element : *array) elements.push_back(toml_value(element, depth + 1));
    return Value{std::move(elements)};
  }
  if (const auto* text = node.as_string()) return Value{text->get()};
  // toml++ integers are signed 64-bit, so they always land in the int64_t alternative.
  if (const auto* integer = node.as_integer()) return Value{std::int64_t{integer->get()}};
  if (const auto* number = node.as_floating_point()) return Value{double{number->get()}};
  if (const auto* flag = node.as_boolean()) return Value{flag->get()};
  if (const auto* date = node.as_date()) {
    return Value{detail::Other{fmt::format("date `{}`", streamed(date->get()))}};
  }
  if (const auto* time = node.as_time()) {
    return Value{detail::Other{fmt::format("time `{}`", streamed(time->get()))}};
  }
  if (const auto* moment = node.as_date_time()) {
    return Value{detail::Other{fmt::format("date-time `{}`", streamed(moment->get()))}};
  }
  return Value{detail::Other{"an unknown value"}};
}

// ASCII letters and digits plus a few punctuation marks; every byte of a non-ASCII character
// fails.
bool is_model_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
}

// Model ids go into request bodies and URL paths of the providers: keep them to the
// characters real ids use, and fall back to the provider's default otherwise.
void repair_model(std::string& model, ProviderId id) {
  // " vek-latest " is trimmed to "vek-latest". An empty id, or one with a space or any other
  // disallowed character inside, takes the provider's default.
  const auto trimmed = text::trim_space(model);
  if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), is_model_char)) {
    model = default_model(id);
  } else if (trimmed.size() != model.size()) {
    model = std::string(trimmed);
  }
}

// "key = value" and a line feed, the value in toml++'s basic-string form.
template <class T>
std::string toml_line(std::string_view key, T&& value) {
  // A one-entry table makes the formatter print exactly one key. allow_unicode_strings writes
  // non-ASCII characters as they are rather than as escapes.
  const toml::table line{{key, std::forward<T>(value)}};
  std::ostringstream out;
  out << toml::toml_formatter{line, toml::format_flags::allow_unicode_strings} << '\n';
  return out.str();
}

}  // namespace

// No bounds check: the index is the enum's value, which must be a declared enumerator.
std::string_view word(ProviderId id) { return PROVIDER_WORDS[static_cast<std::size_t>(id)]; }
std::string_view word(Theme theme) { return THEME_WORDS[static_cast<std::size_t>(theme)]; }
std::string_view word(EnterCopies copies) {
  return ENTER_COPIES_WORDS[static_cast<std::size_t>(copies)];
}

// Any value other than anthropic is named and defaulted as Vek.
std::string_view name(ProviderId id) {
  return id == ProviderId::anthropic ? "Anthropic" : "Vek";
}

std::string_view default_model(ProviderId id) {
  return id == ProviderId::anthropic ? "claude-haiku-5-5" : "vek-latest";
}

// Takes only the bare word, unlike read_provider, which also takes the tagged form.
std::optional<ProviderId> provider_from_word(std::string_view text) {
  const auto found = std::find(PROVIDER_WORDS.begin(), PROVIDER_WORDS.end(), text);
  if (found == PROVIDER_WORDS.end()) return std::nullopt;
  return static_cast<ProviderId>(found - PROVIDER_WORDS.begin());
}

// Goes through the same Value path as the provider field, but null is not accepted here. It fails
// as "invalid type: null, expected string or map".
std::expected<ProviderId, std::string> read_provider(const nlohmann::json& value) {
  auto index = read_word(detail::from_json(value), PROVIDER_WORDS, Form::json);
  GLYFO_RETURN_IF_ERROR(index);
  return static_cast<ProviderId>(*index);
}

Settings Settings::defaults() { return Settings{}; }

// Leaves provider, theme, enter_copies and close_after_copy as read. Only an out-of-range skin
// tone, a shortcut that fails shortcut::check, and malformed model ids are reset.
Settings Settings::repaired() && {
  if (skin_tone > MAX_SKIN_TONE) skin_tone = 0;
  // A passing shortcut stays as the user wrote it; only a broken one is replaced.
  if (!glyfo_core::shortcut::check(shortcut)) {
    shortcut = std::string(glyfo_core::shortcut::DEFAULT_SHORTCUT);
  }
  repair_model(anthropic_model, ProviderId::anthropic);
  repair_model(vek_model, ProviderId::vek);
  return std::move(*this);
}

// Settings(*this) is a temporary, so the call picks the && overload and the copy is the one
// repaired.
Settings Settings::repaired() const& { return Settings(*this).repaired(); }

const std::string& Settings::model(ProviderId id) const {
  return id == ProviderId::anthropic ? anthropic_model : vek_model;
}

nlohmann::ordered_json Settings::json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // No provider is written as JSON null, which read_field turns back into no provider.
  out["provider"] = provider ? nlohmann::ordered_json(word(*provider)) : nlohmann::ordered_json();
  out["anthropicModel"] = anthropic_model;
  out["vekModel"] = vek_model;
  out["shortcut"] = shortcut;
  out["theme"] = word(theme);
  out["skinTone"] = skin_tone;
  out["enterCopies"] = word(enter_copies);
  out["closeAfterCopy"] = close_after_copy;
  return out;
}

std::string Settings::serialize() const {
  return glyfo_core::json::compact(json());
}

std::expected<Settings, std::string> Settings::deserialize(const nlohmann::json& value) {
  // A parsed nlohmann::json has already folded repeated keys, so only deserialize_text can refuse
  // a duplicate.
  return read_record(detail::from_json(value), Form::json);
}

std::expected<Settings, std::string> Settings::deserialize_text(std::string_view text) {
  auto value = detail::parse_json(text);
  GLYFO_RETURN_IF_ERROR(value);
  return read_record(*value, Form::json);
}

std::string Settings::to_toml() const {
  // One line per field in field order; a toml::table would sort its keys.
  std::string out;
  // No provider leaves the line out; reading that text keeps the provider of Settings::defaults().
  if (provider) out += toml_line(KEYS[0], word(*provider));
  out += toml_line(KEYS[1], anthropic_model);
  out += toml_line(KEYS[2], vek_model);
  out += toml_line(KEYS[3], shortcut);
  out += toml_line(KEYS[4], word(theme));
  // Widened to std::int64_t, TOML's integer type, so the line holds a plain integer.
  out += toml_line(KEYS[5], std::int64_t{skin_tone});
  out += toml_line(KEYS[6], word(enter_copies));
  out += toml_line(KEYS[7], close_after_copy);
  return out;
}

std::expected<Settings, std::string> Settings::from_toml(std::string_view text) {
  toml::table document;
  // toml::parse reports bad input by throwing parse_error; its position becomes part of the
  // message.
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::unexpected(fmt::format("{} (line {}, column {})", error.description(),
                                       where.line, where.column));
  }
  return read_record(toml_value(document), Form::toml);
}

}  // namespace glyfo_core::settings
