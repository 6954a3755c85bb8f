// The whole-image entry: stream kinds, equivalent files, rotation, formats, placement,
// cancelling and cut files.
#include <gtest/gtest.h>

#include <atomic>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// With 16 x 16 iMCUs, 203 is 12 x 16 + 11 and 131 is 8 x 16 + 3, so the last column and the last
// row of units are both only partly inside the picture.
constexpr int kW = 203, kH = 131;  // odd sizes, larger than one 16 KiB window of data

// The picture arguments are fixed, so two fixtures differ only through the cjpeg arguments given
// here.
std::vector<uint8_t> fixture(const std::vector<std::string>& args) {
  return encodeWithTool(makePicture(kW, kH, 3, 7), args);
}

// Decodes through a decoder record over the given stream kind into an exact buffer.
std::vector<uint8_t> decodeRecord(StreamSource& src, Source kind, uint32_t format, int w, int h,
                                  uint32_t option = ZIRK_OPT_THUMB_NONE, int* result = nullptr) {
  // EXPECT together with a plain return is used because the ASSERT macros of googletest only
  // compile in functions that return void.
  DecInfo* record = src.record(kind, format, option);
  EXPECT_NE(record, nullptr);
  if (record == nullptr) return {};
  // Codes 0 and 9 take two bytes per pixel and the rest are sized at four: 203 x 131 needs 53186
  // bytes for code 0 and 106372 for code 7. The 0xEE fill makes bytes that were not written
  // recognisable.
  const int bpp = format == 0 || format == 9 ? 2 : 4;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp, 0xEE);
  const int r = VELMZIRK_DecodeJPEG(record, out.data(), w, h);
  if (result != nullptr) *result = r;
  // The record is gone before the pixels are returned, so tests that look at its fields afterwards
  // build and destroy their own.
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
  return out;
}

TEST(WholeDecode, EveryStreamKindGivesTheSameBytes) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{"-quality", "95"},
                           std::vector<std::string>{"-progressive", "-quality", "95"},
                           std::vector<std::string>{"-restart", "2B", "-quality", "95"}}) {
    StreamSource src(fixture(args), 1000);
    // A file that fitted into one 16 KiB window would never make a stream refill it, and the
    // stream kinds would hardly differ. Quality 95 is there to get past this size.
    ASSERT_GT(src.size(), 16384u);
    const Decoded whole = decodeMemory(src.bytes(), kW, kH, 7);
    ASSERT_EQ(whole.status, Status::Ok);
    for (Source kind : kAllSources) {
      SCOPED_TRACE(sourceName(kind));
      int result = 0;
      // The in-memory decode is the yardstick for each kind, so a wrong byte at a window boundary
      // shows up as a pixel difference even when the call reports success.
      EXPECT_EQ(decodeRecord(src, kind, 7, kW, kH, ZIRK_OPT_THUMB_NONE, &result), whole.pixels);
      EXPECT_EQ(result, 1);
    }
  }
}

TEST(WholeDecode, FileStreamsOfUnknownSizeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    StreamSource src(fixture(args));
    const Decoded whole = decodeMemory(src.bytes(), kW, kH, 7);
    // Without a size the end of the data has to be found while reading; the pixels must still
    // equal those of the decode that knew the length.
    DecInfo* record = src.record(Source::File, 7, ZIRK_OPT_THUMB_NONE, /*giveSize=*/false);
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0xEE);
    EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), kW, kH), 1);
    EXPECT_EQ(out, whole.pixels);
    VELMZIRK_DestroyDecInfo(record);
  }
}

