// The decoders' output stage, called directly, and the RGBA8888 to RGB565
// conversion that feeds the encoders.
#include <gtest/gtest.h>

#include <random>

#include "yav_fixtures.h"

namespace {

using yavt::Bytes;
using yavt::hex;

struct StageCase {
  const char* name;
  const char* samples;
  const char* alpha;  // rows of the width rounded up to even
  int swap, planar, alphaPresent, depth, width, height;
  const char* expected;
};

// The sample bytes 35 12 are 0x1235: red 2, green 17 and blue 21 become 0x10, 0x44 and 0xA8 by
// shifting alone, which is why white comes out as F8 FC F8. With swap set they are read as 0x3512
// and give 30 A0 90. Swapping leaves alpha bytes as they are.
const StageCase kStageCases[] = {
    {"rgb888", "35 12", "", 0, 0, 0, 24, 1, 1, "10 44 A8"},
    {"rgb888_swapped", "35 12", "", 1, 0, 0, 24, 1, 1, "30 A0 90"},
    {"rgbx_ignores_alpha", "35 12", "80 00", 0, 0, 1, 32, 1, 1, "10 44 A8 FF"},
    {"samples_alpha", "35 12", "80 00", 0, 0, 1, 16, 1, 1, "35 12 80"},
    {"samples_alpha_swapped", "35 12", "80 00", 1, 0, 1, 16, 1, 1, "12 35 80"},
    {"rgb_alpha", "35 12", "80 00", 0, 0, 1, 24, 1, 1, "10 44 A8 80"},
    {"rgb_opaque_plane", "35 12 FF FF", "", 0, 1, 0, 32, 2, 1, "10 44 A8 F8 FC F8 FF FF"},
    {"rgb_without_alpha_ignores_planar", "35 12", "", 0, 1, 0, 24, 1, 1, "10 44 A8"},
    // Odd width: the byte that completes each alpha row is never read.
    {"samples_alpha_plane_odd_width", "01 00 02 00 03 00 04 00 05 00 06 00",
     "80 81 82 83 90 91 92 93", 0, 1, 1, 16, 3, 2,
     "01 00 02 00 03 00 04 00 05 00 06 00 80 81 82 90 91 92"},
    {"rgb_alpha_plane_swapped", "12 35", "7F 00", 1, 1, 1, 24, 1, 1, "10 44 A8 7F"},
};

class OutputStage : public testing::TestWithParam<StageCase> {};

TEST_P(OutputStage, WritesTheLayoutAndNothingAfterIt) {
  const StageCase& c = GetParam();
  const Bytes samples = hex(c.samples);
  const Bytes alpha = hex(c.alpha);
  const Bytes expected = hex(c.expected);
  Bytes out(expected.size());
  // A case with an empty alpha string passes a null plane; those cases all have alphaPresent 0,
  // including the one whose opaque plane the stage must make up as FF bytes.
  ZB_DecodeOneFrame_OutputHandling(out.data(), samples.data(),
                                   alpha.empty() ? nullptr : alpha.data(), c.swap, c.planar,
                                   c.alphaPresent, c.depth, c.width, c.height);
  EXPECT_EQ(out, expected);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, which
// limits what a new case may be called.
INSTANTIATE_TEST_SUITE_P(Layouts, OutputStage, testing::ValuesIn(kStageCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(OutputStageInPlace, SixteenBitsWithoutAlphaWorksOnOutItself) {
  Bytes out = hex("35 12 01 02 03 04");
  const Bytes other = hex("AA AA AA AA AA AA");
  // At 16 bits without alpha the samples argument is ignored, so the pixels must already be in
  // out. The AA bytes would show up if it were read, and the second call passes null and swaps the
  // byte pairs in place.
  ZB_DecodeOneFrame_OutputHandling(out.data(), other.data(), nullptr, 0, 0, 0, 16, 3, 1);
  EXPECT_EQ(out, hex("35 12 01 02 03 04"));
  ZB_DecodeOneFrame_OutputHandling(out.data(), nullptr, nullptr, 1, 0, 0, 16, 3, 1);
  EXPECT_EQ(out, hex("12 35 02 01 04 03"));
}

TEST(OutputStageInPlace, OtherDepthsAndEmptyImagesWriteNothing) {
  const Bytes samples = hex("35 12");
  for (const auto& [depth, w, h] : {std::tuple{8, 1, 1}, {0, 1, 1}, {24, 0, 1}, {32, 1, 0}}) {
    Bytes out(4, 0xAB);
    ZB_DecodeOneFrame_OutputHandling(out.data(), samples.data(), nullptr, 0, 0, 0, depth, w, h);
    EXPECT_EQ(out, Bytes(4, 0xAB)) << depth << " " << w << "x" << h;
  }
}

// Truncation of each channel, written out: the oracle for every count below.
Bytes rgb565Of(const Bytes& rgba) {
  // For example 12 34 56 gives 0x1000 | 0x01A0 | 0x000A = 0x11AA, stored low byte first as AA 11.
  // The fourth byte of each pixel has no effect.
  Bytes out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned v = (rgba[i] & 0xF8u) << 8 | (rgba[i + 1] & 0xFCu) << 3 | rgba[i + 2] >> 3;
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

TEST(Convert, DocumentedPixels) {
  // The second and third pixels differ in alpha alone and must give the same result. 07 03 07
  // becomes 0 because the low bits are dropped, not rounded.
  const Bytes rgba = hex(
      "FF FF FF 00 12 34 56 00 12 34 56 FF 80 80 80 7F 07 03 07 FF F8 00 00 00 00 FC 00 00 00 00 "
      "F8 00");
  Bytes out(rgba.size() / 2);
  EXPECT_EQ(YavConvertARGB2RGB565(out.data(), rgba.data(), 8), 1);
  EXPECT_EQ(out, hex("FF FF AA 11 AA 11 10 84 00 00 00 F8 E0 07 1F 00"));
}

TEST(Convert, EveryCountMatchesPixelByPixelAtAnyAlignmentAndInPlace) {
  std::mt19937 rng(5);
  // The counts sit on both sides of 16 and 32, and 200 is twelve sixteens and 8 more, so a
  // converter working in blocks also has to get its remainder right.
  for (int count : {1, 15, 16, 17, 31, 32, 33, 200}) {
    Bytes rgba(4 * static_cast<size_t>(count) + 1);
    for (auto& b : rgba) b = static_cast<uint8_t>(rng());
    const Bytes source(rgba.begin() + 1, rgba.end());  // odd address below
    const Bytes expected = rgb565Of(source);
    for (auto convert : {&YavConvertARGB2RGB565, &YavConvertARGB2RGB565_Slow}) {
      Bytes out(2 * static_cast<size_t>(count) + 1);
      EXPECT_EQ(convert(out.data() + 1, rgba.data() + 1, count), 1);
      EXPECT_EQ(Bytes(out.begin() + 1, out.end()), expected) << count;
      // In place, pixel i is read at byte 4i and written at byte 2i, so the output never overtakes
      // the input as long as a pixel is loaded before its result is stored. The second half of the
      // buffer must keep its source bytes.
      Bytes inPlace = source;
      EXPECT_EQ(convert(inPlace.data(), inPlace.data(), count), 1);
      EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + 2 * count), expected) << count;
      EXPECT_EQ(Bytes(inPlace.begin() + 2 * count, inPlace.end()),
                Bytes(source.begin() + 2 * count, source.end()));
    }
  }
}

TEST(Convert, NoPixelsForZeroOrNegativeCounts) {
  const Bytes rgba(4, 0x55);
  Bytes out(2, 0xAB);
  // An empty conversion counts as success: the result is 1, not an error, and the output stays as
  // it was.
  EXPECT_EQ(YavConvertARGB2RGB565(out.data(), rgba.data(), 0), 1);
  EXPECT_EQ(YavConvertARGB2RGB565_Slow(out.data(), rgba.data(), -1), 1);
  EXPECT_EQ(out, Bytes(2, 0xAB));
}

}  // namespace
