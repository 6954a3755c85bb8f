// The EXIF segment: tags and thumbnail read back by exiftool, the block's layout for the
// cases that its offsets show, and the limits of the APP1 segment.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "jpeg/encoder/exif_writer.h"
#include "jpeg_encoder/encoder_fixtures.h"
#include "support/test_support.h"
#include "yavcoder/yav_decoder.h"

namespace yav::test {
namespace {

std::map<std::string, std::string> exiftoolTags(const std::filesystem::path& file) {
  const ToolResult r = runTool({"exiftool", "-n", "-S", "-G1", "-a", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> tags;
  std::istringstream lines(r.outText());
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return tags;
}

std::vector<uint8_t> smallJpeg() {
  std::vector<uint8_t> pixels = patternImage(16, 12, 3);
  return encodeToBuffer(rawOf(pixels, 16, 12, ZIRK_FORMAT_RGB888), 60);
}

// A record with every written field set, GPS and a thumbnail; it points into itself.
struct SampleExif {
  std::vector<uint8_t> thumb = smallJpeg();
  OlkGpsInfo gps = {};
  OlkExifInfo exif = {};

  SampleExif() {
    std::memcpy(gps.latitudeRef, "S", 2);
    const uint32_t latitude[6] = {33, 1, 52, 1, 1234, 100};
    std::memcpy(gps.latitude, latitude, sizeof latitude);
    std::memcpy(gps.longitudeRef, "E", 2);
    const uint32_t longitude[6] = {151, 1, 12, 1, 30, 1};
    std::memcpy(gps.longitude, longitude, sizeof longitude);
    gps.altitudeRef = 1;
    gps.altitude[0] = 125;
    gps.altitude[1] = 10;
    const uint32_t stamp[6] = {13, 1, 5, 1, 9, 1};
    std::memcpy(gps.timeStamp, stamp, sizeof stamp);
    gps.pProcessingMethod = "ASCII\0\0\0NETWORK";

    exif.pMake = "Velmarin";
    exif.pModel = "X1";  // short enough to sit in its entry
    exif.orientation = 6;
    exif.xResolution[0] = 72;
    exif.xResolution[1] = 1;
    exif.yResolution[0] = 300;
    exif.yResolution[1] = 2;
    exif.resolutionUnit = 2;
    exif.pDateTimeOriginal = "ignored";
    exif.ycbcrPositioning = 1;
    exif.exposureTime[0] = 1;
    exif.exposureTime[1] = 250;
    exif.fNumber[0] = 28;
    exif.fNumber[1] = 10;
    exif.isoSpeedRatings = 400;
    exif.flash = 16;
    exif.focalLength[0] = 43;
    exif.focalLength[1] = 10;
    exif.whiteBalance = 0;
    exif.thumbPresent = 1;
    exif.thumbWidth = 16;
    exif.thumbHeight = 12;
    exif.thumbCompression = 6;
    exif.thumbLength = static_cast<uint32_t>(thumb.size());
    exif.pThumbData = thumb.data();
    exif.thumbXResolution[0] = 72;
    exif.thumbXResolution[1] = 1;
    exif.thumbYResolution[0] = 72;
    exif.thumbYResolution[1] = 1;
    exif.pGpsInfo = &gps;
  }
  SampleExif(const SampleExif&) = delete;
  SampleExif& operator=(const SampleExif&) = delete;
};

TEST(Exif, ExiftoolReadsBackTheTagsAndTheThumbnail) {
  YAV_REQUIRE_TOOL("exiftool");
  const SampleExif sample;
  const std::vector<uint8_t>& thumb = sample.thumb;
  OlkExifInfo exif = sample.exif;
  std::vector<uint8_t> pixels = patternImage(40, 30, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 40, 30, ZIRK_FORMAT_RGB888);
  raw.pExifInfo = &exif;
  const TempDir dir;
  ASSERT_EQ(olk_enc_jpeg_to_file(&raw, (dir / "e.jpg").c_str(), 80), 1);
  if (haveTool("djpeg")) {
    EXPECT_EQ(runTool({"djpeg", "-strict", "-pnm", (dir / "e.jpg").string()}).exitCode, 0);
  }

  auto tags = exiftoolTags(dir / "e.jpg");
  const std::string thumbLength = std::to_string(thumb.size());
  const std::pair<const char*, const char*> expected[] = {
      {"[IFD0] Make", "Velmarin"},
      {"[IFD0] Model", "X1"},
      {"[IFD0] Orientation", "6"},
      {"[IFD0] XResolution", "72"},
      {"[IFD0] YResolution", "150"},
      {"[IFD0] ResolutionUnit", "2"},
      {"[IFD0] YCbCrPositioning", "1"},
      {"[ExifIFD] ExposureTime", "0.004"},
      {"[ExifIFD] FNumber", "2.8"},
      {"[ExifIFD] ISO", "400"},
      {"[ExifIFD] Flash", "16"},
      {"[ExifIFD] FocalLength", "4.3"},
      {"[ExifIFD] WhiteBalance", "0"},
      {"[GPS] GPSLatitudeRef", "S"},
      {"[GPS] GPSLatitude", "33.8700944444444"},
      {"[GPS] GPSLongitudeRef", "E"},
      {"[GPS] GPSLongitude", "151.208333333333"},
      {"[GPS] GPSAltitudeRef", "1"},
      {"[GPS] GPSAltitude", "12.5"},
      {"[GPS] GPSTimeStamp", "13:05:09"},
      {"[GPS] GPSProcessingMethod", "ASCII"},
      {"[IFD1] ImageWidth", "16"},
      {"[IFD1] ImageHeight", "12"},
      {"[IFD1] Compression", "6"},
      {"[IFD1] ThumbnailLength", thumbLength.c_str()},
  };
  for (const auto& [tag, value] : expected) EXPECT_EQ(tags[tag], value) << tag;
  // DateTime holds the local time, without zero padding.
  EXPECT_TRUE(std::regex_match(tags["[IFD0] ModifyDate"],
                               std::regex("20[0-9]{2}:[0-9]{1,2}:[0-9]{1,2} [0-9]{1,2}:[0-9]{1,2}"
                                          ":[0-9]{1,2}")))
      << tags["[IFD0] ModifyDate"];
  const ToolResult t = runTool({"exiftool", "-b", "-ThumbnailImage", (dir / "e.jpg").string()});
  EXPECT_EQ(t.out, thumb);
}

TEST(Exif, TheLibrarysReaderGivesBackWhatWasWritten) {
  const SampleExif sample;
  const OlkExifInfo& w = sample.exif;
  std::vector<uint8_t> pixels = patternImage(40, 30, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 40, 30, ZIRK_FORMAT_RGB888);
  raw.pExifInfo = &w;
  const std::vector<uint8_t> jpeg = encodeToBuffer(raw, 80);
  ASSERT_FALSE(jpeg.empty());

  DecInfo* record = VELMZIRK_CreateDecInfo(
      ZIRK_IO_MEMORY, jpeg.data(), static_cast<uint32_t>(jpeg.size()), ZIRK_FORMAT_RGB565, 0);
  ASSERT_NE(record, nullptr);
  ZIRKJ_ExifInfo* r = ZIRKJ_CreatExifInfo(record);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->make, w.pMake);
  EXPECT_STREQ(r->model, w.pModel);
  EXPECT_EQ(r->orientation, w.orientation);
  const auto same = [](const ZIRKJ_Rational& a, const uint32_t(&b)[2], const char* what) {
    EXPECT_EQ(a[0], b[0]) << what;
    EXPECT_EQ(a[1], b[1]) << what;
  };
  same(r->xResolution, w.xResolution, "XResolution");
  same(r->yResolution, w.yResolution, "YResolution");
  EXPECT_EQ(r->resolutionUnit, w.resolutionUnit);
  EXPECT_EQ(r->ycbcrPositioning, w.ycbcrPositioning);
  same(r->exposureTime, w.exposureTime, "ExposureTime");
  same(r->fNumber, w.fNumber, "FNumber");
  same(r->focalLength, w.focalLength, "FocalLength");
  EXPECT_EQ(r->isoSpeed, w.isoSpeedRatings);
  EXPECT_EQ(r->flash, w.flash);
  EXPECT_EQ(r->whiteBalance, w.whiteBalance);

  ASSERT_NE(r->pGps, nullptr);
  const ZIRKJ_GpsInfo& g = *r->pGps;
  EXPECT_STREQ(g.latitudeRef, "S");
  EXPECT_STREQ(g.longitudeRef, "E");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.latitude[i][0], sample.gps.latitude[2 * i]) << i;
    EXPECT_EQ(g.latitude[i][1], sample.gps.latitude[2 * i + 1]) << i;
    EXPECT_EQ(g.longitude[i][0], sample.gps.longitude[2 * i]) << i;
    EXPECT_EQ(g.longitude[i][1], sample.gps.longitude[2 * i + 1]) << i;
    EXPECT_EQ(g.timeStamp[i][0], sample.gps.timeStamp[2 * i]) << i;
    EXPECT_EQ(g.timeStamp[i][1], sample.gps.timeStamp[2 * i + 1]) << i;
  }
  EXPECT_EQ(g.altitudeRef, sample.gps.altitudeRef);
  EXPECT_EQ(g.altitude[0], sample.gps.altitude[0]);
  EXPECT_EQ(g.altitude[1], sample.gps.altitude[1]);
  ASSERT_NE(g.pProcessingMethod, nullptr);
  // The writer stops at the first zero byte, as exiftool also shows.
  EXPECT_STREQ(reinterpret_cast<const char*>(g.pProcessingMethod), "ASCII");

