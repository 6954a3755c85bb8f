// Type detection over headers built here, over every kind of stream, and over files cut
// at every length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/fixtures.h"
#include "runtime/last_error.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_decoder.h"

namespace {

using yav::test::Bytes;
using yav::test::ExactBytes;
using yav::test::put16;
using yav::test::put32;
using yav::test::Source;
using yav::test::StreamSource;

// Holds copies of what the record said, so the tests can look at them after the record is
// destroyed.
struct Detected {
  uint32_t type = 0;
  VELMZIRK_ImageInfo info{};
  uint32_t gifDelayMs = 0;
  int32_t error = 0;
};

Detected detect(const Bytes& bytes, Source s = Source::Memory) {
  StreamSource src(bytes);
  DecInfo* r = src.record(s);
  EXPECT_NE(r, nullptr);
  Detected d;
  // ASSERT macros can't be used in a function that returns a value, so a failed creation is noted
  // by the EXPECT above and an empty result returned.
  if (r == nullptr) return d;
  d.type = VELMZIRK_Parser(r, &d.info);
  // Taken right after the parser, before destroy or another library call can replace it.
  d.error = yav::lastError();
  EXPECT_EQ(r->imageType, d.type);
  EXPECT_EQ(r->width, d.info.width);
  d.gifDelayMs = r->gifDelayMs;
  VELMZIRK_DestroyDecInfo(r);
  return d;
}

// 33 bytes are the 8-byte signature plus a whole IHDR chunk: length, type, 13 data bytes and a
// checksum. The checksum stays 0, so these cases pass only while detection does not verify it. PNG
// numbers are big-endian, hence the false given to put32.
Bytes pngHeader(uint32_t w, uint32_t h, uint8_t interlace) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  b.resize(33);
  put32(b, 16, w, false);
  put32(b, 20, h, false);
  b[24] = 8;
  b[25] = 2;
  b[28] = interlace;
  return b;
}

// Both sizes are written as 32-bit values even for a 12-byte core header, whose width and height
// are 16-bit fields at 18 and 20. A core size is therefore packed into w: 0x00AA0010 reads as
// width 0x10 = 16 and height 0xAA = 170, and h lands behind it. A negative height marks a top-down
// picture.
Bytes bmpHeader(uint8_t headerSize, int32_t w, int32_t h, char first = 'B') {
  Bytes b(54, 0);
  b[0] = static_cast<uint8_t>(first);
  b[1] = 'M';
  b[14] = headerSize;
  put32(b, 18, static_cast<uint32_t>(w), true);
  put32(b, 22, static_cast<uint32_t>(h), true);
  return b;
}

// A GIF with the given image count, each after a graphic control block with the delay.
Bytes gif(uint32_t w, uint32_t h, int images, uint16_t delay) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0};
  put16(b, 6, w, true);
  put16(b, 8, h, true);
  b.insert(b.end(), 6, 0);  // global table of two colours
  for (int i = 0; i < images; ++i) {
    // The delay is in hundredths of a second, low byte first, so 5 stands for 50 ms.
    const Bytes gce = {
        '!', 0xF9, 4, 0, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8), 0, 0};
    b.insert(b.end(), gce.begin(), gce.end());
    // Each image is 1 x 1 whatever the screen size, so a detector that reported the image size
    // instead of the screen size would fail. Its data is one sub-block of two bytes and the
    // closing 0, which a scan must step over to find the next image.
    const Bytes image = {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0};
    b.insert(b.end(), image.begin(), image.end());
  }
  b.push_back(';');
  return b;
}

