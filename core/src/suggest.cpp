/*
 * Turns free text into emoji suggestions and reads emoji back out of an answer string. question()
 * clips the text being asked about. likely_candidates() takes search hits and pads them from
 * LIKELY_EMOJI up to CANDIDATE_LIST_SIZE, and candidate_sets() follows that list with the rest of
 * the catalog in chunks of the same size. parts() cuts text into at most MAX_PARTS pieces. pick()
 * and combo() turn scored records into a selection, and read_answer() sorts an answer's emoji into
 * single picks and short combinations.
 */
#include "glyfo_core/suggest.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "emoji_detail.hpp"
#include "glyfo_core/search.hpp"
#include "glyfo_core/text.hpp"
#include "settings_support.hpp"

namespace glyfo_core::suggest {

// The family is written with its zero-width joiners and the emoji that need it with their
// U+FE0F, so that every entry is one catalog `c`.
const std::string_view LIKELY_EMOJI =
    "😀 😂 🤣 😊 🙂 😉 😍 🥰 😘 😎 🤩 🥳 😇 🤗 🤔 "
    "🤨 😐 🙄 😬 😴 🤯 😳 🥺 😢 😭 😤 😡 🤬 😱 😨 "
    "😅 😓 🤒 🤢 🤮 🥶 🥵 😵 🤐 🤫 🫡 🫠 😈 💀 👻 "
    "🤖 💩 🤡 👀 🧠 👍 👎 👏 🙌 🙏 🤝 💪 👋 ✌\uFE0F 🤞 "
    "👌 🤷 🤦 🙋 💁 🫶 ✍\uFE0F 👉 👆 🖕 🤙 ❤\uFE0F 💔 💯 ✨ "
    "🔥 ⭐ 🌟 💥 💫 🎉 🎊 🎁 🎂 🎈 🏆 🥇 🎯 🚀 ⚡ "
    "🌈 ☀\uFE0F 🌧\uFE0F ❄\uFE0F 🌙 🌍 🌱 🌸 🍀 🐛 🐞 🐶 🐱 🦄 🐢 "
    "🐌 ☕ 🍺 🍻 🥂 🍾 🍕 🍔 🍰 🍎 🍿 ✅ ❌ ⚠\uFE0F 🚨 "
    "❓ ❗ 💡 🔒 🔓 🔑 🔧 🔨 🛠\uFE0F ⚙\uFE0F 🧹 🗑\uFE0F ♻\uFE0F 📦 🚢 "
    "🚧 🧪 🔬 🩹 🚑 💊 📈 📉 📊 💰 💸 💳 🧾 📝 📚 "
    "📖 🔖 🏷\uFE0F 📌 📎 ✂\uFE0F 📅 ⏰ ⏳ ⌛ 🕐 📞 📱 💻 🖥\uFE0F "
    "⌨\uFE0F 🖱\uFE0F 💾 📷 🎥 🎬 🎵 🎧 🎮 🎨 📣 🔔 🔕 💬 💭 "
    "📧 📨 🔗 🔍 🗺\uFE0F 🧭 🏠 🏢 🏥 🏫 ✈\uFE0F 🚗 🚲 🚂 🚌 "
    "⚽ 🏀 🏃 🧘 🏖\uFE0F ⛰\uFE0F 🎓 👶 👨\u200D👩\u200D👧 💍 🛒 🧳 🔋 🔌 🧯 "
    "🏁 🚩 🔁 🔄 ➕ ➖ ⬆\uFE0F ⬇\uFE0F ➡\uFE0F ⬅\uFE0F 🆕 🆗 🔴 🟢 🟡";

namespace {

// The text split at runs of Unicode white space.
std::vector<std::string_view> tokens(std::string_view text) {
  // start holds the byte offset where the current token began, or npos between tokens, so runs of
  // space and leading or trailing space yield no empty tokens: " a  b " gives "a" and "b".
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (const text::Scalar s : text::Scalars(text)) {
    if (text::is_space(s.value)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, s.begin - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = s.begin;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

bool is_connector(std::string_view token) {
  // The token is cut by trim_to_alphanumeric and lower-cased before the exact lookup, so
  // punctuation or capitals around a connector need not stop the match.
  const auto word = text::lower(emoji::detail::trim_to_alphanumeric(token));
  return std::find(CONNECTORS.begin(), CONNECTORS.end(), word) != CONNECTORS.end();
}

bool ends_part(std::string_view token) {
  if (token.empty()) return false;
  // Only the final scalar counts; the token itself stays in its group and the caller opens a new
  // group after it, so "hello," ends a part.
  switch (text::Scalars(text::last_scalars(token, 1)).begin()->value) {
    case ',': case '.': case ';': case ':': case '!': case '?':
    case 0x2013:  // en dash
    case 0x2014:  // em dash
      return true;
    default:
      return false;
  }
}

std::string join(std::span<const std::string_view> words) {
  std::string out;
  for (const auto word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Matching on `c` rather than on the pointer treats two records with the same text as one.
bool holds(const std::vector<const Emoji*>& list, const Emoji* record) {
  return std::any_of(list.begin(), list.end(),
                     [&](const Emoji* other) { return other->c == record->c; });
}

}  // namespace

std::optional<std::string> question(std::string_view text) {
  const auto trimmed = text::trim_space(text);
  // Length is measured in scalars, so clipping to LONGEST_QUESTION scalars never splits a UTF-8
  // sequence.
  if (text::scalar_count(trimmed) < SHORTEST_QUESTION) return std::nullopt;
  return std::string(text::first_scalars(trimmed, LONGEST_QUESTION));
}

Suggestions read_answer(std::string_view answer) {
  Suggestions out;
  const auto add_single = [&](const Emoji* record) {
    if (!holds(out.emoji, record)) out.emoji.push_back(record);
  };
  // Each whitespace-separated token is scanned on its own: one emoji becomes a single pick, two or
  // three become one combination, and more are taken one by one as single picks.
  for (const auto token : tokens(answer)) {
    auto found = emoji::scan(token);
    if (found.empty()) continue;
    if (found.size() == 1) {
      add_single(found.front());
    } else if (found.size() <= 3) {
      // Combinations are compared pointer by pointer in order, so the same emoji in another order
      // counts as a new combination.
      if (std::find(out.combos.begin(), out.combos.end(), found) == out.combos.end()) {
        out.combos.push_back(std::move(found));
      }
    } else {
      // A long run is a list written without spaces, not a combination.
      for (const auto* record : found) add_single(record);
    }
  }
  // The caps apply after the whole answer is read, keeping the earliest items in answer order.
  if (out.emoji.size() > MAX_PICKED) out.emoji.resize(MAX_PICKED);
  if (out.combos.size() > MAX_COMBOS) out.combos.resize(MAX_COMBOS);
  return out;
}

std::vector<const Emoji*> likely_candidates(std::string_view text) {
  // Enough search hits are cut to CANDIDATE_LIST_SIZE; otherwise LIKELY_EMOJI fills the remaining
  // places in its own order, skipping any `c` already listed.
  auto list = search::search(text, LIKELY_SEARCH_HITS);
  if (list.size() >= CANDIDATE_LIST_SIZE) {
    list.resize(CANDIDATE_LIST_SIZE);
    return list;
  }
  std::unordered_set<std::string_view> listed;
  for (const auto* record : list) listed.insert(record->c);
  for (const auto* record : emoji::scan(LIKELY_EMOJI)) {
    if (list.size() >= CANDIDATE_LIST_SIZE) break;
    if (listed.insert(record->c).second) list.push_back(record);
  }
  return list;
}

std::vector<const Emoji*> part_candidates(std::string_view part) {
  return likely_candidates(part);
}

std::vector<std::vector<const Emoji*>> candidate_sets(std::string_view text) {
  std::vector<std::vector<const Emoji*>> sets;
  // Later sets hold up to CANDIDATE_LIST_SIZE further catalog records in catalog order, leaving
  // out LEFT_OUT_GROUP and any `c` already offered; the last set may be shorter.
  sets.push_back(likely_candidates(text));

  std::unordered_set<std::string_view> offered;
  for (const auto* record : sets.front()) offered.insert(record->c);
  std::vector<const Emoji*> current;
  for (const auto& record : emoji::all()) {
    if (record.g == LEFT_OUT_GROUP) continue;
    // insert() also keeps a second record with the same `c` from being offered twice.
    if (!offered.insert(record.c).second) continue;
    current.push_back(&record);
    if (current.size() == CANDIDATE_LIST_SIZE) {
      sets.push_back(std::move(current));
      // A moved-from vector is only in a valid but unspecified state, so clear() makes it surely
      // empty before reuse.
      current.clear();
    }
  }
  if (!current.empty()) sets.push_back(std::move(current));
  return sets;
}

std::vector<std::string> parts(std::string_view text) {
  const auto all_tokens = tokens(text);

  // Starts with one empty group. A connector closes the current group and is dropped; a token that
  // ends a part stays in its group and opens the next. Empty groups left by adjacent connectors or
  // a trailing break are erased afterwards.
  std::vector<std::vector<std::string_view>> groups(1);
  for (const auto token : all_tokens) {
    if (is_connector(token)) {
      groups.emplace_back();
      continue;
    }
    groups.back().push_back(token);
    if (ends_part(token)) groups.emplace_back();
  }
  std::erase_if(groups, [](const auto& group) { return group.empty(); });

  // With fewer than two groups, the telling tokens are split evenly instead, and fewer than two of
  // those give no parts. per_part is n divided by MAX_PARTS rounded up: if MAX_PARTS were 3, seven
  // telling tokens would make groups of 3, 3 and 1.
  if (groups.size() < 2) {
    std::vector<std::string_view> telling;
    std::copy_if(all_tokens.begin(), all_tokens.end(), std::back_inserter(telling),
                 [](std::string_view token) { return search::is_telling(token); });
    const auto n = telling.size();
    if (n < 2) return {};
    const auto per_part = n <= MAX_PARTS ? std::size_t{1} : n / MAX_PARTS + (n % MAX_PARTS != 0);
    groups.clear();
    for (std::size_t at = 0; at < n; at += per_part) {
      const auto size = std::min(per_part, n - at);
      groups.emplace_back(telling.begin() + static_cast<std::ptrdiff_t>(at),
                          telling.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
  }

  // Only the connector and punctuation split can exceed MAX_PARTS, since the rounded-up split
  // cannot; the extra groups at the end are dropped.
  if (groups.size() > MAX_PARTS) groups.resize(MAX_PARTS);
  std::vector<std::string> out;
  out.reserve(groups.size());
  for (const auto& group : groups) out.push_back(join(group));
  return out;
}

std::vector<const Emoji*> pick(std::span<const std::pair<const Emoji*, double>> scored) {
  std::vector<std::pair<const Emoji*, double>> finite;
  std::copy_if(scored.begin(), scored.end(), std::back_inserter(finite),
               [](const auto& entry) { return std::isfinite(entry.second); });
  // Non-finite scores are removed first, so they can neither disorder the sort nor become the
  // best.
  if (finite.empty()) return {};
  // Stable, so equal scores keep their input order.
  std::stable_sort(finite.begin(), finite.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });

  const double best = finite.front().second;
  std::vector<const Emoji*> out;
  for (const auto& [record, score] : finite) {
    // Scores only fall from here on, so the first entry that fails a rule ends the loop. If best
    // is 0.8 and PICK_THRESHOLD were 0.5, scores below 0.4 are cut, and a best at or below zero
    // picks nothing.
    if (out.size() >= MAX_PICKED || score <= 0 || score < PICK_THRESHOLD * best) break;
    out.push_back(record);
  }
  return out;
}

std::optional<std::vector<const Emoji*>> combo(
    std::span<const std::optional<std::pair<const Emoji*, double>>> entries) {
  std::vector<const Emoji*> out;
  for (const auto& entry : entries) {
    // Written so that a NaN score, which compares false with everything, is skipped too.
    if (!entry || entry->first == nullptr || !(entry->second >= COMBO_MIN_SCORE)) continue;
    // A record whose `c` is already taken is skipped, so only distinct emoji count toward the two
    // or three needed.
    if (holds(out, entry->first)) continue;
    out.push_back(entry->first);
  }
  // Fewer than two or more than three usable entries give no combination at all, rather than a
  // trimmed one.
  if (out.size() < 2 || out.size() > 3) return std::nullopt;
  return out;
}

}  // namespace glyfo_core::suggest