TEST(WholeDecode, LosslesslyTranscodedFilesGiveTheSameBytes) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("jpegtran");
  const std::vector<uint8_t> original = fixture({"-quality", "90"});
  const Decoded base = decodeMemory(original, kW, kH, 7);
  ASSERT_EQ(base.status, Status::Ok);
  // jpegtran recodes the same quantised coefficients without going back to pixels. Only the
  // entropy coding and scan layout change, so the comparison can be exact. A plain restart number
  // counts MCU rows, and one with B counts single MCUs.
  for (const auto& args : {std::vector<std::string>{"-progressive"},
                           {"-optimize"},
                           {"-restart", "1"},
                           {"-restart", "5B"}}) {
    std::vector<std::string> argv{"jpegtran"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult t = runTool(argv, original);
    ASSERT_EQ(t.exitCode, 0);
    SCOPED_TRACE(args[0]);
    const Decoded d = decodeMemory(t.out, kW, kH, 7);
    ASSERT_EQ(d.status, Status::Ok);
    EXPECT_EQ(d.pixels, base.pixels);
  }
}

// Pixel (x, y) of a w x h image turned clockwise by `quarters` quarter turns.
std::vector<uint8_t> turned(const std::vector<uint8_t>& px, int w, int h, int bpp, int quarters) {
  // A turn keeps the number of pixels, so the output has the input's size; only the row length
  // changes, from w to h for odd turns.
  std::vector<uint8_t> out(px.size());
  const int nw = quarters % 2 ? h : w;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      // For w = 203 and h = 131 the top left pixel (0, 0) goes to (130, 0) after one turn, to
      // (202, 130) after two and to (0, 202) after three.
      if (quarters == 1) nx = h - 1 - y, ny = x;
      if (quarters == 2) nx = w - 1 - x, ny = h - 1 - y;
      if (quarters == 3) nx = y, ny = w - 1 - x;
      std::memcpy(&out[(static_cast<size_t>(ny) * nw + nx) * bpp],
                  &px[(static_cast<size_t>(y) * w + x) * bpp], bpp);
    }
  }
  return out;
}

TEST(WholeDecode, RotationEqualsTheUnrotatedOutputTurned) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    const std::vector<uint8_t> jpeg = fixture(args);
    for (uint32_t format : {0u, 7u, 8u}) {
      const int bpp = format == 0 ? 2 : 4;
      // The upright decode is turned by the helper above, so the expected bytes do not depend on
      // the decoder's own rotation.
      const Decoded plain = decodeMemory(jpeg, kW, kH, format);
      ASSERT_EQ(plain.status, Status::Ok);
      for (int q = 1; q <= 3; ++q) {
        SCOPED_TRACE(q);
        // Odd turns swap the sides: the request must name the size of the turned picture, 131 x
        // 203, not that of the coded one.
        const int w = q % 2 ? kH : kW, h = q % 2 ? kW : kH;
        // The number of clockwise quarter turns sits in the option word from bit 2 upwards, so 1,
        // 2 and 3 become 4, 8 and 12.
        const Decoded d = decodeMemory(jpeg, w, h, format, static_cast<uint32_t>(q) << 2);
        ASSERT_EQ(d.status, Status::Ok);
        EXPECT_EQ(d.pixels, turned(plain.pixels, kW, kH, bpp, q));
      }
    }
  }
}