// SOI, a frame header, optional DRI, SOS: enough for the quick scan.
Bytes jpegHeaders(uint8_t sof, uint8_t precision, uint16_t w, uint16_t h, uint16_t restart = 0) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0};
  // The length 17 is 8 plus 3 bytes for each of 3 components. Height comes before width, and 0x22
  // gives the first component 2 x 2 sampling, the maximum that the quick scan test expects.
  const Bytes frame = {0xFF,
                       sof,
                       0,
                       17,
                       precision,
                       static_cast<uint8_t>(h >> 8),
                       static_cast<uint8_t>(h),
                       static_cast<uint8_t>(w >> 8),
                       static_cast<uint8_t>(w),
                       3,
                       1,
                       0x22,
                       0,
                       2,
                       0x11,
                       1,
                       3,
                       0x11,
                       1};
  b.insert(b.end(), frame.begin(), frame.end());
  // An interval of 0 leaves the segment out entirely, instead of writing one that holds 0.
  if (restart) {
    const Bytes dri = {
        0xFF, 0xDD, 0, 4, static_cast<uint8_t>(restart >> 8), static_cast<uint8_t>(restart)};
    b.insert(b.end(), dri.begin(), dri.end());
  }
  // The scan header names one component and only two data bytes follow, so this file serves the
  // header scan but is no picture to decode.
  const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
  b.insert(b.end(), sos.begin(), sos.end());
  return b;
}

TEST(Detect, HeadersOfEveryFormatGiveTypeAndSize) {
  // WBMP sizes hold 7 bits a byte, with the top bit set on all but the last: 0x81 0x00 is 1 x 128
  // + 0 = 128, and 0xAE 0x70 is 46 x 128 + 112 = 6000. Refused GIF and WBMP cases keep the sizes
  // read before the refusal, while the refused BMP and JPEG cases give 0.
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t type, width, height, progressive, frames;
  } cases[] = {
      {"png interlaced", pngHeader(640, 480, 1), ZIRK_IMAGE_PNG, 640, 480, 1, 1},
      {"bmp top-down", bmpHeader(40, 300, -200), ZIRK_IMAGE_BMP, 300, 200, 0, 1},
      {"bmp core", bmpHeader(12, 0x00AA0010, 0), ZIRK_IMAGE_BMP, 16, 0xAA, 0, 1},
      {"bmp v3 header 56", bmpHeader(56, 5, 6), ZIRK_IMAGE_BMP, 5, 6, 0, 1},
      {"bmp by its M", bmpHeader(40, 7, 8, 'X'), ZIRK_IMAGE_BMP, 7, 8, 0, 1},
      {"bmp v5 refused", bmpHeader(124, 7, 8), ZIRK_IMAGE_NONE, 0, 0, 0, 0},
      {"bmp v4 refused", bmpHeader(108, 7, 8), ZIRK_IMAGE_NONE, 0, 0, 0, 0},
      {"gif one image", gif(30, 20, 1, 5), ZIRK_IMAGE_GIF, 30, 20, 0, 1},
      {"gif two images", gif(30, 20, 2, 5), ZIRK_IMAGE_ANIGIF, 30, 20, 0, 2},
      {"gif zero width", gif(0, 20, 1, 5), ZIRK_IMAGE_NONE, 0, 20, 0, 0},
      {"gif too wide", gif(6000, 20, 1, 5), ZIRK_IMAGE_NONE, 6000, 20, 0, 0},
      {"wbmp", {0, 0, 0x81, 0x00, 0x0A, 0, 0, 0}, ZIRK_IMAGE_WBMP, 128, 10, 0, 1},
      {"wbmp too wide", {0, 0, 0xAE, 0x70, 0x01, 0, 0, 0}, ZIRK_IMAGE_NONE, 6000, 1, 0, 1},
      {"jpeg baseline", jpegHeaders(0xC0, 8, 321, 123), ZIRK_IMAGE_JPEG, 321, 123, 0, 1},
      {"jpeg extended", jpegHeaders(0xC1, 8, 64, 48), ZIRK_IMAGE_JPEG, 64, 48, 0, 1},
      {"jpeg progressive", jpegHeaders(0xC2, 8, 64, 48), ZIRK_IMAGE_JPEG, 64, 48, 1, 1},
      {"jpeg 12-bit", jpegHeaders(0xC0, 12, 64, 48), ZIRK_IMAGE_NONE, 0, 0, 0, 0},
      {"jpeg height 0", jpegHeaders(0xC0, 8, 64, 0), ZIRK_IMAGE_NONE, 0, 0, 0, 0},
      {"unknown", Bytes(16, 'Q'), ZIRK_IMAGE_NONE, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Detected d = detect(c.bytes);
    EXPECT_EQ(d.type, c.type) << c.name;
    EXPECT_EQ(d.info.width, c.width) << c.name;
    EXPECT_EQ(d.info.height, c.height) << c.name;
    EXPECT_EQ(d.info.progressive, c.progressive) << c.name;
    EXPECT_EQ(d.info.frames, c.frames) << c.name;
    // The stream size is reported even when the type is refused.
    EXPECT_EQ(d.info.streamSize, c.bytes.size()) << c.name;
  }
}

