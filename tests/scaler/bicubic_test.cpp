// The bicubic scaler: the kernel's worked values, copies and constants, and the closed form
// of positions, clamped taps and the two passes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "yavcoder/yav_scaler.h"

namespace {

TEST(BicubicKernel, WorkedValues) {
  struct Case {
    uint8_t p0, p1, p2, p3;
    uint32_t t;
    int want;
  };
  // With t = 32768, one half, the second row is 255 / 2 = 127.5, floored to 127. The fourth row
  // reaches 255 + 127 - 64 = 318 and is cut to 255, the fifth 0 - 128 + 63 = -65 and is cut to 0.
  // In the last row 0x38000 is 3.5, whose fraction is again 32768.
  const Case cases[] = {
      {10, 20, 30, 40, 0, 20},
      {0, 0, 255, 255, 32768, 127},
      {0, 255, 0, 255, 32768, 126},
      {0, 255, 255, 0, 32768, 255},
      {255, 0, 0, 255, 32768, 0},
      {7, 7, 7, 7, 65535, 7},
      // Only the fraction of a 16.16 position counts.
      {0, 0, 255, 255, 0x38000, 127},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_cubic(c.p0, c.p1, c.p2, c.p3, c.t), c.want)
        << int(c.p0) << "," << int(c.p1) << "," << int(c.p2) << "," << int(c.p3) << " t " << c.t;
}

// The kernel written from its closed form: p1 + a2 t + a1 t^2 + a0 t^3, each product shifted
// back by 16 with flooring, saturated.
int kernel(int p0, int p1, int p2, int p3, int64_t t) {
  const int64_t a0 = p3 - p2 - p0 + p1, a1 = p0 - p1 - a0, a2 = p2 - p0;
  // Division in C++ rounds towards zero, so negative values need their own branch to round down as
  // an arithmetic shift does: -1 gives -1 here, not 0.
  auto fl = [](int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); };
  // Flooring after each product matters. For 0, 255, 0, 255 at one half, a1 = -765 goes to -383
  // and then -192, and a0 = 510 goes to 255, 127 and 63, so the sum is 255 - 192 + 63 = 126.
  // Flooring once at the end would give 127.
  const int64_t v = p1 + fl(a2 * t) + fl(fl(a1 * t) * t) + fl(fl(fl(a0 * t) * t) * t);
  return int(std::min<int64_t>(255, std::max<int64_t>(0, v)));
}

struct Px {
  int r, g, b;
};

// Widens RGB565 by shifting only: the low bits stay 0, so a full red of 31 becomes 248 and a full
// green of 63 becomes 252. The masks remove the bits of the neighbouring fields.
Px load(int format, const uint8_t* p) {
  if (format == 1) return {p[0], p[1], p[2]};
  const int w = p[0] | p[1] << 8;  // little-endian host
  return {((w >> 11) << 3) & 255, ((w >> 5) << 2) & 255, (w << 3) & 255};
}

