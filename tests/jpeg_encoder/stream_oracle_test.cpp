// Streams checked by outside tools: the header equals cjpeg's for the same settings, djpeg
// decodes every stream strictly, and the decoded pixels resemble the input.
#include <gtest/gtest.h>

#include <cmath>

#include "jpeg_encoder/encoder_fixtures.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

// Runs cjpeg on the PNM bytes and cuts its output down to the header, so entropy-coded data plays
// no part in the comparison.
std::vector<uint8_t> cjpegHeader(const std::vector<uint8_t>& pnm, uint32_t quality, bool gray) {
  // Without -baseline, low qualities would give quantiser steps above 255 and 16-bit tables; with
  // it the steps are limited to 255.
  std::vector<std::string> argv = {"cjpeg", "-baseline", "-quality", std::to_string(quality)};
  if (gray) {
    argv.push_back("-grayscale");
  } else {
    argv.push_back("-sample");
    argv.push_back("2x2");
  }
  // One restart per MCU row. The header stores the interval in MCUs, so it depends on the width:
  // 100 pixels make 7 MCUs in colour and 13 in gray.
  argv.push_back("-restart");
  argv.push_back("1");
  const ToolResult r = runTool(argv, pnm);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return std::vector<uint8_t>(r.out.begin(),
                              r.out.begin() + static_cast<ptrdiff_t>(headerLength(r.out)));
}

TEST(EncoderHeader, EqualsCjpegForColourAndGrayAtEveryQuality) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const bool gray : {false, true}) {
    for (const int w : {1, 37, 100}) {
      const int h = w == 1 ? 1 : 21;
      std::vector<uint8_t> pixels = patternImage(w, h, gray ? 1 : 3);
      const std::vector<uint8_t> pnm = toPnm(pixels.data(), w, h, gray ? 1 : 3);
      // The usual quality scale changes formula at 50: 49 gives 5000 / 49 = 102 percent and 50
      // gives 200 - 2 * 50 = 100 percent. At 100 the scale is 0 and every step is raised to 1; at
      // 1 it is 5000 percent and large steps hit the limit.
      for (const uint32_t q : {1u, 10u, 49u, 50u, 75u, 100u}) {
        const std::vector<uint8_t> ours =
            encodeToBuffer(rawOf(pixels, w, h, gray ? ZIRK_FORMAT_GRAY8 : ZIRK_FORMAT_RGB888), q);
        ASSERT_FALSE(ours.empty());
        const std::vector<uint8_t> header(
            ours.begin(), ours.begin() + static_cast<ptrdiff_t>(headerLength(ours)));
        // Gray, markers included: SOI 2, APP0 18, DQT 69, SOF 13, DHT 33 + 183, DRI 6, SOS 10,
        // together 334. Colour adds a second quantiser table (69), a second pair of Huffman tables
        // (216), and two more components in SOF (6) and SOS (4), together 629.
        EXPECT_EQ(header.size(), gray ? 334u : 629u);
        EXPECT_EQ(header, cjpegHeader(pnm, q, gray))
            << w << "x" << h << " q" << q << (gray ? " gray" : "");
      }
    }
  }
}

// Packed input of a format from RGB bytes (alpha bytes vary and must not matter).
std::vector<uint8_t> packAs(const std::vector<uint8_t>& rgb, uint32_t format) {
  std::vector<uint8_t> out;
  const size_t n = rgb.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    const uint8_t a = static_cast<uint8_t>(i * 37);
    switch (format) {
      case ZIRK_FORMAT_RGB888:
        out.insert(out.end(), {r, g, b});
        break;
      case ZIRK_FORMAT_RGBA8888:
        out.insert(out.end(), {r, g, b, a});
        break;
      case ZIRK_FORMAT_BGRA8888:
        out.insert(out.end(), {b, g, r, a});
        break;
      case ZIRK_FORMAT_RGB565: {
        // For example (200, 100, 50) gives 0xC800 | 0x0320 | 0x06 = 0xCB26, stored low byte first
        // as 0x26, 0xCB.
        const uint16_t p = static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
        out.insert(out.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)});
        break;
      }
      case ZIRK_FORMAT_GRAY8:
        // Gray takes the green byte rather than a weighted sum. The expected pixels come from this
        // same function, so input and expectation agree.
        out.push_back(g);
        break;
    }
  }
  return out;
}