TEST(WholeDecode, ExifOrientationTurnsThePicture) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("exiftool");
  TempDir dir;
  const std::vector<uint8_t> plain = fixture({});
  struct Case {
    int orientation;
    int quarters;
  };
  // Exif orientation 6 asks for one clockwise quarter turn, 3 for a half turn, 8 for three quarter
  // turns and 1 for none. The mirrored orientations are not covered here.
  for (const Case c : {Case{6, 1}, Case{3, 2}, Case{8, 3}, Case{1, 0}}) {
    // exiftool edits the file in place, so each case writes the plain file again and starts
    // without the previous orientation. The -n switch makes it take the orientation as a number
    // instead of a description.
    writeFileBytes(dir / "in.jpg", plain);
    const ToolResult r =
        runTool({"exiftool", "-q", "-overwrite_original", "-n",
                 "-Orientation=" + std::to_string(c.orientation), (dir / "in.jpg").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    StreamSource src(readFileBytes(dir / "in.jpg"));
    const int w = c.quarters % 2 ? kH : kW, h = c.quarters % 2 ? kW : kH;
    int result = 0;
    const std::vector<uint8_t> got = decodeRecord(
        src, Source::Memory, 7, w, h, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_EXIF_ORIENTATION, &result);
    EXPECT_EQ(result, 1);
    // The tag has to act exactly like the explicit rotation option on the untagged file, so
    // orientation 6 must match option value 4.
    EXPECT_EQ(got, decodeMemory(plain, w, h, 7, static_cast<uint32_t>(c.quarters) << 2).pixels)
        << c.orientation;
  }
}

TEST(WholeDecode, PackedFormatsHoldTheSameColours) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> colour = fixture({});
  const std::vector<uint8_t> gray = encodeWithTool(makePicture(kW, kH, 1), {"-grayscale"});
  for (const auto* jpeg : {&colour, &gray}) {
    const Decoded rgba = decodeMemory(*jpeg, kW, kH, 7);
    const Decoded bgra = decodeMemory(*jpeg, kW, kH, 8);
    const Decoded rgb565 = decodeMemory(*jpeg, kW, kH, 0);
    ASSERT_EQ(rgba.status, Status::Ok);
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i) {
      const uint8_t* p = &rgba.pixels[i * 4];
      // The top 5, 6 and 5 bits are kept without rounding or dithering: (255, 128, 8) gives 31 <<
      // 11 | 32 << 5 | 1, which is 0xFC01.
      const uint16_t v =
          static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
      // The 16-bit value is stored low byte first. ASSERT ends the test at the first wrong pixel
      // instead of reporting up to 26593 of them.
      ASSERT_EQ(rgb565.pixels[i * 2] | (rgb565.pixels[i * 2 + 1] << 8), v) << i;
      ASSERT_EQ(bgra.pixels[i * 4], p[2]);
      ASSERT_EQ(bgra.pixels[i * 4 + 2], p[0]);
      ASSERT_EQ(bgra.pixels[i * 4 + 3], 255);
    }
  }
  // Gray output code 9 is RGB565 as well; YCbCr stores nothing for it.
  EXPECT_EQ(decodeMemory(gray, kW, kH, 9).pixels, decodeMemory(gray, kW, kH, 0).pixels);
  // Success and an untouched buffer go together here: the expected pixels are the 0xEE that the
  // buffer held before the decode, so a caller cannot tell from the status that nothing was
  // stored.
  const Decoded none = decodeMemory(colour, kW, kH, 9);
  EXPECT_EQ(none.status, Status::Ok);
  EXPECT_EQ(none.pixels, std::vector<uint8_t>(none.pixels.size(), 0xEE));
}

TEST(WholeDecode, FormatsWithoutPixelsStoreNothingAndSucceed) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture({});
  for (uint32_t format : {1u, 3u, 4u, 6u, 10u, 11u, 12u}) {
    // Four bytes per pixel are provided whatever the format, and the request goes straight to
    // decodeImage. Any store at all would disturb the fill, which is compared over its full
    // length.
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0xEE);
    InputWindowFor window(jpeg);
    jpeg::DecodeRequest r;
    r.buffer = out.data();
    r.width = kW, r.height = kH, r.format = format;
    jpeg::DecodeResult result;
    EXPECT_EQ(jpeg::decodeImage(window.get(), r, result), Status::Ok) << format;
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE)) << format;
  }
}