// The inverse of load() for stored pixels. It drops the low 3 bits of red and blue and the low 2
// of green, so a pixel that came from load() is stored back exactly, while an interpolated one is
// rounded down.
std::vector<uint8_t> store(int format, Px c) {
  if (format == 1) return {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
  const int w = (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
  return {uint8_t(w), uint8_t(w >> 8)};
}

Px cubicPx(const Px p[4], int64_t t) {
  return {kernel(p[0].r, p[1].r, p[2].r, p[3].r, t), kernel(p[0].g, p[1].g, p[2].g, p[3].g, t),
          kernel(p[0].b, p[1].b, p[2].b, p[3].b, t)};
}

// Destination pixel (i, j) from its own position i yStep, j xStep and the clamped taps
// p - 1 .. p + 2; the intermediates are stored pixels of the format, then widened again.
std::vector<uint8_t> referenceBicubic(int format, const std::vector<uint8_t>& src, int w, int h,
                                      int dw, int dh) {
  const size_t bpp = format == 1 ? 3 : 2;
  // Source pixels per destination pixel in 16.16, rounded down: 4 pixels to 8 give 32768, half a
  // pixel. The shift is done in 64 bits because 40000 << 16 is 2621440000, more than an int32_t
  // holds.
  const int64_t xStep = (int64_t(w) << 16) / dw, yStep = (int64_t(h) << 16) / dh;
  auto clampTo = [](int64_t v, int n) {
    return int(std::min<int64_t>(n - 1, std::max<int64_t>(0, v)));
  };
  std::vector<uint8_t> out;
  for (int i = 0; i < dh; ++i)
    for (int j = 0; j < dw; ++j) {
      const int64_t y = i * yStep, x = j * xStep;
      Px across[4];
      for (int k = 0; k < 4; ++k) {
        // Taps beyond an edge repeat the edge row. At position 0 the tap before the image reads
        // row 0, and in a source of one row all four taps read that row.
        const int row = clampTo((y >> 16) - 1 + k, h);
        Px p[4];
        for (int m = 0; m < 4; ++m)
          p[m] = load(format, &src[(size_t(row) * w + clampTo((x >> 16) - 1 + m, w)) * bpp]);
        // The trip through store() and load() loses precision on purpose. In RGB565 a red of 127
        // is stored as 15 and comes back as 120, and the vertical pass has to start from 120. For
        // RGB888 it changes nothing.
        const auto stored = store(format, cubicPx(p, x & 0xFFFF));
        across[k] = load(format, stored.data());
      }
      const auto px = store(format, cubicPx(across, y & 0xFFFF));
      out.insert(out.end(), px.begin(), px.end());
    }
  return out;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Runs the scaler into a packed dw x dh destination reached through row pointers.
std::vector<uint8_t> bicubic(int format, const std::vector<uint8_t>& src, int w, int h, int dw,
                             int dh) {
  const size_t bpp = format == 1 ? 3 : 2;
  // The destination starts as 0xCD, so pixels the scaler leaves out stand out against the
  // reference.
  std::vector<uint8_t> dst(size_t(dw) * dh * bpp, 0xCD);
  std::vector<uint8_t*> rows;
  for (int r = 0; r < dh; ++r) rows.push_back(dst.data() + size_t(r) * dw * bpp);
  olk_resize_bicubic(src.data(), rows.data(), w, h, dw, dh, 0, 0, format);
  return dst;
}

struct Sizes {
  int w, h, dw, dh;
};

TEST(Bicubic, EqualsTheClosedForm) {
  unsigned seed = 1;
  for (const int format : {0, 1})
    for (const Sizes s : {Sizes{4, 4, 8, 8}, Sizes{3, 3, 2, 2}, Sizes{7, 5, 13, 3},
                          Sizes{9, 11, 4, 6}, Sizes{1, 2, 5, 3}, Sizes{2, 1, 3, 4},
                          Sizes{40000, 2, 7, 3}}) {  // wider than 16.16 in 32 bits
      const auto src = randomBytes(size_t(s.w) * s.h * (format == 1 ? 3 : 2), seed++);
      EXPECT_EQ(bicubic(format, src, s.w, s.h, s.dw, s.dh),
                referenceBicubic(format, src, s.w, s.h, s.dw, s.dh))
          << "format " << format << " " << s.w << "x" << s.h << " -> " << s.dw << "x" << s.dh;
    }
}

TEST(Bicubic, SameSizeIsACopyAndAConstantStaysConstant) {
  unsigned seed = 30;
  for (const int format : {0, 1}) {
    const size_t bpp = format == 1 ? 3 : 2;
    for (const Sizes s : {Sizes{5, 3, 5, 3}, Sizes{1, 1, 1, 1}, Sizes{2, 7, 2, 7}}) {
      const auto src = randomBytes(size_t(s.w) * s.h * bpp, seed++);
      // Equal sizes make both steps exactly 65536, so each fraction is 0 and the kernel returns
      // p1. In RGB565 widening and storing keep all 16 bits, so random words survive as well.
      EXPECT_EQ(bicubic(format, src, s.w, s.h, s.w, s.h), src);
    }
    std::vector<uint8_t> flat;
    const auto colour =
        format == 1 ? std::vector<uint8_t>{200, 13, 99} : std::vector<uint8_t>{0x3A, 0xC5};
    // Four equal taps make a0, a1 and a2 all 0, so the result is p1 at any fraction, whatever the
    // sizes.
    for (int i = 0; i < 6 * 4; ++i) flat.insert(flat.end(), colour.begin(), colour.end());
    for (const Sizes s : {Sizes{6, 4, 17, 9}, Sizes{6, 4, 1, 1}, Sizes{6, 4, 5, 3}}) {
      const auto out = bicubic(format, flat, s.w, s.h, s.dw, s.dh);
      for (size_t p = 0; p < out.size(); p += bpp)
        ASSERT_TRUE(std::equal(colour.begin(), colour.end(), out.begin() + long(p)));
    }
  }
}

TEST(Bicubic, OffsetsPlaceTheImageInsideLargerRows) {
  const auto src = randomBytes(4 * 4 * 3, 9);
  // Twelve rows of 6 pixels; the 4 x 4 copy lands at rows 10.. (through the eleventh
  // pointer) and column 2.
  std::vector<std::vector<uint8_t>> rows(14, std::vector<uint8_t>(6 * 3, 0xCD));
  std::vector<uint8_t*> table;
  for (auto& r : rows) table.push_back(r.data());
  olk_resize_bicubic(src.data(), table.data(), 4, 4, 4, 4, 2, 10, 1);
  for (int r = 0; r < 14; ++r) {
    std::vector<uint8_t> want(6 * 3, 0xCD);
    // Column 2 starts at byte 2 * 3 = 6, and a source row is 4 * 3 = 12 bytes, which fills the row
    // to its end. Rows before 10 must keep their 0xCD.
    if (r >= 10) std::copy_n(&src[size_t(r - 10) * 12], 12, &want[6]);
    EXPECT_EQ(rows[size_t(r)], want) << "row " << r;
  }
}

TEST(Bicubic, RefusalsWriteNothing) {
  // Four bytes for each pixel, so that both buffers would be large enough for the RGBA8888 call
  // too.
  const auto src = randomBytes(4 * 4 * 4, 3);
  std::vector<uint8_t> dst(4 * 4 * 4, 0xCD);
  std::vector<uint8_t*> rows = {dst.data(), dst.data() + 16, dst.data() + 32, dst.data() + 48};
  olk_resize_bicubic(src.data(), rows.data(), 4, 4, 4, 4, 0, 0, ZIRK_FORMAT_RGBA8888);
  olk_resize_bicubic(src.data(), rows.data(), 4, 4, 0, 4, 0, 0, 0);
  olk_resize_bicubic(src.data(), rows.data(), 4, 4, 4, -1, 0, 0, 0);
  olk_resize_bicubic(src.data(), rows.data(), 0, 4, 4, 4, 0, 0, 0);
  olk_resize_bicubic(nullptr, rows.data(), 4, 4, 4, 4, 0, 0, 0);
  olk_resize_bicubic(src.data(), nullptr, 4, 4, 4, 4, 0, 0, 0);
  // A null in the middle of the table: the rows before it must stay untouched as well, so the
  // pointers have to be checked before the first row is written.
  rows[2] = nullptr;
  olk_resize_bicubic(src.data(), rows.data(), 4, 4, 4, 4, 0, 0, 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0xCD));
}

TEST(Bicubic, PixelInterpolatorsTakeEachChannelApart) {
  // Each channel has its own four taps: red 0, 0, 255, 255, green 0, 255, 0, 255 and blue 255,
  // 255, 255, 0. Mixed-up channels would change the three results below, 127, 126 and 255.
  const uint8_t a[3] = {0, 0, 255}, b[3] = {0, 255, 255}, c[3] = {255, 0, 255},
                d[3] = {255, 255, 0};
  uint8_t out[3];
  _interpolate_rgb888(a, b, c, d, 32768.9, out);  // truncated to 32768
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1], 126);
  EXPECT_EQ(out[2], 255);
  // A negative position counts as 0. Green shows it: it is 255 at p1 and 0 at p2, so a position
  // wrapped to just below 65536 would give a value near 0.
  _interpolate_rgb888(a, b, c, d, -5.0, out);
  EXPECT_EQ(out[1], 255);  // t = 0 gives p1

  // RGB565 red channel 31 << 3 = 248 at p1, 0 elsewhere, at t = 0: the word comes back.
  const uint16_t q0 = 0, q1 = 0xF800, q2 = 0, q3 = 0;
  uint16_t w = 0;
  _interpolate_rgb565(&q0, &q1, &q2, &q3, 0, &w);
  EXPECT_EQ(w, 0xF800);
}

}  // namespace
