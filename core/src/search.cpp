#include "glyfo_core/search.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <ranges>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "emoji_detail.hpp"
#include "glyfo_core/text.hpp"

namespace glyfo_core::emoji::detail {

bool alphanumeric(std::int32_t c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim_to_alphanumeric(std::string_view text) {
  return text::trim_if(text, [](std::int32_t c) { return !alphanumeric(c); });
}

}  // namespace glyfo_core::emoji::detail

namespace glyfo_core::search {
namespace {

using emoji::Catalog;
using emoji::detail::alphanumeric;
using text::lower;

bool stop_word(std::string_view word) {
  return std::find(STOP_WORDS.begin(), STOP_WORDS.end(), word) != STOP_WORDS.end();
}

template <typename Separator>
void split(std::string_view text, Separator separator, std::vector<std::string_view>& out) {
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separator(text[i])) {
      out.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
}

// One kind of text a term is compared with (shortcodes, names, name words, keywords,
// keyword pieces), gathered from every record once: each distinct text once, sorted, with
// the records that have it. Equal and begins-with become a binary search over the sorted
// texts; containment a look at the texts that hold the term's rarest three bytes, instead of
// one comparison per record.
// The texts added are views that must live until finish(); after it the field holds its own
// copy of every distinct text, once.
class Field {
 public:
  Field(std::uint8_t exact, std::uint8_t prefix, std::uint8_t contains)
      : exact_(exact), prefix_(prefix), contains_(contains) {}

  void add(std::string_view text, std::uint32_t record) {
    if (!text.empty()) pending_.emplace_back(text, record);
  }

  void finish() {
    // Group by text with a hash map first: sorting only the distinct texts is much cheaper
    // than sorting every (text, record) pair.
    std::unordered_map<std::string_view, std::uint32_t> group;
    group.reserve(pending_.size());
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> text_of(pending_.size());  // index into distinct, then rank
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const auto [at, fresh] =
          group.try_emplace(pending_[i].first, static_cast<std::uint32_t>(distinct.size()));
      if (fresh) distinct.push_back(pending_[i].first);
      text_of[i] = at->second;
    }
    std::vector<std::uint32_t> order(distinct.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });
    std::vector<std::uint32_t> rank(distinct.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;

    // Records per text, counted then placed; pending_ is in record order, so each text's
    // records come out ascending (a record with a text twice is listed twice, which the
    // maximum in raise() makes harmless).
    first_record_.assign(distinct.size() + 1, 0);
    for (auto& text : text_of) {
      text = rank[text];
      ++first_record_[text + 1];
    }
    for (std::size_t i = 1; i < first_record_.size(); ++i) {
      first_record_[i] += first_record_[i - 1];
    }
    std::vector<std::uint32_t> fill(first_record_.begin(), first_record_.end() - 1);
    record_ids_.assign(pending_.size(), 0);
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      record_ids_[fill[text_of[i]]++] = pending_[i].second;
    }

    std::size_t bytes = 0;
    for (const auto text : distinct) bytes += text.size() + 1;
    joined_.reserve(bytes);
    starts_.reserve(distinct.size() + 1);
    for (const auto i : order) {
      starts_.push_back(static_cast<std::uint32_t>(joined_.size()));
      joined_ += distinct[i];
      joined_ += '\0';  // a term never holds a NUL, so no match spans two texts
    }
    starts_.push_back(static_cast<std::uint32_t>(joined_.size()));
    // Not `= {}`: that assigns an empty list and keeps the capacity, about 1.8 MiB over the
    // five fields for as long as the process lives.
    decltype(pending_)().swap(pending_);
    if (contains_ != 0) index_grams();
  }

  // Raises best[record] to this field's score for the term, for every record it matches.
  void rate(std::string_view term, bool containment, std::vector<std::uint8_t>& best) const {
    // The first text not below the term, then the run of texts that begin with it.
    const auto all = std::views::iota(std::size_t{0}, size());
    const auto from = std::ranges::lower_bound(all, term, {}, [this](std::size_t i) { return text(i); });
    for (auto at = static_cast<std::size_t>(from - all.begin()); at < size() && text(at).starts_with(term); ++at) {
      raise(at, text(at).size() == term.size() ? exact_ : prefix_, best);
    }
    if (!containment || contains_ == 0) return;
    // Only the texts holding the term's rarest three bytes can hold the term. A text that
    // begins with the term also gets the containment score here, which its higher prefix
    // score above outweighs.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    for (std::size_t i = 0; i + 3 <= term.size(); ++i) {
      const auto key = gram(term.data() + i);
      const auto found = std::lower_bound(gram_keys_.begin(), gram_keys_.end(), key);
      if (found == gram_keys_.end() || *found != key) return;  // no text holds these bytes
      const auto k = static_cast<std::size_t>(found - gram_keys_.begin());
      if (i == 0 || gram_first_[k + 1] - gram_first_[k] < last - first) {
        first = gram_first_[k];
        last = gram_first_[k + 1];
      }
    }
    for (auto i = first; i < last; ++i) {
      const auto t = gram_texts_[i];
      if (text(t).find(term) != std::string_view::npos) raise(t, contains_, best);
    }
  }

