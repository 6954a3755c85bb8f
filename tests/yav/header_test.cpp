// The full and Lite stream header: parsing, the checks of the frame decoders
// and their order, and the last-error code.
#include <gtest/gtest.h>

#include "yav_fixtures.h"

namespace {

using yavt::Bytes;

// A 17-byte header with the given flag bytes and version, then a valid
// 1 x 1 body; sizes patched by the caller.
Bytes headerWith(uint8_t flags6, uint8_t version, uint8_t flags8) {
  // The encoder supplies a valid body, and the patches touch bytes 6, 7 and 8, so a refusal in the
  // tests below comes from the header fields and not from the pixel data.
  Bytes s = yavt::encodeFull(yavt::Image{1, 1, {0x1234}});
  s[6] = flags6;
  s[7] = version;
  s[8] = flags8;
  return s;
}

TEST(ParseHeader, FillsEveryFieldFromTheFlagBytes) {
  struct Case {
    uint8_t flags6, flags8;
    uint32_t bits, low, extended, high, alpha, planar;
  };
  // 0x40 in byte 6 wins over 0x08 in byte 8, so that pair gives 32 bits and not 24. The last case
  // sets 0x20 in byte 6 and 0x17 in byte 8, bits that reach none of the compared fields.
  const Case cases[] = {
      {0x00, 0x00, 16, 0, 0, 0, 0, 0}, {0x40, 0x08, 32, 0, 0, 0, 0, 0},
      {0x00, 0x08, 24, 0, 0, 0, 0, 0}, {0x1F, 0x80, 16, 31, 0, 1, 0, 0},
      {0x00, 0x60, 16, 0, 0, 0, 1, 1}, {0x20, 0x17, 16, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes s = headerWith(c.flags6, 0xFE, c.flags8);
    // Sizes are little-endian: 34 12 reads as 0x1234. The height 00 80 has its top bit set, so a
    // signed 16-bit read would give a negative number instead of 0x8000.
    s[2] = 0x34;
    s[3] = 0x12;
    s[4] = 0x00;
    s[5] = 0x80;
    YavHeaderInfo info{};
    YavDec_LastErr = 7;
    ASSERT_EQ(YavDecoder_ParseHeader(s.data(), &info), 1);
    EXPECT_EQ(YavDec_LastErr, 0);
    EXPECT_EQ(info.width, 0x1234u);
    EXPECT_EQ(info.height, 0x8000u);
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.version, 0xFEu);  // recorded, not tested
    EXPECT_EQ(info.lowFlags, c.low);
    EXPECT_EQ(info.extended, c.extended);
    EXPECT_EQ(info.highFlag, c.high);
    EXPECT_EQ(info.hasAlpha, c.alpha);
    EXPECT_EQ(info.planarAlpha, c.planar);
  }
}

TEST(ParseHeader, ExtendedFieldsAreReadOnlyWhenAnnounced) {
  // Byte 6 is 0x80, which announces the extended fields. Byte 9 belongs to none of them: ext1
  // starts at byte 10 (11 22 gives 0x2211) and ext4 is the single byte 16.
  Bytes s = yavt::hex("5A 42 03 00 04 00 80 FF 00 00 11 22 33 44 55 66 77");
  YavHeaderInfo info{};
  info.ext1 = info.ext2 = info.ext3 = info.ext4 = 9;
  ASSERT_EQ(YavDecoder_ParseHeader(s.data(), &info), 1);
  EXPECT_EQ(info.extended, 1u);
  EXPECT_EQ(info.ext1, 0x2211u);
  EXPECT_EQ(info.ext2, 0x4433u);
  EXPECT_EQ(info.ext3, 0x6655u);
  EXPECT_EQ(info.ext4, 0x77u);
  // With the flag cleared, the same bytes leave ext1 and ext4 at their preset 9. The parser does
  // not zero them, so a caller must look at extended before using them.
  s[6] = 0;
  YavHeaderInfo plain{};
  plain.ext1 = plain.ext2 = plain.ext3 = plain.ext4 = 9;
  ASSERT_EQ(YavDecoder_ParseHeader(s.data(), &plain), 1);
  EXPECT_EQ(plain.ext1, 9u);
  EXPECT_EQ(plain.ext4, 9u);
}

TEST(ParseHeader, WrongMagicLeavesTheRecordUntouched) {
  Bytes s = headerWith(0, 0xFF, 0);
  s[1] = 'C';
  YavHeaderInfo info{};
  info.width = 77;
  EXPECT_EQ(YavDecoder_ParseHeader(s.data(), &info), 0);
  EXPECT_EQ(YavDec_LastErr, -2);
  EXPECT_EQ(info.width, 77u);
}

TEST(ParseHeader, ZeroSizesAreAccepted) {
  const Bytes s = yavt::hex("5A 42 00 00 05 00 00 FF 00 14 00 00 00 14 00 00 00");
  YavHeaderInfo info{};
  EXPECT_EQ(YavDecoder_ParseHeader(s.data(), &info), 1);
  EXPECT_EQ(info.width, 0u);
}

TEST(FrameDecoders, RefuseMagicThenExtendedThenVersion) {
  struct Case {
    const char* magic;
    uint8_t flags6, version;
    int32_t decoders, versionCheck;
  };
  // The third case fails two checks: the decoders stop at the extended flag with -4, while the
  // version check passes over that flag and reports -3.
  const Case cases[] = {
      {"ZB", 0x00, 0xFE, -3, -3}, {"ZB", 0x80, 0xFF, -4, 0},  {"ZB", 0x80, 0xFE, -4, -3},
      {"ZC", 0x80, 0xFE, -2, -2}, {"BZ", 0x00, 0xFF, -2, -2},
  };
  for (const Case& c : cases) {
    Bytes s = headerWith(c.flags6, c.version, 0);
    s[0] = static_cast<uint8_t>(c.magic[0]);
    s[1] = static_cast<uint8_t>(c.magic[1]);
    const Bytes before(4, 0xAB);
    Bytes out = before;
    for (auto decode : {&YavDecoder_DecodeFrame, &YavDecoder_DecodeFrameLite}) {
      YavDec_LastErr = 0;
      EXPECT_EQ(decode(s.data(), out.data()), 0u);
      EXPECT_EQ(YavDec_LastErr, c.decoders);
      EXPECT_EQ(YavDecoder_GetLastErr(), c.decoders);
      EXPECT_EQ(out, before);
    }
    EXPECT_EQ(YavDecoder_VersionCheck(s.data()), c.versionCheck == 0 ? 1 : 0);
    // The decoders have just left a nonzero code here, so the 0 of the second case shows that a
    // passing version check clears it.
    EXPECT_EQ(YavDec_LastErr, c.versionCheck);
  }
}

TEST(FrameDecoders, SuccessClearsTheLastError) {
  const Bytes s = headerWith(0, 0xFF, 0);
  Bytes out(2);
  YavDec_LastErr = -3;
  EXPECT_NE(YavDecoder_DecodeFrame(s.data(), out.data()), 0u);
  EXPECT_EQ(YavDec_LastErr, 0);
}

TEST(Version, IsReportedAsFiveZeroZeroFF) {
  uint32_t v = 0;
  EXPECT_EQ(YavDecoder_GetVersion(&v), 1);
  EXPECT_EQ(v, 0x050000FFu);
}

}  // namespace
