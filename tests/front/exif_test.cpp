// The EXIF reader over TIFF blocks built here: which tag forms it takes, the faults it must
// not have (copies freed when a tag repeats, offsets that wrap, thumbnails past the end of
// the stream), and damaged or cut input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "front/fixtures.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_decoder.h"

namespace {

namespace fs = std::filesystem;
using yav::test::appendIfd;
using yav::test::Bytes;
using yav::test::ExactBytes;
using yav::test::IfdEntry;
using yav::test::put32;

constexpr uint16_t kShort = 3, kLong = 4, kAscii = 2, kRational = 5, kUndefined = 7;

// Bytes as a 32-bit value in the entry (first bytes first).
uint32_t inEntry(const char* s, bool le) {
  uint8_t b[4] = {};
  std::memcpy(b, s, std::min<size_t>(4, std::strlen(s) + 1));
  return le ? (b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24)
            : (uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

// An APP1 EXIF segment around a TIFF block.
Bytes app1(const Bytes& block) {
  Bytes seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), block.begin(), block.end());
  yav::test::put16(seg, 2, static_cast<uint32_t>(seg.size() - 2), false);
  return seg;
}

// Appends data at the block's end and answers its offset.
uint32_t appendData(Bytes& b, const Bytes& data) {
  if (b.size() % 2) b.push_back(0);
  const uint32_t at = static_cast<uint32_t>(b.size());
  b.insert(b.end(), data.begin(), data.end());
  return at;
}

Bytes rational(uint32_t num, uint32_t den, bool le) {
  Bytes r(8);
  put32(r, 0, num, le);
  put32(r, 4, den, le);
  return r;
}

struct Parsed {
  ZIRKJ_ExifInfo* info;
  explicit Parsed(const Bytes& block) {
    const Bytes seg = app1(block);
    ExactBytes exact(seg);
    info = ZIRKJ_CreatExifInfoUseExifBuffer(exact.data(), exact.size());
  }
  ~Parsed() { ZIRKJ_DestroyExifInfo(info); }
  const ZIRKJ_ExifInfo* operator->() const { return info; }
};

class ExifForms : public testing::TestWithParam<bool> {};

TEST_P(ExifForms, OnlyTheListedFormOfEachTagIsTaken) {
  const bool le = GetParam();
  Bytes b = yav::test::tiffHeader(le);
  const uint32_t xres = appendData(b, rational(300, 1, le));
  const uint32_t wrapped = 0xFFFFFFFC;
  const uint32_t exif = appendIfd(b,
                                  {{33434, kRational, 1, wrapped},  // offset + 8 wraps: ignored
                                   {34855, kShort, 1, 200},
                                   {36867, kAscii, 19, 0},  // DateTimeOriginal needs 20
                                   {37385, kShort, 1, 9}},
                                  le, /*next=*/0x1234);  // a link here does not stop IFD0
  const uint32_t ifd1 = appendIfd(b, {{279, kLong, 1, 777}, {256, kShort, 1, 80}}, le);
  const uint32_t ifd0 = appendIfd(b,
                                  {{259, kShort, 2, 0},  // SHORT x 2 is never taken
                                   {271, kAscii, 4, inEntry("Abc", le)},
                                   {271, kAscii, 4, inEntry("Xyz", le)},  // the later wins
                                   {274, kLong, 1, 6},                    // LONG: ignored
                                   {274, kShort, 1, 3},
                                   {282, kRational, 1, xres},
                                   {34665, kLong, 1, exif}},
                                  le, ifd1);
  yav::test::setIfd0(b, ifd0, le);
  const Parsed p(b);
  ASSERT_NE(p.info, nullptr);
  EXPECT_EQ(p->compression, 0u);
  EXPECT_STREQ(p->make, "Xyz");
  EXPECT_EQ(p->orientation, 3u);
  EXPECT_EQ(p->xResolution[0], 300u);
  EXPECT_EQ(p->xResolution[1], 1u);
  EXPECT_EQ(p->exposureTime[0], 0u);
  EXPECT_EQ(p->isoSpeed, 200u);
  EXPECT_EQ(p->dateTimeOriginal, nullptr);
  EXPECT_EQ(p->flash, 9u);
  // IFD1 with strips only: compression 0, present.
  EXPECT_EQ(p->thumb.present, 1u);
  EXPECT_EQ(p->thumb.compression, 0u);
  EXPECT_EQ(p->thumb.length, 777u);
  EXPECT_EQ(p->thumb.width, 80u);
  EXPECT_EQ(p->thumb.pData, nullptr);  // a buffer in memory never loads the bytes
}

TEST_P(ExifForms, GpsTextsEndInAZeroAndRepeatsReplaceTheirCopy) {
  const bool le = GetParam();
  Bytes b = yav::test::tiffHeader(le);
  const uint32_t lat = appendData(b, [&] {
    Bytes r = rational(33, 1, le), m = rational(51, 1, le), s = rational(2448, 100, le);
    r.insert(r.end(), m.begin(), m.end());
    r.insert(r.end(), s.begin(), s.end());
    return r;
  }());
  const uint32_t method = appendData(b, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'G', 'P', 'S'});
  const uint32_t datum = appendData(b, {'W', 'G', 'S', '-', '8', '4', 0});
  const uint32_t date = appendData(b, {'2', '0', '2', '4', ':', '0', '1', ':', '0', '2', 'X'});
  const std::vector<IfdEntry> gpsEntries = {
      {1, kAscii, 2, inEntry("S", le)}, {2, kRational, 3, lat}, {5, 1, 1, le ? 1u : 0x01000000u},
      {18, kAscii, 7, datum},           {18, kAscii, 7, datum}, {27, kUndefined, 11, method},
      {29, kAscii, 11, date},           {30, kShort, 1, 5}};
  const uint32_t gps = appendIfd(b, gpsEntries, le);
  const uint32_t ifd0 = appendIfd(b, {{34853, kLong, 1, gps}, {34853, kLong, 1, gps}}, le);
  yav::test::setIfd0(b, ifd0, le);
  const Parsed p(b);
  ASSERT_NE(p.info, nullptr);
  const ZIRKJ_GpsInfo* g = p->pGps;
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->latitudeRef, "S");
  EXPECT_EQ(g->latitude[2][0], 2448u);
  EXPECT_EQ(g->latitude[2][1], 100u);
  EXPECT_EQ(g->altitudeRef, 1u);
  EXPECT_STREQ(g->pMapDatum, "WGS-84");
  ASSERT_NE(g->pProcessingMethod, nullptr);
  EXPECT_EQ(std::memcmp(g->pProcessingMethod, "ASCII\0\0\0GPS\0", 12), 0);
  EXPECT_STREQ(g->dateStamp, "2024:01:02");  // the eleventh character is forced to zero
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifForms, testing::Values(false, true),
                         [](const auto& p) { return p.param ? "II" : "MM"; });

