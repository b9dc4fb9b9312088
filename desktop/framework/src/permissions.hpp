// Which page commands a page may call: the program's own commands, the layer's page
// commands as the permission grant allows them, and nothing of the services that only the
// program itself may use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glyfo_desktop/context.hpp"

namespace glyfo_desktop::detail {

enum class Verdict {
  Program,    // not a layer command: hand it to the program's command handler
  Framework,  // a layer page command the grant allows
  Denied,     // a layer command the page may not call
  NotFound,   // a "plugin:" command the layer does not have
};

struct Decision {
  Verdict verdict;
  std::string permission;  // for Framework and Denied: the permission it needs
};

Decision decide_page_command(std::span<const PermissionGrant> grants, std::string_view window_label,
                             bool local_origin, std::string_view command);

// Whether a document address belongs to the pages' origin ("glyfo://localhost", or the
// development server's origin): the origin exactly, then a "/". Inline: the web process
// extension asks the same question.
inline bool is_page_origin(std::string_view uri, std::string_view origin) {
  return !origin.empty() && uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

// The page of the pages' origin a document address shows: its path after the origin's "/",
// without a query or fragment ("settings.html" for "glyfo://localhost/settings.html#ai");
// nothing for an address of any other origin.
inline std::optional<std::string_view> page_of(std::string_view uri, std::string_view origin) {
  if (!is_page_origin(uri, origin)) return std::nullopt;
  const auto path = uri.substr(origin.size() + 1);
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace glyfo_desktop::detail
