// Scaled decodes against the reference decoder's own scaled output, and resampled output
// against the closed form of quarter-point and centre sampling applied to the scaled samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg_decoder/jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

constexpr uint32_t kPlanar = 2, kRgba = 7;

// The reference decoder at scale 1/d (its sizes round up), luma only.
bool referenceLuma(const std::vector<uint8_t>& jpeg, const std::string& scale, Image& out) {
  const ToolResult r =
      runTool({"djpeg", "-dct", "int", "-nosmooth", "-grayscale", "-scale", scale, "-pnm"}, jpeg);
  return r.exitCode == 0 && parsePnm(r.out, out);
}

// The Y plane of a planar decode into exactly w x h.
Image lumaOf(const Decoded& d, int w, int h) {
  Image y;
  y.width = w, y.height = h, y.channels = 1;
  y.pixels.assign(d.pixels.begin(), d.pixels.begin() + static_cast<ptrdiff_t>(w) * h);
  return y;
}

double psnr(const Image& a, const Image& ref) {
  double se = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const double d = a.pixels[static_cast<size_t>(y) * a.width + x] -
                       ref.pixels[static_cast<size_t>(y) * ref.width + x];
      se += d * d;
    }
  const double mse = se / (static_cast<double>(a.width) * a.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Layout {
  const char* name;
  std::vector<std::string> args;
  int channels;
};

class ScaledLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(ScaledLayouts, LumaAtOneEighthEqualsTheReference) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("djpeg");
  const Layout& l = GetParam();
  for (const auto& [w, h] :
       {std::pair{203, 150}, std::pair{64, 64}, std::pair{97, 121}, std::pair{32, 32}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(w, h, l.channels, 7), l.args);
    ASSERT_FALSE(jpeg.empty());
    Image ref;
    ASSERT_TRUE(referenceLuma(jpeg, "1/8", ref));
    const int ow = w / 8, oh = h / 8;
    const Decoded d = decodeMemory(jpeg, ow, oh, kPlanar);
    ASSERT_EQ(d.status, Status::Ok) << l.name << " " << w << "x" << h;
    ASSERT_EQ(d.result.outputWidth, ow);
    const Image y = lumaOf(d, ow, oh);
    for (int r = 0; r < oh; ++r)
      for (int c = 0; c < ow; ++c)
        ASSERT_EQ(y.pixels[static_cast<size_t>(r) * ow + c],
                  ref.pixels[static_cast<size_t>(r) * ref.width + c])
            << l.name << " " << w << "x" << h << " at " << c << "," << r;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScaledLayouts,
    ::testing::Values(Layout{"gray", {"-grayscale"}, 1}, Layout{"s444", {"-sample", "1x1"}, 3},
                      Layout{"s420", {"-sample", "2x2"}, 3}, Layout{"s422", {"-sample", "2x1"}, 3},
                      Layout{"s440", {"-sample", "1x2"}, 3}, Layout{"s411", {"-sample", "4x1"}, 3},
                      Layout{"restart", {"-restart", "1"}, 3}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// The closed form: output index i of D takes source indices floor((i S + S/4) / D) and
// floor((i S + 3S/4) / D) on each axis, and the truncated mean of the four samples; the fast
// form takes the one sample at floor((i S + S/2) / D).
Image closedForm(const Image& src, int dw, int dh, bool centre) {
  Image out;
  out.width = dw, out.height = dh, out.channels = 1;
  auto at = [](int64_t i, int64_t S, int64_t D, int64_t q) {
    return static_cast<int>((i * S + (q * S >> 2)) / D);
  };
  for (int i = 0; i < dh; ++i)
    for (int j = 0; j < dw; ++j) {
      auto px = [&](int y, int x) { return src.pixels[static_cast<size_t>(y) * src.width + x]; };
      int v;
      if (centre) {
        v = px(at(i, src.height, dh, 2), at(j, src.width, dw, 2));
      } else {
        const int y1 = at(i, src.height, dh, 1), y3 = at(i, src.height, dh, 3);
        const int x1 = at(j, src.width, dw, 1), x3 = at(j, src.width, dw, 3);
        v = (px(y1, x1) + px(y1, x3) + px(y3, x1) + px(y3, x3)) / 4;
      }
      out.pixels.push_back(static_cast<uint8_t>(v));
    }
  return out;
}

// The first channel of an RGBA decode.
Image redOf(const Decoded& d, int w, int h) {
  Image r;
  r.width = w, r.height = h, r.channels = 1;
  for (int i = 0; i < w * h; ++i) r.pixels.push_back(d.pixels[static_cast<size_t>(i) * 4]);
  return r;
}

TEST(Resampling, OutputEqualsTheClosedFormOfTheScaledSamples) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kW = 200, kH = 150;
  constexpr uint32_t kExact = 0x700;
  struct Case {
    int w, h;     // requested with the exact-size placement
    int sw, sh;   // the scaled picture it is resampled from
    bool centre;  // YCbCr outputs up to 99 x 99 take the one-sample form
  };
  const Case cases[] = {{37, 29, 50, 37, true},      {130, 100, 200, 150, false},
                        {333, 250, 200, 150, false}, {90, 40, 100, 75, true},
                        {120, 101, 200, 150, false}, {101, 33, 200, 150, false}};
  for (const bool gray : {true, false}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(
        makePicture(kW, kH, gray ? 1 : 3, 4),
        gray ? std::vector<std::string>{"-grayscale"} : std::vector<std::string>{"-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    for (const Case& c : cases) {
      const uint32_t format = gray ? kRgba : kPlanar;
      const Decoded scaled = decodeMemory(jpeg, c.sw, c.sh, format);
      ASSERT_EQ(scaled.status, Status::Ok);
      ASSERT_EQ(scaled.result.outputWidth, c.sw);
      const Decoded d = decodeMemory(jpeg, c.w, c.h, format, kExact);
      ASSERT_EQ(d.status, Status::Ok) << c.w << "x" << c.h;
      ASSERT_EQ(d.result.outputWidth, c.w);
      ASSERT_EQ(d.result.outputHeight, c.h);
      const Image src = gray ? redOf(scaled, c.sw, c.sh) : lumaOf(scaled, c.sw, c.sh);
      const Image got = gray ? redOf(d, c.w, c.h) : lumaOf(d, c.w, c.h);
      const Image want = closedForm(src, c.w, c.h, c.centre && !gray);
      for (size_t i = 0; i < want.pixels.size(); ++i)
        ASSERT_EQ(got.pixels[i], want.pixels[i]) << (gray ? "gray " : "ycc ") << c.w << "x" << c.h
                                                 << " at " << i % c.w << "," << i / c.w;
    }
  }
}

// Progressive files at every scale: the DC-only road at 1/8 (several components in the first
// scan) and the general road (gray, separate DC scans), each against the reference's scaled
// decode of the same file. Scaled decodes leave out the scans that refine what the scale keeps,
// so the bound is a picture's, not the baseline's.
TEST(ScaledDecode, ProgressiveFilesFollowTheReference) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("djpeg");
  TempDir dir;
  // Separate DC scans per component, then the AC scans.
  const std::string scans =
      "0: 0 0 0 0;\n1: 0 0 0 0;\n2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n";
  writeFileBytes(dir / "scans.txt", std::vector<uint8_t>(scans.begin(), scans.end()));
  struct File {
    const char* name;
    std::vector<std::string> args;
    int channels;
  };
  const File files[] = {
      {"colour", {"-progressive", "-sample", "2x2"}, 3},
      {"gray", {"-progressive", "-grayscale"}, 1},
      {"dcScans", {"-scans", (dir / "scans.txt").string()}, 3},
  };
  constexpr int kW = 256, kH = 192;
  for (const File& f : files) {
    Image picture = makePicture(kW, kH, f.channels, 9);
    const std::vector<uint8_t> jpeg = encodeWithTool(picture, f.args);
    ASSERT_FALSE(jpeg.empty()) << f.name;
    for (const int den : {2, 4, 8}) {
      Image ref;
      ASSERT_TRUE(referenceLuma(jpeg, "1/" + std::to_string(den), ref));
      const Decoded d = decodeMemory(jpeg, kW / den, kH / den, kPlanar);
      ASSERT_EQ(d.status, Status::Ok) << f.name << " 1/" << den;
      const double db = psnr(lumaOf(d, kW / den, kH / den), ref);
      EXPECT_GE(db, 25) << f.name << " at 1/" << den;
    }
  }
}

// The Y plane of a planar decode through a record in a decode mode.
Image decodeInMode(StreamSource& src, uint32_t mode, int w, int h) {
  DecInfo* record = src.record(Source::Memory, kPlanar, ZIRK_OPT_THUMB_AUTO);
  EXPECT_NE(record, nullptr);
  Image y;
  if (record == nullptr) return y;
  record->decodeMode = mode;
  std::vector<uint8_t> out(
      static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2), 0xEE);
  EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), w, h), 1) << mode << " " << w;
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
  y.width = w, y.height = h, y.channels = 1;
  y.pixels.assign(out.begin(), out.begin() + static_cast<ptrdiff_t>(w) * h);
  return y;
}

