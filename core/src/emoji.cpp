/*
 * Reads the compiled-in emoji catalog from JSON, indexes it for lookup by spelling, and finds
 * catalog emoji inside arbitrary text. A SAX reader turns the text into Emoji records. It accepts
 * each record either as an object with keys or as a positional array, and rejects the whole text
 * on the first fault with a message naming the record. Catalog then maps every spelling, tone
 * variant and VS16-free form to a record position, and scan walks a text scalar by scalar, trying
 * the longest window first. The process-wide catalog is built once, on the first call to
 * catalog(), from embedded_records().
 */
#include "glyfo_core/emoji.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "glyfo_core/bounded_json.hpp"
#include "glyfo_core/log.hpp"
#include "emoji_detail.hpp"
#include "glyfo_core/expected.hpp"
#include "glyfo_core/text.hpp"

namespace glyfo_core::emoji {
namespace detail {

// The catalog text, compiled in from emoji.json (see embed.cmake).
extern const std::string_view catalog_text;

// By the standard, std::hash gives a std::string and a std::string_view of the same bytes the same
// value.
std::size_t TextHash::operator()(std::string_view text) const noexcept {
  return std::hash<std::string_view>{}(text);
}

}  // namespace detail

namespace {

constexpr std::string_view VS16 = "\xEF\xB8\x8F";

bool has_vs16(std::string_view text) { return text.find(VS16) != std::string_view::npos; }

// First scalar value of a text that is not U+FE0F, or -1 when there is none.
std::int32_t first_significant(std::string_view text) {
  // A broken sequence yields its negative value here too, so any negative result means there is no
  // usable first scalar.
  for (const text::Scalar c : text::Scalars(text)) {
    if (c.value != 0xFE0F) return c.value;
  }
  return -1;
}

void write_string(std::string& out, const std::string& value) {
  // Encodes the value as a JSON string literal through the JSON library rather than by hand.
  out += glyfo_core::json::compact(nlohmann::json(value));
}

void write_list(std::string& out, const std::vector<std::string>& list) {
  // Writes a JSON array of strings with no spaces, e.g. the list a, b as ["a","b"].
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ',';
    write_string(out, list[i]);
  }
  out += ']';
}

// Reads the catalog text event by event, so that a key given twice in one record is seen
// (a document reader would silently keep one of the two values).
class CatalogReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;

  // Complete records in catalog order; a record is appended only when it closes and all its checks
  // have passed.
  std::vector<Emoji> records;
  // Holds the first fault only: fail() sets it and returns false, which stops the parse.
  std::string error;
  // Set only when the outer array closes, so a text that stops early is not taken for a whole
  // catalog.
  bool finished = false;

  // Null, booleans, floats and binary are never valid field values; scalar() lets them through
  // only inside the value of an unknown key.
  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(json::number_integer_t value) override {
    // nlohmann passes non-negative integers to number_unsigned, so a "g" that arrives here is
    // negative and out of range.
    if (!begin_value()) return false;
    if (is_value(Field::G)) return fail(fmt::format("\"g\" is {}, not 0 to 255", value));
    return scalar("a number");
  }
  bool number_unsigned(json::number_unsigned_t value) override {
    if (!begin_value()) return false;
    if (is_value(Field::G)) {
      // Example: "g":300 fails with "\"g\" is 300, not 0 to 255", while 255 is stored.
      if (value > 255) return fail(fmt::format("\"g\" is {}, not 0 to 255", value));
      current_.g = static_cast<std::uint8_t>(value);
      return value_done();
    }
    return scalar("a number");
  }
  bool number_float(json::number_float_t, const json::string_t&) override {
    return scalar("a number");
  }
  bool binary(json::binary_t&) override { return scalar("binary data"); }

