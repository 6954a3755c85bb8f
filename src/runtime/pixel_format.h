// Pixel-format codes shared by every codec, and their sizes.
#pragma once

#include <cstddef>

#include "yavcoder/yav_base.h"

namespace yav {

// Bytes per pixel of a format code; planar 4:2:0 counts 2 as the band offsets do.
// 0 for a code that has no size.
constexpr size_t bytesPerPixel(int format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
    case ZIRK_FORMAT_YUV420P:
    case ZIRK_FORMAT_CODE9:
    case ZIRK_FORMAT_CODE10:
      return 2;
    case ZIRK_FORMAT_RGB888:
    case ZIRK_FORMAT_CODE3:
    case ZIRK_FORMAT_RGB565A:
    case ZIRK_FORMAT_CODE11:
      return 3;
    case ZIRK_FORMAT_GRAY8:
      return 1;
    case ZIRK_FORMAT_ARGB8888:
    case ZIRK_FORMAT_RGBA8888:
    case ZIRK_FORMAT_BGRA8888:
    case ZIRK_FORMAT_CODE12:
      return 4;
    default:
      return 0;
  }
}

}  // namespace yav
