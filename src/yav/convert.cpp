// RGBA8888 to RGB565, one pass with no rounding and no dithering.
#include "yav/convert.h"

namespace yav {

void convertRgbaToRgb565(uint8_t* destination, const uint8_t* source, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned r = source[4 * i];
    const unsigned g = source[4 * i + 1];
    const unsigned b = source[4 * i + 2];
    const unsigned v = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
    destination[2 * i] = static_cast<uint8_t>(v);
    destination[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace yav
