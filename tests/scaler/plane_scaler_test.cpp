// The plane, RGBA8888, YUV 4:2:0 and strip scalers against the closed form: each sample is
// the sum of its four quarter-point taps, each divided by 4 first.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "reference.h"
#include "yavcoder/yav_scaler.h"

namespace {

using yav::test::Method;
using yav::test::taps;

// The cast keeps the low bits of each draw, so the samples cover the full range of T. The same
// seed gives the same plane again.
template <class T>
std::vector<T> randomPlane(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(n);
  for (auto& s : v) s = static_cast<T>(rng());
  return v;
}

// Adds the closed form of src (w x h, `channels` samples a pixel) scaled to dw x dh into
// dst, in the width of T.
template <class T>
void referencePlane(const T* src, int w, int h, T* dst, int dw, int dh, int channels = 1) {
  for (int i = 0; i < dh; ++i)
    for (int j = 0; j < dw; ++j)
      for (int c = 0; c < channels; ++c) {
        int64_t ty[2], tx[2];
        // Two rows and two columns are looked up for each destination sample; their four
        // combinations are the taps added below.
        taps(Method::Shrink, i, h, dh, ty);
        taps(Method::Shrink, j, w, dw, tx);
        T& d = dst[(size_t(i) * dw + j) * channels + c];
        // Each sample loses its two low bits before the sum, so 255 counts as 63. The sum goes on
        // top of what d holds and wraps in the width of T: in 8 bits, 200 + 252 gives 196. A
        // caller that wants the bare scaled image has to pass zeros.
        for (int64_t y : ty)
          for (int64_t x : tx) d = T(d + (src[(size_t(y) * w + x) * channels + c] >> 2));
      }
}

struct PlaneSizes {
  int w, h, dw, dh;
};
// Shrinking, enlarging, equal sizes, a single pixel, and sizes that shrink one way and grow the
// other.
const PlaneSizes kPlaneSizes[] = {{4, 4, 2, 2}, {1, 1, 1, 1}, {7, 5, 3, 2},  {3, 2, 8, 9},
                                  {5, 5, 5, 5}, {1, 9, 6, 2}, {16, 3, 5, 7}, {2, 2, 11, 1}};

TEST(PlaneScaler, PlanesEqualTheClosedForm) {
  unsigned seed = 1;
  for (const PlaneSizes& s : kPlaneSizes) {
    const auto a8 = randomPlane<uint8_t>(size_t(s.w) * s.h, seed++);
    // The destination starts at 0x77 but the reference at 0, so the test passes only if the scaler
    // overwrites old contents and does not add to them. The 16-bit plane below is set up the same
    // way.
    std::vector<uint8_t> got8(size_t(s.dw) * s.dh, 0x77), want8(got8.size(), 0);
    olk_resize_alpha_image(a8.data(), got8.data(), s.w, s.h, s.dw, s.dh);
    referencePlane(a8.data(), s.w, s.h, want8.data(), s.dw, s.dh);
    EXPECT_EQ(got8, want8) << s.w << "x" << s.h << " -> " << s.dw << "x" << s.dh;

    const auto a16 = randomPlane<uint16_t>(size_t(s.w) * s.h, seed++);
    std::vector<uint16_t> got16(size_t(s.dw) * s.dh, 0x7777), want16(got16.size(), 0);
    olk_resize_alpha_channel(a16.data(), got16.data(), s.w, s.h, s.dw, s.dh);
    referencePlane(a16.data(), s.w, s.h, want16.data(), s.dw, s.dh);
    EXPECT_EQ(got16, want16);

    // RGBA8888 adds into what the destination holds, alpha scaled like the colours.
    const auto rgba = randomPlane<uint8_t>(size_t(s.w) * s.h * 4, seed++);
    // The zero start gives the plain scaled picture; the random start shows the adding, including
    // sums that wrap past 255.
    for (const bool zeros : {true, false}) {
      auto got = zeros ? std::vector<uint8_t>(size_t(s.dw) * s.dh * 4, 0)
                       : randomPlane<uint8_t>(size_t(s.dw) * s.dh * 4, seed++);
      // Copied before the call, because afterwards got no longer holds the starting bytes that the
      // reference has to add to.
      auto want = got;
      olk_resize_rgba8888(rgba.data(), got.data(), s.w, s.h, s.dw, s.dh);
      referencePlane(rgba.data(), s.w, s.h, want.data(), s.dw, s.dh, 4);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(PlaneScaler, FullScaleLosesTheLowBits) {
  const std::vector<uint8_t> white(9 * 7, 255);
  std::vector<uint8_t> out8(4 * 11);
  olk_resize_alpha_image(white.data(), out8.data(), 9, 7, 4, 11);
  // 255 >> 2 is 63 and 4 * 63 = 252, whatever four taps are chosen. In 16 bits 65535 >> 2 is
  // 16383, which gives 65532.
  EXPECT_EQ(out8, std::vector<uint8_t>(out8.size(), 252));
  const std::vector<uint16_t> full(3 * 3, 65535);
  std::vector<uint16_t> out16(5 * 2);
  olk_resize_alpha_channel(full.data(), out16.data(), 3, 3, 5, 2);
  EXPECT_EQ(out16, std::vector<uint16_t>(out16.size(), 65532));
}

TEST(PlaneScaler, RefusalsWriteNothingAndAnEmptySourceStillClears) {
  const auto src = randomPlane<uint8_t>(16, 3);
  std::vector<uint8_t> dst(16, 9);
  olk_resize_alpha_image(src.data(), dst.data(), 4, 0, 4, 4);  // no source rows: cleared
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 0));
  for (const PlaneSizes s :
       {PlaneSizes{0, 4, 4, 4}, PlaneSizes{4, 4, -4, 4}, PlaneSizes{4, 4, 4, 0}}) {
    // Refilled for each case, because the call with no source rows cleared dst and the refusals
    // have to be seen against a known value.
    std::fill(dst.begin(), dst.end(), 9);
    olk_resize_alpha_image(src.data(), dst.data(), s.w, s.h, s.dw, s.dh);
    // The sizes are halved because a pixel takes four bytes here: at most 2 x 2 x 4 = 16 bytes,
    // the length of both buffers. Halving keeps a 0 at 0 and -4 negative, so the same sizes are
    // refused.
    olk_resize_rgba8888(src.data(), dst.data(), s.w / 2, s.h / 2, s.dw / 2, s.dh / 2);
    EXPECT_EQ(dst, std::vector<uint8_t>(16, 9));
  }
  olk_resize_alpha_image(nullptr, dst.data(), 4, 4, 4, 4);
  EXPECT_EQ(dst, std::vector<uint8_t>(16, 9));
  // There is no output to compare; the call just has to return without writing through the null
  // pointer.
  olk_resize_alpha_image(src.data(), nullptr, 4, 4, 4, 4);
}

// ---- YUV 4:2:0 --------------------------------------------------------------------------

// The expected planes of olk_resize_yuv420: the picture scaled to the sizes rounded up to
// multiples of 4 (chroma as planes of two chroma rows side by side), then cropped.
struct Yuv {
  std::vector<uint8_t> y, u, v;
};

Yuv referenceYuv420(const std::vector<uint8_t>& src, int w, int h, int dw, int dh) {
  // Rounds up to a multiple of 4: 10 x 6 becomes 12 x 8, and 12 stays 12.
  const int pw = (dw + 3) / 4 * 4, ph = (dh + 3) / 4 * 4;
  std::vector<uint8_t> y(size_t(pw) * ph), u(size_t(pw) * ph / 4), v(u.size());
  referencePlane(src.data(), w, h, y.data(), pw, ph);
  // Each chroma plane is scaled as w x h / 4, two rows of w / 2 seen as one row of w. Taps can
  // therefore cross the join between two chroma rows, and scaling w / 2 x h / 2 planes instead
  // would give other bytes. The layout needs an even w and an h that is a multiple of 4.
  referencePlane(src.data() + w * h, w, h / 4, u.data(), pw, ph / 4);
  referencePlane(src.data() + w * h + w * h / 4, w, h / 4, v.data(), pw, ph / 4);
  Yuv out;
  // Keeps the first dw bytes of each padded row and drops the padding rows: for 10 x 6, 10 of 12
  // bytes in 6 of 8 rows.
  for (int r = 0; r < dh; ++r) out.y.insert(out.y.end(), &y[r * pw], &y[r * pw] + dw);
  const int cw = (dw + 1) / 2;
  for (int r = 0; r < (dh + 1) / 2; ++r) {
    // Seen as ordinary chroma rows again, each is pw / 2 bytes long. For a width of 10, row r
    // starts at r * 6 and its first 5 bytes are kept.
    out.u.insert(out.u.end(), &u[r * pw / 2], &u[r * pw / 2] + cw);
    out.v.insert(out.v.end(), &v[r * pw / 2], &v[r * pw / 2] + cw);
  }
  return out;
}

// Row pointers into three packed planes of the destination size.
struct YuvTarget {
  Yuv planes;
  std::vector<uint8_t*> rows;
  // The table lists the luma rows, then the U rows from index dh, then the V rows from dh + ch.
  // The planes must have their final size before the pointers are taken. A copied YuvTarget would
  // still have rows pointing into the original's planes.
  YuvTarget(int dw, int dh, uint8_t fill) {
    const int cw = (dw + 1) / 2, ch = (dh + 1) / 2;
    planes = {std::vector<uint8_t>(size_t(dw) * dh, fill),
              std::vector<uint8_t>(size_t(cw) * ch, fill),
              std::vector<uint8_t>(size_t(cw) * ch, fill)};
    for (int r = 0; r < dh; ++r) rows.push_back(planes.y.data() + r * dw);
    for (int r = 0; r < ch; ++r) rows.push_back(planes.u.data() + r * cw);
    for (int r = 0; r < ch; ++r) rows.push_back(planes.v.data() + r * cw);
  }
};

TEST(YuvScaler, PaddedSizesAreScaledAndCropped) {
  unsigned seed = 20;
  // In each case at least one destination size is not a multiple of 4, so padding and cropping
  // take place. Both growing and shrinking occur.
  for (const PlaneSizes s : {PlaneSizes{16, 8, 10, 6}, PlaneSizes{6, 4, 3, 5},
                             PlaneSizes{10, 12, 7, 7}, PlaneSizes{2, 4, 9, 1}}) {
    const auto src = randomPlane<uint8_t>(size_t(s.w) * s.h * 3 / 2, seed++);
    // The source is a table with one entry that points to a contiguous image. The cast is there
    // only because the table's type is not const.
    uint8_t* srcTable[] = {const_cast<uint8_t*>(src.data())};
    YuvTarget got(s.dw, s.dh, 0x33);
    olk_resize_yuv420(srcTable, got.rows.data(), s.w, s.h, s.dw, s.dh);
    const Yuv want = referenceYuv420(src, s.w, s.h, s.dw, s.dh);
    EXPECT_EQ(got.planes.y, want.y) << s.dw << "x" << s.dh;
    EXPECT_EQ(got.planes.u, want.u);
    EXPECT_EQ(got.planes.v, want.v);
  }
}

TEST(YuvScaler, SizesOfMultiplesOf4AreWrittenContiguouslyAtTheFirstRow) {
  const auto src = randomPlane<uint8_t>(20 * 8 * 3 / 2, 9);
  uint8_t* srcTable[] = {const_cast<uint8_t*>(src.data())};
  std::vector<uint8_t> planar(12 * 8 * 3 / 2, 0x44);
  // The other fifteen entries are null, so using any of them as a row would not go unnoticed.
  uint8_t* rows[8 + 4 + 4] = {planar.data()};  // only the first entry is used
  olk_resize_yuv420(srcTable, rows, 20, 8, 12, 8);
  const Yuv want = referenceYuv420(src, 20, 8, 12, 8);
  // With no padding to crop, the result is the Y, U and V planes back to back: 96 + 24 + 24 = 144
  // bytes.
  std::vector<uint8_t> expected = want.y;
  expected.insert(expected.end(), want.u.begin(), want.u.end());
  expected.insert(expected.end(), want.v.begin(), want.v.end());
  EXPECT_EQ(planar, expected);
}

TEST(YuvScaler, SourcesOutsideTheLayoutWriteNothing) {
  // In order: an odd source width, a source height that is not a multiple of 4, an empty
  // destination width and an empty source width.
  for (const PlaneSizes s : {PlaneSizes{7, 8, 10, 6}, PlaneSizes{8, 6, 10, 6},
                             PlaneSizes{8, 8, 0, 6}, PlaneSizes{0, 8, 10, 6}}) {
    // Allocated for 8 x 8, the largest source in the list, whatever sizes are passed.
    const auto src = randomPlane<uint8_t>(8 * 8 * 3 / 2, 1);
    uint8_t* srcTable[] = {const_cast<uint8_t*>(src.data())};
    YuvTarget got(10, 6, 0x33);
    olk_resize_yuv420(srcTable, got.rows.data(), s.w, s.h, s.dw, s.dh);
    EXPECT_EQ(got.planes.y, std::vector<uint8_t>(60, 0x33)) << s.w << "x" << s.h;
    EXPECT_EQ(got.planes.v, std::vector<uint8_t>(15, 0x33));
  }
}

// ---- Strips -----------------------------------------------------------------------------

struct StripGeometry {
  int w, h, dw, dh;
  // Counts the whole strip, the luma rows and both chroma planes, with halves rounded up. For dw =
  // 6 and 16 rows it is 96 + 2 * 8 * 3 = 144.
  int lumaBytes(int rows) const { return dw * rows + 2 * ((rows + 1) / 2) * ((dw + 1) / 2); }
};

// A whole planar 4:2:0 destination from strips of `rows` rows (16 for the fixed strips),
// luma, chroma and companion copied out of each strip into their places.
template <class C>
void joinStrips(const StripGeometry& g, int rows, bool fixedStrip, const std::vector<uint8_t>& src,
                const std::vector<C>& companion, std::vector<uint8_t>& yuv,
                std::vector<C>& companionOut) {
  const int cw = (g.dw + 1) / 2, ch = (g.dh + 1) / 2;
  const int chromaRows = (rows + 1) / 2;
  // The strip height must be even here, because the chroma of a strip goes to row first / 2. With
  // an odd height two neighbouring strips would share a chroma row.
  for (int first = 0; first < g.dh; first += rows) {
    std::vector<uint8_t> strip(size_t(g.lumaBytes(rows)), 0);
    std::vector<C> companionStrip(size_t(g.dw) * rows, 0);
    // The width of the companion's samples chooses the scaler: 16 bits go to the one with fixed
    // strips, which takes no row count, and 8 bits to the one that is told the number of rows.
    if constexpr (sizeof(C) == 2) {
      ASSERT_TRUE(fixedStrip);
      olk_resize_ge_scaler(src.data(), companion.data(), strip.data(), companionStrip.data(), g.w,
                           g.h, g.dw, g.dh, first);
    } else {
      olk_resize_mcu_scaler(src.data(), companion.data(), strip.data(), companionStrip.data(), g.w,
                            g.h, g.dw, g.dh, first, rows);
    }
    // The last strip may reach past the image, and its extra rows are not copied. With 19 rows in
    // strips of 16, the second strip supplies 3 luma rows and, from chroma row 8 of 10, 2 chroma
    // rows.
    for (int r = 0; r < rows && first + r < g.dh; ++r) {
      std::copy_n(&strip[size_t(r) * g.dw], g.dw, &yuv[size_t(first + r) * g.dw]);
      std::copy_n(&companionStrip[size_t(r) * g.dw], g.dw, &companionOut[size_t(first + r) * g.dw]);
    }
    for (int r = 0; r < chromaRows && first / 2 + r < ch; ++r)
      for (int plane = 0; plane < 2; ++plane)
        std::copy_n(&strip[size_t(g.dw) * rows + size_t(plane * chromaRows + r) * cw], cw,
                    &yuv[size_t(g.dw) * g.dh + size_t(plane * ch + first / 2 + r) * cw]);
  }
}

template <class C>
void referenceYuvWithCompanion(const StripGeometry& g, const std::vector<uint8_t>& src,
                               const std::vector<C>& companion, std::vector<uint8_t>& yuv,
                               std::vector<C>& companionOut) {
  // Halves are rounded up, so a 13 x 10 source has chroma planes of 7 x 5.
  const int scw = (g.w + 1) / 2, sch = (g.h + 1) / 2, cw = (g.dw + 1) / 2, ch = (g.dh + 1) / 2;
  referencePlane(src.data(), g.w, g.h, yuv.data(), g.dw, g.dh);
  referencePlane(companion.data(), g.w, g.h, companionOut.data(), g.dw, g.dh);
  // Here chroma is scaled as an ordinary plane of half width and half height, unlike
  // referenceYuv420, which joins two chroma rows into one. Both outputs must be zero on entry,
  // since referencePlane adds.
  for (int plane = 0; plane < 2; ++plane)
    referencePlane(src.data() + g.w * g.h + plane * scw * sch, scw, sch,
                   yuv.data() + g.dw * g.dh + plane * cw * ch, cw, ch);
}

TEST(StripScaler, StripsOfEvenHeightJoinedEqualTheWholeImage) {
  unsigned seed = 50;
  for (const StripGeometry g : {StripGeometry{13, 10, 7, 40}, StripGeometry{8, 40, 5, 11},
                                StripGeometry{5, 5, 5, 5}, StripGeometry{30, 35, 17, 19}}) {
    const int cw = (g.w + 1) / 2, ch = (g.h + 1) / 2;
    const auto src = randomPlane<uint8_t>(size_t(g.w) * g.h + 2 * size_t(cw) * ch, seed++);
    const auto comp8 = randomPlane<uint8_t>(size_t(g.w) * g.h, seed++);
    const auto comp16 = randomPlane<uint16_t>(size_t(g.w) * g.h, seed++);
    const size_t outBytes = size_t(g.dw) * g.dh + 2 * size_t((g.dw + 1) / 2) * ((g.dh + 1) / 2);

    std::vector<uint8_t> want(outBytes, 0), wantComp8(size_t(g.dw) * g.dh, 0);
    referenceYuvWithCompanion(g, src, comp8, want, wantComp8);
    // Joining must give the same image for any even strip height. 64 is more than every
    // destination height in the list, so that case is a single strip holding the whole image.
    for (const int rows : {2, 4, 16, 64}) {
      std::vector<uint8_t> got(outBytes, 0), gotComp(size_t(g.dw) * g.dh, 0);
      joinStrips(g, rows, false, src, comp8, got, gotComp);
      EXPECT_EQ(got, want) << "strips of " << rows;
      EXPECT_EQ(gotComp, wantComp8);
    }

    std::vector<uint8_t> want16(outBytes, 0);
    // gotComp16 is copied while wantComp16 is still all zeros, so it has to stay ahead of the call
    // that fills the reference.
    std::vector<uint16_t> wantComp16(size_t(g.dw) * g.dh, 0), gotComp16 = wantComp16;
    referenceYuvWithCompanion(g, src, comp16, want16, wantComp16);
    std::vector<uint8_t> got16(outBytes, 0);
    joinStrips(g, 16, true, src, comp16, got16, gotComp16);
    EXPECT_EQ(got16, want16);
    EXPECT_EQ(gotComp16, wantComp16);

    // The alpha strips reproduce the whole plane row for row.
    std::vector<uint8_t> whole(size_t(g.dw) * g.dh), joined(whole.size(), 0);
    olk_resize_alpha_image(comp8.data(), whole.data(), g.w, g.h, g.dw, g.dh);
    for (int first = 0; first < g.dh; first += 16) {
      std::vector<uint8_t> strip(size_t(g.dw) * 16, 0);
      // The alpha strips carry no chroma, so a strip is just 16 rows of dw bytes, compared with
      // the whole-plane scaler and not with the reference.
      olk_resize_alpha_mcu_scaler(comp8.data(), strip.data(), g.w, g.h, g.dw, g.dh, first, 16);
      for (int r = 0; r < 16 && first + r < g.dh; ++r)
        std::copy_n(&strip[size_t(r) * g.dw], g.dw, &joined[size_t(first + r) * g.dw]);
    }
    EXPECT_EQ(joined, whole);
  }
}

TEST(StripScaler, FixedStripPastTheBottomFillsOnlyTheImageRows) {
  // The last strip of a 40-row destination fills 8 luma rows and leaves rows 8 to 15 clear.
  const StripGeometry g{20, 50, 6, 40};
  const auto src = randomPlane<uint8_t>(20 * 50 + 2 * 10 * 25, 4);
  const auto comp = randomPlane<uint16_t>(20 * 50, 5);
  // Filled with 0xEE, so that a zero in the rows below the image proves the scaler cleared them
  // and did not merely skip them.
  std::vector<uint8_t> strip(size_t(g.lumaBytes(16)), 0xEE);
  std::vector<uint16_t> compStrip(6 * 16, 0xEEEE);
  olk_resize_ge_scaler(src.data(), comp.data(), strip.data(), compStrip.data(), 20, 50, 6, 40, 32);
  for (int r = 8; r < 16; ++r)
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(strip[size_t(r) * 6 + c], 0);
      EXPECT_EQ(compStrip[size_t(r) * 6 + c], 0);
    }
  // Chroma rows 16 to 19 of 20 are the image's; rows 4 to 7 of the strip stay clear.
  for (int r = 4; r < 8; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(strip[6 * 16 + size_t(r) * 3 + c], 0);
}

TEST(StripScaler, OddFirstRowTakesChromaFromHalfOfIt) {
  const StripGeometry g{12, 12, 8, 10};
  const auto src = randomPlane<uint8_t>(12 * 12 + 2 * 6 * 6, 6);
  const auto comp = randomPlane<uint8_t>(12 * 12, 7);
  std::vector<uint8_t> whole(size_t(8) * 10 + 2 * 4 * 5, 0), wholeComp(80, 0);
  referenceYuvWithCompanion(g, src, comp, whole, wholeComp);
  // Room for 3 luma rows of 8 bytes and two chroma planes of (3 + 1) / 2 = 2 rows of 4 bytes: 24 +
  // 16 = 40.
  std::vector<uint8_t> strip(size_t(g.lumaBytes(3)), 0), compStrip(8 * 3, 0);
  olk_resize_mcu_scaler(src.data(), comp.data(), strip.data(), compStrip.data(), 12, 12, 8, 10, 5,
                        3);
  // Luma rows 5 to 7; chroma rows 2 and 3.
  EXPECT_TRUE(std::equal(strip.begin(), strip.begin() + 24, whole.begin() + 40));
  // The U plane starts at 8 * 10 = 80 in the whole image and row 2 is 5 / 2 rounded down, so the
  // strip's 8 chroma bytes match those from 88 on. V starts 4 * 5 = 20 bytes later, at 100.
  EXPECT_TRUE(std::equal(strip.begin() + 24, strip.begin() + 32, whole.begin() + 80 + 2 * 4));
  EXPECT_TRUE(std::equal(strip.begin() + 32, strip.begin() + 40, whole.begin() + 100 + 2 * 4));
}

TEST(StripScaler, NegativeFirstRowOrEmptySourceWritesNothing) {
  const auto src = randomPlane<uint8_t>(8 * 8 * 3 / 2, 8);
  const auto comp = randomPlane<uint16_t>(64, 9);
  const auto comp8 = randomPlane<uint8_t>(64, 9);
  // 16 luma rows of 4 bytes and two chroma planes of 8 rows of 2, 96 bytes in all.
  std::vector<uint8_t> strip(4 * 16 + 2 * 2 * 8, 0xEE);
  std::vector<uint16_t> compStrip(4 * 16, 0xEEEE);
  std::vector<uint8_t> compStrip8(4 * 16, 0xEE);
  olk_resize_ge_scaler(src.data(), comp.data(), strip.data(), compStrip.data(), 8, 8, 4, 4, -2);
  olk_resize_mcu_scaler(src.data(), comp8.data(), strip.data(), compStrip8.data(), 8, 8, 4, 4, -2,
                        16);
  // Writes to the same strip as the calls before it, so the one comparison below covers all of
  // them.
  olk_resize_alpha_mcu_scaler(comp8.data(), strip.data(), 8, 8, 4, 4, -1, 16);
  olk_resize_mcu_scaler(src.data(), comp8.data(), strip.data(), compStrip8.data(), 8, 0, 4, 4, 0,
                        16);
  EXPECT_EQ(strip, std::vector<uint8_t>(strip.size(), 0xEE));
  EXPECT_EQ(compStrip, std::vector<uint16_t>(compStrip.size(), 0xEEEE));
  EXPECT_EQ(compStrip8, std::vector<uint8_t>(compStrip8.size(), 0xEE));
  // With no source rows the fixed strip is still cleared.
  olk_resize_ge_scaler(src.data(), comp.data(), strip.data(), compStrip.data(), 8, 0, 4, 4, 0);
  // The two scalers differ for a source height of 0: the one that is given a row count left its
  // output alone above, while the fixed strip is cleared, chroma and companion included.
  EXPECT_EQ(strip, std::vector<uint8_t>(strip.size(), 0));
  EXPECT_EQ(compStrip, std::vector<uint16_t>(compStrip.size(), 0));
}

}  // namespace
