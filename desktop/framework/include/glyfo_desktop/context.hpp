// What the desktop layer is given at start: the application configuration, the way
// to answer page requests, the default window icon and the package information.
// The program's configuration (desktop/config) fills it in; the layer only reads it.
// No GTK or WebKit type appears here, so the configuration and its tests stay plain C++.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyfo_desktop {

// One window the layer creates at start (or, for `create`, at run time). Sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;  // a path of the asset origin, e.g. "index.html" or "settings.html#ai"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool visible = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool focus = true;
  bool center = false;
  bool create = true;
  // A client-side header bar drawn transparent over the page, its title hidden.
  bool overlay_title_bar = false;
  bool hidden_title = false;
  // A panel that comes and goes over the other windows, as a launcher does. Where the
  // Wayland compositor offers wlr-layer-shell it is a layer surface: on the output with the
  // focus, where panel_position puts it (set_position does not move it), with the keyboard
  // while shown. Elsewhere an ordinary window.
  bool panel = false;
};

// The answer to one page request of the `glyfo://localhost/...` origin.
struct ServedAsset {
  std::string mime_type;                // e.g. "text/html", "text/javascript"
  std::vector<std::uint8_t> body;       // decoded bytes
  std::optional<std::string> csp;       // the Content-Security-Policy header value, HTML only
};

// Answers a request path (as the web view gives it, before any decoding); nothing means not found.
using AssetResolver = std::function<std::optional<ServedAsset>(std::string_view path)>;

// The layer's page-command permissions. Anything of `plugin:global-shortcut|*`,
// `plugin:opener|*`, `plugin:updater|*` is never granted.
enum class Permission {
  CoreDefault,         // every `plugin:event|*` and the query commands
  AllowStartDragging,  // `plugin:window|start_dragging`
};

// The identifier a refusal names, as the pages' bridge knows it.
constexpr std::string_view permission_name(Permission permission) {
  switch (permission) {
    case Permission::CoreDefault:
      return "core:default";
    case Permission::AllowStartDragging:
      return "core:window:allow-start-dragging";
  }
  return {};
}

// Which framework page commands the pages of some windows may call; only pages of the asset
// origin get any.
struct PermissionGrant {
  std::string identifier;               // e.g. "default"
  std::vector<std::string> windows;     // window labels
  std::vector<Permission> permissions;
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key text, Base64
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp;                   // the configured policy, without `script-src`
  std::optional<std::string> dev_url;  // set in development builds only: load pages from here
  UpdaterSettings updater;
};

struct Context {
  AppConfig config;
  AssetResolver assets;
  Icon default_icon;
  PackageInfo package;
  std::vector<PermissionGrant> permissions;
};

}  // namespace glyfo_desktop
