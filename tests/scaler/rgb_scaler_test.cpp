// The four-sample and one-sample RGB scalers and their entries, against the closed forms.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "reference.h"
#include "scaler/rgb_scaler.h"
#include "yavcoder/yav_scaler.h"

namespace {

using yav::test::chosenMethod;
using yav::test::Image;
using yav::test::Method;
using yav::test::pixelBytes;
using yav::test::randomImage;
using yav::test::readPixel;
using yav::test::referenceScale;

// Runs the resize entries on seeded random or hand-built images and compares the destination
// buffers with those that referenceScale fills. The two buffers usually start as copies with the
// same fill bytes, so a stray write into row padding shows up as a difference as much as a wrong
// pixel does. Other tests pin single steps with small numbers: tap positions, turned placement,
// alpha, refused arguments, calls through image descriptors, and the rectangle that OlkScale fits.
// The entry is picked by source format, while destination format and rotation are passed as
// arguments.
constexpr int kFormats[] = {ZIRK_FORMAT_RGB565, ZIRK_FORMAT_RGB888, ZIRK_FORMAT_ARGB8888,
                            ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888};
constexpr int kRotations[] = {0, 90, 180, 270};

// The destination size is that of the upright image, before any rotation. Strides are not part of
// it; each test picks its own.
struct Sizes {
  int srcW, srcH, dstW, dstH;
};

// Small and odd sizes: shrinking, enlarging, mixed, one pixel, and kept sizes.
const Sizes kSizes[] = {{1, 1, 1, 1},   {4, 4, 2, 2},   {6, 2, 4, 1},  {6, 1, 4, 2},
                        {2, 1, 5, 1},   {7, 5, 3, 2},   {5, 7, 9, 4},  {3, 3, 3, 3},
                        {10, 6, 10, 6}, {1, 5, 3, 1},   {9, 9, 4, 7},  {2, 3, 7, 11},
                        {13, 11, 6, 5}, {11, 13, 1, 1}, {3, 2, 14, 3}, {41, 7, 3, 2}};

using Entry = void (*)(const void*, int32_t, int32_t, int32_t, void*, int32_t, int32_t, int32_t,
                       int32_t, int32_t);

// Only the source format selects the function, since the destination format is an argument of the
// entry itself. BGRA8888 is reached through the default branch, so a new format needs its own case
// or it would be read as BGRA8888.
Entry fourSampleEntry(int format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return __OlkResizeRGB565Ex;
    case ZIRK_FORMAT_RGB888:
      return __OlkResizeRGB888Ex;
    case ZIRK_FORMAT_ARGB8888:
      return __OlkResizeARGB8888Ex;
    case ZIRK_FORMAT_RGBA8888:
      return __OlkResizeRGBA8888Ex;
    default:
      return __OlkResizeBGRA8888Ex;
  }
}

// Must cover the same source formats as fourSampleEntry, because the tests switch between the two
// with one flag and the same format.
Entry oneSampleEntry(int format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return __olkResizeRGB5651S;
    case ZIRK_FORMAT_RGB888:
      return __olkResizeRGB8881S;
    case ZIRK_FORMAT_ARGB8888:
      return __olkResizeARGB88881S;
    case ZIRK_FORMAT_RGBA8888:
      return __olkResizeRGBA88881S;
    default:
      return __olkResizeBGRA88881S;
  }
}

// True for the rotations that swap the width and height of the buffer.
bool quarterTurn(int rotation) { return rotation == 90 || rotation == 270; }

// The destination buffer of a scaled w x h image, two pixels of padding per row.
Image destinationFor(int w, int h, int rotation, int format) {
  // A 5 x 3 image turned by 90 gets 3 columns and 5 rows with a stride of 5 pixels. The last row
  // has no padding, because an Image ends right after its last pixel.
  const int cols = quarterTurn(rotation) ? h : w, rows = quarterTurn(rotation) ? w : h;
  return Image(cols, rows, cols + 2, format);
}

