// The generated table (asset_table.cpp, written by glyfo_asset_pack at build time).
#pragma once

#include <glyfo_assets/assets.hpp>

#include <span>
#include <string_view>

namespace glyfo_assets::detail {

struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

std::span<const Asset> table();                      // sorted by key
std::span<const std::string_view> script_hashes();  // sorted
std::span<const PageHashes> page_hashes();          // one row per ".html" entry, in key order

}  // namespace glyfo_assets::detail