TEST(WholeDecode, CentredPictureLeavesTheMarginsAlone) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture({});
  const Decoded exact = decodeMemory(jpeg, kW, kH, 7);
  // The margins are 214 - 203 = 11 and 137 - 131 = 6; half of each, rounded down, gives the
  // offsets, so the odd spare column ends up on the right.
  const int bw = kW + 11, bh = kH + 6;  // dx = 5, dy = 3
  struct Case {
    uint32_t option;
    int dx, dy, pitch;
  };
  // The first two options keep the buffer's width as the row length, so row 1 starts 214 pixels
  // after row 0. With ZIRK_OPT_FIT_SCALED the rows follow each other at the picture's own width,
  // and row 1 starts at pixel 203.
  for (const Case c : {Case{ZIRK_OPT_FIT_CENTER, 5, 3, bw}, Case{ZIRK_OPT_FIT_TOPLEFT, 0, 0, bw},
                       Case{ZIRK_OPT_FIT_SCALED, 0, 0, kW}}) {
    const Decoded d = decodeMemory(jpeg, bw, bh, 7, c.option);
    ASSERT_EQ(d.status, Status::Ok);
    // Beginning with the fill and copying in only the picture rows makes the comparison cover the
    // margins too: a single byte stored outside the picture fails it.
    std::vector<uint8_t> want(d.pixels.size(), 0xEE);
    for (int y = 0; y < kH; ++y)
      std::memcpy(&want[(static_cast<size_t>(y + c.dy) * c.pitch + c.dx) * 4],
                  &exact.pixels[static_cast<size_t>(y) * kW * 4], static_cast<size_t>(kW) * 4);
    EXPECT_EQ(d.pixels, want) << c.option;
  }
}

TEST(WholeDecode, PlanarOutput) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> gray = encodeWithTool(makePicture(kW, kH, 1), {"-grayscale"});
  const Decoded d = decodeMemory(gray, kW, kH, 2);
  ASSERT_EQ(d.status, Status::Ok);
  // The gray plane comes first with one byte per pixel, 26593 bytes without row padding.
  // Everything behind it is chroma and must hold 128, the neutral value, as the file has no
  // colour.
  const size_t luma = static_cast<size_t>(kW) * kH;
  Image ref;
  ASSERT_TRUE(referenceDecode(gray, ref));
  EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), d.pixels.begin()));
  EXPECT_EQ(std::vector<uint8_t>(d.pixels.begin() + static_cast<ptrdiff_t>(luma), d.pixels.end()),
            std::vector<uint8_t>(d.pixels.size() - luma, 128));
  // A quarter turn has no planar layout.
  EXPECT_NE(decodeMemory(gray, kH, kW, 2, ZIRK_OPT_ROTATE_90).status, Status::Ok);
}

// The hook is a plain function without a user pointer, so its call count lives outside the test
// and has to be reset before each decode.
std::atomic<int> gHookCalls{0};

// The first call lets the decode go on and the second stores the cancel status. Both return 1, so
// it is the stored status and not the return value that must stop the rows.
uint32_t cancelOnSecondRow(DecInfo* record, uint32_t) {
  if (++gHookCalls == 2) storeCancel(*record, ZIRK_STATUS_CANCELLED);
  return 1;
}

TEST(WholeDecode, CancelStopsTheDecodeBeforeTheNextRow) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    StreamSource src(fixture(args));
    DecInfo* record = src.record(Source::Memory, 7, ZIRK_OPT_THUMB_NONE);
    ASSERT_NE(record, nullptr);
    record->pCheckFn = cancelOnSecondRow;
    gHookCalls = 0;
    // The last byte is the alpha of the bottom right pixel, which a written RGBA pixel sets to
    // 255. Finding 0xEE there therefore shows that the last row was not reached.
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0xEE);
    EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), kW, kH), 0);
    // Two iMCU rows of 16 were written at most; the bottom is untouched.
    EXPECT_EQ(out[out.size() - 1], 0xEE);
    VELMZIRK_DestroyDecInfo(record);
  }
}

