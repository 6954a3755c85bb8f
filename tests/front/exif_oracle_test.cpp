// The EXIF reader against exiftool -n: over the corpus and over files that exiftool writes
// here in both byte orders. A value is compared only where exiftool's verbose listing shows
// the tag in the form that the reader accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "front/fixtures.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_decoder.h"

namespace {

namespace fs = std::filesystem;
using yav::test::Bytes;
using yav::test::runTool;

struct Form {
  std::string type;  // exiftool's format name: int16u, string, rational64u, ...
  uint32_t count = 0;
};

// What exiftool finds: "Group:Tag" values and, per "Dir:0xTAG", the stored form.
struct ExifToolView {
  std::map<std::string, std::string> values;
  std::map<std::string, Form> forms;
  Bytes thumbnail;

  const std::string* value(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
  bool has(const std::string& dirTag, const std::string& type, uint32_t count) const {
    const auto it = forms.find(dirTag);
    return it != forms.end() && it->second.type == type &&
           (count == 0 || it->second.count == count);
  }
};

ExifToolView exiftool(const fs::path& file) {
  ExifToolView view;
  std::istringstream args(
      runTool({"exiftool", "-args", "-n", "-G1", "-a", file.string()}).outText());
  for (std::string line; std::getline(args, line);) {
    const size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos)
      view.values.emplace(line.substr(1, eq - 1), line.substr(eq + 1));
  }
  // Directory headers open a level; every entry is followed by its "- Tag" line.
  static const std::regex dirLine(R"(^((?:\| )*)\+ \[(\w+) directory with)");
  static const std::regex tagLine(
      R"(^((?:\| )*)\s*- Tag (0x[0-9a-f]{4}) \(\d+ bytes, (\w+)(?:\[(\d+)\])?)");
  std::istringstream verbose(runTool({"exiftool", "-v2", "-n", file.string()}).outText());
  std::vector<std::string> dirs;
  for (std::string line; std::getline(verbose, line);) {
    if (line.rfind("  ", 0) != 0) continue;  // every listed entry is indented by two
    line.erase(0, 2);
    std::smatch m;
    if (std::regex_search(line, m, dirLine)) {
      dirs.resize(m[1].length() / 2);
      dirs.push_back(m[2]);
    } else if (std::regex_search(line, m, tagLine) && !dirs.empty()) {
      const size_t depth = m[1].length() / 2;
      if (depth == 0 || depth > dirs.size()) continue;
      const uint32_t count = m[4].matched ? static_cast<uint32_t>(std::stoul(m[4])) : 0;
      view.forms.emplace(dirs[depth - 1] + ":" + m[2].str(), Form{m[3], count});
    }
  }
  view.thumbnail = runTool({"exiftool", "-b", "-ThumbnailImage", file.string()}).out;
  return view;
}

double ratio(const uint32_t* r, bool isSigned = false) {
  if (r[1] == 0) return 0;
  return isSigned ? static_cast<double>(static_cast<int32_t>(r[0])) / static_cast<int32_t>(r[1])
                  : static_cast<double>(r[0]) / r[1];
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Compares every field that the reader takes with exiftool's reading; answers how many
// fields were compared.
int compareWithExifTool(const ZIRKJ_ExifInfo& info, const ExifToolView& et,
                        const std::string& name) {
  int compared = 0;
  auto number = [&](const std::string& key, const std::string& form, const std::string& type,
                    uint32_t count, double got) {
    const std::string* v = et.value(key);
    if (v == nullptr || !et.has(form, type, count)) return;
    const double want = std::stod(*v);
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want))) << name << " " << key;
    ++compared;
  };
  auto text = [&](const std::string& key, const std::string& form, uint32_t count,
                  const char* got) {
    const std::string* v = et.value(key);
    if (v == nullptr || !et.has(form, "string", count)) return;
    ASSERT_NE(got, nullptr) << name << " " << key;
    EXPECT_EQ(trimmed(got), trimmed(*v)) << name << " " << key;
    ++compared;
  };
  text("IFD0:Make", "IFD0:0x010f", 0, info.make);
  text("IFD0:Model", "IFD0:0x0110", 0, info.model);
  text("IFD0:Software", "IFD0:0x0131", 0, info.software);
  number("IFD0:Orientation", "IFD0:0x0112", "int16u", 1, info.orientation);
  number("IFD0:XResolution", "IFD0:0x011a", "rational64u", 1, ratio(info.xResolution));
  number("IFD0:YResolution", "IFD0:0x011b", "rational64u", 1, ratio(info.yResolution));
  number("IFD0:ResolutionUnit", "IFD0:0x0128", "int16u", 1, info.resolutionUnit);
  number("IFD0:YCbCrPositioning", "IFD0:0x0213", "int16u", 1, info.ycbcrPositioning);
  number("ExifIFD:ExposureTime", "ExifIFD:0x829a", "rational64u", 1, ratio(info.exposureTime));
  number("ExifIFD:FNumber", "ExifIFD:0x829d", "rational64u", 1, ratio(info.fNumber));
  number("ExifIFD:ISO", "ExifIFD:0x8827", "int16u", 1, info.isoSpeed);
  text("ExifIFD:DateTimeOriginal", "ExifIFD:0x9003", 20, info.dateTimeOriginal);
  text("ExifIFD:CreateDate", "ExifIFD:0x9004", 20, info.dateTimeDigitized);
  number("ExifIFD:ExposureCompensation", "ExifIFD:0x9204", "rational64s", 1,
         ratio(info.exposureBias, true));
  number("ExifIFD:Flash", "ExifIFD:0x9209", "int16u", 1, info.flash);
  number("ExifIFD:FocalLength", "ExifIFD:0x920a", "rational64u", 1, ratio(info.focalLength));
  number("ExifIFD:ColorSpace", "ExifIFD:0xa001", "int16u", 1, info.colorSpace);
  for (const char* type : {"int16u", "int32u"}) {
    number("ExifIFD:ExifImageWidth", "ExifIFD:0xa002", type, 1, info.pixelXDimension);
    number("ExifIFD:ExifImageHeight", "ExifIFD:0xa003", type, 1, info.pixelYDimension);
  }
  number("ExifIFD:ExposureMode", "ExifIFD:0xa402", "int16u", 1, info.exposureMode);
  number("ExifIFD:WhiteBalance", "ExifIFD:0xa403", "int16u", 1, info.whiteBalance);
  number("ExifIFD:DigitalZoomRatio", "ExifIFD:0xa404", "rational64u", 1,
         ratio(info.digitalZoomRatio));
  if (const ZIRKJ_GpsInfo* gps = info.pGps) {
    auto degrees = [](const ZIRKJ_Rational* dms) {
      return ratio(dms[0]) + ratio(dms[1]) / 60 + ratio(dms[2]) / 3600;
    };
    text("GPS:GPSLatitudeRef", "GPS:0x0001", 2, gps->latitudeRef);
    text("GPS:GPSLongitudeRef", "GPS:0x0003", 2, gps->longitudeRef);
    number("GPS:GPSLatitude", "GPS:0x0002", "rational64u", 3, degrees(gps->latitude));
    number("GPS:GPSLongitude", "GPS:0x0004", "rational64u", 3, degrees(gps->longitude));
    number("GPS:GPSAltitudeRef", "GPS:0x0005", "int8u", 1, gps->altitudeRef);
    number("GPS:GPSAltitude", "GPS:0x0006", "rational64u", 1, ratio(gps->altitude));
    text("GPS:GPSDateStamp", "GPS:0x001d", 11, gps->dateStamp);
    text("GPS:GPSMapDatum", "GPS:0x0012", 0, gps->pMapDatum);
  }
  if (et.has("IFD1:0x0202", "int32u", 1) && et.has("IFD1:0x0201", "int32u", 1) &&
      !et.thumbnail.empty()) {
    EXPECT_EQ(info.thumb.compression, 6u) << name;
    EXPECT_EQ(info.thumb.length, et.thumbnail.size()) << name;
    EXPECT_EQ(info.thumb.present, 1u) << name;
    if (info.thumb.pData != nullptr && info.thumb.length == et.thumbnail.size()) {
      EXPECT_TRUE(std::equal(et.thumbnail.begin(), et.thumbnail.end(), info.thumb.pData)) << name;
    }
    ++compared;
  }
  return compared;
}