// The parameters are source format, destination format and rotation, in that order.
class EveryFormatPairAndRotation : public testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(EveryFormatPairAndRotation, EntriesEqualTheClosedForms) {
  const auto [srcFormat, dstFormat, rotation] = GetParam();
  // The seed goes up with each image, so the pixels differ from case to case but are the same on
  // every run.
  unsigned seed = 1;
  for (const bool oneSample : {false, true}) {
    for (const Sizes& s : kSizes) {
      // The stride is three pixels wider than the row, so an entry that steps by width instead of
      // stride reads the wrong pixels.
      const Image src = randomImage(s.srcW, s.srcH, s.srcW + 3, srcFormat, seed++);
      Image got = destinationFor(s.dstW, s.dstH, rotation, dstFormat);
      // Copied before the entry runs, so both buffers hold the same fill bytes wherever nothing is
      // written.
      Image want = got;
      const Entry entry = oneSample ? oneSampleEntry(srcFormat) : fourSampleEntry(srcFormat);
      entry(src.bytes.data(), s.srcW, s.srcH, src.stride, got.bytes.data(), s.dstW, s.dstH,
            got.stride, dstFormat, rotation);
      // The method depends on the sizes as well as on the flag. Going from 6 x 1 to 4 x 2 counts
      // as enlarging because the height grows, although the width shrinks, and 3 x 3 to 3 x 3 is a
      // plain copy even for the one-sample entry.
      referenceScale(chosenMethod(oneSample, s.srcW, s.srcH, s.dstW, s.dstH), src, want, s.dstW,
                     s.dstH, rotation);
      // The padding of each row is part of the comparison, so it must stay untouched.
      EXPECT_EQ(got.bytes, want.bytes) << (oneSample ? "one-sample " : "four-sample ") << s.srcW
                                       << "x" << s.srcH << " -> " << s.dstW << "x" << s.dstH;
    }
  }
}

// The three value lists must stand in the order of the tuple. They give 5 x 5 x 4 = 100 cases, and
// each one runs all sizes with four samples and with one.
INSTANTIATE_TEST_SUITE_P(Scaler, EveryFormatPairAndRotation,
                         testing::Combine(testing::ValuesIn(kFormats), testing::ValuesIn(kFormats),
                                          testing::ValuesIn(kRotations)));

// Shrinking between pixels of one 4-byte format works on bytes; over larger images and
// ratios up to 4 on each axis it still gives the closed form.
TEST(ScalerSameFormat, LargeShrinksEqualTheClosedForm) {
  unsigned seed = 100;
  for (const int format : {ZIRK_FORMAT_ARGB8888, ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888})
    for (const Sizes& s :
         {Sizes{401, 302, 133, 100}, Sizes{255, 97, 64, 96}, Sizes{96, 40, 95, 13}}) {
      // One pixel of padding per source row keeps stride and width apart here too.
      const Image src = randomImage(s.srcW, s.srcH, s.srcW + 1, format, seed++);
      Image got = destinationFor(s.dstW, s.dstH, 0, format);
      Image want = got;
      fourSampleEntry(format)(src.bytes.data(), s.srcW, s.srcH, src.stride, got.bytes.data(),
                              s.dstW, s.dstH, got.stride, format, 0);
      // Shrink can be named outright because all three sizes get smaller on both axes, if only
      // just: 97 rows become 96 and 96 columns become 95.
      referenceScale(Method::Shrink, src, want, s.dstW, s.dstH, 0);
      EXPECT_EQ(got.bytes, want.bytes)
          << format << ": " << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x" << s.dstH;
    }
}

// Worked examples of the tap positions: an RGB888 row whose red is 10 x column, with all
// rows alike, so a destination red is 5 (a + b) for the taps a, b (10 x for one tap).
struct TapExample {
  // Selects the entry, and also whether secondTaps is used.
  bool oneSample;
  Sizes sizes;
  // Both lists are indexed by destination column and hold source columns. For one-sample examples
  // secondTaps stays empty and must not be read.
  std::vector<int> firstTaps, secondTaps;
};

