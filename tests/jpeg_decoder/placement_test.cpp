// A table over sampling, rotation, format and placement: every pixel of the picture lands
// where the closed form puts it, and nothing else in the exactly sized buffer changes.
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

// One row of the encoder table: name labels failures through SCOPED_TRACE, gray makes the source
// picture with one component instead of three, and args go to cjpeg unchanged.
struct Sampling {
  const char* name;
  bool gray;
  std::vector<std::string> args;
};

const Sampling kSamplings[] = {
    {"420", false, {"-sample", "2x2"}},  {"444", false, {"-sample", "1x1"}},
    {"422", false, {"-sample", "2x1"}},  {"440", false, {"-sample", "1x2"}},
    {"411", false, {"-sample", "4x1"}},  {"gray", true, {"-grayscale"}},
    {"prog420", false, {"-progressive"}}};

// RGBA of the unrotated picture, repacked to `format`.
std::vector<uint8_t> pack(const std::vector<uint8_t>& rgba, uint32_t format) {
  // The input holds four bytes a pixel, and the alpha byte is never read: the 32-bit formats get a
  // constant 255 instead.
  const size_t n = rgba.size() / 4;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2];
    if (format == 0) {
      // The low bits are dropped without rounding, and the low byte is stored first. For example,
      // (200, 100, 50) gives 25, 25 and 6, so v is 0xCB26, stored as 26 CB.
      const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    } else if (format == 8) {
      out.insert(out.end(), {b, g, r, 255});
    } else {
      out.insert(out.end(), {r, g, b, 255});
    }
  }
  return out;
}

TEST(Placement, EveryPixelLandsAndNothingElseIsWritten) {
  YAV_REQUIRE_TOOL("cjpeg");
  // Neither side is a multiple of 8, so the picture ends inside a block on the right and at the
  // bottom for every sampling.
  const int W = 45, H = 27;
  for (const Sampling& sm : kSamplings) {
    SCOPED_TRACE(sm.name);
    const std::vector<uint8_t> jpeg =
        encodeWithTool(makePicture(W, H, sm.gray ? 1 : 3, 5), sm.args);
    // The unrotated decode at the exact size is the reference for all the cases below, so they
    // check placement and packing, not the accuracy of the samples.
    const Decoded base = decodeMemory(jpeg, W, H, 7);
    ASSERT_EQ(base.status, Status::Ok);
    for (uint32_t format : {0u, 7u, 8u}) {
      const std::vector<uint8_t> picture = pack(base.pixels, format);
      const int bpp = format == 0 ? 2 : 4;
      for (int q = 0; q < 4; ++q) {
        for (uint32_t fit : {0x000u, 0x100u, 0x200u}) {
          SCOPED_TRACE(::testing::Message()
                       << "format " << format << " turn " << q << " fit " << fit);
          const int pw = q % 2 ? H : W, ph = q % 2 ? W : H;  // the picture as it lies
          const int bw = pw + 7, bh = ph + 4;                // the buffer
          const Decoded d =
              decodeMemory(jpeg, bw, bh, format, (static_cast<uint32_t>(q) << 2) | fit);
          ASSERT_EQ(d.status, Status::Ok);
          // Fit 0x100 packs the rows at the picture's own width, so the unused bytes gather at the
          // end of the buffer. The other two step by the buffer width.
          const int pitch = fit == 0x100 ? pw : bw;
          // Only fit 0 centres. The slack of 7 columns and 4 rows gives dx = 3 and dy = 2, with
          // the odd column left on the right.
          const int dx = fit == 0 ? (bw - pw) / 2 : 0, dy = fit == 0 ? (bh - ph) / 2 : 0;
          std::vector<uint8_t> want(d.pixels.size(), 0xEE);
          for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
              int nx = x, ny = y;
              // A clockwise quarter turn: source (0, 0) lands at (26, 0), the top right corner of
              // the 27 wide result.
              if (q == 1) nx = H - 1 - y, ny = x;
              if (q == 2) nx = W - 1 - x, ny = H - 1 - y;
              if (q == 3) nx = y, ny = W - 1 - x;
              std::memcpy(&want[(static_cast<size_t>(ny + dy) * pitch + nx + dx) * bpp],
                          &picture[(static_cast<size_t>(y) * W + x) * bpp], bpp);
            }
          }
          ASSERT_EQ(d.pixels, want);
        }
      }
    }
  }
}

