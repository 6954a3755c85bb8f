// Input that no encoder writes: cut and mutated streams through the bounded
// decoders, pixels without a predictor, zero sizes, ZSTN parts that do not fit
// their container, and encoder arguments outside the format.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "yav/decoder.h"
#include "yav_fixtures.h"

namespace {

using yavt::Bits;
using yavt::Bytes;
using yavt::Image;

// Pairs an encoder with the bounded decoder for its stream, so that a test can loop over kinds and
// images without knowing the format. The decoders get explicit sizes for both buffers.
struct Kind {
  const char* name;
  std::function<Bytes(const Image&)> encode;
  // Decodes exactly data[0, size) into an output of exactly the image's samples.
  std::function<bool(const Bytes&, const Image&, Bytes& out)> decode;
};

bool run(yav::Status s) { return yav::ok(s); }

const Kind kKinds[] = {
    {"full", yavt::encodeFull,
     [](const Bytes& s, const Image&, Bytes& out) {
       uint32_t r;
       return run(yav::decodeFrame(yav::StreamKind::Full, {s.data(), s.size()},
                                   {out.data(), out.size()}, r));
     }},
    {"lite", yavt::encodeLite,
     [](const Bytes& s, const Image&, Bytes& out) {
       uint32_t r;
       return run(yav::decodeFrame(yav::StreamKind::Lite, {s.data(), s.size()},
                                   {out.data(), out.size()}, r));
     }},
    {"region_standalone",
     [](const Image& i) { return yavt::encodeRegion(i, 0, 0, i.width, i.height); },
     [](const Bytes& s, const Image&, Bytes& out) {
       uint32_t r;
       return run(yav::decodeRegion({s.data(), s.size()}, {out.data(), out.size()},
                                    yav::Placement::Standalone, r));
     }},
    {"region_in_place",
     [](const Image& i) { return yavt::encodeRegion(i, 1, 1, i.width - 1, i.height - 1); },
     [](const Bytes& s, const Image&, Bytes& out) {
       // The region leaves out row 0 and column 0, for a 9x7 image 8x6 at (1,1), while the output
       // still has room for the whole image.
       uint32_t r;
       return run(yav::decodeRegion({s.data(), s.size()}, {out.data(), out.size()},
                                    yav::Placement::InPlace, r));
     }},
    {"zstn_all", yavt::encodeStn,
     [](const Bytes& s, const Image&, Bytes& out) {
       uint32_t r;
       return run(yav::decodeStnAll({s.data(), s.size()}, {out.data(), out.size()}, r));
     }},
};

const Image kImages[] = {yavt::noiseImage(9, 7, 1), yavt::smoothImage(13, 10, 2),
                         yavt::flatImage(6, 5, 0x8410)};

// Tries each prefix of each stream, from empty to complete. For a stream of 100 bytes, lengths 0
// to 97 must fail, 98 and 99 may go either way, and 100 must decode.
TEST(CutStreams, FailCleanlyOnceAnEntryThatIsReadIsCutButNotForTrailingBytes) {
  for (const Kind& kind : kKinds)
    for (const Image& image : kImages) {
      SCOPED_TRACE(testing::Message() << kind.name << " " << yavt::describe(image));
      const Bytes stream = kind.encode(image);
      for (size_t length = 0; length <= stream.size(); ++length) {
        const Bytes cut(stream.begin(), stream.begin() + length);
        Bytes out(2 * image.px.size());
        // Cleared for each cut, so that the -1 expected below comes from this decode and not from
        // an earlier one.
        YavDec_LastErr = 0;
        const bool decoded = kind.decode(cut, image, out);
        // The last entry may only complete the raw area's final word.
        if (length + 2 < stream.size()) {
          EXPECT_FALSE(decoded) << length;
          EXPECT_EQ(YavDec_LastErr, -1) << length;
        }
        if (length == stream.size()) {
          EXPECT_TRUE(decoded);
        }
      }
      Bytes trailing = stream;  // bytes after a stream are no error
      trailing.insert(trailing.end(), 7, 0x5A);
      Bytes out(2 * image.px.size());
      EXPECT_TRUE(kind.decode(trailing, image, out));
    }
}

TEST(CutStreams, CentreOfAContainerNeedsOnlyItsOwnPart) {
  const Image image = yavt::smoothImage(11, 6, 4);
  const Bytes stn = yavt::encodeStn(image);
  // A container starts with 20 bytes, and the length of part 0 stands at offset 8, counted in
  // 4-byte words. The centre is that first part, so it ends here.
  const size_t centreEnd = 20 + 4 * size_t{yavt::le32(stn, 8)};
  // Without side parts after the centre, no cut could fall behind it and the test would show
  // nothing.
  ASSERT_LT(centreEnd, stn.size());
  for (size_t length = 0; length <= stn.size(); ++length) {
    const Bytes cut(stn.begin(), stn.begin() + length);
    // The centre of an 11x6 image is 6x6, so 36 pixels of two bytes.
    Bytes out(2 * 36);
    uint32_t r;
    const bool decoded =
        yav::ok(yav::decodeStnCentre({cut.data(), cut.size()}, {out.data(), out.size()}, r));
    // The same two bytes of slack as for whole streams: the last two cuts inside the centre are
    // left unjudged.
    if (length + 2 < centreEnd) {
      EXPECT_FALSE(decoded) << length;
    }
    // From here on the cut only loses side parts, whose lengths the header still declares; the
    // centre must decode regardless.
    if (length >= centreEnd) {
      EXPECT_TRUE(decoded) << length;
    }
  }
}

TEST(MutatedStreams, StayInsideTheirBuffers) {
  // A fixed seed repeats the same mutations on each run, so a failure can be reproduced. Adding a
  // kind or an image shifts the sequence for those after it.
  std::mt19937 rng(99);
  for (const Kind& kind : kKinds)
    for (const Image& image : kImages) {
      const Bytes stream = kind.encode(image);
      for (int trial = 0; trial < 300; ++trial) {
        // Starts from the intact stream each time, so damage does not pile up over the trials.
        Bytes mutated = stream;
        // One to four single-bit flips; two may hit the same bit and cancel out.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f)
          mutated[rng() % mutated.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // Sized exactly to the image, so that a write past the last pixel leaves the allocation
        // and ASan can see it. Decoding may succeed or fail, since a flip can leave a valid
        // stream.
        Bytes out(2 * image.px.size());
        (void)kind.decode(mutated, image, out);  // ASan judges
      }
    }
}

TEST(MutatedStreams, LargerSizesThanTheOutputAreRefused) {
  const Image image = yavt::noiseImage(6, 6, 5);
  Bytes full = yavt::encodeFull(image);
  // 7x6 pixels need 84 bytes, but the output holds 72.
  full[2] = 7;  // width 7
  Bytes out(2 * image.px.size(), 0xAB);
  uint32_t r;
  EXPECT_FALSE(yav::ok(yav::decodeFrame(yav::StreamKind::Full, {full.data(), full.size()},
                                        {out.data(), out.size()}, r)));
  // Restores the width, so that the next refusal is due to the pixel size alone: 36 pixels of 4
  // bytes are 144.
  full[2] = 6;
  full[6] = 0x40;  // asks for 4 bytes a pixel
  EXPECT_FALSE(yav::ok(yav::decodeFrame(yav::StreamKind::Full, {full.data(), full.size()},
                                        {out.data(), out.size()}, r)));
  EXPECT_EQ(YavDec_LastErr, -1);
  // Both refusals must come before the first write, or the fill pattern would be broken.
  EXPECT_EQ(out, Bytes(out.size(), 0xAB));
}

TEST(NoPredictor, FirstBlockColumnZeroMustBeStoredWhole) {
  struct Case {
    const char* name;
    int w, h;
    const char* bits;
    std::vector<uint16_t> raw;
  };
  // The two mask cases carry the damage in the first raw word, 0x0001 or 0x0002, with the same
  // bits. The two code cases leave that word 0 and add a four-bit group to the bits instead,
  // before or after the 111.
  const Case cases[] = {
      {"mask_bit_of_first_pixel", 2, 1, "00 111", {0x0001, 0x1234}},
      {"code_for_first_pixel", 2, 1, "00 0000 111", {0, 0x1234}},
      {"code_for_second_row", 1, 2, "00 111 0001", {0, 0x1234}},
      {"mask_bit_of_second_row", 1, 2, "00 111", {0x0002, 0x1234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = yavt::makeFullStream(c.w, c.h, Bits().put(c.bits), c.raw);
    Bytes out(2 * c.w * c.h);
    YavDec_LastErr = 0;
    EXPECT_EQ(YavDecoder_DecodeFrame(stream.data(), out.data()), 0u);
    EXPECT_EQ(YavDec_LastErr, -1);
    // The same bits as a region covering the whole image, so the region decoder must refuse them
    // too.
    const Bytes region =
        yavt::makeRegionStream(c.w, c.h, 0, 0, c.w, c.h, Bits().put(c.bits), c.raw);
    EXPECT_EQ(ZB_DecodeOneFrame_A9LL_partial(region.data(), out.data(), 1), 0u);
  }
  // A Lite flag 0 in column 0, which is how every full stream begins for the Lite decoder.
  const Bytes lite = yavt::makeLiteStream(1, 1, Bits().put("0"), {0}, {0});
  Bytes out(2);
  EXPECT_EQ(YavDecoder_DecodeFrameLite(lite.data(), out.data()), 0u);
  for (const Image& image : kImages) {
    Bytes pixels(2 * image.px.size());
    // The encoded temporary lives until the end of the full expression, so its data() stays valid
    // during the call.
    EXPECT_EQ(YavDecoder_DecodeFrameLite(yavt::encodeFull(image).data(), pixels.data()), 0u);
    EXPECT_EQ(YavDec_LastErr, -1);
  }
}

// The parser reports success for a zero side, so a caller cannot take that as proof that the frame
// decodes. The decoders have to refuse by themselves and leave the output alone.
TEST(ZeroSizes, KernelsRefuseWhatTheParserAccepts) {
  for (const auto& [w, h] : {std::pair{0, 4}, {4, 0}, {0, 0}}) {
    const Bytes stream = yavt::makeFullStream(w, h, Bits().put("00 111"), {0, 1, 2, 3, 4});
    YavHeaderInfo info{};
    EXPECT_EQ(YavDecoder_ParseHeader(stream.data(), &info), 1);
    Bytes out(32, 0xAB);
    YavDec_LastErr = 0;
    EXPECT_EQ(ZB_DecodeOneFrame_A9LL(stream.data(), out.data(), 0, 0, 0, 1), 0u);
    EXPECT_EQ(YavDec_LastErr, -1);
    EXPECT_EQ(ZB_DecodeOneFrame_A9LL_Lite(stream.data(), out.data(), 0, 0, 0, 1), 0u);
    EXPECT_EQ(YavDecoder_DecodeFrame(stream.data(), out.data()), 0u);
    // Here the surrounding image is a valid 8x8 and just the region has a zero side.
    const Bytes region = yavt::makeRegionStream(8, 8, 0, 0, w, h, Bits().put("00 111"), {0, 1});
    EXPECT_EQ(ZB_DecodeOneFrame_A9LL_partial(region.data(), out.data(), 1), 0u);
    EXPECT_EQ(out, Bytes(32, 0xAB));
  }
}

// Word i of part p of a container.
void setPartWord(Bytes& stn, int part, int word, uint32_t v) {
  // Skips the 20-byte header and the parts before this one, whose lengths in words stand at
  // offsets 8, 12 and 16. Those lengths are read from stn itself, so they must still be intact.
  size_t at = 20;
  for (int p = 0; p < part; ++p) at += 4 * size_t{yavt::le32(stn, 8 + 4 * p)};
  // Little-endian: 11 << 16 | 6 is stored as 06 00 0B 00.
  for (int i = 0; i < 4; ++i) stn[at + 4 * word + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ZstnParts, MustFitTheirContainer) {
  const Image image = yavt::smoothImage(10, 6, 6);  // centre 6x6 at (2,0), strips 2x6
  const Bytes good = yavt::encodeStn(image);
  struct Case {
    const char* name;
    int part, word;
    uint32_t value;
    // False means that this reader is not checked for the case, not that it must succeed.
    bool centreRefused, allRefused;
  };
  // Word 1 of a part is the image size, word 2 the part's size and word 3 its position, each with
  // the horizontal value in the upper half. The edge cases overshoot by one: x 9 plus width 2 is
  // 11 in an image 10 wide, y 1 plus height 6 is 7 in one 6 high, and x 5 plus the centre's 6 is
  // 11.
  const Case cases[] = {
      {"centre_not_square", 0, 2, 5u << 16 | 6, true, false},
      {"centre_too_small", 0, 2, 4u << 16 | 4, true, false},
      {"part_of_a_wider_image", 1, 1, 11u << 16 | 6, false, true},
      {"part_past_the_right_edge", 2, 3, 9u << 16 | 0, false, true},
      {"part_past_the_bottom", 1, 3, 0u << 16 | 1, false, true},
      {"centre_past_the_right_edge", 0, 3, 5u << 16 | 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stn = good;
    setPartWord(stn, c.part, c.word, c.value);
    // Room for the 6x6 centre and for the full 10x6 image, at two bytes a pixel.
    Bytes one(2 * 36, 0xAB), all(2 * 60, 0xAB);
    YavDec_LastErr = 0;
    if (c.centreRefused) {
      EXPECT_EQ(YavDecoder_DecodeFrame_PartialSTN_ONE(stn.data(), one.data()), 0u);
      EXPECT_EQ(YavDec_LastErr, -1);
      EXPECT_EQ(one, Bytes(one.size(), 0xAB));
    }
    if (c.allRefused) {
      EXPECT_EQ(YavDecoder_DecodeFrame_PartialSTN_ALL(stn.data(), all.data()), 0u);
      EXPECT_EQ(YavDec_LastErr, -1);
      // One case damages the last part, so an untouched output means the parts are checked before
      // any is decoded.
      EXPECT_EQ(all, Bytes(all.size(), 0xAB));
    }
  }
}

TEST(ZstnParts, AllReadersFailWhenAnyPartFails) {
  const Image image = yavt::smoothImage(10, 6, 7);
  Bytes stn = yavt::encodeStn(image);
  setPartWord(stn, 2, 5, 0x10000);  // side part 2's raw area far past the container
  Bytes all(2 * 60);
  // A marker value: a failed decode must leave the result variable as it was.
  uint32_t r = 123;
  EXPECT_FALSE(yav::ok(yav::decodeStnAll({stn.data(), stn.size()}, {all.data(), all.size()}, r)));
  EXPECT_EQ(YavDec_LastErr, -1);
  EXPECT_EQ(r, 123u);
}

TEST(ZstnReaders, WrongMagicIsReportedAndNothingWritten) {
  Bytes stn = yavt::encodeStn(yavt::smoothImage(7, 6, 8));
  stn[3] = 'F';
  Bytes out(2 * 42, 0xAB);
  // Marker values; the width must still be 1 after the refused parse.
  YavStnInfo info{1, 2};
  EXPECT_EQ(YavDecoder_ParseHeader_PartialSTN(stn.data(), &info), 0);
  // A wrong magic has its own code, -2, apart from the -1 of damaged data.
  EXPECT_EQ(YavDec_LastErr, -2);
  EXPECT_EQ(info.width, 1u);
  EXPECT_EQ(YavDecoder_DecodeFrame_PartialSTN_ONE(stn.data(), out.data()), 0u);
  EXPECT_EQ(YavDec_LastErr, -2);
  EXPECT_EQ(YavDecoder_DecodeFrame_PartialSTN_ALL(stn.data(), out.data()), 0u);
  EXPECT_EQ(YavDec_LastErr, -2);
  EXPECT_EQ(out, Bytes(out.size(), 0xAB));
  // With the magic restored, the same container parses, and success resets the last error to 0.
  stn[3] = 'E';
  EXPECT_EQ(YavDecoder_ParseHeader_PartialSTN(stn.data(), &info), 1);
  EXPECT_EQ(YavDec_LastErr, 0);
  EXPECT_EQ(info.width, 7u);
  EXPECT_EQ(info.height, 6u);
}

TEST(Encoders, RefuseSidesAndRegionsOutsideTheFormatAndWriteNothing) {
  const Bytes pixels(2 * 64, 0x11);
  Bytes out(64, 0xAB), raw(64, 0xAB), bytes(64, 0xAB);
  // An arbitrary value that must survive the whole test, as encoders do not touch the decoders'
  // last error.
  YavDec_LastErr = 12345;
  // Sides are stored in 16 bits, so 65535 is the largest that fits. The pixel buffer holds just 64
  // pixels, so the refusal must come before any pixel is read. For the oversized pairs the centre
  // side of 1 matches the shorter side, which leaves the size itself as the reason.
  for (const auto& [w, h] :
       {std::pair{0, 4}, {4, 0}, {-1, 4}, {65536, 1}, {70000, 1}, {1, 70000}}) {
    EXPECT_EQ(YavEncodeImage(pixels.data(), out.data(), raw.data(), w, h), 0);
    EXPECT_EQ(YavEncodeImageLite(pixels.data(), out.data(), raw.data(), bytes.data(), w, h), 0);
    EXPECT_EQ(YavEncodeImagePartial(pixels.data(), out.data(), raw.data(), w, h, 1, 1, 0, 0), 0);
    EXPECT_EQ(YavEncodeImagePartialSTN(pixels.data(), out.data(), raw.data(), w, h, 1), 0);
  }
  struct Region {
    int w, h, x, y;
  };
  // Each region breaks one bound of the 8x8 image: an empty side, an end past the edge such as 5 +
  // 4 = 9, or a negative origin.
  for (const Region& r :
       {Region{0, 4, 0, 0}, Region{4, 0, 0, 0}, Region{4, 4, 5, 0}, Region{4, 4, 0, 5},
        Region{9, 1, 0, 0}, Region{1, 1, -1, 0}, Region{1, 1, 0, -1}, Region{70000, 1, 0, 0}})
    EXPECT_EQ(
        YavEncodeImagePartial(pixels.data(), out.data(), raw.data(), 8, 8, r.w, r.h, r.x, r.y), 0);
  // In each of these the centre side differs from the image's shorter side, 6.
  for (const auto& [w, h, s] : {std::tuple{10, 6, 0},
                                {10, 6, 5},
                                {10, 6, 7},
                                {10, 6, 10},
                                {6, 6, 5},
                                {6, 10, 10},
                                {6, 10, -6}})
    EXPECT_EQ(YavEncodeImagePartialSTN(pixels.data(), out.data(), raw.data(), w, h, s), 0);
  EXPECT_EQ(out, Bytes(64, 0xAB));
  EXPECT_EQ(raw, Bytes(64, 0xAB));
  EXPECT_EQ(bytes, Bytes(64, 0xAB));
  // Successful encodes leave the decoders' last error alone as well.
  (void)yavt::encodeFull(yavt::noiseImage(5, 5, 1));
  (void)yavt::encodeLite(yavt::noiseImage(5, 5, 1));
  (void)yavt::encodeStn(yavt::noiseImage(5, 3, 1));
  EXPECT_EQ(YavDec_LastErr, 12345);
}

TEST(Zstn, PartsTileTheImageAsDocumented) {
  struct Case {
    int w, h;
    int parts[3][4];  // x, y, width, height; width 0 = absent
  };
  // The centre is a square on the shorter side, and the rest is halved around it with an odd pixel
  // going to the second strip: 11 - 6 = 5 gives 2 before and 3 after. With 7 - 6 = 1 the first
  // strip is empty and absent.
  const Case cases[] = {
      {10, 6, {{2, 0, 6, 6}, {0, 0, 2, 6}, {8, 0, 2, 6}}},
      {7, 6, {{0, 0, 6, 6}, {0, 0, 0, 0}, {6, 0, 1, 6}}},
      {6, 10, {{0, 2, 6, 6}, {0, 0, 6, 2}, {0, 8, 6, 2}}},
      {6, 11, {{0, 2, 6, 6}, {0, 0, 6, 2}, {0, 8, 6, 3}}},
      {6, 6, {{0, 0, 6, 6}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Image image = yavt::noiseImage(c.w, c.h, 9);
    const Bytes stn = yavt::encodeStn(image);
    // The cursor moves by the length of each present part. An absent one takes no space, so the
    // next part follows directly.
    size_t at = 20, words = 0;
    for (int p = 0; p < 3; ++p) {
      const uint32_t length = yavt::le32(stn, 8 + 4 * p);
      words += length;
      if (c.parts[p][2] == 0) {
        EXPECT_EQ(length, 0u) << p;
        continue;
      }
      // Stops the test here, as the words read below would not exist in an empty part.
      ASSERT_NE(length, 0u) << p;
      const Bytes part(stn.begin() + at, stn.begin() + at + 4 * length);
      EXPECT_EQ(yavt::le32(part, 4), static_cast<uint32_t>(c.w << 16 | c.h));
      EXPECT_EQ(yavt::le32(part, 8), static_cast<uint32_t>(c.parts[p][2] << 16 | c.parts[p][3]));
      EXPECT_EQ(yavt::le32(part, 12), static_cast<uint32_t>(c.parts[p][0] << 16 | c.parts[p][1]));
      // Each part is the region stream of its rectangle.
      EXPECT_EQ(part, yavt::encodeRegion(image, c.parts[p][0], c.parts[p][1], c.parts[p][2],
                                         c.parts[p][3]));
      at += 4 * length;
    }
    // Five header words plus the parts make up the whole container, with no padding between or
    // after them.
    EXPECT_EQ(stn.size(), 4 * (5 + words));
  }
}

}  // namespace