int readAndCompare(const fs::path& file, const ExifToolView& et) {
  yav::test::StreamSource src(yav::test::readFileBytes(file), 5000);
  int compared = 0;
  for (yav::test::Source s :
       {yav::test::Source::Memory, yav::test::Source::Callback, yav::test::Source::File}) {
    DecInfo* r = src.record(s, 0, 0, s != yav::test::Source::File);
    ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfo(r);
    if (info == nullptr) {
      ADD_FAILURE() << file << " via " << sourceName(s) << ": no EXIF";
    } else {
      compared = compareWithExifTool(*info, et, file.filename().string() + " via " + sourceName(s));
      ZIRKJ_DestroyExifInfo(info);
    }
    VELMZIRK_DestroyDecInfo(r);
  }
  return compared;
}

// The corpus files with EXIF, from the index's byte-order column.
std::vector<std::pair<std::string, std::string>> exifFiles(const fs::path& corpus) {
  std::vector<std::pair<std::string, std::string>> files;
  std::ifstream in(corpus / "index.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) f.push_back(cell);
    if (f.size() > 12 && f[12] != "-" && f[0].rfind("jpeg-bad/", 0) != 0)
      files.emplace_back(f[0], f[12]);
  }
  return files;
}

TEST(ExifOracle, CorpusEqualsExifTool) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_TOOL("exiftool");
  int files = 0, fields = 0;
  std::map<std::string, int> orders;
  for (const auto& [rel, order] : exifFiles(corpus)) {
    const ExifToolView et = exiftool(corpus / rel);
    ASSERT_NE(et.value("File:ExifByteOrder"), nullptr) << rel;
    ++orders[order];
    fields += readAndCompare(corpus / rel, et);
    ++files;
  }
  EXPECT_GT(files, 10);
  EXPECT_GT(fields, 100);
  EXPECT_GT(orders["II"], 0);
  EXPECT_GT(orders["MM"], 0);
}

