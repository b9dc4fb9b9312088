// The configuration Glyfo is built with: identity, the picker window, the pages'
// content security policy and permissions, icons, update service and package data.
// It is compiled in and does not change during a run.
#pragma once

#include <glyfo_desktop/context.hpp>

#include <string_view>
#include <vector>

namespace glyfo_config {

// Labels of the two windows; the shell finds the picker by its label and creates settings itself.
inline constexpr std::string_view picker_label = "picker";
inline constexpr std::string_view settings_label = "settings";
// The picker window's page, the one page with the search module's page function.
inline constexpr std::string_view picker_page = "index.html";

// The application configuration: identity, the picker window (created hidden at start),
// the policy without `script-src` (the asset resolver adds it per page), the development
// address in development builds only, bundle icons and the updater's endpoint and key.
glyfo_desktop::AppConfig configuration();

// The one grant: the picker and settings windows, pages of the asset origin only.
std::vector<glyfo_desktop::PermissionGrant> permissions();

// 32x32 RGBA of the windows the layer creates; the bytes live for the whole program.
glyfo_desktop::Icon default_icon();

glyfo_desktop::PackageInfo package_info();

}  // namespace glyfo_config