TEST(ExifSegment, BadSegmentsGiveNull) {
  Bytes block = yav::test::tiffHeader(true);
  yav::test::setIfd0(block, 8, true);
  appendIfd(block, {}, true);
  Bytes seg = app1(block);
  {
    ExactBytes ok(seg);
    ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfoUseExifBuffer(ok.data(), ok.size());
    EXPECT_NE(info, nullptr);
    ZIRKJ_DestroyExifInfo(info);
  }
  // The segment says it is longer than the bytes given.
  ExactBytes shortened(Bytes(seg.begin(), seg.end() - 1));
  EXPECT_EQ(ZIRKJ_CreatExifInfoUseExifBuffer(shortened.data(), shortened.size()), nullptr);
  Bytes notExif = seg;
  notExif[4] = 'e';
  ExactBytes wrongId(notExif);
  EXPECT_EQ(ZIRKJ_CreatExifInfoUseExifBuffer(wrongId.data(), wrongId.size()), nullptr);
  EXPECT_EQ(ZIRKJ_DestroyExifInfo(nullptr), 0);
  EXPECT_EQ(ZIRKJ_DecodeUncompressThumbnail(), 1);
}

// A JPEG whose EXIF thumbnail claims more bytes than the stream holds.
TEST(ExifThumbnail, ARangePastTheStreamIsNotLoaded) {
  const bool le = false;
  Bytes b = yav::test::tiffHeader(le);
  const uint32_t ifd1 = appendIfd(b, {{513, kLong, 1, 8}, {514, kLong, 1, 0xFFFFFF00}}, le);
  const uint32_t ifd0 = appendIfd(b, {{274, kShort, 1, 8}}, le, ifd1);
  yav::test::setIfd0(b, ifd0, le);
  Bytes jpeg = {0xFF, 0xD8};
  const Bytes seg = app1(b);
  jpeg.insert(jpeg.end(), seg.begin(), seg.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  yav::test::StreamSource src(jpeg);
  for (auto s : yav::test::kAllSources) {
    DecInfo* r = src.record(s);
    ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfo(r);
    ASSERT_NE(info, nullptr) << sourceName(s);
    EXPECT_EQ(info->orientation, 8u);
    EXPECT_EQ(info->thumb.present, 0u);
    EXPECT_EQ(info->thumb.pData, nullptr);
    EXPECT_EQ(info->thumb.dataOffset, 12u + 8u);  // absolute: the TIFF block starts at 12
    ZIRKJ_DestroyExifInfo(info);
    VELMZIRK_DestroyDecInfo(r);
  }
}

// The thumbnail of a JPEG inside a TIFF-structured file is loaded from the right place:
// its offset counts once from the stream's start.
TEST(ExifThumbnail, InsideATiffContainerTheOffsetIsAbsolute) {
  YAV_REQUIRE_TOOL("exiftool");
  YAV_REQUIRE_TOOL("cjpeg");
  yav::test::TempDir dir;
  yav::test::writeFileBytes(dir / "main.jpg", yav::test::cjpeg(64, 48));
  yav::test::writeFileBytes(dir / "thumb.jpg", yav::test::cjpeg(16, 16));
  ASSERT_EQ(yav::test::runTool({"exiftool", "-q", "-Orientation=6", "-n",
                                "-ThumbnailImage<=" + (dir / "thumb.jpg").string(), "-o",
                                (dir / "tagged.jpg").string(), (dir / "main.jpg").string()})
                .exitCode,
            0);
  const Bytes inner = yav::test::readFileBytes(dir / "tagged.jpg");
  const Bytes thumb =
      yav::test::runTool({"exiftool", "-b", "-ThumbnailImage", (dir / "tagged.jpg").string()}).out;
  ASSERT_FALSE(thumb.empty());
  uint32_t at = 0;
  yav::test::StreamSource src(yav::test::tiffWithJpeg(inner, true, at));
  DecInfo* r = src.record(yav::test::Source::Path);
  VELMZIRK_ImageInfo image{};
  ASSERT_EQ(VELMZIRK_Parser(r, &image), static_cast<uint32_t>(ZIRK_IMAGE_JPEG));
  ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfo(r);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->orientation, 6u);
  ASSERT_EQ(info->thumb.present, 1u);
  ASSERT_EQ(info->thumb.length, thumb.size());
  EXPECT_EQ(std::memcmp(info->thumb.pData, thumb.data(), thumb.size()), 0);
  EXPECT_EQ(info->thumb.width, 16u);  // from the thumbnail's own frame header
  ZIRKJ_DestroyExifInfo(info);
  VELMZIRK_DestroyDecInfo(r);
}