TEST(Detect, JpegFactsOfTheQuickScan) {
  Detected d = detect(jpegHeaders(0xC0, 8, 64, 48, 4));
  EXPECT_EQ(d.info.restartInterval, 4u);
  EXPECT_EQ(d.info.maxHSamp, 2u);
  EXPECT_EQ(d.info.maxVSamp, 2u);
  d = detect(jpegHeaders(0xC2, 8, 64, 48));
  // So a 0 here means not known; code that needs the sampling of a progressive file can't take it
  // from this record.
  EXPECT_EQ(d.info.maxHSamp, 0u);  // not read for progressive frames
  d = detect(jpegHeaders(0xC0, 12, 64, 48));
  EXPECT_EQ(d.error, ZIRK_ERR_BAD_HEADER);
  // Garbage before the SOI is passed over.
  Bytes late = jpegHeaders(0xC0, 8, 10, 20);
  // The two bytes land at offsets 2 and 3, between FF D8 and the first segment, so the next marker
  // starts at offset 4 and the scan has to search for it.
  late.insert(late.begin() + 2, {0x12, 0x34});
  late[0] = 0xFF;
  d = detect(late);
  EXPECT_EQ(d.info.width, 10u);
}

TEST(Detect, ShortStreamAndNullRecord) {
  // Seven bytes are one short of the eight that the type test looks at.
  const Detected d = detect(Bytes(7, 0xFF));
  EXPECT_EQ(d.type, 0u);
  EXPECT_EQ(d.error, ZIRK_ERR_BAD_HEADER);
  EXPECT_EQ(VELMZIRK_Parser(nullptr, nullptr), 0u);
  EXPECT_EQ(yav::lastError(), ZIRK_ERR_NULL_RECORD);
}

// The type is still found, but the frame size reaches the record only when there is an info to
// fill, so a caller passing null can't rely on r->width.
TEST(Detect, WithoutAnInformationRecordAJpegGetsNoSize) {
  StreamSource src(jpegHeaders(0xC0, 8, 64, 48));
  DecInfo* r = src.record(Source::Memory);
  EXPECT_EQ(VELMZIRK_Parser(r, nullptr), static_cast<uint32_t>(ZIRK_IMAGE_JPEG));
  EXPECT_EQ(r->width, 0u);
  VELMZIRK_DestroyDecInfo(r);
}

TEST(Detect, GifDelaysAddUpWithTheFloor) {
  StreamSource src(gif(30, 20, 1, 5));
  DecInfo* r = src.record(Source::Memory);
  VELMZIRK_ImageInfo info{};
  // One image with a delay of 5 adds 50 ms, since a floor of 0 changes nothing. In the second call
  // the floor of 100 lifts the same delay to 100, which brings the total to 150.
  EXPECT_EQ(VELMZIRK_SimpleParserGIF(r, &info, 0), static_cast<uint32_t>(ZIRK_IMAGE_GIF));
  EXPECT_EQ(r->gifDelayMs, 50u);
  EXPECT_EQ(VELMZIRK_SimpleParserGIF(r, &info, 100), static_cast<uint32_t>(ZIRK_IMAGE_GIF));
  EXPECT_EQ(r->gifDelayMs, 150u);  // only ever added to
  EXPECT_EQ(info.width, 30u);
  EXPECT_EQ(info.streamSize, src.size());
  VELMZIRK_DestroyDecInfo(r);
}