TEST(WholeDecode, CutFilesFailOrDecodeButNeverOverrun) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"},
                           std::vector<std::string>{"-restart", "1B"}}) {
    const std::vector<uint8_t> jpeg = fixture(args);
    // The cuts run from an empty input in steps of 97 bytes, so they fall into headers, tables and
    // coded data alike. Each part is copied into a vector of its own length, and the status is
    // ignored because both outcomes are allowed.
    for (size_t cut = 0; cut < jpeg.size(); cut += 97) {
      std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(cut));
      (void)decodeMemory(part, kW, kH, 7).status;
    }
  }
}

TEST(WholeDecode, CompleteDataWithoutEndMarkerDecodes) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    const std::vector<uint8_t> jpeg = fixture(args);
    // The two bytes removed below must be the end marker FF D9. If anything followed it, the
    // shortened file would still contain the marker and the test would prove nothing.
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    const std::vector<uint8_t> noEoi(jpeg.begin(), jpeg.end() - 2);
    const Decoded whole = decodeMemory(jpeg, kW, kH, 7);
    const Decoded cut = decodeMemory(noEoi, kW, kH, 7);
    EXPECT_EQ(cut.status, Status::Ok);
    EXPECT_EQ(cut.pixels, whole.pixels);
    // Cut in the first rows, far from the end: the data ran out.
    const std::vector<uint8_t> early(jpeg.begin(),
                                     jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 3));
    // In a baseline file the first third holds only upper rows, so the rest is plainly missing. A
    // progressive file spreads the whole picture over several scans, so no outcome is demanded for
    // it.
    if (args.empty()) {
      EXPECT_NE(decodeMemory(early, kW, kH, 7).status, Status::Ok);
    }
  }
}

TEST(WholeDecode, WhiteProgressiveImageStaysWhiteToItsLastBlock) {
  YAV_REQUIRE_TOOL("cjpeg");
  // A flat picture has no AC coefficients, so its progressive AC scans consist of end-of-band runs
  // that must carry through to the final block.
  Image white;
  white.width = 64, white.height = 16, white.channels = 3;
  white.pixels.assign(64 * 16 * 3, 255);
  const std::vector<uint8_t> jpeg = encodeWithTool(white, {"-progressive"});
  const Decoded d = decodeMemory(jpeg, 64, 16, 7);
  ASSERT_EQ(d.status, Status::Ok);
  Image ref;
  ASSERT_TRUE(referenceDecode(jpeg, ref));
  EXPECT_TRUE(matchesReference(d.pixels, ref, false));
  // The second byte from the end is the blue value of the last pixel; 250 leaves a little room for
  // rounding while still ruling out a block that was skipped.
  EXPECT_GE(d.pixels[d.pixels.size() - 2], 250);
}

TEST(WholeDecode, RefusesWhatItCannotServe) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture({});
  EXPECT_EQ(decodeMemory(jpeg, 0, kH, 7).status, Status::InvalidArgument);
  // A buffer smaller than the picture takes a reduced decode of the buffer's size.
  const Decoded half = decodeMemory(jpeg, kW / 2, kH / 2, 7);
  // Half of 203 x 131 is 101 x 65 in whole numbers, and the result reports that reduced width
  // instead of the coded one.
  EXPECT_EQ(half.status, Status::Ok);
  EXPECT_EQ(half.result.outputWidth, kW / 2);
  EXPECT_EQ(VELMZIRK_DecodeJPEG(nullptr, nullptr, 1, 1), 0);
}