TEST(Placement, PlanarPlanesTakeTheRecordSizeOrTheRequest) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("djpeg");
  const int W = 21, H = 13;
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(W, H, 3, 9), {"-sample", "1x1"});
  const ToolResult r = runTool({"djpeg", "-dct", "int", "-grayscale", "-pnm"}, jpeg);
  Image luma;
  ASSERT_TRUE(parsePnm(r.out, luma));
  // A plane of 25 x 17 with the picture centred at (2, 2): exact buffer, margins untouched.
  const int pw = 25, ph = 17;
  const size_t cw = (pw + 1) / 2, ch = (ph + 1) / 2;
  // Luma takes 25 x 17 = 425 bytes and each chroma plane 13 x 9 = 117, 659 in all.
  std::vector<uint8_t> out(static_cast<size_t>(pw) * ph + 2 * cw * ch, 0xEE);
  InputWindowFor window(jpeg);
  jpeg::DecodeRequest q;
  q.buffer = out.data();
  q.width = pw, q.height = ph, q.format = 2;
  jpeg::DecodeResult result;
  ASSERT_EQ(jpeg::decodeImage(window.get(), q, result), Status::Ok);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      // The slack of 4 in each direction splits evenly, which gives the offset of 2.
      const bool inside = x >= 2 && x < 2 + W && y >= 2 && y < 2 + H;
      const uint8_t want = inside ? luma.pixels[static_cast<size_t>(y - 2) * W + (x - 2)] : 0xEE;
      ASSERT_EQ(out[static_cast<size_t>(y) * pw + x], want) << x << "," << y;
    }
  // The chroma planes hold (W + 1) / 2 x (H + 1) / 2 samples of the picture at (1, 1).
  for (size_t plane = 0; plane < 2; ++plane)
    for (size_t y = 0; y < ch; ++y)
      for (size_t x = 0; x < cw; ++x) {
        const bool inside = x >= 1 && x < 1 + (W + 1) / 2 && y >= 1 && y < 1 + (H + 1) / 2;
        const uint8_t v = out[static_cast<size_t>(pw) * ph + plane * cw * ch + y * cw + x];
        // Only the survival of the fill is checked here, not the chroma values, so the picture
        // must yield no chroma sample equal to 0xEE.
        ASSERT_EQ(v == 0xEE, !inside) << plane << " " << x << "," << y;
      }
  // A plane smaller than the picture is refused.
  q.planeWidth = W - 1, q.planeHeight = H;
  InputWindowFor again(jpeg);
  EXPECT_NE(jpeg::decodeImage(again.get(), q, result), Status::Ok);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

TEST(Options, NarrowRangeMapsChromaIntoItsBandAndKeepsLuma) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int W = 40, H = 24;
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(W, H, 3, 11), {"-sample", "1x1"});
  const Decoded plain = decodeMemory(jpeg, W, H, 2);
  const Decoded narrow = decodeMemory(jpeg, W, H, 2, 0x2000);
  ASSERT_EQ(narrow.status, Status::Ok);
  const size_t luma = static_cast<size_t>(W) * H;
  EXPECT_TRUE(std::equal(plain.pixels.begin(), plain.pixels.begin() + static_cast<ptrdiff_t>(luma),
                         narrow.pixels.begin()));
  for (size_t i = luma; i < narrow.pixels.size(); ++i) {
    // f(v) = (120 (v - 16) - 13440) / 128 + 128 inside 16..240, clamped to 23..233 outside.
    const int v = plain.pixels[i];
    // Both clamps meet the formula at its ends: 16 gives -105 + 128 = 23 and 240 gives 105 + 128 =
    // 233, while 128 stays 128. The division truncates toward zero, so 17 gives -104 + 128 = 24,
    // where rounding down would give 23.
    const int want = v < 16 ? 23 : v > 240 ? 233 : (120 * (v - 16) - 13440) / 128 + 128;
    ASSERT_EQ(narrow.pixels[i], want) << i;
  }
  // The accurate-table option names the same kernel.
  EXPECT_EQ(decodeMemory(jpeg, W, H, 2, 0x20000).pixels, plain.pixels);
}

}  // namespace
}  // namespace yav::test