// This call judges the signature alone, so files that VELMZIRK_Parser refuses, such as a 12-bit
// JPEG or a BMP with a 124-byte header, still get a type here. A type from it does not promise
// that the file can be parsed.
TEST(Detect, TypeFromTheFirstEightBytes) {
  struct Case {
    Bytes bytes;
    uint32_t type;
  } cases[] = {
      {gif(0, 0, 0, 0), ZIRK_IMAGE_GIF},  // no test of the images
      {pngHeader(1, 1, 0), ZIRK_IMAGE_PNG},
      {jpegHeaders(0xC0, 12, 1, 1), ZIRK_IMAGE_JPEG},
      {bmpHeader(124, 1, 1), ZIRK_IMAGE_BMP},
      {yav::test::tiffHeader(false), ZIRK_IMAGE_BMP},  // "MM": the second byte is M
      {yav::test::tiffHeader(true), ZIRK_IMAGE_NONE},
      {{0, 0x7F, 1, 1, 1, 1, 1, 1}, ZIRK_IMAGE_WBMP},
  };
  for (const Case& c : cases) {
    StreamSource src(c.bytes);
    DecInfo* r = src.record(Source::Memory);
    EXPECT_EQ(VELMZIRK_GetImageType(r), c.type);
    EXPECT_EQ(r->imageType, c.type);
    VELMZIRK_DestroyDecInfo(r);
  }
}

// The parameter is the byte order of the container: true for little-endian "II", false for
// big-endian "MM".
class TiffContainer : public testing::TestWithParam<bool> {};