// Planar 4:2:0 with chroma from the top-left pixel of each block, by the JFIF equations.
std::vector<uint8_t> planarOf(const std::vector<uint8_t>& rgb, int w, int h) {
  // Chroma sizes round up: 7x3 has 4x2 chroma samples, and the frame takes 21 + 2 * 8 = 37 bytes.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* u = out.data() + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const double Y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      // The weights add up to 1, so the result stays within 0 to 255 and needs no clamp.
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(Y));
      if (x % 2 == 0 && y % 2 == 0) {
        const double cb = 128 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2];
        const double cr = 128 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2];
        // Pure blue gives 128 + 127.5 = 255.5, which rounds to 256 and would wrap to 0 without the
        // clamp.
        u[(y / 2) * cw + x / 2] = static_cast<uint8_t>(std::clamp(std::lround(cb), 0L, 255L));
        v[(y / 2) * cw + x / 2] = static_cast<uint8_t>(std::clamp(std::lround(cr), 0L, 255L));
      }
    }
  }
  return out;
}

// A smooth picture, so that the decoded pixels must come close to it.
std::vector<uint8_t> gradient(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Red rises from 40 to 210 across the picture, green falls from 200 to 50 down it, and blue
      // runs from 90 to 150 along the diagonal. The max calls prevent a division by zero when a
      // side is 1.
      p[0] = static_cast<uint8_t>(40 + 170 * x / std::max(1, w - 1));
      p[1] = static_cast<uint8_t>(200 - 150 * y / std::max(1, h - 1));
      p[2] = static_cast<uint8_t>(90 + 60 * (x + y) / std::max(1, w + h - 2));
    }
  return rgb;
}

// Peak signal-to-noise ratio in decibels over all bytes. The second vector must be at least as
// long as the first. Equal inputs return 99, because the formula would divide by zero; a
// difference of 1 in every byte gives about 48.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

TEST(EncoderStreams, DecodeStrictlyAndCloseToTheInputForEveryFormatAndSize) {
  YAV_REQUIRE_TOOL("djpeg");
  const uint32_t formats[] = {ZIRK_FORMAT_RGB565, ZIRK_FORMAT_RGB888,   ZIRK_FORMAT_YUV420P,
                              ZIRK_FORMAT_GRAY8,  ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888};
  // 16x16 fills one colour MCU exactly and 17x17 needs four; 33x1 and 1x40 have a side of one
  // pixel with several MCUs along the other.
  const int sizes[][2] = {{1, 1}, {2, 2}, {7, 3}, {16, 16}, {17, 17}, {33, 1}, {1, 40}, {100, 37}};
  for (const uint32_t format : formats) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      const std::vector<uint8_t> rgb = gradient(w, h);
      std::vector<uint8_t> input =
          format == ZIRK_FORMAT_YUV420P ? planarOf(rgb, w, h) : packAs(rgb, format);
      for (const uint32_t q : {1u, 75u, 100u}) {
        const std::vector<uint8_t> jpeg = encodeToBuffer(rawOf(input, w, h, format), q);
        ASSERT_FALSE(jpeg.empty()) << format << " " << w << "x" << h;
        // With -strict djpeg treats warnings as fatal, so damage it would otherwise conceal gives
        // a nonzero exit code.
        const ToolResult r = runTool({"djpeg", "-strict", "-pnm"}, jpeg);
        ASSERT_EQ(r.exitCode, 0) << format << " " << w << "x" << h << " q" << q << r.err;
        Pnm pnm;
        ASSERT_TRUE(parsePnm(r.out, pnm));
        const std::vector<uint8_t>& decoded = pnm.pixels;
        EXPECT_EQ(pnm.width, w);
        EXPECT_EQ(pnm.height, h);
        // Chroma comes from one pixel of each 2x2 block, which a steep gradient across a
        // handful of pixels shows; larger pictures must come close.
        if (q != 100 || (w < 16 && h < 16 && w * h > 1)) continue;
        // Reached at quality 100 by every size except 2x2 and 7x3. Gray is compared as one
        // channel. For RGB565 the bits lost in packing are cleared here too: three in red and
        // blue, two in green, which is the byte with i % 3 == 1.
        const std::vector<uint8_t> expected = format == ZIRK_FORMAT_GRAY8 ? packAs(rgb, format)
                                              : format == ZIRK_FORMAT_RGB565
                                                  ? [&] {
                                                      std::vector<uint8_t> t = rgb;
                                                      for (size_t i = 0; i < t.size(); ++i)
                                                        t[i] = static_cast<uint8_t>(
                                                            t[i] & (i % 3 == 1 ? 0xFC : 0xF8));
                                                      return t;
                                                    }()
                                                  : rgb;
        // Must come before psnr, which indexes both vectors by the length of the first.
        ASSERT_EQ(decoded.size(), expected.size());
        // 30 dB means a mean squared error of about 65, or roughly 8 levels per sample.
        EXPECT_GT(psnr(decoded, expected), 30.0) << format << " " << w << "x" << h;
      }
    }
  }
}

}  // namespace
}  // namespace yav::test