  bool string(json::string_t& value) override {
    if (!begin_value()) return false;
    // Inside an "s", "k" or "t" list, each string is appended to the list that list_ points at;
    // the state stays InList until the array closes.
    if (skip_depth_ == 0 && state_ == State::InList) {
      list_->push_back(std::move(value));
      return true;
    }
    if (is_value(Field::C) || is_value(Field::N)) {
      (field_ == Field::C ? current_.c : current_.n) = std::move(value);
      return value_done();
    }
    return scalar("a string");
  }

  bool start_object(std::size_t) override {
    if (!begin_value()) return false;
    // An object or array under an unknown key opens a skipped subtree; skip_depth_ counts its
    // nesting so that everything inside it is ignored.
    if (skipping()) return open_skipped();
    // Only an element of the outer array may be an object, and it starts a keyed record.
    if (state_ == State::Element) {
      begin_record(State::Key);
      return true;
    }
    return wrong_type("an object");
  }

  bool key(json::string_t& name) override {
    if (skip_depth_ > 0) return true;
    // seen_ holds every key of the current record, known or not, so any repeated key is refused,
    // even an unknown one.
    if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) {
      return fail(fmt::format("has the key \"{}\" twice", name));
    }
    field_ = field_of(name);
    seen_.push_back(std::move(name));
    // An unknown key is not an error: its value, scalar or nested, is skipped, and the state then
    // goes back to Key.
    state_ = field_ == Field::Unknown ? State::Skip : State::Value;
    return true;
  }

  bool end_object() override {
    if (skip_depth_ > 0) return close_skipped();
    // "t" is the only optional key; when it is absent the record's tone list stays empty.
    for (const auto& [field, name] : REQUIRED) {
      if (std::find(seen_.begin(), seen_.end(), name) == seen_.end()) {
        return fail(fmt::format("lacks the key \"{}\"", name));
      }
    }
    return end_record();
  }

  bool start_array(std::size_t) override {
    if (!begin_value()) return false;
    if (skipping()) return open_skipped();
    // The first array is the catalog itself; an array at the next level is a positional record,
    // and one below that is a list value.
    if (state_ == State::Start) {
      state_ = State::Element;
      return true;
    }
    if (state_ == State::Element) {
      begin_record(State::Positional);
      return true;
    }
    if (is_value(Field::S) || is_value(Field::K) || is_value(Field::T)) {
      // list_ points into current_, which is moved out only by end_record, so the pointer stays
      // valid while the list is read.
      list_ = field_ == Field::S ? &current_.s : field_ == Field::K ? &current_.k : &current_.t;
      state_ = State::InList;
      return true;
    }
    return wrong_type("an array");
  }

  bool end_array() override {
    if (skip_depth_ > 0) return close_skipped();
    if (state_ == State::InList) {
      list_ = nullptr;
      return value_done();
    }
    // This closes the outer array; any bytes after it are refused by the strict parse in
    // read_catalog.
    if (state_ == State::Element) {
      finished = true;
      state_ = State::Done;
      return true;
    }
    // Reached only for a positional record, since a keyed record closes through end_object. Five
    // values leave "t" empty, and begin_value refuses a seventh.
    if (positional_ < 5) return fail(fmt::format("has {} values, not 5 or 6", positional_));
    return end_record();
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Keeps any message already set; otherwise it records the JSON library's description of the
    // syntax error.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  enum class State { Start, Element, Key, Value, Skip, InList, Positional, Done };
  // The order of Field must match NAMES and the positional order, because field_of and begin_value
  // turn indexes into Field by a cast.
  enum class Field { C, N, G, S, K, T, Unknown };
  static constexpr std::pair<Field, std::string_view> REQUIRED[] = {
      {Field::C, "c"}, {Field::N, "n"}, {Field::G, "g"}, {Field::S, "s"}, {Field::K, "k"}};
  static constexpr std::string_view NAMES[] = {"c", "n", "g", "s", "k", "t"};

  State state_ = State::Start;
  State record_state_ = State::Key;  // Key for a record object, Positional for a record array
  Field field_ = Field::Unknown;
  Emoji current_;
  std::vector<std::string> seen_;
  std::vector<std::string>* list_ = nullptr;
  // How many values of a positional record have been read, which is also the index of the next
  // Field to fill.
  std::size_t positional_ = 0;
  // Nesting depth inside the value of an unknown key; zero outside one.
  std::size_t skip_depth_ = 0;

  static Field field_of(std::string_view name) {
    for (std::size_t i = 0; i < std::size(NAMES); ++i) {
      if (NAMES[i] == name) return static_cast<Field>(i);
    }
    return Field::Unknown;
  }

  static std::string_view name_of(Field field) { return NAMES[static_cast<std::size_t>(field)]; }

  // Skip with a depth of zero means that the value of an unknown key has not begun yet.
  bool skipping() const { return skip_depth_ > 0 || state_ == State::Skip; }
  bool is_value(Field field) const {
    return skip_depth_ == 0 && state_ == State::Value && field_ == field;
  }

  // In a record written as an array, each value takes the next field in the order c, n, g,
  // s, k, t.
  bool begin_value() {
    // Every value handler calls this first. Example: in ["x","name",3,["a"],["b"]] the 3 arrives
    // with positional_ at 2, so it is read as "g".
    if (skip_depth_ > 0 || state_ != State::Positional) return true;
    if (positional_ == 6) return fail("has more than 6 values");
    field_ = static_cast<Field>(positional_++);
    state_ = State::Value;
    return true;
  }

  void begin_record(State state) {
    // current_ was moved from by the previous end_record, so it is reset before the new record is
    // filled.
    current_ = Emoji{};
    seen_.clear();
    positional_ = 0;
    record_state_ = state;
    state_ = state;
  }

  bool end_record() {
    records.push_back(std::move(current_));
    state_ = State::Element;
    return true;
  }

  bool value_done() {
    // Goes back to reading the next key or the next positional value, whichever kind of record is
    // open.
    state_ = record_state_;
    return true;
  }

  bool scalar(std::string_view what) {
    // Running begin_value a second time after a handler has already run it does no harm: the state
    // is then Value, not Positional. A scalar that forms the whole value of an unknown key ends
    // the skip at once.
    if (!begin_value()) return false;
    if (skipping()) {
      if (skip_depth_ == 0) state_ = State::Key;
      return true;
    }
    return wrong_type(what);
  }

  bool open_skipped() {
    ++skip_depth_;
    return true;
  }

  bool close_skipped() {
    if (--skip_depth_ == 0) state_ = State::Key;
    return true;
  }

  bool wrong_type(std::string_view what) {
    switch (state_) {
      // At the top level the message carries no record number, since no record has begun.
      case State::Start:
        error = "the catalog is not a JSON array";
        return false;
      case State::Element: return fail(fmt::format("is {}, not an object or an array", what));
      case State::InList:
        return fail(fmt::format("has {} in \"{}\", which holds only strings", what,
                                name_of(field_)));
      case State::Value: {
        const auto* wanted = field_ == Field::G                          ? "an integer"
                             : field_ == Field::C || field_ == Field::N ? "a string"
                                                                        : "an array of strings";
        return fail(fmt::format("has {} as \"{}\", which must be {}", what, name_of(field_),
                                wanted));
      }
      default: return fail(fmt::format("has an unexpected {}", what));
    }
  }

  bool fail(std::string_view message) {
    // records.size() + 1 is the one-based position of the record being read, so a fault in the
    // third record reads "record 3 ...".
    error = fmt::format("record {} {}", records.size() + 1, message);
    return false;
  }
};

}  // namespace