// A refused header or scan set-up leaves ZIRK_ERR_INIT behind; data that breaks off during the
// rows, or a buffer of no size, fails without naming the set-up.
TEST(WholeDecode, LastErrorTellsASetUpFailureFromABrokenDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture({});
  // Returns the index of the FF byte of the first such pair, or the file's size if there is none.
  // Both returns are size_t, which the lambda needs for its deduced return type.
  const auto at = [&](uint8_t code) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return jpeg.size();
  };
  const size_t sof = at(0xC0), sos = at(0xDA);
  ASSERT_LT(sos, jpeg.size());
  std::vector<uint8_t> extended = jpeg, noTable = jpeg;
  // Only the marker byte changes, from baseline C0 to extended sequential C1; the frame header
  // after it stays valid, so the frame type alone is the reason for refusal.
  extended[sof + 1] = 0xC1;
  // Counted from the FF of the scan marker: two marker bytes, two of length, one component count,
  // one component id, then the table selectors. 0x33 picks table 3 for both DC and AC.
  noTable[sos + 6] = 0x33;  // the first scan component names Huffman tables never defined
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(sos + 400));
  // A progressive file whose second scan names tables never defined.
  std::vector<uint8_t> laterScan = fixture({"-progressive"});
  // The count goes up only where FF DA was matched, because && stops earlier otherwise. The bound
  // i + 6 keeps the selector byte written below inside the file. The first scan stays intact, so
  // the failure comes after decoding has begun.
  for (size_t i = 0, seen = 0; i + 6 < laterScan.size(); ++i)
    if (laterScan[i] == 0xFF && laterScan[i + 1] == 0xDA && ++seen == 2) {
      laterScan[i + 6] = 0x33;
      break;
    }
  // The bytes are held by reference, so the vectors above must outlive the loop over the cases.
  struct Case {
    const char* what;
    const std::vector<uint8_t>& bytes;
    int width;
    int32_t result, error;
  };
  for (const Case& c : {Case{"intact", jpeg, kW, 1, ZIRK_ERR_NONE},
                        Case{"extended sequential frame", extended, kW, 0, ZIRK_ERR_INIT},
                        Case{"scan without its tables", noTable, kW, 0, ZIRK_ERR_INIT},
                        Case{"data cut in the first rows", cut, kW, 0, ZIRK_ERR_NONE},
                        Case{"later scan without its tables", laterScan, kW, 0, ZIRK_ERR_INIT},
                        Case{"width 0", jpeg, 0, 0, ZIRK_ERR_NONE}}) {
    SCOPED_TRACE(c.what);
    StreamSource src(c.bytes);
    DecInfo* record = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0xEE);
    // A stale value is planted before each call, so the error compared below has to be stored by
    // this call, including ZIRK_ERR_NONE for the cases that merely fail.
    gVELMZIRK_Error = 77;
    EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), c.width, kH), c.result);
    EXPECT_EQ(gVELMZIRK_Error, c.error);
    VELMZIRK_DestroyDecInfo(record);
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

