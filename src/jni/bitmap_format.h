// The Android bitmap formats that the natives accept, and what they mean here.
#pragma once

#include <android/bitmap.h>

#include <cstddef>

#include "yavcoder/yav_base.h"

namespace yav::jni {

// 4 for RGBA_8888, 2 for RGB_565, 0 for every other format (refused).
constexpr size_t bitmapBytesPerPixel(int32_t format) {
  return format == ANDROID_BITMAP_FORMAT_RGBA_8888 ? 4
         : format == ANDROID_BITMAP_FORMAT_RGB_565 ? 2
                                                   : 0;
}

// The pixel-format code of the library for an accepted bitmap format, -1 otherwise.
constexpr int bitmapColorFormat(int32_t format) {
  return format == ANDROID_BITMAP_FORMAT_RGBA_8888 ? ZIRK_FORMAT_RGBA8888
         : format == ANDROID_BITMAP_FORMAT_RGB_565 ? ZIRK_FORMAT_RGB565
                                                   : -1;
}

}  // namespace yav::jni
