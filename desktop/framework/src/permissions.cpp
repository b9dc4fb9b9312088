// Deciding which page commands a page may call (see permissions.hpp).
#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace glyfo_desktop::detail {

namespace {

// The layer's page commands and the permission each needs.
constexpr std::array<std::pair<std::string_view, Permission>, 4> page_commands{{
    {"plugin:event|listen", Permission::CoreDefault},
    {"plugin:event|unlisten", Permission::CoreDefault},
    {"plugin:window|start_dragging", Permission::AllowStartDragging},
    {"plugin:window|announce", Permission::CoreDefault},
}};

// Services the pages reach only through the program's own commands.
constexpr std::array<std::string_view, 3> closed_plugins{"global-shortcut", "opener", "updater"};

// A document not of the pages' origin is granted nothing. Otherwise the answer is true when a
// single grant lists both this window label and the permission: a grant for {"main"} with
// AllowStartDragging allows start_dragging in "main" only.
bool granted(std::span<const PermissionGrant> grants, std::string_view window_label, bool local_origin,
             Permission permission) {
  if (!local_origin) return false;
  return std::ranges::any_of(grants, [&](const PermissionGrant& grant) {
    bool for_window = std::ranges::any_of(grant.windows, [&](const std::string& w) { return w == window_label; });
    if (!for_window) return false;
    return std::ranges::find(grant.permissions, permission) != grant.permissions.end();
  });
}

}  // namespace

// A command without the "plugin:" prefix goes to the program. A closed plugin is denied whatever
// the grants say: "plugin:opener|open_url" gives Denied with "opener:*". Known layer commands are
// matched by their whole name; any other "plugin:" command is NotFound.
Decision decide_page_command(std::span<const PermissionGrant> grants, std::string_view window_label,
                             bool local_origin, std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return {Verdict::Program, {}};
  auto rest = command.substr(prefix.size());
  // Without a "|", bar is npos and the whole rest is taken as the plugin name.
  auto bar = rest.find('|');
  auto plugin = rest.substr(0, bar);
  if (std::ranges::find(closed_plugins, plugin) != closed_plugins.end()) {
    return {Verdict::Denied, std::string(plugin) + ":*"};
  }
  for (const auto& [name, permission] : page_commands) {
    if (name == command) {
      auto verdict = granted(grants, window_label, local_origin, permission) ? Verdict::Framework : Verdict::Denied;
      return {verdict, std::string(permission_name(permission))};
    }
  }
  return {Verdict::NotFound, {}};
}

}  // namespace glyfo_desktop::detail
