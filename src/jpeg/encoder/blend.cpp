// Alpha blend of an overlay into a rectangle of a destination image, in place.
#include "jpeg/encoder/codec_error.h"
#include "runtime/export.h"

namespace yav::enc {
namespace {

// a = 0 keeps d, a = 255 gives s; each product is shifted on its own.
inline int blendChannel(int s, int d, int a) {
  // The weights add up to 257/256, yet no clamp is needed: two channels of 255 sum to at most 255
  // after the shifts.
  return ((s * (a + 1)) >> 8) + ((d * (256 - a)) >> 8);
}

// Overlay pixels carry alpha in their fourth byte; the three colour bytes keep their order.
struct OverRgb888 {
  static constexpr size_t kOverlayBytes = 4, kDstBytes = 3;
  static void blend(const uint8_t* o, uint8_t* d) {
    for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(blendChannel(o[i], d[i], o[3]));
  }
};

// Overlay pixels are a 565 value, low byte first, followed by an alpha byte.
struct OverRgb565 {
  static constexpr size_t kOverlayBytes = 3, kDstBytes = 2;
  static void blend(const uint8_t* o, uint8_t* d) {
    const int s = o[0] | o[1] << 8, t = d[0] | d[1] << 8, a = o[2];
    // Channels are widened to 8 bits for the blend and cut back after it. A full 5-bit channel is
    // 248, the blend cannot exceed that, and so the result fits its field again.
    const int r = blendChannel((s >> 11) << 3, (t >> 11) << 3, a) >> 3;
    const int g = blendChannel(((s >> 5) & 63) << 2, ((t >> 5) & 63) << 2, a) >> 2;
    const int b = blendChannel((s & 31) << 3, (t & 31) << 3, a) >> 3;
    const int v = r << 11 | g << 5 | b;
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
  }
};

template <typename Kind>
void blendRect(const uint8_t* overlay, uint8_t* dst, size_t ow, size_t oh, size_t dw, size_t x,
               size_t y) {
  for (size_t r = 0; r < oh; ++r) {
    const uint8_t* o = overlay + r * ow * Kind::kOverlayBytes;
    // Rows are packed without padding, so the stride is the width times the pixel size, for both
    // images.
    uint8_t* d = dst + ((y + r) * dw + x) * Kind::kDstBytes;
    for (size_t c = 0; c < ow; ++c)
      Kind::blend(o + c * Kind::kOverlayBytes, d + c * Kind::kDstBytes);
  }
}

}  // namespace
}  // namespace yav::enc

// Returns 1 on success, or 0 with the codec error set. Every check comes before the first write,
// so a rejected call leaves dst unchanged.
YAV_EXPORT int VELMZIRK_CODEC_Blend(const uint8_t* overlay, uint8_t* dst, int32_t overlayWidth,
                                    int32_t overlayHeight, int32_t dstWidth, int32_t dstHeight,
                                    int32_t x, int32_t y, int32_t format) {
  using namespace yav::enc;
  if (!overlay || !dst) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    return 0;
  }
  if (format != ZIRK_FORMAT_ARGB8888 && format != ZIRK_FORMAT_RGB565A) {
    setCodecError(ZIRK_ENC_ERR_BLEND_FORMAT);
    return 0;
  }
  // Summed in 64 bits, so a large offset cannot overflow past the comparison. An overlay that
  // sticks out is rejected, not clipped.
  if (x < 0 || y < 0 || int64_t{overlayWidth} + x > dstWidth ||
      int64_t{overlayHeight} + y > dstHeight) {
    setCodecError(ZIRK_ENC_ERR_SIZE);
    return 0;
  }
  // An empty overlay succeeds without drawing, but only after its position has passed the check
  // above. The casts below rely on positive sizes.
  if (overlayHeight <= 0 || overlayWidth <= 0) return 1;
  const auto ow = static_cast<size_t>(overlayWidth), oh = static_cast<size_t>(overlayHeight);
  const auto dw = static_cast<size_t>(dstWidth);
  if (format == ZIRK_FORMAT_ARGB8888)
    blendRect<OverRgb888>(overlay, dst, ow, oh, dw, static_cast<size_t>(x), static_cast<size_t>(y));
  else
    blendRect<OverRgb565>(overlay, dst, ow, oh, dw, static_cast<size_t>(x), static_cast<size_t>(y));
  return 1;
}
