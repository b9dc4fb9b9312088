#include "glyfo_core/emoji.hpp"

#include <functional>

namespace glyfo_core::emoji {
namespace detail {
extern const std::string_view catalog_text;
std::size_t TextHash::operator()(std::string_view text) const noexcept {
  return std::hash<std::string_view>{}(text);
}
}  // namespace detail

std::optional<std::string> Emoji::shortcode() const {
  if (s.empty()) return std::nullopt;
  return ":" + s.front() + ":";
}
void Emoji::serialize(std::string&) const {}
std::string Emoji::serialize() const { return {}; }
void Group::serialize(std::string&) const {}
std::string Group::serialize() const { return {}; }

Catalog::Catalog(std::vector<Emoji> items) : items_(std::move(items)) {}
std::expected<Catalog, std::string> Catalog::from_text(std::string_view text) {
  auto items = read_catalog(text);
  if (!items) return std::unexpected(items.error());
  return Catalog(std::move(*items));
}
const Emoji* Catalog::find(std::string_view) const { return nullptr; }
std::vector<const Emoji*> Catalog::scan(std::string_view) const { return {}; }
std::expected<std::vector<Emoji>, std::string> read_catalog(std::string_view) { return {}; }
const Catalog& catalog() {
  static const Catalog store{std::vector<Emoji>{}};
  return store;
}
std::span<const Emoji> all() { return catalog().items(); }
const Emoji* find(std::string_view text) { return catalog().find(text); }
std::vector<const Emoji*> scan(std::string_view text) { return catalog().scan(text); }
std::string plain(std::string_view text) { return std::string(text); }
std::string codepoints(std::string_view) { return {}; }
}  // namespace glyfo_core::emoji