TEST(ScalerTaps, WorkedExamplesOfTheSamplePositions) {
  // For 6 columns onto 4, the first tap is (6k + 1) / 4. The second is (6k + 4) / 4 when shrinking
  // but (6k + 3) / 4 when enlarging, which is why column 1 takes 2 in both lists while column 0
  // takes 1 in one and 0 in the other. The single tap is (6k + 3) / 4.
  const TapExample examples[] = {
      {false, {6, 2, 4, 1}, {0, 1, 3, 4}, {1, 2, 4, 5}},        // shrinking
      {false, {6, 1, 4, 2}, {0, 1, 3, 4}, {0, 2, 3, 5}},        // enlarging (height grows)
      {false, {2, 1, 5, 1}, {0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}},  // each column taken twice
      {true, {6, 2, 4, 1}, {0, 2, 3, 5}, {}},
      {true, {2, 1, 5, 1}, {0, 0, 1, 1, 1}, {}},
  };
  for (const TapExample& e : examples) {
    Image src(e.sizes.srcW, e.sizes.srcH, e.sizes.srcW, ZIRK_FORMAT_RGB888);
    for (int y = 0; y < e.sizes.srcH; ++y)
      for (int x = 0; x < e.sizes.srcW; ++x) {
        // The widest example has 6 columns, so the largest red is 50 and fits in a byte.
        src.at(y, x)[0] = uint8_t(10 * x);
        src.at(y, x)[1] = src.at(y, x)[2] = 0;
      }
    Image dst(e.sizes.dstW, e.sizes.dstH, e.sizes.dstW, ZIRK_FORMAT_RGB888);
    const Entry entry = e.oneSample ? __olkResizeRGB8881S : __OlkResizeRGB888Ex;
    entry(src.bytes.data(), e.sizes.srcW, e.sizes.srcH, src.stride, dst.bytes.data(), e.sizes.dstW,
          e.sizes.dstH, dst.stride, ZIRK_FORMAT_RGB888, 0);
    // Since the source rows are alike, each destination row must show the same values, whichever
    // rows were sampled.
    for (int i = 0; i < e.sizes.dstH; ++i)
      for (int j = 0; j < e.sizes.dstW; ++j) {
        // In the last column of the first example the taps are 4 and 5, with reds 40 and 50, so
        // the result is 5 x 9 = 45.
        const int want = e.oneSample ? 10 * e.firstTaps[j] : 5 * (e.firstTaps[j] + e.secondTaps[j]);
        EXPECT_EQ(dst.at(i, j)[0], want) << "column " << j;
      }
  }
}

TEST(ScalerTaps, OneSampleRowsAreTheCentres) {
  // Height 4 to 2 takes rows 1 and 3; 5 to 3 takes rows floor((2 + 5k) / 3) = 0, 2, 4.
  for (const auto& [srcH, dstH, rows] : std::vector<std::tuple<int, int, std::vector<int>>>{
           {4, 2, {1, 3}}, {5, 3, {0, 2, 4}}, {2, 4, {0, 0, 1, 1}}}) {
    // With a width of 1 the column tap can only be 0, which leaves the row as the one thing that
    // varies.
    Image src(1, srcH, 1, ZIRK_FORMAT_RGB888);
    // Only red is set and only red is compared; green and blue keep the fill value.
    for (int y = 0; y < srcH; ++y) src.at(y, 0)[0] = uint8_t(10 * y);
    Image dst(1, dstH, 1, ZIRK_FORMAT_RGB888);
    __olkResizeRGB8881S(src.bytes.data(), 1, srcH, 1, dst.bytes.data(), 1, dstH, 1,
                        ZIRK_FORMAT_RGB888, 0);
    // For 2 rows onto 4 the source row is (2k + 1) / 4, which gives 0, 0, 1, 1.
    for (int i = 0; i < dstH; ++i) EXPECT_EQ(dst.at(i, 0)[0], 10 * rows[size_t(i)]);
  }
}