std::optional<std::string> Emoji::shortcode() const {
  // Example: s holding "grinning" then "smile" gives ":grinning:"; a record with no shortcodes
  // gives nullopt.
  if (s.empty()) return std::nullopt;
  return ":" + s.front() + ":";
}

// Keys are written in the order c, n, g, s, k, with "t" only when it is non-empty, which the
// reader accepts because "t" is optional.
void Emoji::serialize(std::string& out) const {
  out += "{\"c\":";
  write_string(out, c);
  out += ",\"n\":";
  write_string(out, n);
  out += fmt::format(",\"g\":{},\"s\":", g);
  write_list(out, s);
  out += ",\"k\":";
  write_list(out, k);
  if (!t.empty()) {
    out += ",\"t\":";
    write_list(out, t);
  }
  out += '}';
}

std::string Emoji::serialize() const {
  std::string out;
  serialize(out);
  return out;
}

void Group::serialize(std::string& out) const {
  // {{ is fmt's escape for a literal brace, so the output reads {"id":3,"name":...}.
  out += fmt::format("{{\"id\":{},\"name\":", id);
  write_string(out, std::string(name));
  out += '}';
}

std::string Group::serialize() const {
  std::string out;
  serialize(out);
  return out;
}

std::expected<std::vector<Emoji>, std::string> read_catalog(std::string_view text) {
  CatalogReader reader;
  bool ok = false;
  try {
    // A strict parse refuses bytes after the outer array, and since comments are not ignored, a
    // comment is a syntax error.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& ex) {
    // Any std::exception thrown while parsing becomes the error instead of propagating.
    return std::unexpected(std::string(ex.what()));
  }
  // A false return with no message, or a parse that ended without closing the outer array, is
  // reported as a text that is not a JSON array.
  if (!ok || !reader.finished) {
    return std::unexpected(reader.error.empty() ? std::string("the catalog is not a JSON array")
                                                : reader.error);
  }
  return std::move(reader.records);
}

