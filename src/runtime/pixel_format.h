// Pixel-format codes shared by every codec, and their sizes.
#pragma once

#include <cstddef>

#include "yavcoder/yav_base.h"

namespace yav {

// Bytes per pixel of a format code; planar 4:2:0 counts 2 as the band offsets do.
// 0 for a code that has no size.
constexpr size_t bytesPerPixel(int format) {
  switch (format) {
    case ZIRK_COLOR_RGB565:
    case ZIRK_COLOR_YUV420:
    case ZIRK_COLOR_RGB565_2:
    case ZIRK_COLOR_SIZE2:
      return 2;
    case ZIRK_COLOR_RGB888:
    case ZIRK_COLOR_SIZE3:
    case ZIRK_COLOR_RGB565A:
    case ZIRK_COLOR_SIZE3B:
      return 3;
    case ZIRK_COLOR_GRAY:
      return 1;
    case ZIRK_COLOR_ARGB8888:
    case ZIRK_COLOR_RGBA8888:
    case ZIRK_COLOR_BGRA8888:
    case ZIRK_COLOR_SIZE4:
      return 4;
    default:
      return 0;
  }
}

}  // namespace yav
