#include <glyfo_config/config.hpp>

#include <glyfo/build_settings.hpp>

#include "icon_data.hpp"

#include <string>

namespace glyfo_config {
namespace {

constexpr std::string_view product_name = "Glyfo";

// The pages reach native code through a WebKit script message handler, which no policy
// governs, and fetch nothing themselves. connect-src keeps the two IPC sources of the
// page bridge's model (its scheme and its loopback origin) and nothing else, so a page
// can open no connection to anywhere that serves it data.
constexpr std::string_view ipc_sources = "ipc: http://ipc.localhost";

#ifdef GLYFO_DEV_SERVER
constexpr bool development_build = true;
#else
constexpr bool development_build = false;
#endif
constexpr std::string_view dev_server_url = "http://127.0.0.1:1441/";

std::string content_security_policy() {
  // No script-src here: scripts fall under default-src until a page is served, when the
  // asset resolver adds script-src with the page's nonce and the scripts' hashes.
  std::string csp;
  csp += "default-src 'self'";
  csp += "; style-src 'self' 'unsafe-inline'";
  csp += "; img-src 'self' data:";
  csp += "; connect-src ";
  csp += ipc_sources;
  csp += "; object-src 'none'";
  csp += "; base-uri 'none'";
  csp += "; form-action 'none'";
  csp += "; frame-src 'none'";
  return csp;
}

glyfo_desktop::WindowConfig picker_window() {
  glyfo_desktop::WindowConfig w;
  w.label = std::string(picker_label);
  w.url = std::string(picker_page);
  w.title = std::string(product_name);
  w.width = 380;
  w.height = 480;
  w.resizable = false;
  // The page's body is transparent and its panel draws rounded corners.
  w.transparent = true;
  w.decorations = false;
  // Created hidden: only the shortcut shows it, placed on the pointer's monitor.
  w.visible = false;
  w.always_on_top = true;
  w.panel = true;
  w.visible_on_all_workspaces = true;
  w.skip_taskbar = true;
  w.focus = true;
  w.center = false;
  w.create = true;
  return w;
}

}  // namespace

glyfo_desktop::AppConfig configuration() {
  glyfo_desktop::AppConfig config;
  config.product_name = std::string(product_name);
  config.version = std::string(glyfo::build::version);
  config.identifier = std::string(glyfo::build::app_id);
  config.windows = {picker_window()};
  config.csp = content_security_policy();
  if constexpr (development_build) {
    config.dev_url = std::string(dev_server_url);
  }
  config.updater.endpoints = {std::string(glyfo::build::update_endpoint)};
  config.updater.pubkey = std::string(glyfo::build::update_pubkey);
  return config;
}

std::vector<glyfo_desktop::PermissionGrant> permissions() {
  glyfo_desktop::PermissionGrant grant;
  grant.identifier = "default";
  grant.windows = {std::string(picker_label), std::string(settings_label)};
  // The window drag is the one page command beyond the default set; shortcut, opener and
  // updater operations stay with the program's own commands.
  grant.permissions = {glyfo_desktop::Permission::CoreDefault, glyfo_desktop::Permission::AllowStartDragging};
  return {grant};
}

glyfo_desktop::Icon default_icon() {
  return glyfo_desktop::Icon{
      .width = detail::default_icon_side,
      .height = detail::default_icon_side,
      .rgba = std::span<const std::uint8_t>(detail::default_icon_rgba),
  };
}

glyfo_desktop::PackageInfo package_info() {
  return glyfo_desktop::PackageInfo{
      .name = std::string(product_name),
      .version = std::string(glyfo::build::version),
      .description = "Windows are a shell, built on WebKitGTK, around rules and providers.",
      .package_name = "glyfo",
  };
}

}  // namespace glyfo_config
