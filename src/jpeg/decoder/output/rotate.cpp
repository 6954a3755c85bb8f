// Quarter turns of a decoded image of 2-byte pixels, in place through a temporary copy.
#include <cstdint>
#include <cstring>

#include "runtime/buffer.h"
#include "runtime/export.h"
#include "yavcoder/yav_base.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace {

// clockwise: pixel (x, y) goes to (h - 1 - y, x); counter-clockwise: to (y, w - 1 - x).
int rotateQuarter(uint8_t* buffer, int w, int h, int format, bool clockwise) {
  if (format == ZIRK_COLOR_RGB888) return 1;
  if (format != ZIRK_COLOR_RGB565 && format != ZIRK_COLOR_RGB565_2) return 0;
  if (buffer == nullptr || w < 0 || h < 0) return 0;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (count == 0) return 1;
  yav::Buffer<uint16_t> copy = yav::Buffer<uint16_t>::allocate(count);
  if (copy.empty()) return 0;
  std::memcpy(copy.data(), buffer, count * 2);
  const size_t newWidth = static_cast<size_t>(h);
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    for (size_t x = 0; x < static_cast<size_t>(w); ++x) {
      const size_t nx = clockwise ? newWidth - 1 - y : y;
      const size_t ny = clockwise ? x : static_cast<size_t>(w) - 1 - x;
      std::memcpy(buffer + (ny * newWidth + nx) * 2, &copy[y * static_cast<size_t>(w) + x], 2);
    }
  }
  return 1;
}

}  // namespace

YAV_EXPORT int ZIRKJ_RotateImage90(uint8_t* buffer, int width, int height, int format) {
  return rotateQuarter(buffer, width, height, format, true);
}

YAV_EXPORT int ZIRKJ_RotateImage270(uint8_t* buffer, int width, int height, int format) {
  return rotateQuarter(buffer, width, height, format, false);
}