  EXPECT_NE(r->thumb.present, 0u);
  EXPECT_EQ(r->thumb.width, w.thumbWidth);
  EXPECT_EQ(r->thumb.height, w.thumbHeight);
  EXPECT_EQ(r->thumb.compression, w.thumbCompression);
  ASSERT_EQ(r->thumb.length, sample.thumb.size());
  ASSERT_NE(r->thumb.pData, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(r->thumb.pData, r->thumb.pData + r->thumb.length), sample.thumb);
  // The thumbnail's offset is a stream offset: the same bytes sit there in the file.
  ASSERT_LE(size_t{r->thumb.dataOffset} + r->thumb.length, jpeg.size());
  EXPECT_EQ(
      std::memcmp(jpeg.data() + r->thumb.dataOffset, sample.thumb.data(), sample.thumb.size()), 0);
  EXPECT_EQ(ZIRKJ_DestroyExifInfo(r), 1);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::vector<uint8_t> block(const OlkExifInfo& exif) {
  const size_t size = enc::exifBlockSize(exif, "");
  std::vector<uint8_t> out(size);
  EXPECT_EQ(enc::writeExifBlock(out.data(), exif, ""), size);
  return out;
}

TEST(Exif, EmptyRecordGivesTheMinimalBlock) {
  const OlkExifInfo exif = {};
  const std::vector<uint8_t> b = block(exif);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(le16(&b[0]), 0x4949);
  EXPECT_EQ(le16(&b[8]), 1);  // IFD0: one entry, the Exif pointer
  EXPECT_EQ(le16(&b[10]), 34665);
  EXPECT_EQ(le32(&b[18]), 26u);  // the Exif IFD's offset
  EXPECT_EQ(le32(&b[22]), 0u);   // no next IFD
  EXPECT_EQ(le16(&b[26]), 1);    // Exif IFD: WhiteBalance only
  EXPECT_EQ(le16(&b[28]), 41987);
  EXPECT_EQ(le32(&b[40]), 0u);
}

TEST(Exif, TextsUpToFourBytesSitInTheEntryAndAreCopiedToo) {
  OlkExifInfo exif = {};
  exif.pMake = "abc";    // count 4: in the entry, and four more bytes in the values
  exif.pModel = "abcd";  // count 5: in the values
  const std::vector<uint8_t> b = block(exif);
  // IFD0 of three entries at 8: values from 8 + 2 + 36 + 4 = 50.
  EXPECT_EQ(le32(&b[10 + 4]), 4u);
  EXPECT_EQ(std::memcmp(&b[10 + 8], "abc", 4), 0);
  EXPECT_EQ(std::memcmp(&b[50], "abc", 4), 0);
  EXPECT_EQ(le32(&b[22 + 8]), 54u);
  EXPECT_EQ(std::memcmp(&b[54], "abcd", 5), 0);
  EXPECT_EQ(le32(&b[34 + 8]), 59u);  // Exif IFD at an odd offset: no filler
}

TEST(Exif, ThumbnailFlagWithoutBytesCountsAsNoThumbnail) {
  OlkExifInfo exif = {};
  exif.thumbPresent = 1;
  exif.thumbLength = 500;
  EXPECT_EQ(block(exif).size(), 44u);
  std::vector<uint8_t> pixels = patternImage(8, 8, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 8, 8, ZIRK_FORMAT_RGB888);
  raw.pExifInfo = &exif;
  const std::vector<uint8_t> jpeg = encodeToBuffer(raw, 75);
  ASSERT_GT(jpeg.size(), 24u);
  EXPECT_EQ(jpeg[20], 0xFF);
  EXPECT_EQ(jpeg[21], 0xE1);
  EXPECT_EQ((jpeg[22] << 8 | jpeg[23]), 44 + 8);
}

uint32_t countCalls(uintptr_t user, uint8_t*, uint32_t length) {
  *reinterpret_cast<size_t*>(user) += length;
  return 0;
}

TEST(Exif, OversizedSegmentFailsBeforeAnythingIsWritten) {
  // The block with IFD1's two LONG entries is 44 + 30 bytes; the segment length counts 8
  // more. One byte above 65535:
  std::vector<uint8_t> thumb(65535 - 8 - 74 + 1, 0xAB);
  OlkExifInfo exif = {};
  exif.thumbPresent = 1;
  exif.pThumbData = thumb.data();
  exif.thumbLength = static_cast<uint32_t>(thumb.size());
  std::vector<uint8_t> pixels = patternImage(8, 8, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 8, 8, ZIRK_FORMAT_RGB888);
  raw.pExifInfo = &exif;
  size_t written = 0;
  EXPECT_EQ(olk_enc_jpeg_to_stream(&raw, countCalls, 75, reinterpret_cast<uintptr_t>(&written)), 0);
  EXPECT_EQ(written, 0u);
  // The largest thumbnail that fits.
  exif.thumbLength = static_cast<uint32_t>(65535 - 8 - 74);
  thumb.resize(exif.thumbLength);
  exif.pThumbData = thumb.data();
  EXPECT_EQ(olk_enc_jpeg_to_stream(&raw, countCalls, 75, reinterpret_cast<uintptr_t>(&written)), 1);
}

TEST(Exif, LongTextsLargerThanTheStagingAreaAreWrittenWhole) {
  YAV_REQUIRE_TOOL("exiftool");
  const std::string make(5000, 'M');
  OlkExifInfo exif = {};
  exif.pMake = make.c_str();
  std::vector<uint8_t> pixels = patternImage(24, 24, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 24, 24, ZIRK_FORMAT_RGB888);
  raw.pExifInfo = &exif;
  const TempDir dir;
  ASSERT_EQ(olk_enc_jpeg_to_file(&raw, (dir / "m.jpg").c_str(), 75), 1);
  EXPECT_EQ(exiftoolTags(dir / "m.jpg")["[IFD0] Make"], make);
  std::vector<uint8_t> buffer = encodeToBuffer(raw, 75);
  EXPECT_EQ(readFileBytes(dir / "m.jpg"), buffer);
}

}  // namespace
}  // namespace yav::test