// Compares an entry with its own upright output and spells out the placement here, so it does not
// depend on the rotation table in the reference.
TEST(ScalerRotation, EqualsTheUnrotatedResultTurned) {
  const Image src = randomImage(9, 7, 9, ZIRK_FORMAT_RGBA8888, 7);
  for (const bool oneSample : {false, true}) {
    const Entry entry = oneSample ? __olkResizeRGBA88881S : __OlkResizeRGBA8888Ex;
    // The upright result is made once for each entry and serves as the expected value for all
    // three turns.
    Image upright(5, 3, 5, ZIRK_FORMAT_RGBA8888);
    entry(src.bytes.data(), 9, 7, 9, upright.bytes.data(), 5, 3, 5, ZIRK_FORMAT_RGBA8888, 0);
    for (const int rotation : {90, 180, 270}) {
      // The buffer swaps its sides for 90 and 270, yet the entry below is still given the upright
      // 5 x 3 size, together with the stride of the turned buffer.
      Image turned = destinationFor(5, 3, rotation, ZIRK_FORMAT_RGBA8888);
      entry(src.bytes.data(), 9, 7, 9, turned.bytes.data(), 5, 3, turned.stride,
            ZIRK_FORMAT_RGBA8888, rotation);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 5; ++j) {
          // Clockwise: 90 puts the first row into the last column, top to bottom.
          const int row = rotation == 90 ? j : rotation == 180 ? 2 - i : 4 - j;
          // The constants are height - 1 = 2 and width - 1 = 4. Pixel (0, 0) goes to row 0, column
          // 2 for 90, to row 2, column 4 for 180, and to row 4, column 0 for 270.
          const int col = rotation == 90 ? 2 - i : rotation == 180 ? 4 - j : i;
          EXPECT_EQ(0, std::memcmp(turned.at(row, col), upright.at(i, j), 4))
              << rotation << " at " << i << "," << j;
        }
    }
  }
}

TEST(ScalerSameSize, AlphaAndWideningFollowTheFormats) {
  // RGB565 white widens to 248, 252, 248 with alpha 255.
  const uint16_t white = 0xFFFF;
  uint8_t rgba[4] = {};
  // Equal sizes mean a plain conversion without averaging: five set bits shifted left by 3 give
  // 248, and six shifted left by 2 give 252.
  __OlkResizeRGB565Ex(&white, 1, 1, 1, rgba, 1, 1, 1, ZIRK_FORMAT_RGBA8888, 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{248, 252, 248, 255}));

  // ARGB8888 to BGRA8888 keeps the alpha; RGB888 to RGBA8888 gives 255.
  const uint8_t argb[4] = {17, 1, 2, 3};
  uint8_t bgra[4] = {};
  __OlkResizeARGB8888Ex(argb, 1, 1, 1, bgra, 1, 1, 1, ZIRK_FORMAT_BGRA8888, 0);
  // The source bytes are alpha 17, then red 1, green 2 and blue 3; BGRA order turns them into 3,
  // 2, 1, 17.
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 4), (std::vector<uint8_t>{3, 2, 1, 17}));
  const uint8_t rgb[3] = {1, 2, 3};
  __OlkResizeRGB888Ex(rgb, 1, 1, 1, rgba, 1, 1, 1, ZIRK_FORMAT_RGBA8888, 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{1, 2, 3, 255}));

  // Scaling drops the alpha.
  const uint8_t four[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The taps on each axis are 0 and 1, so all four pixels are averaged: red is (1 + 5 + 9 + 13) /
  // 4 = 7, green 32 / 4 = 8 and blue 36 / 4 = 9. Alpha becomes 255 whatever the source held.
  __OlkResizeRGBA8888Ex(four, 2, 2, 2, rgba, 1, 1, 1, ZIRK_FORMAT_RGBA8888, 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{7, 8, 9, 255}));
}