// Decode modes trade the scale and the resampler for speed on images of 1024 pixels or more:
// 4 decodes at 1/8, 2 turns 1/2 into 3/8, 3 turns 1/1 into 3/8, and 1 takes the one-sample form
// for outputs of at least 7/12 of the scaled picture.
TEST(DecodeModes, ChooseTheScaleAndTheResampler) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kSide = 1024;
  StreamSource src(encodeWithTool(makePicture(kSide, kSide, 3, 12), {"-sample", "2x2"}));
  ASSERT_FALSE(src.bytes().empty());
  auto exact = [&](int side) {
    return lumaOf(decodeMemory(src.bytes(), side, side, kPlanar), side, side);
  };
  const Image eighth = exact(128), half = exact(512);
  // A mode 2 request at 3/8 of the image is that scale exactly.
  const Image threeEighths = decodeInMode(src, 2, 384, 384);
  struct Case {
    uint32_t mode;
    int side;
    const Image& from;
    bool centre;
  };
  const Case cases[] = {{4, 512, eighth, true},         {2, 512, threeEighths, true},
                        {3, kSide, threeEighths, true}, {1, 290, half, false},
                        {1, 300, half, true},           {0, 300, half, false}};
  for (const Case& c : cases) {
    const Image got = decodeInMode(src, c.mode, c.side, c.side);
    const Image want = closedForm(c.from, c.side, c.side, c.centre);
    ASSERT_EQ(got.pixels, want.pixels) << "mode " << c.mode << " at " << c.side;
  }
  // Below 1024 pixels the mode does not act.
  StreamSource small(encodeWithTool(makePicture(512, 512, 3, 12), {"-sample", "2x2"}));
  EXPECT_EQ(decodeInMode(small, 4, 256, 256).pixels,
            lumaOf(decodeMemory(small.bytes(), 256, 256, kPlanar), 256, 256).pixels);
}

