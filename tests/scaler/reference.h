// Closed-form references of the RGB scalers: every destination pixel computed on its own
// from the tap formulas with divisions, placed through the rotation table.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "yavcoder/yav_base.h"

namespace yav::test {

struct Rgba {
  int r, g, b, a;
};

inline size_t pixelBytes(int format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return 2;
    case ZIRK_FORMAT_RGB888:
      return 3;
    default:
      return 4;
  }
}

inline bool carriesAlpha(int format) { return pixelBytes(format) == 4; }

// Red, green and blue widened with zero low bits; alpha 255 when the format has none.
inline Rgba readPixel(int format, const uint8_t* p) {
  switch (format) {
    case ZIRK_FORMAT_RGB565: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return {(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3, 255};
    }
    case ZIRK_FORMAT_RGB888:
      return {p[0], p[1], p[2], 255};
    case ZIRK_FORMAT_ARGB8888:
      return {p[1], p[2], p[3], p[0]};
    case ZIRK_FORMAT_RGBA8888:
      return {p[0], p[1], p[2], p[3]};
    default:  // BGRA8888
      return {p[2], p[1], p[0], p[3]};
  }
}

inline void writePixel(int format, uint8_t* p, Rgba c) {
  switch (format) {
    case ZIRK_FORMAT_RGB565: {
      const uint16_t v = static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
      std::memcpy(p, &v, 2);
      return;
    }
    case ZIRK_FORMAT_RGB888:
      p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
      return;
    case ZIRK_FORMAT_ARGB8888:
      p[0] = uint8_t(c.a), p[1] = uint8_t(c.r), p[2] = uint8_t(c.g), p[3] = uint8_t(c.b);
      return;
    case ZIRK_FORMAT_RGBA8888:
      p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
      return;
    default:
      p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r), p[3] = uint8_t(c.a);
  }
}

// An image whose buffer ends exactly after its last pixel, so that ASan sees a byte more.
struct Image {
  int width = 0, height = 0, stride = 0, format = 0;
  std::vector<uint8_t> bytes;

  Image(int w, int h, int s, int f, uint8_t fill = 0xA5)
      : width(w),
        height(h),
        stride(s),
        format(f),
        bytes(((size_t(h) - 1) * size_t(s) + size_t(w)) * pixelBytes(f), fill) {}
  uint8_t* at(int row, int col) {
    return bytes.data() + (size_t(row) * size_t(stride) + size_t(col)) * pixelBytes(format);
  }
  const uint8_t* at(int row, int col) const {
    return bytes.data() + (size_t(row) * size_t(stride) + size_t(col)) * pixelBytes(format);
  }
};

inline Image randomImage(int w, int h, int stride, int format, unsigned seed) {
  Image img(w, h, stride, format);
  std::mt19937 rng(seed);
  for (auto& b : img.bytes) b = static_cast<uint8_t>(rng());
  return img;
}

// Which taps a destination pixel takes.
enum class Method { Shrink, Enlarge, Same, OneSample };

// The two (or one) source indices of destination index k on an axis of S onto D.
inline void taps(Method m, int64_t k, int64_t S, int64_t D, int64_t out[2]) {
  if (m == Method::OneSample) {
    out[0] = out[1] = (k * S + (S >> 1)) / D;
    return;
  }
  out[0] = (k * S + (S >> 2)) / D;
  out[1] = (k * S + (m == Method::Enlarge ? 3 * (S >> 2) : (3 * S) >> 2)) / D;
}

// The buffer row and column of pixel (i, j) of an unrotated w x h image.
inline void rotatedPlace(int rotation, int i, int j, int w, int h, int& row, int& col) {
  switch (rotation) {
    case 90:
      row = j, col = h - 1 - i;
      return;
    case 180:
      row = h - 1 - i, col = w - 1 - j;
      return;
    case 270:
      row = w - 1 - j, col = i;
      return;
    default:
      row = i, col = j;
  }
}

// Writes the scaled image into dst (whose format and stride are its own), leaving every
// other byte as it is.
inline void referenceScale(Method m, const Image& src, Image& dst, int dstW, int dstH,
                           int rotation) {
  for (int i = 0; i < dstH; ++i)
    for (int j = 0; j < dstW; ++j) {
      Rgba c{};
      if (m == Method::Same) {
        c = readPixel(src.format, src.at(i, j));
        if (!carriesAlpha(src.format)) c.a = 255;
      } else {
        int64_t ty[2], tx[2];
        taps(m, i, src.height, dstH, ty);
        taps(m, j, src.width, dstW, tx);
        int r = 0, g = 0, b = 0;
        for (int64_t y : ty)
          for (int64_t x : tx) {
            const Rgba s = readPixel(src.format, src.at(int(y), int(x)));
            r += s.r, g += s.g, b += s.b;
          }
        c = {r / 4, g / 4, b / 4, 255};
      }
      int row = 0, col = 0;
      rotatedPlace(rotation, i, j, dstW, dstH, row, col);
      writePixel(dst.format, dst.at(row, col), c);
    }
}

// The method the per-format entries choose for these sizes.
inline Method chosenMethod(bool oneSample, int srcW, int srcH, int dstW, int dstH) {
  if (srcW == dstW && srcH == dstH) return Method::Same;
  if (oneSample) return Method::OneSample;
  return srcH > dstH && srcW > dstW ? Method::Shrink : Method::Enlarge;
}

}  // namespace yav::test
