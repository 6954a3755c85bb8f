// The pixel writers: the vector kernels against their plain loops on every chroma pair and
// sample, the merged writers against upsampling plus conversion over every layout, and the
// writer doors against the 1:1 row writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "jpeg/decoder/output/merged_pairs.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/state/geometry.h"
#include "jpeg_test_util.h"
#include "runtime/cpu_features.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

using PairKernel = uint32_t (*)(const uint8_t* const*, uint32_t, const uint8_t*, const uint8_t*,
                                uint8_t* const*, uint32_t);

// Runs the kernel on as many pairs as it accepts, lets the plain loop finish from there, and
// compares the joined result with a plain run over the whole row. A kernel may therefore stop
// early at any pair, even at zero, as long as its return value says exactly where.
template <PairFormat kFormat>
void expectPairKernelAgrees(PairKernel kernel, uint32_t bytesPerPixel) {
  // The fixed seed is set afresh on each call, so each kernel of a format meets the same samples
  // and a failure repeats.
  std::mt19937 rng(7);
  // The last size holds every pair of chroma values, and three more.
  for (uint32_t pairs : {0u, 7u, 8u, 9u, 16u, 24u, 33u, 61u, 65539u}) {
    for (uint32_t rows : {1u, 2u}) {
      // A pair is two luma samples sharing one Cb and one Cr, hence luma rows twice as long as the
      // chroma rows.
      std::vector<uint8_t> y0(2 * pairs), y1(2 * pairs), cb(pairs), cr(pairs);
      for (auto* v : {&y0, &y1, &cb, &cr})
        for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
      // The index is split into two bytes: i = 0x1234 gives Cb 0x34 and Cr 0x12, so 65536 steps
      // visit each combination once. The three pairs after them keep their random chroma.
      if (pairs > 65536)
        for (uint32_t i = 0; i < 65536; ++i)
          cb[i] = static_cast<uint8_t>(i), cr[i] = static_cast<uint8_t>(i >> 8);
      std::vector<uint8_t> plain0(2 * pairs * bytesPerPixel), plain1(plain0.size());
      // Both sides start as zeros. With one row, the second buffers should stay that way, so the
      // later comparison also catches a kernel that puts nonzero bytes into a row it was not asked
      // for.
      std::vector<uint8_t> fast0(plain0.size()), fast1(plain0.size());
      const uint8_t* luma[2] = {y0.data(), y1.data()};
      uint8_t* plainOut[2] = {plain0.data(), plain1.data()};
      uint8_t* fastOut[2] = {fast0.data(), fast1.data()};
      mergePairsPlain<kFormat>(luma, rows, cb.data(), cr.data(), plainOut, pairs);
      const uint32_t done = kernel(luma, rows, cb.data(), cr.data(), fastOut, pairs);
      // Must stop the function here: the counts are unsigned, so a larger result would make pairs
      // - done wrap to a huge length below.
      ASSERT_LE(done, pairs);
      // The rest is the plain loop's, from where the kernel stopped.
      const uint8_t* lumaRest[2] = {y0.data() + 2 * done, y1.data() + 2 * done};
      // Offsets differ by plane: after 8 of 9 pairs at 4 bytes per pixel, luma moves on by 16
      // samples, chroma by 8 and output by 64 bytes.
      uint8_t* fastRest[2] = {fast0.data() + 2 * done * bytesPerPixel,
                              fast1.data() + 2 * done * bytesPerPixel};
      mergePairsPlain<kFormat>(lumaRest, rows, cb.data() + done, cr.data() + done, fastRest,
                               pairs - done);
      EXPECT_EQ(fast0, plain0) << pairs << " " << rows;
      EXPECT_EQ(fast1, plain1) << pairs << " " << rows;
    }
  }
}

template <PairFormat kFormat>
void expectPairKernelsAgree(uint32_t bytesPerPixel) {
  std::vector<PairKernel> kernels = {mergePairsEight<kFormat>, mergePairsVector<kFormat>};
#if defined(__x86_64__)
  // The build check keeps the name out of other architectures, and the run-time check avoids an
  // illegal instruction on an older processor. There the AVX2 kernel is simply not covered.
  if (cpuHasAvx2()) kernels.push_back(mergePairsAvx2<kFormat>);
#endif
  for (const PairKernel kernel : kernels) expectPairKernelAgrees<kFormat>(kernel, bytesPerPixel);
}

TEST(MergedPairs, VectorKernelsEqualThePlainLoopOnRandomSamples) {
  expectPairKernelsAgree<PairFormat::Rgba>(4);
  expectPairKernelsAgree<PairFormat::Bgra>(4);
  expectPairKernelsAgree<PairFormat::Rgb565>(2);
}