// Below 1/8 a sample comes from DC values alone; decode mode 2 reaches 1/16 from a request at
// 1/16. 4:4:4 averages the 2 x 2 MCUs under each sample, so it is within two of the mean of
// the 1/8 samples there (each of the four DC terms rounds by up to half a quantisation step of
// 8 here, and the 1/8 samples round where the DC formula truncates); every layout shows the
// picture, the others averaging or point-sampling blocks further apart.
TEST(ScaledDecode, OneSixteenthSamplesFollowTheDcValues) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kSide = 1040;  // an odd number of 16-pixel MCUs
  for (const char* sampling : {"1x1", "2x1", "2x2", "4x1"}) {
    SCOPED_TRACE(sampling);
    StreamSource src(
        encodeWithTool(makePicture(kSide, kSide, 3, 13), {"-sample", sampling, "-quality", "75"}));
    ASSERT_FALSE(src.bytes().empty());
    const int e = kSide / 8, w = kSide / 16;
    const Image eighth = lumaOf(decodeMemory(src.bytes(), e, e, kPlanar), e, e);
    const Image y = decodeInMode(src, 2, w, w);
    Image mean;
    mean.width = mean.height = w, mean.channels = 1;
    for (int r = 0; r < w; ++r)
      for (int c = 0; c < w; ++c) {
        int sum = 0;
        for (int i = 0; i < 4; ++i)
          sum += eighth.pixels[static_cast<size_t>(2 * r + i / 2) * e + 2 * c + i % 2];
        mean.pixels.push_back(static_cast<uint8_t>(sum / 4));
      }
    if (std::string(sampling) == "1x1") {
      for (size_t i = 0; i < mean.pixels.size(); ++i)
        ASSERT_NEAR(y.pixels[i], mean.pixels[i], 2) << i % w << "," << i / w;
    }
    EXPECT_GE(psnr(y, mean), 20);
  }
}