Catalog::Catalog(std::vector<Emoji> items) : items_(std::move(items)) {
  // Three slots per record only estimates the spelling, its bare form and its variants, to spare
  // rehashing.
  index_.reserve(items_.size() * 3);
  std::size_t longest = 0;
  // Each key is stored as given and with every VS16 sequence removed. insert_or_assign lets a
  // later record take a key shared with an earlier one, and a key without VS16 lands twice on the
  // same slot.
  const auto set = [&](const std::string& key, std::size_t position) {
    auto bare = plain(key);
    // longest_ bounds the window that scan tries, so it counts the longer of the two forms in
    // scalars.
    longest = std::max({longest, text::scalar_count(key), text::scalar_count(bare)});
    index_.insert_or_assign(std::move(bare), position);
    index_.insert_or_assign(key, position);
  };
  for (std::size_t p = 0; p < items_.size(); ++p) {
    set(items_[p].c, p);
    for (const auto& variant : items_[p].t) set(variant, p);
  }
  // With no keys at all, the window is kept at one scalar.
  longest_ = index_.empty() ? 1 : longest;
  for (const auto& [key, position] : index_) {
    const auto first = first_significant(key);
    // Bare forms are included here; a key made only of VS16 gives -1 and adds nothing.
    if (first >= 0) starts_.insert(first);
  }
}

std::expected<Catalog, std::string> Catalog::from_text(std::string_view text) {
  auto items = read_catalog(text);
  GLYFO_RETURN_IF_ERROR(items);
  return Catalog(std::move(*items));
}

const Emoji* Catalog::find(std::string_view text) const {
  if (auto hit = index_.find(text); hit != index_.end()) return &items_[hit->second];
  // Every key is also indexed without VS16, so a text holding VS16 that misses as given may still
  // match once stripped. A text without VS16 has nothing more to try.
  if (!has_vs16(text)) return nullptr;
  if (auto hit = index_.find(plain(text)); hit != index_.end()) return &items_[hit->second];
  return nullptr;
}