TEST(ScalerRefusals, WriteNothing) {
  const Image src = randomImage(8, 8, 8, ZIRK_FORMAT_RGB888, 3);
  // One call that has to be refused, with a label for the failure message.
  struct Case {
    const char* what;
    const void* src;
    int srcW, srcH, srcStride, dstW, dstH, dstStride, dstFormat, rotation;
  };
  // Nearly all rows take a valid 8 x 8 to 4 x 4 call and spoil one argument. The last is about the
  // turned layout: 4 x 5 with stride 4 would fit upright, but after a quarter turn each row holds
  // 5 pixels.
  const Case cases[] = {
      {"destination format 2", src.bytes.data(), 8, 8, 8, 4, 4, 4, ZIRK_FORMAT_YUV420P, 0},
      {"destination format 4", src.bytes.data(), 8, 8, 8, 4, 4, 4, ZIRK_FORMAT_GRAY8, 0},
      {"rotation 45", src.bytes.data(), 8, 8, 8, 4, 4, 4, ZIRK_FORMAT_RGB888, 45},
      {"null source", nullptr, 8, 8, 8, 4, 4, 4, ZIRK_FORMAT_RGB888, 0},
      {"source height 0", src.bytes.data(), 8, 0, 8, 4, 4, 4, ZIRK_FORMAT_RGB888, 0},
      {"negative source width", src.bytes.data(), -8, 8, 8, 4, 4, 4, ZIRK_FORMAT_RGB888, 0},
      {"destination width 0", src.bytes.data(), 8, 8, 8, 0, 4, 4, ZIRK_FORMAT_RGB888, 0},
      {"negative destination height", src.bytes.data(), 8, 8, 8, 4, -4, 4, ZIRK_FORMAT_RGB888, 0},
      {"source stride below width", src.bytes.data(), 8, 8, 7, 4, 4, 4, ZIRK_FORMAT_RGB888, 0},
      {"destination stride below width", src.bytes.data(), 8, 8, 8, 4, 4, 3, ZIRK_FORMAT_RGB888, 0},
      {"turned stride below height", src.bytes.data(), 8, 8, 8, 4, 5, 4, ZIRK_FORMAT_RGB888, 90},
  };
  for (const Case& c : cases) {
    for (const bool oneSample : {false, true}) {
      // Room for 4 x 5 pixels of 4 bytes each, the largest destination in the table, filled with a
      // known value.
      std::vector<uint8_t> dst(4 * 5 * 4, 0x5A);
      const auto before = dst;
      (oneSample ? __olkResizeRGB8881S : __OlkResizeRGB888Ex)(c.src, c.srcW, c.srcH, c.srcStride,
                                                              dst.data(), c.dstW, c.dstH,
                                                              c.dstStride, c.dstFormat, c.rotation);
      // The entries return nothing, so an unchanged buffer is the only sign of a refusal.
      EXPECT_EQ(dst, before) << c.what;
    }
  }
  // A null destination is refused before anything is read.
  __OlkResizeRGB888Ex(src.bytes.data(), 8, 8, 8, nullptr, 4, 4, 4, ZIRK_FORMAT_RGB888, 0);

  // The shrinking worker refuses kept sizes.
  std::vector<uint8_t> dst(8 * 8 * 3, 0x5A);
  const auto before = dst;
  yav::scaler::RgbJob job{src.bytes.data(),   8, 8, 8, ZIRK_FORMAT_RGB888, dst.data(), 8, 8, 8,
                          ZIRK_FORMAT_RGB888, 0};
  // Unlike the entries, the worker returns a status, so the refusal is checked directly as well as
  // through the untouched buffer.
  EXPECT_FALSE(yav::ok(yav::scaler::shrinkFourSample(job)));
  EXPECT_EQ(dst, before);
}

// Stride is counted in pixels, as in Image. The descriptor only holds the pointer, so the image
// must outlive it, and fields not set here are zero.
OlkImageInfo descriptor(void* pixels, int w, int h, int stride, int format) {
  OlkImageInfo info{};
  info.width = w;
  info.height = h;
  info.pixels = pixels;
  info.format = format;
  info.stride = stride;
  return info;
}