using PixelKernel = uint32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                                 uint32_t);

// Full-resolution rows: every pair of chroma values at the largest size, random luma.
template <PairFormat kFormat>
void expectPixelKernelsAgree(uint32_t bytesPerPixel) {
  std::vector<PixelKernel> kernels = {convertPixelsEight<kFormat>, convertPixelsVector<kFormat>};
#if defined(__x86_64__)
  if (cpuHasAvx2()) kernels.push_back(convertPixelsAvx2<kFormat>);
#endif
  std::mt19937 rng(5);
  for (const PixelKernel kernel : kernels) {
    // Sizes sit on and beside multiples of 8 and 16, so runs with no remainder and runs with one
    // both occur. The last is 65536 plus 5.
    for (uint32_t count : {0u, 7u, 8u, 15u, 16u, 17u, 40u, 65541u}) {
      std::vector<uint8_t> y(count), cb(count), cr(count);
      for (uint32_t i = 0; i < count; ++i) {
        y[i] = static_cast<uint8_t>(rng());
        // Only the largest size enumerates chroma, low byte in Cb and high byte in Cr. Past index
        // 65535 the casts wrap, so index 65536 is the pair 0, 0 again.
        cb[i] = static_cast<uint8_t>(count > 65536 ? i : rng());
        cr[i] = static_cast<uint8_t>(count > 65536 ? i >> 8 : rng());
      }
      std::vector<uint8_t> plain(count * bytesPerPixel), fast(plain.size());
      convertPixelsPlain<kFormat>(y.data(), cb.data(), cr.data(), plain.data(), count);
      const uint32_t done = kernel(y.data(), cb.data(), cr.data(), fast.data(), count);
      ASSERT_LE(done, count);
      convertPixelsPlain<kFormat>(y.data() + done, cb.data() + done, cr.data() + done,
                                  fast.data() + done * bytesPerPixel, count - done);
      EXPECT_EQ(fast, plain) << count;
    }
  }
}

using GrayKernel = uint32_t (*)(const uint8_t*, uint8_t*, uint32_t);

template <PairFormat kFormat>
void expectGrayKernelsAgree(uint32_t bytesPerPixel) {
  std::vector<GrayKernel> kernels = {grayPixelsEight<kFormat>, grayPixelsVector<kFormat>};
#if defined(__x86_64__)
  if (cpuHasAvx2()) kernels.push_back(grayPixelsAvx2<kFormat>);
#endif
  for (const GrayKernel kernel : kernels) {
    // Every sample value, at every count up to beyond two steps of the widest kernel.
    for (uint32_t count = 0; count <= 259; count += count < 40 ? 1 : 219) {
      std::vector<uint8_t> g(count);
      // Samples descend from 255. At index 256 the unsigned subtraction wraps and the cast gives
      // 255 again.
      for (uint32_t i = 0; i < count; ++i) g[i] = static_cast<uint8_t>(255 - i);
      std::vector<uint8_t> plain(count * bytesPerPixel), fast(plain.size());
      grayPixelsPlain<kFormat>(g.data(), plain.data(), count);
      const uint32_t done = kernel(g.data(), fast.data(), count);
      ASSERT_LE(done, count);
      grayPixelsPlain<kFormat>(g.data() + done, fast.data() + done * bytesPerPixel, count - done);
      EXPECT_EQ(fast, plain) << count;
    }
  }
}

TEST(YccPixels, VectorKernelsEqualThePlainLoopOnEveryChromaPair) {
  expectPixelKernelsAgree<PairFormat::Rgba>(4);
  expectPixelKernelsAgree<PairFormat::Bgra>(4);
  expectPixelKernelsAgree<PairFormat::Rgb565>(2);
}

TEST(GrayPixels, VectorKernelsEqualThePlainLoopOnEverySample) {
  expectGrayKernelsAgree<PairFormat::Rgba>(4);
  expectGrayKernelsAgree<PairFormat::Bgra>(4);
  expectGrayKernelsAgree<PairFormat::Rgb565>(2);
}

}  // namespace
}  // namespace yav::jpeg