std::vector<const Emoji*> Catalog::scan(std::string_view text) const {
  std::vector<const Emoji*> found;
  const auto bounds = text::boundaries(text);
  // bounds holds one entry per scalar plus the end, so count is the number of scalars.
  const std::size_t count = bounds.size() - 1;
  std::size_t start = 0;
  while (start < count) {
    const Emoji* hit = nullptr;
    // Example: a text of "x" followed by a two-scalar emoji, with longest_ 4, has count 3. Start 0
    // misses and moves to 1, where end = min(3, 5) = 3. The pair is tried before its first scalar
    // alone, and a hit sets start to 3.
    std::size_t end = std::min(count, start + longest_);
    // Every key begins with a scalar value other than U+FE0F that is in starts_; a slice
    // whose first such value is not there cannot be found at any length.
    const auto rest = text.substr(bounds[start], bounds[end] - bounds[start]);
    if (starts_.contains(first_significant(rest))) {
      // Longest first, so a sequence that begins with a shorter emoji is taken whole.
      for (; end > start; --end) {
        hit = find(text.substr(bounds[start], bounds[end] - bounds[start]));
        if (hit != nullptr) break;
      }
    }
    if (hit == nullptr) {
      // A miss moves on by one scalar, never by one byte, so a window always starts on a boundary.
      ++start;
      continue;
    }
    // Tone variants map to the record of their base, so comparing c keeps one entry per emoji, in
    // order of first appearance.
    if (std::none_of(found.begin(), found.end(), [&](const Emoji* e) { return e->c == hit->c; })) {
      found.push_back(hit);
    }
    // Resumes after the match, so the scalars of a matched sequence are not searched again for
    // shorter emoji inside it.
    start = end;
  }
  return found;
}

std::vector<Emoji> detail::embedded_records() {
  auto records = read_catalog(catalog_text);
  if (!records) {
    // A catalog that cannot be read is a fault of the build, so the process stops rather than run
    // without emoji.
    const auto message = "the emoji data is part of the build: " + records.error();
    log::error(message);
    std::fputs((message + "\n").c_str(), stderr);
    std::abort();
  }
  // Read once per store, the text's pages would otherwise stay resident for nothing (about
  // 350 KiB). Only a hint: the kernel may reclaim them, and reads them from the program's
  // file again should they ever be touched.
  const auto page = sysconf(_SC_PAGESIZE);
  if (page > 0) {
    const auto size = static_cast<std::uintptr_t>(page);
    // Only pages lying wholly inside the text are advised: the start is rounded up and the end
    // down. Example: with 4096-byte pages, text at 0x1010 of size 0x3000 gives the range 0x2000 to
    // 0x4000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(catalog_text.data()) + size - 1) / size * size;
    const auto end = reinterpret_cast<std::uintptr_t>(catalog_text.data() + catalog_text.size()) / size * size;
    if (begin < end) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT);
  }
  return std::move(*records);
}

const Catalog& catalog() {
  // Built once, on the first call; C++ makes concurrent first calls wait for that one
  // construction.
  static const Catalog store(detail::embedded_records());
  return store;
}

// These forward to the process-wide catalog, so whichever of them runs first builds it.
std::span<const Emoji> all() { return catalog().items(); }
const Emoji* find(std::string_view text) { return catalog().find(text); }
std::vector<const Emoji*> scan(std::string_view text) { return catalog().scan(text); }

// Copies the runs of text between VS16 sequences, so each sequence is dropped and every other byte
// is kept in order.
std::string plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(VS16); at != std::string_view::npos; at = text.find(VS16, from)) {
    out.append(text.substr(from, at - from));
    from = at + VS16.size();
  }
  out.append(text.substr(from));
  return out;
}

// Example: scalars U+0041 and U+1F600 give "U+0041 U+1F600"; {:04X} pads to at least four
// upper-case hex digits.
std::string codepoints(std::string_view text) {
  std::string out;
  for (const text::Scalar c : text::Scalars(text)) {
    if (!out.empty()) out += ' ';
    // a malformed byte sequence stands for the replacement character
    out += fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.or_replacement()));
  }
  return out;
}

}  // namespace glyfo_core::emoji