TEST(ScalerDescriptors, ChooseBySourceFormatAndPlaceTurnedImages) {
  Image src = randomImage(300, 150, 300, ZIRK_FORMAT_BGRA8888, 11);
  for (const bool fast : {false, true}) {
    // Rotation 90 of a 200 x 100 destination fills 200 rows of 100 pixels.
    Image got(100, 200, 100, ZIRK_FORMAT_RGB565);
    // Taken inside the loop, before the call, so each entry is compared from a fresh buffer.
    Image want = got;
    (fast ? olk_fast_resize_with_rotate : olk_resize_with_rotate)(
        descriptor(src.bytes.data(), 300, 150, 300, ZIRK_FORMAT_BGRA8888),
        descriptor(got.bytes.data(), 200, 100, 100, ZIRK_FORMAT_RGB565), 90);
    // Going from 300 x 150 to 200 x 100 shrinks both axes, so the precise call must match the
    // shrinking taps. The size passed here is the upright one, as in the descriptor.
    referenceScale(fast ? Method::OneSample : Method::Shrink, src, want, 200, 100, 90);
    EXPECT_EQ(got.bytes, want.bytes);
  }

  Image plain(150, 75, 150, ZIRK_FORMAT_RGB888);
  Image want = plain;
  olk_resize_ex(descriptor(src.bytes.data(), 300, 150, 300, ZIRK_FORMAT_BGRA8888),
                descriptor(plain.bytes.data(), 150, 75, 150, ZIRK_FORMAT_RGB888));
  referenceScale(Method::Shrink, src, want, 150, 75, 0);
  EXPECT_EQ(plain.bytes, want.bytes);

  // An unsupported source format does nothing.
  Image untouched(10, 10, 10, ZIRK_FORMAT_RGB888);
  const auto before = untouched.bytes;
  olk_resize_with_rotate(descriptor(src.bytes.data(), 300, 150, 300, ZIRK_FORMAT_YUV420P),
                         descriptor(untouched.bytes.data(), 10, 10, 10, ZIRK_FORMAT_RGB888), 0);
  EXPECT_EQ(untouched.bytes, before);
  // Takes no arguments and has no result to compare; the test only needs the call to return.
  olk_resize();
}

TEST(ScalerDescriptors, FastAndPreciseAgreeOnAConstantColour) {
  // The stride of 40 leaves three pixels of fill after each 37-pixel row, so a sample taken from
  // the padding would change the colour.
  Image src(37, 23, 40, ZIRK_FORMAT_RGB888);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) src.at(y, x)[0] = 200, src.at(y, x)[1] = 13, src.at(y, x)[2] = 99;
  // One size that shrinks, one that enlarges, and one that narrows the width while the height
  // grows. The average of four equal samples is the sample itself, so the tap positions do not
  // matter.
  for (const Sizes s : {Sizes{37, 23, 11, 7}, Sizes{37, 23, 80, 50}, Sizes{37, 23, 5, 40}}) {
    // Width and height are swapped for the turn by 270, with one pixel of padding per row.
    Image precise(s.dstH, s.dstW, s.dstH + 1, ZIRK_FORMAT_ARGB8888);
    Image fast = precise;
    const auto src0 = descriptor(src.bytes.data(), 37, 23, 40, ZIRK_FORMAT_RGB888);
    const auto dst0 =
        descriptor(precise.bytes.data(), s.dstW, s.dstH, s.dstH + 1, ZIRK_FORMAT_ARGB8888);
    // Copying the descriptor and changing only the pixels keeps size, stride and format identical
    // for both calls.
    auto dst1 = dst0;
    dst1.pixels = fast.bytes.data();
    olk_resize_with_rotate(src0, dst0, 270);
    olk_fast_resize_with_rotate(src0, dst1, 270);
    EXPECT_EQ(precise.bytes, fast.bytes);
    // Two buffers that were never written would also be equal. The fill byte is 165, so a red of
    // 200 shows that scaling took place.
    EXPECT_EQ(readPixel(ZIRK_FORMAT_ARGB8888, precise.at(0, 0)).r, 200);
  }
}