TEST(ExifThumbnail, EveryCutAndEveryDamagedFileIsReadSafely) {
  YAV_REQUIRE_TOOL("exiftool");
  YAV_REQUIRE_TOOL("cjpeg");
  yav::test::TempDir dir;
  yav::test::writeFileBytes(dir / "main.jpg", yav::test::cjpeg(16, 16));
  ASSERT_EQ(yav::test::runTool({"exiftool", "-q", "-Make=M", "-GPSLatitude=1", "-GPSLatitudeRef=N",
                                "-ThumbnailImage<=" + (dir / "main.jpg").string(), "-o",
                                (dir / "tagged.jpg").string(), (dir / "main.jpg").string()})
                .exitCode,
            0);
  std::vector<Bytes> files;
  const Bytes tagged = yav::test::readFileBytes(dir / "tagged.jpg");
  for (size_t n = 1; n <= tagged.size(); ++n)
    files.emplace_back(tagged.begin(), tagged.begin() + static_cast<long>(n));
  if (const auto corpus = yav::test::corpusDir()) {
    for (const auto& e : fs::recursive_directory_iterator(*corpus / "jpeg-bad"))
      if (e.is_regular_file()) files.push_back(yav::test::readFileBytes(e.path()));
  }
  for (const Bytes& f : files) {
    if (f.empty()) continue;
    ExactBytes exact(f);
    DecInfo* r = yav::test::memoryRecord(exact);
    ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfo(r);
    if (info != nullptr && info->thumb.present) {
      EXPECT_NE(info->thumb.pData, nullptr);
    }
    ZIRKJ_DestroyExifInfo(info);
    VELMZIRK_DestroyDecInfo(r);
  }
}

}  // namespace