namespace yav::test {
namespace {

using jpeg::DecoderInfo;

// The defaults matter when set-up fails: the mode then stays 0 and the status holds the set-up
// error.
struct StageDecode {
  Status status = Status::Ok;
  uint32_t mergedMode = 0;
  std::vector<uint8_t> pixels;
};

// A whole decode, optionally with the merged writer turned off after set-up, so that the rows
// go through the upsampling methods and the converter instead.
StageDecode decodeThroughStage(const std::vector<uint8_t>& jpeg, int width, int height,
                               uint32_t format, uint32_t option, bool general) {
  StageDecode d;
  PreparedDecode p(jpeg, width, height, format, option);
  d.status = p.status;
  if (ok(d.status)) {
    // Read before the override below, so a general run still reports the mode that set-up chose,
    // not the forced 0.
    d.mergedMode = p.state->mergedMode;
    if (general) p.state->mergedMode = 0;
    d.status = jpeg::runDecode(*p.state);
  }
  d.pixels = p.pixels;
  return d;
}

// One encoded layout with the mode that set-up is expected to pick for it. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits or underscores.
struct MergedCase {
  const char* name;
  int width, height;
  std::vector<std::string> args;
  uint32_t mergedMode;  // rows per merged call, 0 where the general path must serve
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in place of a dump of
// the struct's bytes.
void PrintTo(const MergedCase& c, std::ostream* os) { *os << c.name; }

class MergedLayouts : public ::testing::TestWithParam<MergedCase> {};

// Every layout, in every format that a merged writer serves, turned and unturned, odd sizes
// included: the merged writer's bytes equal those of upsampling plus conversion.
TEST_P(MergedLayouts, MergedWriterEqualsUpsamplingAndConversion) {
  YAV_REQUIRE_TOOL("cjpeg");
  const MergedCase& c = GetParam();
  const Image picture = makePicture(c.width, c.height, 3, 7);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, c.args);
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t format : {0u, 2u, 7u, 8u}) {
    for (const uint32_t rotation : {0u, jpeg::kOptRotate180}) {
      if (format == 2 && rotation != 0) continue;
      SCOPED_TRACE(::testing::Message() << "format " << format << " rotation " << rotation);
      const StageDecode merged =
          decodeThroughStage(jpeg, c.width, c.height, format, rotation, false);
      ASSERT_EQ(merged.status, Status::Ok);
      // Without this check the pixel comparison could pass emptily, with both runs on the general
      // path. For cases that expect 0 both runs do take that path, and this line is the real test.
      EXPECT_EQ(merged.mergedMode, c.mergedMode);
      const StageDecode general =
          decodeThroughStage(jpeg, c.width, c.height, format, rotation, true);
      ASSERT_EQ(general.status, Status::Ok);
      EXPECT_EQ(merged.pixels, general.pixels);
    }
  }
}

// Odd sizes leave a last chroma sample that covers a single column or row: 37 by 29 at 2x2 has 19
// by 15 chroma samples. The progressive case gives no sampling because cjpeg defaults to 2x2.
const MergedCase kMergedCases[] = {
    {"s420", 37, 29, {"-sample", "2x2"}, 2},
    {"s420even", 32, 16, {"-sample", "2x2"}, 2},
    {"s422", 41, 23, {"-sample", "2x1"}, 1},
    {"s440", 19, 35, {"-sample", "1x2"}, 2},
    {"s444", 33, 17, {"-sample", "1x1"}, 1},
    {"progressive420", 37, 29, {"-progressive"}, 2},
    // Chroma halved across only, under a luma factor of 2 down: no writer's rows fit.
    {"mixed", 30, 30, {"-sample", "2x2,1x2,1x2"}, 0},
    {"s411", 45, 21, {"-sample", "4x1"}, 0},
    // Chroma of one sample across is replicated by the general method.
    {"oneWide", 1, 9, {"-sample", "2x2"}, 0},
    {"twoWide", 2, 9, {"-sample", "2x2"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, MergedLayouts, ::testing::ValuesIn(kMergedCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Checks the mode chosen by set-up and that the decode succeeds; pixels are not compared here.
TEST(MergedWriterChoice, QuarterTurnsAndLetterboxesTakeTheGeneralPath) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(24, 16, 3, 3);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  // Width and height are swapped to 16 by 24 to suit the quarter turn of a 24 by 16 picture.
  const StageDecode turned = decodeThroughStage(jpeg, 16, 24, 0, jpeg::kOptRotate90, false);
  ASSERT_EQ(turned.status, Status::Ok);
  EXPECT_EQ(turned.mergedMode, 0u);
  // The output is 6 columns and 4 rows larger than the picture.
  const StageDecode boxed = decodeThroughStage(jpeg, 30, 20, 0, 0, false);
  ASSERT_EQ(boxed.status, Status::Ok);
  EXPECT_EQ(boxed.mergedMode, 0u);
}

// A two-row call whose window starts and ends on odd rows writes only the wanted row, and the
// door of each format equals the 1:1 row writer over replicated chroma.
TEST(MergedWriterDoors, WriteOnlyTheWindowsRowsAsTheRowWriterDoes) {
  // The window is 9 wide and starts at column 1, so it begins on the second pixel of a chroma
  // pair. Rows therefore need 10 luma samples and 5 chroma samples.
  constexpr uint32_t kWidth = 9;
  const std::vector<uint8_t> y0 = randomBytes(kWidth + 1, 11), y1 = randomBytes(kWidth + 1, 12);
  const std::vector<uint8_t> cb = randomBytes(5, 13), cr = randomBytes(5, 14);
  std::vector<uint8_t> cbFull(kWidth + 1), crFull(kWidth + 1);
  // Each chroma sample is repeated for two columns: columns 8 and 9 both take sample 4.
  for (uint32_t x = 0; x <= kWidth; ++x) cbFull[x] = cb[x / 2], crFull[x] = cr[x / 2];
  struct Member {
    ZIRKJ_MergedWriteProc door;
    uint32_t format;
    int bpp;
  };
  const Member members[] = {{ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565, 0, 2},
                            {ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888, 7, 4},
                            {ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888, 8, 4}};
  for (const Member& m : members) {
    for (const uint32_t top : {0u, 1u}) {     // window starts at row 0 or 1
      for (const uint32_t rows : {1u, 2u}) {  // and holds one or two rows
        // Drops the one combination whose window would run past the two rows of the call, leaving
        // top 0 with one or two rows and top 1 with one.
        if (top + rows > 2 && top == 1 && rows == 2) continue;
        SCOPED_TRACE(::testing::Message() << m.format << " top " << top << " rows " << rows);
        // Counts the call's rows inside the window: top 0 with one row gives 1, top 0 with two
        // gives 2, and top 1 with one gives 1.
        const uint32_t want = (top == 0 ? 1 : 0) + (top + rows >= 2 ? 1 : 0);
        DoorState a(kWidth + 1, 2, 2), b(kWidth + 1, 2, 2);
        // Sized for the wanted rows alone and filled with a marker, the same on both sides, so a
        // pixel that only one writer leaves untouched shows up as a difference.
        std::vector<uint8_t> outA(want * kWidth * m.bpp, 0xEE), outB(outA);
        for (DoorState* d : {&a, &b}) {
          d->state.outputFormat = m.format;
          d->state.pixelStep = 1;
          d->state.rowStep = static_cast<ptrdiff_t>(kWidth) * m.bpp;
          d->state.window = ZIRKJ_OutputWindow{1, top, kWidth, rows};
        }
        a.state.pOut = outA.data();
        b.state.pOut = outB.data();
        // The door gets whole rows from column 0 and applies the window itself, both the starting
        // column and the choice of rows.
        m.door(&a.state, const_cast<uint8_t*>(y0.data()), const_cast<uint8_t*>(y1.data()),
               const_cast<uint8_t*>(cb.data()), const_cast<uint8_t*>(cr.data()), kWidth);
        const std::vector<uint8_t>* luma[2] = {&y0, &y1};
        for (uint32_t r = 0; r < 2; ++r) {
          // The row writer is called only for rows inside the window, so the selection the door
          // makes internally is done by hand here.
          if (r < top || r >= top + rows) continue;
          // Pointers are advanced by one to match the window's first column; nine samples from
          // there end exactly at index 9, the last one.
          ZIRKJ_YcbcrWriteOutput1to1(&b.state, const_cast<uint8_t*>(luma[r]->data()) + 1,
                                     cbFull.data() + 1, crFull.data() + 1, kWidth);
        }
        EXPECT_EQ(a.state.rowsWritten, static_cast<int32_t>(want));
        EXPECT_EQ(b.state.rowsWritten, static_cast<int32_t>(want));
        EXPECT_EQ(outA, outB);
      }
    }
  }
}

TEST(GrayRgbaRows, EachSampleThroughTheRangeTableWithOpaqueAlpha) {
  DoorState door(4, 1, 1);
  // The two rows hold different values so that the output reveals which was read. The call passes
  // input row 1, so the expected pixels come from r1.
  uint8_t r0[4] = {0, 1, 128, 255}, r1[4] = {9, 8, 7, 6};
  uint8_t* list[2] = {r0, r1};
  uint8_t** input = list;
  std::vector<uint8_t> out(16);
  uint8_t* outRows[1] = {out.data()};
  ycc_rgb_convert_internal(4, door.state.pRangeLimit, &input, 1, outRows, 1);
  // Gray is copied to all three colours with alpha 255, and the range table leaves these in-range
  // samples unchanged: 9 becomes 9, 9, 9, 255.
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 255, 8, 8, 8, 255, 7, 7, 7, 255, 6, 6, 6, 255}));
}

}  // namespace
}  // namespace yav::test