// OlkScale: the fitted size and place, then the worker its sizes choose.
struct FitCase {
  // In the table below, mode 2 stretches to the whole destination, mode 0 keeps the proportions
  // and places the result at the top left, and mode 1 also centres it.
  int srcW, srcH, dstW, dstH, mode;
  int w, h, row, col;  // the scaled rectangle
};

TEST(ScalerFit, ScalesIntoTheFittedRectangle) {
  // Sizes and margins round down: 7 x 3 into 9 x 9 gives a height of 9 x 3 / 7 = 3 and a top
  // margin of (9 - 3) / 2 = 3. For 20 x 30 into 45 x 60 the width is 40 and the left margin 5 / 2
  // = 2.
  const FitCase cases[] = {
      {640, 480, 320, 320, 2, 320, 320, 0, 0},  {640, 480, 320, 320, 0, 320, 240, 0, 0},
      {640, 480, 320, 320, 1, 320, 240, 40, 0}, {480, 640, 320, 320, 0, 240, 320, 0, 0},
      {480, 640, 320, 320, 1, 240, 320, 0, 40}, {30, 20, 30, 20, 1, 30, 20, 0, 0},
      {20, 30, 45, 60, 1, 40, 60, 0, 2},        {7, 3, 9, 9, 1, 9, 3, 3, 0},
  };
  unsigned seed = 40;
  for (const FitCase& c : cases) {
    const Image src = randomImage(c.srcW, c.srcH, c.srcW, ZIRK_FORMAT_RGB565, seed++);
    Image got(c.dstW, c.dstH, c.dstW, ZIRK_FORMAT_RGB565);
    EXPECT_EQ(OlkScale(src.bytes.data(), c.srcW, c.srcH, got.bytes.data(), c.dstW, c.dstH, c.mode),
              1);
    // The expected image: the rectangle alone scaled, pasted into an untouched buffer.
    Image part(c.w, c.h, c.w, ZIRK_FORMAT_RGB565);
    // An axis that keeps its size still counts as shrinking here, whereas chosenMethod wants both
    // axes strictly smaller. 7 x 3 to 9 x 3 enlarges because the width grows.
    const Method m = c.w == c.srcW && c.h == c.srcH   ? Method::Same
                     : c.srcH >= c.h && c.srcW >= c.w ? Method::Shrink
                                                      : Method::Enlarge;
    referenceScale(m, src, part, c.w, c.h, 0);
    Image want(c.dstW, c.dstH, c.dstW, ZIRK_FORMAT_RGB565);
    // Copied row by row because the two strides differ; an RGB565 pixel takes 2 bytes.
    for (int y = 0; y < c.h; ++y)
      std::memcpy(want.at(c.row + y, c.col), part.at(y, 0), size_t(c.w) * 2);
    EXPECT_EQ(got.bytes, want.bytes) << c.srcW << "x" << c.srcH << " mode " << c.mode;
  }
}

TEST(ScalerFit, ReportsZeroAndWritesNothingWhenThereIsNothingToScale) {
  const Image src = randomImage(1, 1000, 1, ZIRK_FORMAT_RGB565, 5);
  Image dst(10, 10, 10, ZIRK_FORMAT_RGB565);
  const auto before = dst.bytes;
  // 1 x 1000 fitted into 10 x 10 is 0 pixels wide.
  EXPECT_EQ(OlkScale(src.bytes.data(), 1, 1000, dst.bytes.data(), 10, 10, 0), 0);
  EXPECT_EQ(OlkScale(nullptr, 1, 1000, dst.bytes.data(), 10, 10, 0), 0);
  EXPECT_EQ(OlkScale(src.bytes.data(), 1, 1000, nullptr, 10, 10, 0), 0);
  // Mode 2 uses the full destination, so here the result of 0 comes from the source width and not
  // from rounding in the fit.
  EXPECT_EQ(OlkScale(src.bytes.data(), 0, 1000, dst.bytes.data(), 10, 10, 2), 0);
  EXPECT_EQ(OlkScale(src.bytes.data(), 1, 1000, dst.bytes.data(), 10, -10, 2), 0);
  EXPECT_EQ(dst.bytes, before);
}

}  // namespace