 private:
  std::uint8_t exact_, prefix_, contains_;
  std::vector<std::pair<std::string_view, std::uint32_t>> pending_;
  // The distinct texts, sorted, each followed by a NUL: text i is joined_ from starts_[i]
  // to starts_[i + 1] less its NUL. Offsets, not views: a quarter of the size.
  std::string joined_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> first_record_;  // text i is on record_ids_[first_record_[i]..[i+1])
  std::vector<std::uint32_t> record_ids_;
  // Containment: gram_keys_ sorted, the texts of gram_keys_[i] are
  // gram_texts_[gram_first_[i]..gram_first_[i+1]).
  std::vector<std::uint32_t> gram_keys_;
  std::vector<std::uint32_t> gram_first_;
  std::vector<std::uint32_t> gram_texts_;

  std::size_t size() const { return starts_.size() - 1; }
  std::string_view text(std::size_t i) const {
    return {joined_.data() + starts_[i], starts_[i + 1] - starts_[i] - 1};
  }

  // Three bytes of a text as one key.
  static std::uint32_t gram(const char* at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(at[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(at[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(at[2]));
  }

  // For every three bytes that occur in some text, the texts that hold them (ascending).
  void index_grams() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t t = 0; t < size(); ++t) {
      const auto each = text(t);
      for (std::size_t i = 0; i + 3 <= each.size(); ++i) pairs.emplace_back(gram(each.data() + i), t);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    gram_texts_.reserve(pairs.size());
    for (const auto& [key, text] : pairs) {
      if (gram_keys_.empty() || gram_keys_.back() != key) {
        gram_keys_.push_back(key);
        gram_first_.push_back(static_cast<std::uint32_t>(gram_texts_.size()));
      }
      gram_texts_.push_back(text);
    }
    gram_first_.push_back(static_cast<std::uint32_t>(gram_texts_.size()));
    gram_keys_.shrink_to_fit();
    gram_first_.shrink_to_fit();
  }

  void raise(std::size_t text, std::uint8_t score, std::vector<std::uint8_t>& best) const {
    if (score == 0) return;
    for (auto i = first_record_[text]; i < first_record_[text + 1]; ++i) {
      auto& slot = best[record_ids_[i]];
      slot = std::max(slot, score);
    }
  }
};

// What the search compares, prepared once from a catalog's records, which never change.
struct Prepared {
  Field shortcodes{100, 55, 12};
  Field names{95, 0, 0};
  Field name_words{80, 50, 10};
  Field keywords{70, 40, 0};
  Field keyword_pieces{60, 35, 8};
  std::size_t size = 0;

  explicit Prepared(std::span<const Emoji> items) : size(items.size()) {
    // Every name and keyword lower-cased, needed only until the fields have taken their
    // copies. Names are compared lower-cased like the terms, or "flag: Germany" would never
    // be found by "germany".
    std::vector<std::string> lowered;
    std::size_t text_count = items.size();
    for (const auto& e : items) text_count += e.k.size();
    lowered.reserve(text_count);  // never reallocated: the fields hold views into it until then
    std::vector<std::string_view> pieces;
    for (std::uint32_t p = 0; p < items.size(); ++p) {
      const auto& e = items[p];
      for (const auto& s : e.s) shortcodes.add(s, p);
      const std::string_view name = lowered.emplace_back(lower(e.n));
      names.add(name, p);
      pieces.clear();
      split(name, [](char ch) { return ch == ' ' || ch == '-' || ch == ':'; }, pieces);
      for (const auto piece : pieces) name_words.add(piece, p);
      for (const auto& k : e.k) {
        const std::string_view low = lowered.emplace_back(lower(k));
        keywords.add(low, p);
        pieces.clear();
        split(low, [](char ch) { return ch == ' ' || ch == '-'; }, pieces);
        for (const auto piece : pieces) keyword_pieces.add(piece, p);
      }
    }
    for (auto* field : {&shortcodes, &names, &name_words, &keywords, &keyword_pieces}) {
      field->finish();
    }
  }

  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  // The best field score of every record for one term.
  std::vector<std::uint8_t> rate(std::string_view term) const {
    std::vector<std::uint8_t> best(size, 0);
    const bool containment = text::scalar_count(term) >= 3;
    for (const auto* field : {&shortcodes, &names, &name_words, &keywords, &keyword_pieces}) {
      field->rate(term, containment, best);
    }
    return best;
  }
};

const Prepared& prepared() {
  static const Prepared data(emoji::catalog().items());
  return data;
}

// The records as a search answers with them: the spelling and its tone variants (which
// literal emoji in a query are found by), nothing of the texts the tables hold.
std::vector<Emoji> spellings_only(std::span<const Emoji> items) {
  std::vector<Emoji> out;
  out.reserve(items.size());
  for (const auto& e : items) out.push_back(Emoji{.c = e.c, .g = e.g, .t = e.t});
  return out;
}

// The search's own store, for a process that needs nothing else of the catalog: the tables,
// made from the full records, and a catalog of records cut down to their spellings. Names,
// shortcodes and keywords live on only in the tables; the full records go once both are made.
struct Alone {
  Prepared tables;
  Catalog store;

  explicit Alone(std::vector<Emoji> records) : tables(records), store(spellings_only(records)) {}
};

const Alone& alone() {
  static const Alone data(emoji::detail::embedded_records());
  return data;
}

constexpr std::uint32_t ALL_TERMS_BONUS = 1000;

}  // namespace

void prepare() { (void)prepared(); }
void prepare_spellings() { (void)alone(); }

std::vector<std::string> words(std::string_view text) {
  const auto lowered = lower(text);
  std::vector<std::string> all;
  std::size_t from = 0;
  for (const text::Scalar c : text::Scalars(lowered)) {
    if (alphanumeric(c.value) || c.value == '_' || c.value == '+') continue;
    if (c.begin > from) all.emplace_back(lowered, from, c.begin - from);
    from = c.end;
  }
  if (lowered.size() > from) all.emplace_back(lowered, from);

  std::vector<std::string> terms;
  for (auto& word : all) {
    if (!stop_word(word)) terms.push_back(std::move(word));
  }
  return terms.empty() ? all : terms;
}

std::uint32_t rate(std::string_view text, std::string_view term, std::uint32_t exact,
                   std::uint32_t prefix, bool containment_counts, std::uint32_t contains) {
  if (text == term) return exact;
  if (text.starts_with(term)) return prefix;
  if (containment_counts && text.find(term) != std::string_view::npos) return contains;
  return 0;
}

bool is_telling(std::string_view word) {
  const auto trimmed = emoji::detail::trim_to_alphanumeric(word);
  return !trimmed.empty() && !stop_word(lower(trimmed));
}

namespace {

// The search over one store; its tables are made when a query first has terms.
std::vector<const Emoji*> search_in(std::string_view query, std::size_t limit, const Catalog& store,
                                    const Prepared& (*tables)()) {
  auto found = store.scan(query);
  const auto terms = words(query);
  if (!terms.empty() && found.size() < limit) {
    const auto& data = tables();
    const auto& items = store.items();

    // A repeated term scores again, but is rated only once.
    std::unordered_map<std::string_view, std::vector<std::uint8_t>> rated;
    std::vector<std::uint32_t> total(items.size(), 0);
    std::vector<std::uint32_t> matched(items.size(), 0);
    for (const auto& term : terms) {
      auto [entry, fresh] = rated.try_emplace(term);
      if (fresh) entry->second = data.rate(term);
      const auto& best = entry->second;
      for (std::size_t p = 0; p < items.size(); ++p) {
        total[p] += best[p];
        matched[p] += best[p] > 0 ? 1U : 0U;
      }
    }

    std::unordered_set<std::string_view> literal;
    for (const auto* e : found) literal.insert(e->c);
    std::vector<std::pair<std::uint32_t, std::size_t>> ranked;
    for (std::size_t p = 0; p < items.size(); ++p) {
      if (matched[p] == 0 || literal.contains(items[p].c)) continue;
      ranked.emplace_back(total[p] + (matched[p] == terms.size() ? ALL_TERMS_BONUS : 0U), p);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto& [score, p] : ranked) {
      if (found.size() >= limit) break;
      found.push_back(&items[p]);
    }
  }
  if (found.size() > limit) found.resize(limit);
  return found;
}

}  // namespace

std::vector<const Emoji*> search(std::string_view query, std::size_t limit) {
  return search_in(query, limit, emoji::catalog(), prepared);
}

std::vector<std::string_view> search_spellings(std::string_view query, std::size_t limit) {
  const auto found =
      search_in(query, limit, alone().store, []() -> const Prepared& { return alone().tables; });
  std::vector<std::string_view> out;
  out.reserve(found.size());
  for (const auto* e : found) out.emplace_back(e->c);
  return out;
}

}  // namespace glyfo_core::search