TEST(WholeDecode, ThumbnailChoiceDecodesTheThumbnailAsItDecodesAlone) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("exiftool");
  TempDir dir;
  const std::vector<uint8_t> thumb = encodeWithTool(makePicture(160, 120, 3, 21), {});
  writeFileBytes(dir / "thumb.jpg", thumb);
  writeFileBytes(dir / "main.jpg", encodeWithTool(makePicture(320, 240, 3, 22), {}));
  const ToolResult r =
      runTool({"exiftool", "-q", "-overwrite_original",
               "-ThumbnailImage<=" + (dir / "thumb.jpg").string(), (dir / "main.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  StreamSource src(readFileBytes(dir / "main.jpg"));
  struct Case {
    uint32_t choice;
    int w, h;
    bool thumbnail;
  };
  // The same automatic choice gives the thumbnail when 160 x 120 is asked for and the main picture
  // at 320 x 240. The thumbnail-only choice stays with the thumbnail even at the larger size.
  for (const Case c :
       {Case{ZIRK_OPT_THUMB_AUTO, 160, 120, true}, Case{ZIRK_OPT_THUMB_ONLY, 320, 240, true},
        Case{ZIRK_OPT_THUMB_AUTO, 320, 240, false}, Case{ZIRK_OPT_THUMB_NONE, 320, 240, false}}) {
    SCOPED_TRACE(::testing::Message() << c.choice << " " << c.w);
    DecInfo* record = src.record(Source::Path, 7, c.choice);
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(c.w) * c.h * 4, 0xEE);
    ASSERT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), c.w, c.h), 1);
    // The expected pixels come from the chosen picture decoded alone into the same requested size,
    // and whole buffers are compared, so any area left unwritten must match as well.
    const std::vector<uint8_t> alone =
        decodeMemory(c.thumbnail ? thumb : src.bytes(), c.w, c.h, 7).pixels;
    EXPECT_EQ(out, alone);
    EXPECT_EQ(record->decodeMode, c.thumbnail ? uint32_t{ZIRK_MODE_THUMBNAIL} : 0u);
    // The record keeps the coded width of the picture that was used: the thumbnail-only case
    // reports 160 although the output was requested 320 wide.
    EXPECT_EQ(record->width, c.thumbnail ? 160u : 320u);
    VELMZIRK_DestroyDecInfo(record);
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The quarter turns of a decoded 2-byte picture: a clockwise turn moves column x of row y to
// column h - 1 - y of row x, a counter-clockwise one to column y of row w - 1 - x. RGB888
// buffers are left as they are with success, every other format is refused.
TEST(WholeDecode, QuarterTurnsOfTwoBytePictures) {
  constexpr int w = 3, h = 2;
  // Each value names its origin: the high digit is the row plus one and the low digit the column,
  // so pixel (2, 1) is 0x2002 and a misplaced one can be traced.
  const auto pixel = [](int x, int y) { return static_cast<uint16_t>(0x1000 * (y + 1) + x); };
  struct Case {
    bool clockwise;
    int format, result;
  };
  for (const Case c : {Case{true, ZIRK_COLOR_RGB565, 1}, Case{false, ZIRK_COLOR_RGB565, 1},
                       Case{true, ZIRK_COLOR_RGB565_2, 1}, Case{false, ZIRK_COLOR_RGB565_2, 1},
                       Case{true, ZIRK_COLOR_RGB888, 1}, Case{false, ZIRK_COLOR_RGB888, 1},
                       Case{true, ZIRK_COLOR_RGBA8888, 0}, Case{false, ZIRK_COLOR_YUV420, 0}}) {
    SCOPED_TRACE(testing::Message() << c.clockwise << " format " << c.format);
    std::vector<uint16_t> px(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[y * w + x] = pixel(x, y);
    // The turn happens in place, so a copy is needed to prove that RGB888 and the refused formats
    // leave the buffer alone.
    const std::vector<uint16_t> before = px;
    auto* bytes = reinterpret_cast<uint8_t*>(px.data());
    EXPECT_EQ(c.clockwise ? ZIRKJ_RotateImage90(bytes, w, h, c.format)
                          : ZIRKJ_RotateImage270(bytes, w, h, c.format),
              c.result);
    if (c.format != ZIRK_COLOR_RGB565 && c.format != ZIRK_COLOR_RGB565_2) {
      EXPECT_EQ(px, before);
      continue;
    }
    // The turned picture is h wide and w tall.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // In the 3 x 2 picture, pixel (0, 0) lands at index 1 of the new 2-wide rows when turned
        // clockwise, and at row 2, index 4, when turned counter-clockwise.
        const int nx = c.clockwise ? h - 1 - y : y, ny = c.clockwise ? x : w - 1 - x;
        EXPECT_EQ(px[ny * h + nx], pixel(x, y)) << x << "," << y;
      }
  }
  // Two pixels [a, b] turned counter-clockwise stand b over a.
  std::vector<uint16_t> pair{0xAAAA, 0xBBBB};
  // The smallest case, 2 x 1 becoming 1 x 2, is written out by hand so that it does not rely on
  // the index formula above.
  ASSERT_EQ(ZIRKJ_RotateImage270(reinterpret_cast<uint8_t*>(pair.data()), 2, 1, 0), 1);
  EXPECT_EQ(pair, (std::vector<uint16_t>{0xBBBB, 0xAAAA}));
}

}  // namespace
}  // namespace yav::test
