// Bicubic resizing of RGB565 and RGB888 in 16.16 fixed point: four source rows are
// interpolated across, then the four results down.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/export.h"
#include "yavcoder/yav_scaler.h"

namespace yav::scaler {
namespace {

constexpr int kFractionBits = 16;
constexpr int64_t kFractionMask = (int64_t{1} << kFractionBits) - 1;

// v = p1 + a2 t + a1 t^2 + a0 t^3 with every product shifted back right away, shifts
// rounding towards minus infinity. The slope at p1 is p2 - p0, not half of it.
uint8_t cubic(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t t) {
  const int32_t a0 = p3 - p2 - p0 + p1;
  const int32_t a1 = p0 - p1 - a0;
  const int32_t a2 = p2 - p0;
  const int32_t v = p1 + ((a2 * t) >> 16) + ((((a1 * t) >> 16) * t) >> 16) +
                    ((((((a0 * t) >> 16) * t) >> 16) * t) >> 16);
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

struct Rgb {
  int32_t r, g, b;
};

struct Rgb565Px {
  static constexpr size_t kBytes = 2;
  static Rgb load(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return {((w >> 11) << 3) & 0xFF, ((w >> 5) << 2) & 0xFF, (w << 3) & 0xFF};
  }
  static void store(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
    const uint16_t w = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    std::memcpy(p, &w, sizeof w);
  }
};

struct Rgb888Px {
  static constexpr size_t kBytes = 3;
  static Rgb load(const uint8_t* p) { return {p[0], p[1], p[2]}; }
  static void store(uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

// Interpolates the three channels of four pixels and stores one pixel of the format, so
// that RGB565 intermediates lose their low bits as a stored pixel would.
template <class F>
void interpolate(const uint8_t* const p[4], int32_t t, uint8_t* out) {
  const Rgb a = F::load(p[0]), b = F::load(p[1]), c = F::load(p[2]), d = F::load(p[3]);
  F::store(out, cubic(a.r, b.r, c.r, d.r, t), cubic(a.g, b.g, c.g, d.g, t),
           cubic(a.b, b.b, c.b, d.b, t));
}

// The taps p - 1 .. p + 2 of position p on an axis of n samples, each clamped, so that
// sources of one and two samples work too.
void tapsOf(int64_t p, int64_t n, int64_t taps[4]) {
  for (int k = 0; k < 4; ++k) taps[k] = std::clamp<int64_t>(p - 1 + k, 0, n - 1);
}

template <class F>
void resizeBicubic(const uint8_t* src, uint8_t* const* dstRows, int64_t srcW, int64_t srcH,
                   int64_t dstW, int64_t dstH, int64_t xOffset, int64_t yOffset) {
  // Positions are 64-bit, so that any 32-bit size keeps its 16.16 position.
  const int64_t xStep = (srcW << kFractionBits) / dstW;
  const int64_t yStep = (srcH << kFractionBits) / dstH;
  const size_t rowBytes = static_cast<size_t>(srcW) * F::kBytes;
  int64_t y = 0;
  for (int64_t i = 0; i < dstH; ++i, y += yStep) {
    int64_t rows[4];
    tapsOf(y >> kFractionBits, srcH, rows);
    const int32_t fy = static_cast<int32_t>(y & kFractionMask);
    uint8_t* out = dstRows[yOffset + i] + xOffset * static_cast<int64_t>(F::kBytes);
    int64_t x = 0;
    for (int64_t j = 0; j < dstW; ++j, x += xStep, out += F::kBytes) {
      int64_t cols[4];
      tapsOf(x >> kFractionBits, srcW, cols);
      const int32_t fx = static_cast<int32_t>(x & kFractionMask);
      uint8_t across[4][F::kBytes];
      for (int k = 0; k < 4; ++k) {
        const uint8_t* row = src + static_cast<size_t>(rows[k]) * rowBytes;
        const uint8_t* p[4];
        for (int m = 0; m < 4; ++m) p[m] = row + static_cast<size_t>(cols[m]) * F::kBytes;
        interpolate<F>(p, fx, across[k]);
      }
      const uint8_t* down[4] = {across[0], across[1], across[2], across[3]};
      interpolate<F>(down, fy, out);
    }
  }
}

}  // namespace
}  // namespace yav::scaler

YAV_EXPORT void olk_resize_bicubic(const void* src, uint8_t* const* dstRows, int32_t srcWidth,
                                   int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                   int32_t xOffset, int32_t yOffset, int32_t format) {
  if (!src || !dstRows || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
    return;
  if (format != ZIRK_FORMAT_RGB565 && format != ZIRK_FORMAT_RGB888) return;
  for (int64_t i = 0; i < dstHeight; ++i)
    if (!dstRows[yOffset + i]) return;
  const auto* pixels = static_cast<const uint8_t*>(src);
  if (format == ZIRK_FORMAT_RGB565)
    yav::scaler::resizeBicubic<yav::scaler::Rgb565Px>(pixels, dstRows, srcWidth, srcHeight,
                                                      dstWidth, dstHeight, xOffset, yOffset);
  else
    yav::scaler::resizeBicubic<yav::scaler::Rgb888Px>(pixels, dstRows, srcWidth, srcHeight,
                                                      dstWidth, dstHeight, xOffset, yOffset);
}

YAV_EXPORT uint8_t _cubic(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint32_t t) {
  return yav::scaler::cubic(p0, p1, p2, p3, static_cast<int32_t>(t & 0xFFFF));
}

YAV_EXPORT void _interpolate_rgb565(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2,
                                    const uint16_t* p3, uint32_t t, uint16_t* out) {
  if (!p0 || !p1 || !p2 || !p3 || !out) return;
  const uint8_t* p[4] = {reinterpret_cast<const uint8_t*>(p0), reinterpret_cast<const uint8_t*>(p1),
                         reinterpret_cast<const uint8_t*>(p2),
                         reinterpret_cast<const uint8_t*>(p3)};
  yav::scaler::interpolate<yav::scaler::Rgb565Px>(p, static_cast<int32_t>(t & 0xFFFF),
                                                  reinterpret_cast<uint8_t*>(out));
}

// t holds an integer fraction; NaN and values outside 0..65535 are taken at the nearer end.
YAV_EXPORT void _interpolate_rgb888(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                    const uint8_t* p3, double t, uint8_t* out) {
  if (!p0 || !p1 || !p2 || !p3 || !out) return;
  const int32_t fraction = t >= 0.0 ? static_cast<int32_t>(std::min(t, 65535.0)) : 0;
  const uint8_t* p[4] = {p0, p1, p2, p3};
  yav::scaler::interpolate<yav::scaler::Rgb888Px>(p, fraction, out);
}
