// The pages' search, as the `find` command and the page function of the same name answer it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "glyfo_lib/page_names.hpp"

namespace glyfo_lib::find {

// The longest query the pages may send, in bytes of UTF-8: far beyond anything typed, and far
// below what would keep a thread busy (a search over a megabyte of text takes over a second).
// In the pages' table, as their search field is cut to fit it.
inline constexpr std::size_t MAX_QUERY = page::MAX_QUERY;

// The matches for text, best first, as a JSON array of emoji spellings (at most 96).
std::string answer(std::string_view text);

// Makes the catalog and the search's tables, which the first search would otherwise make.
void prepare();

// The same answer from the search's own cut-down store, for the web process module, which
// uses the catalog for nothing else; and the making of that store ahead of the first one.
std::string answer_alone(std::string_view text);
void prepare_alone();

// Whether the pages search in their own process (the program found its page functions
// module). The program's own tables then serve only suggestions, and are made when the first
// one asks, not at the first showing: about 2.5 MiB the program does not otherwise hold.
void set_pages_search(bool own);
bool pages_search();

}  // namespace glyfo_lib::find
