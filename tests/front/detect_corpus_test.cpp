// Type detection over the third-party corpus, through every kind of stream, against what
// ImageMagick's identify reports (for GIF the logical screen), and against the corpus
// index for the JPEG kinds that the quick scan refuses or leaves without a size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_decoder.h"

namespace {

namespace fs = std::filesystem;
using yav::test::Source;
using yav::test::StreamSource;

// Width, height, format and compression come from the first frame's line; frames counts all the
// lines.
struct Identified {
  std::string format;
  uint32_t width = 0;
  uint32_t height = 0;
  int frames = 0;
  std::string compression;
};

// identify's view of the first frame, or nothing when it cannot read the file cleanly.
std::optional<Identified> identify(const fs::path& file) {
  // The format string ends in a newline, so identify prints one line per frame. %W and %H are the
  // canvas size, which for a GIF is the logical screen and not the size of the single frame.
  const auto r = yav::test::runTool({"identify", "-format", "%m|%W|%H|%C\n", file.string()});
  if (r.exitCode != 0 || r.out.empty()) return std::nullopt;
  std::istringstream lines(r.outText());
  std::string line;
  Identified id;
  while (std::getline(lines, line)) {
    // The counter goes up on each line, but only the first line passes on to the parsing below:
    // three lines leave frames at 3 and the fields of the first.
    if (id.frames++ > 0) continue;
    std::istringstream fields(line);
    std::string w, h;
    std::getline(fields, id.format, '|');
    std::getline(fields, w, '|');
    std::getline(fields, h, '|');
    std::getline(fields, id.compression, '|');
    id.width = static_cast<uint32_t>(std::stoul(w));
    id.height = static_cast<uint32_t>(std::stoul(h));
  }
  return id;
}

struct IndexRow {
  std::string frame;
  int precision = 0;
  uint32_t height = 0;
};

// Keys are paths relative to the corpus. Columns counted from 0 are used as follows: 3 is the
// height, 4 the frame type and 5 the precision.
std::map<std::string, IndexRow> readIndex(const fs::path& corpus) {
  std::map<std::string, IndexRow> rows;
  std::ifstream in(corpus / "index.tsv");
  std::string line;
  // The first line holds column titles and is read only to be dropped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '\t')) f.push_back(cell);
    // Rows without a precision carry "-", on which std::stoi would throw. They stay out of the
    // map, so a file listed that way later counts as having no expectation.
    if (f.size() < 6 || f[5] == "-") continue;
    rows[f[0]] = {f[4], std::stoi(f[5]), static_cast<uint32_t>(std::stoul(f[3]))};
  }
  return rows;
}

