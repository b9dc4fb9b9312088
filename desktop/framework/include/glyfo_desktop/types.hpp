// Small value types shared by the whole layer: results, screen geometry, monitors.
// Geometry is in physical pixels (logical pixels times the monitor's scale factor).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace glyfo_desktop {

// Every operation of the layer that can fail gives its value or a human-readable error text.
template <class T>
using Result = std::expected<T, std::string>;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// Never negative; signed so that placement arithmetic needs no casts.
struct PhysicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// Where a panel (WindowConfig::panel) of `size` goes in `area`, a monitor's work area: centred
// horizontally, a quarter of the free height below the top. The layer places its layer-shell
// panels by this rule; a program placing the same window itself elsewhere uses it too, so
// the window sits alike on every desktop. Signed: a panel larger than the area starts before
// it; division truncates toward zero.
constexpr PhysicalPosition panel_position(const PhysicalRect& area, PhysicalSize size) {
  return {area.position.x + (area.size.width - size.width) / 2,
          area.position.y + (area.size.height - size.height) / 4};
}

struct Monitor {
  std::optional<std::string> name;  // the connector name, e.g. "HDMI-1", when the system gives one
  PhysicalRect bounds;
  PhysicalRect work_area;  // without panels and docks
  double scale_factor = 1.0;
};

}  // namespace glyfo_desktop