// Every sampling, colour space, size, placement, rotation and format: the picture lands where
// the placement puts it, turned as asked, and no other byte of the exact buffer changes.
TEST(ScaledDecode, EveryPlacementAndRotationWritesOnlyThePicture) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kW = 203, kH = 131;
  const std::vector<std::vector<std::string>> layouts = {{"-grayscale"},     {"-sample", "2x2"},
                                                         {"-sample", "2x1"}, {"-sample", "1x1"},
                                                         {"-rgb"},           {"-sample", "4x1"}};
  struct Request {
    int w, h;
  };
  const Request requests[] = {{100, 70}, {50, 40}, {203, 131}, {300, 200}, {61, 121}};
  const uint32_t fits[] = {0x000, 0x200, 0x300, 0x700};
  const uint32_t rotations[] = {0x0, 0x4, 0x8, 0xC};
  for (const auto& args : layouts) {
    const std::vector<uint8_t> jpeg =
        encodeWithTool(makePicture(kW, kH, args[0] == "-grayscale" ? 1 : 3, 17), args);
    ASSERT_FALSE(jpeg.empty());
    for (const Request rq : requests)
      for (const uint32_t fit : fits)
        for (const uint32_t format : {0u, 8u}) {
          const int bpp = format == 0 ? 2 : 4;
          for (const uint32_t rot : rotations) {
            SCOPED_TRACE(::testing::Message()
                         << args[args.size() - 1] << " " << rq.w << "x" << rq.h << " fit " << fit
                         << " rot " << rot << " format " << format);
            const bool quarter = rot == 0x4 || rot == 0xC;
            // The same picture decoded unturned, into the turned buffer's shape.
            const int bw = quarter ? rq.h : rq.w, bh = quarter ? rq.w : rq.h;
            const Decoded base = decodeMemory(jpeg, bw, bh, format, fit);
            const Decoded d = decodeMemory(jpeg, rq.w, rq.h, format, fit | rot);
            ASSERT_EQ(base.status, Status::Ok);
            ASSERT_EQ(d.status, Status::Ok);
            // The produced picture: the crop of the fill placement, else the output.
            int pw = base.result.outputWidth, ph = base.result.outputHeight;
            if (fit == 0x300) pw = std::min(pw, bw), ph = std::min(ph, bh);
            const int dx = fit == 0x200 ? 0 : (bw - pw) / 2, dy = fit == 0x200 ? 0 : (bh - ph) / 2;
            // Unturned: nothing outside the picture is touched.
            for (int y = 0; y < bh; ++y)
              for (int x = 0; x < bw; ++x) {
                if (x >= dx && x < dx + pw && y >= dy && y < dy + ph) continue;
                for (int b = 0; b < bpp; ++b)
                  ASSERT_EQ(base.pixels[(static_cast<size_t>(y) * bw + x) * bpp + b], 0xEE)
                      << "outside at " << x << "," << y;
              }
            // Every pixel of the picture is stored (BGRA carries alpha 255).
            for (int y = dy; y < dy + ph && format == 8; ++y)
              for (int x = dx; x < dx + pw; ++x)
                ASSERT_EQ(base.pixels[(static_cast<size_t>(y) * bw + x) * 4 + 3], 255)
                    << "unwritten at " << x << "," << y;
            // Turned: the same picture turned, placed by the turned sizes.
            std::vector<uint8_t> want(d.pixels.size(), 0xEE);
            const int tw = quarter ? ph : pw, th = quarter ? pw : ph;
            const int ox = fit == 0x200 ? 0 : (rq.w - tw) / 2,
                      oy = fit == 0x200 ? 0 : (rq.h - th) / 2;
            for (int y = 0; y < ph; ++y)
              for (int x = 0; x < pw; ++x) {
                int tx = x, ty = y;
                if (rot == 0x4) tx = ph - 1 - y, ty = x;
                if (rot == 0x8) tx = pw - 1 - x, ty = ph - 1 - y;
                if (rot == 0xC) tx = y, ty = pw - 1 - x;
                for (int b = 0; b < bpp; ++b)
                  want[(static_cast<size_t>(oy + ty) * rq.w + ox + tx) * bpp + b] =
                      base.pixels[(static_cast<size_t>(dy + y) * bw + dx + x) * bpp + b];
              }
            ASSERT_EQ(d.pixels, want);
          }
        }
  }
}