// Type 0 with zero sizes means that detection must refuse the file. That differs from an empty
// optional, which means that nothing is claimed and the file is passed over.
struct Expected {
  uint32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// What detection must say of a file that identify reads.
std::optional<Expected> expectedFor(const fs::path& file, const std::string& rel,
                                    const Identified& id,
                                    const std::map<std::string, IndexRow>& index) {
  const Expected sized = {0, id.width, id.height};
  if (id.format == "JPEG") {
    const auto row = index.find(rel);
    if (row == index.end()) return std::nullopt;
    const IndexRow& r = row->second;
    // Identify can read 12-bit files and files with a header height of 0, so its answer can't
    // serve here; the index decides.
    if (r.precision != 8 || r.height == 0) return Expected{};  // the scan refuses them
    if (r.frame == "baseline" || r.frame == "extended" || r.frame == "progressive")
      return Expected{ZIRK_IMAGE_JPEG, id.width, id.height};
    return Expected{ZIRK_IMAGE_JPEG, 0, 0};  // other frame types: no frame header read
  }
  if (id.format == "BMP" || id.format == "BMP3" || id.format == "BMP2") {
    const auto bytes = yav::test::readFileBytes(file);
    // Only the low byte of the header size is looked at. 12, 40 and 56 to 64 are accepted, so the
    // 108 and 124 byte headers must give type 0, and so must a file too short to have this byte.
    const uint8_t header = bytes.size() > 14 ? bytes[14] : 0;
    if (header == 12 || header == 40 || (header >= 56 && header <= 64))
      return Expected{ZIRK_IMAGE_BMP, id.width, id.height};
    return Expected{};
  }
  if (id.format == "PNG") return Expected{ZIRK_IMAGE_PNG, sized.width, sized.height};
  if (id.format == "GIF")
    return Expected{id.frames == 1 ? uint32_t{ZIRK_IMAGE_GIF} : uint32_t{ZIRK_IMAGE_ANIGIF},
                    sized.width, sized.height};
  if (id.format == "WBMP") return Expected{ZIRK_IMAGE_WBMP, sized.width, sized.height};
  // A TIFF holding JPEG data may be detected as the JPEG inside, so it falls through to no
  // expectation; with other compressions type 0 is required.
  if (id.format == "TIFF" && id.compression != "JPEG") return Expected{};
  return std::nullopt;
}

// One way of feeding the same bytes. callbackChunk limits a single callback read, and giveSize
// tells whether the record is given the length up front.
struct Variant {
  Source source;
  bool giveSize;
  uint32_t callbackChunk;
  const char* name;
};

constexpr Variant kVariants[] = {
    {Source::Path, false, 16384, "path"},
    {Source::Memory, true, 16384, "memory"},
    {Source::File, true, 16384, "FILE"},
    {Source::File, false, 16384, "FILE without size"},
    {Source::Callback, true, 16384, "callback"},
    {Source::Callback, true, 777, "callback, short reads"},
};

TEST(DetectCorpus, TypesAndSizesEqualIdentifyThroughEveryStream) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_TOOL("identify");
  const auto index = readIndex(corpus);
  const char* folders[] = {"jpeg", "photos", "jpeg-other", "bmp/good", "bmp/questionable",
                           "png",  "gif",    "wbmp",       "tiff"};
  int checked = 0;
  for (const char* folder : folders) {
    // A folder that is absent is passed over quietly; the minimum count at the end keeps the test
    // from succeeding on an almost empty corpus.
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(corpus / folder)) {
      if (!entry.is_regular_file()) continue;
      const fs::path file = entry.path();
      // PngSuite marks its damaged files with a leading x.
      if (std::string(folder) == "png" && file.filename().string()[0] == 'x') continue;
      // The generic form uses forward slashes on every platform, as the lookup in the index needs.
      const std::string rel = fs::relative(file, corpus).generic_string();
      const auto id = identify(file);
      if (!id) continue;
      const auto expected = expectedFor(file, rel, *id, index);
      if (!expected) continue;
      const auto bytes = yav::test::readFileBytes(file);
      for (const Variant& v : kVariants) {
        // Each variant starts with a new source and record, so no read position or parsed state
        // carries over. In chunks of 777 bytes, headers and segments fall across read boundaries
        // that 16384 would hide.
        StreamSource src(bytes, v.callbackChunk);
        DecInfo* r = src.record(v.source, 0, 0, v.giveSize);
        ASSERT_NE(r, nullptr) << rel;
        VELMZIRK_ImageInfo info{};
        const uint32_t type = VELMZIRK_Parser(r, &info);
        EXPECT_EQ(type, expected->type) << rel << " via " << v.name;
        // A refused file may leave sizes it had already read in info, so they are compared only
        // when a type is expected.
        if (expected->type != 0) {
          EXPECT_EQ(info.width, expected->width) << rel << " via " << v.name;
          EXPECT_EQ(info.height, expected->height) << rel << " via " << v.name;
          EXPECT_EQ(info.frames, static_cast<uint32_t>(id->format == "GIF" ? id->frames : 1))
              << rel;
        }
        // A path yields its own length, while a FILE opened without a given size must report 0,
        // not a guess.
        EXPECT_EQ(info.streamSize, v.giveSize || v.source == Source::Path ? src.size() : 0u);
        VELMZIRK_DestroyDecInfo(r);
      }
      // Counts files, not variants, so the bound below means more than 300 different pictures.
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

// Damaged JPEGs give a plain answer; the sanitizers watch every read.
TEST(DetectCorpus, DamagedJpegsAreReadSafely) {
  YAV_REQUIRE_CORPUS(corpus);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "jpeg-bad")) {
    if (!entry.is_regular_file()) continue;
    StreamSource src(yav::test::readFileBytes(entry.path()), 1000);
    for (Source s : {Source::Memory, Source::Callback}) {
      DecInfo* r = src.record(s);
      if (r == nullptr) continue;  // an empty file
      VELMZIRK_ImageInfo info{};
      const uint32_t type = VELMZIRK_Parser(r, &info);
      // A damaged file may be refused or still be recognised, so only the range of the answer is
      // fixed.
      EXPECT_LE(type, static_cast<uint32_t>(ZIRK_IMAGE_ANIGIF));
      uint32_t start = 0, end = 0;
      // Runs after the parser because the offsets depend on the type it stored. The result is
      // ignored; the call is here for the reads it makes.
      VELMZIRK_GetJpegOffset(r, &start, &end);
      VELMZIRK_DestroyDecInfo(r);
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
