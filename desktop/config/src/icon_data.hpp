#pragma once

#include <array>
#include <cstdint>

namespace glyfo_config::detail {

inline constexpr std::uint32_t default_icon_side = 32;

// 32x32 RGBA, rendered from desktop/icons/glyfo.svg when the program is built.
extern const std::array<std::uint8_t, std::size_t{default_icon_side} * default_icon_side * 4> default_icon_rgba;

}  // namespace glyfo_config::detail