class ExifWritten : public testing::TestWithParam<const char*> {};

TEST_P(ExifWritten, FieldsAndThumbnailEqualExifTool) {
  YAV_REQUIRE_TOOL("exiftool");
  YAV_REQUIRE_TOOL("cjpeg");
  yav::test::TempDir dir;
  yav::test::writeFileBytes(dir / "main.jpg", yav::test::cjpeg(96, 64));
  yav::test::writeFileBytes(dir / "thumb.jpg", yav::test::cjpeg(32, 24));
  const auto r = runTool({"exiftool",
                          "-q",
                          "-n",
                          std::string("-ExifByteOrder=") + GetParam(),
                          "-Make=Maker",
                          "-Model=M1",
                          "-Software=Soft",
                          "-Orientation=6",
                          "-XResolution=300",
                          "-YResolution=300",
                          "-ResolutionUnit=2",
                          "-ExposureTime=0.004",
                          "-FNumber=2.8",
                          "-ISO=400",
                          "-DateTimeOriginal=2024:01:02 03:04:05",
                          "-CreateDate=2024:01:02 03:04:06",
                          "-Flash=16",
                          "-FocalLength=4.5",
                          "-ExposureCompensation=-0.7",
                          "-ColorSpace=1",
                          "-ExifImageWidth=96",
                          "-ExifImageHeight=64",
                          "-WhiteBalance=1",
                          "-DigitalZoomRatio=1.5",
                          "-GPSLatitudeRef=S",
                          "-GPSLatitude=33.8568",
                          "-GPSLongitudeRef=E",
                          "-GPSLongitude=151.2153",
                          "-GPSAltitudeRef=1",
                          "-GPSAltitude=12.5",
                          "-GPSDateStamp=2024:01:02",
                          "-GPSMapDatum=WGS-84",
                          "-ThumbnailImage<=" + (dir / "thumb.jpg").string(),
                          "-o",
                          (dir / "tagged.jpg").string(),
                          (dir / "main.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const ExifToolView et = exiftool(dir / "tagged.jpg");
  ASSERT_EQ(*et.value("File:ExifByteOrder"), GetParam());
  EXPECT_GE(readAndCompare(dir / "tagged.jpg", et), 25);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifWritten, testing::Values("II", "MM"));

}  // namespace