// Four-component files are averaged as RGB: every channel of a resampled decode, enlarged or
// reduced, is the closed form over that channel of the 1:1 decode.
TEST(Resampling, FourComponentFilesAverageTheirRgbSamples) {
  YAV_REQUIRE_CORPUS(corpus);
  for (const char* name : {"jpeg/assorted/cymk.jpg", "jpeg/assorted/four_components.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> jpeg = readFileBytes(corpus / name);
    ASSERT_FALSE(jpeg.empty());
    const Decoded full = decodeMemory(jpeg, 1, 1, kRgba, 0x700);  // learns the size
    const int W = full.result.imageWidth, H = full.result.imageHeight;
    const Decoded one = decodeMemory(jpeg, W, H, kRgba);
    ASSERT_EQ(one.status, Status::Ok);
    for (const auto& [w, h] : {std::pair{W * 3 / 2, H * 3 / 2}, std::pair{W * 4 / 5, H * 4 / 5}}) {
      const Decoded d = decodeMemory(jpeg, w, h, kRgba, 0x700);
      ASSERT_EQ(d.status, Status::Ok);
      for (int channel = 0; channel < 3; ++channel) {
        Image src, got;
        src.width = W, src.height = H, got.width = w, got.height = h;
        for (int i = 0; i < W * H; ++i) src.pixels.push_back(one.pixels[i * 4 + channel]);
        for (int i = 0; i < w * h; ++i) got.pixels.push_back(d.pixels[i * 4 + channel]);
        ASSERT_EQ(got.pixels, closedForm(src, w, h, false).pixels)
            << w << "x" << h << " " << channel;
      }
    }
  }
}

// Colour at 1/2 and 1/4 for every chroma layout, per-component kernels included, on a
// photograph re-encoded in each layout: each RGB channel of each half of the picture follows
// the reference's scaled decode, so no part of a chroma plane is lost or left unwritten.
TEST(ScaledDecode, ColourOfEveryLayoutFollowsTheReference) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("djpeg");
  const ToolResult photo = runTool({"djpeg", "-scale", "1/4", "-pnm"},
                                   readFileBytes(corpus / "photos/8mp_420_under_1mib.jpg"));
  Image picture;
  ASSERT_TRUE(photo.exitCode == 0 && parsePnm(photo.out, picture));
  for (const char* sampling : {"2x2", "2x1", "1x2", "4x1", "4x2", "1x1"}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-sample", sampling});
    ASSERT_FALSE(jpeg.empty());
    for (const int den : {2, 4}) {
      SCOPED_TRACE(::testing::Message() << sampling << " 1/" << den);
      const ToolResult r = runTool(
          {"djpeg", "-dct", "int", "-nosmooth", "-scale", "1/" + std::to_string(den), "-pnm"},
          jpeg);
      Image ref;
      ASSERT_TRUE(r.exitCode == 0 && parsePnm(r.out, ref));
      const int w = picture.width / den, h = picture.height / den;
      const Decoded d = decodeMemory(jpeg, w, h, kRgba);
      ASSERT_EQ(d.status, Status::Ok);
      for (int c = 0; c < 3; ++c)
        for (int half = 0; half < 2; ++half) {
          Image got, want;
          got.width = want.width = w / 2, got.height = want.height = h;
          got.channels = want.channels = 1;
          for (int y = 0; y < h; ++y)
            for (int x = half * (w / 2); x < (half + 1) * (w / 2); ++x) {
              got.pixels.push_back(d.pixels[(static_cast<size_t>(y) * w + x) * 4 + c]);
              want.pixels.push_back(ref.pixels[(static_cast<size_t>(y) * ref.width + x) * 3 + c]);
            }
          // The reference replicates chroma decoded at the luma's block size; per-component
          // kernels decode it larger, so the bound is below the luma one.
          EXPECT_GE(psnr(got, want), 30) << "channel " << c << " half " << half;
        }
    }
  }
}