TEST_P(TiffContainer, AJpegInsideIsFoundThroughSubIfds) {
  YAV_REQUIRE_TOOL("cjpeg");
  const bool le = GetParam();
  const Bytes jpeg = yav::test::cjpeg(72, 40);
  ASSERT_FALSE(jpeg.empty());
  uint32_t at = 0;
  // `at` is an output: it receives the offset of the JPEG's first byte inside the container.
  const Bytes file = yav::test::tiffWithJpeg(jpeg, le, at);
  for (Source s : yav::test::kAllSources) {
    StreamSource src(file);
    DecInfo* r = src.record(s);
    ASSERT_NE(r, nullptr);
    // Starting from 1 proves that the call really writes 0 to both, and does not just leave them
    // alone while returning 1.
    uint32_t start = 1, end = 1;
    // Before the record is parsed as JPEG the offsets stay 0.
    EXPECT_EQ(VELMZIRK_GetJpegOffset(r, &start, &end), 1) << sourceName(s);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    VELMZIRK_ImageInfo info{};
    EXPECT_EQ(VELMZIRK_Parser(r, &info), static_cast<uint32_t>(ZIRK_IMAGE_JPEG)) << sourceName(s);
    EXPECT_EQ(info.width, 72u);
    EXPECT_EQ(info.height, 40u);
    EXPECT_EQ(info.jpegOffset, at);
    EXPECT_EQ(r->jpegOffset, at);
    EXPECT_EQ(VELMZIRK_GetJpegOffset(r, &start, &end), 1);
    EXPECT_EQ(start, at);
    // The end is exclusive, one past the last byte of the JPEG, so end - start is its length.
    EXPECT_EQ(end, at + jpeg.size());
    VELMZIRK_DestroyDecInfo(r);
  }
  // An offset that does not hold FF D8 is refused.
  Bytes broken = file;
  broken[at] = 0;
  EXPECT_EQ(detect(broken).type, 0u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffContainer, testing::Values(false, true),
                         [](const auto& p) { return p.param ? "II" : "MM"; });

TEST(TiffContainer, SelfReferencingSubIfdsEnd) {
  for (bool le : {false, true}) {
    // 26 bytes: a header and an IFD whose one SubIFDs entry points at itself.
    Bytes b = yav::test::tiffHeader(le);
    // The entry is tag 330 (SubIFDs), type 4 (a 32-bit number), count 1, value 8. Offset 8 is just
    // behind the 8-byte header, where this IFD itself starts. The size is 8 + 2 for the count + 12
    // for the entry + 4 for the next-IFD link = 26.
    const uint32_t ifd = yav::test::appendIfd(b, {{330, 4, 1, 8}}, le);
    yav::test::setIfd0(b, ifd, le);
    ASSERT_EQ(b.size(), 26u);
    EXPECT_EQ(detect(b).type, 0u);
    // Many IFDs whose many SubIFDs entries point at each other stay cheap: only the first
    // entry of each is followed, to a small depth.
    Bytes web = yav::test::tiffHeader(le);
    // All 200 entries point back to the IFD that holds them. Following each one would multiply the
    // work by 200 a level, already 8,000,000 visits at three levels, so a depth limit alone would
    // not keep this cheap.
    std::vector<yav::test::IfdEntry> entries;
    for (int i = 0; i < 200; ++i) entries.push_back({330, 4, 1, 8});
    const uint32_t at = yav::test::appendIfd(web, entries, le);
    yav::test::setIfd0(web, at, le);
    EXPECT_EQ(detect(web).type, 0u);
  }
}

// Every prefix of a small file is read without a fault and gives a plain answer.
TEST(Detect, EveryCutOfSmallFilesIsSafe) {
  YAV_REQUIRE_TOOL("cjpeg");
  // The restart option puts a DRI segment and restart markers into the file, so some cuts fall
  // inside those as well.
  const Bytes jpeg = yav::test::cjpeg(40, 24, {"-restart", "1"});
  ASSERT_FALSE(jpeg.empty());
  uint32_t at = 0;
  std::vector<Bytes> files = {jpeg, yav::test::tiffWithJpeg(jpeg, true, at), gif(30, 20, 2, 5),
                              pngHeader(3, 4, 0), bmpHeader(40, 2, 2)};
  for (const Bytes& whole : files) {
    // The type of the uncut file is the yardstick for its prefixes; a 0 here would make the checks
    // below meaningless.
    const uint32_t full = detect(whole).type;
    ASSERT_NE(full, 0u);
    // Starts at 1 because creation refuses a memory source of size 0.
    for (size_t n = 1; n < whole.size(); ++n) {
      // The copy holds exactly n bytes, so a read past the cut leaves the allocation and is
      // reported. Reading inside `whole` would hide it.
      ExactBytes cut(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
      DecInfo* r = yav::test::memoryRecord(cut);
      ASSERT_NE(r, nullptr);
      VELMZIRK_ImageInfo info{};
      const uint32_t type = VELMZIRK_Parser(r, &info);
      // A GIF cut after its first image reads as a single image.
      EXPECT_TRUE(type == 0 || type == full ||
                  (full == ZIRK_IMAGE_ANIGIF && type == ZIRK_IMAGE_GIF))
          << full << " cut at " << n << " gives " << type;
      // The window is set up by hand because this function is called directly, not through the
      // parser. For a memory source its buffer is the source itself, so there is nothing to free
      // afterwards.
      ZIRKJ_StreamBuffer w{};
      w.pIO = r->pIO;
      w.total = r->pIO->size;
      w.pBuffer = ZIRKJ_AllocateStreamBuffer(r->pIO);
      EXPECT_LE(ZIRK_ParseJPEGOffset(r, &w, &info), full);
      uint32_t s = 0, e = 0;
      VELMZIRK_GetJpegOffset(r, &s, &e);
      // The remaining entry points run on the same record, so they also meet the state left by the
      // calls before them. Their results are ignored because a cut file may give either answer.
      VELMZIRK_SimpleParserGIF(r, &info, 0);
      VELMZIRK_GetImageType(r);
      VELMZIRK_JpgParser(r, &info);
      VELMZIRK_DestroyDecInfo(r);
    }
  }
}

}  // namespace