// Files cut anywhere fail or decode at every scale, and never read or write out of bounds.
TEST(ScaledDecode, CutFilesFailOrDecodeButNeverOverrun) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kW = 203, kH = 131;
  for (const auto& args : {std::vector<std::string>{"-sample", "2x2"},
                           std::vector<std::string>{"-progressive", "-sample", "2x1"},
                           std::vector<std::string>{"-restart", "1", "-sample", "1x1"}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 19), args);
    ASSERT_FALSE(jpeg.empty());
    for (size_t cut = 0; cut < jpeg.size(); cut += 131) {
      const std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(cut));
      for (const auto& [w, h] : {std::pair{kW / 2, kH / 2}, std::pair{kW / 4, kH / 4},
                                 std::pair{kW / 8, kH / 8}, std::pair{61, 40}}) {
        const Decoded d = decodeMemory(part, w, h, 7);
        if (d.status == Status::Ok) {
          EXPECT_EQ(d.result.outputWidth, w) << cut;
        }
      }
    }
  }
}

// A reduced request through the row-band iterator gives the whole decode's bytes.
TEST(ScaledDecode, IteratorAtReducedSizesEqualsTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    StreamSource src(encodeWithTool(makePicture(157, 93, 3, 2), args));
    for (const auto& [w, h] : {std::pair{78, 46}, std::pair{19, 11}, std::pair{60, 30}}) {
      SCOPED_TRACE(::testing::Message() << args.size() << " " << w << "x" << h);
      DecInfo* record = src.record(Source::Memory, kRgba, ZIRK_OPT_THUMB_NONE);
      std::vector<uint8_t> whole(static_cast<size_t>(w) * h * 4, 0xEE);
      ASSERT_EQ(VELMZIRK_DecodeJPEG(record, whole.data(), w, h), 1);
      VELMZIRK_DestroyDecInfo(record);
      record = src.record(Source::Memory, kRgba, ZIRK_OPT_THUMB_NONE);
      int32_t r = ZIRK_ITER_MORE;
      for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
        r = VELMZIRK_PrepareJPEGIter(record, w, h);
      ASSERT_EQ(r, ZIRK_ITER_DONE);
      std::vector<uint8_t> out(whole.size(), 0xEE);
      r = ZIRK_ITER_MORE;
      for (int calls = 0; r == ZIRK_ITER_MORE && calls < 100; ++calls)
        r = VELMZIRK_DecodeJPEGIter(record, out.data(), w, h, 0, 16);
      EXPECT_EQ(r, ZIRK_ITER_DONE);
      EXPECT_EQ(out, whole);
      VELMZIRK_DestroyDecInfo(record);
    }
  }
}

// Photographs at 1/2, 3/8 and 1/4 (reduced kernels and coefficient cut-offs, so not equal).
TEST(ScaledDecode, PhotographLumaIsCloseToTheReference) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_TOOL("djpeg");
  for (const char* name : {"photos/8mp_420_under_1mib.jpg", "photos/12mp_422_restart4.jpg"}) {
    const std::vector<uint8_t> jpeg = readFileBytes(corpus / name);
    ASSERT_FALSE(jpeg.empty()) << name;
    Image full;
    ASSERT_TRUE(referenceLuma(jpeg, "1/1", full));
    struct Case {
      const char* scale;
      int num, den;
      double wantDb;
    };
    for (const Case c : {Case{"1/2", 1, 2, 35}, Case{"1/4", 1, 4, 35}, Case{"3/8", 3, 8, 30}}) {
      Image ref;
      ASSERT_TRUE(referenceLuma(jpeg, c.scale, ref));
      const int ow = full.width * c.num / c.den, oh = full.height * c.num / c.den;
      Image y;
      if (c.num == 3) {
        // 3/8 is a decode mode's scale: mode 2 takes it for a request at 1/2 or below.
        StreamSource src(jpeg);
        y = decodeInMode(src, 2, ow, oh);
      } else {
        const Decoded d = decodeMemory(jpeg, ow, oh, kPlanar);
        ASSERT_EQ(d.status, Status::Ok) << name << " " << c.scale;
        y = lumaOf(d, ow, oh);
      }
      EXPECT_GE(psnr(y, ref), c.wantDb) << name << " at " << c.scale;
    }
  }
}

}  // namespace
}  // namespace yav::test
