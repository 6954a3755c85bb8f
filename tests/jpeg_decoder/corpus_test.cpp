// Every corpus JPEG against the reference decoder, and the damaged ones for safety.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

// Reads the corpus index and decodes the files that each test's filter picks by folder, colour
// type, frame type and scan count. Intact files are compared with a reference decode or, for
// planar output of RGB-like files, with values computed from the decoder's own packed pixels.
// Damaged and unsupported files only have to return, at their listed size and at scaled ones. Each
// test reads the index afresh, so none depends on another. Three of the tests end by checking a
// count, so a filter that matches nothing there fails instead of passing.
struct Entry {
  std::string file, frame, colour;
  int width = 0, height = 0, scans = 0;
  std::string djpeg;
};

// The first line is the column header and is dropped. An index that cannot be opened gives an
// empty list.
std::vector<Entry> readIndex(const std::filesystem::path& dir) {
  std::vector<Entry> out;
  std::ifstream in(dir / "index.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    // Column 16 is the highest one read, so a row needs 17 cells. A row that ends in a tab yields
    // no cell for its empty last column: with 16 filled columns before it, it is skipped here.
    if (f.size() < 17) continue;
    Entry e;
    e.file = f[0];
    // atoi gives 0 for text that is not a number, so a file without a known size has width or
    // height 0.
    e.width = std::atoi(f[2].c_str());
    e.height = std::atoi(f[3].c_str());
    e.frame = f[4];
    e.colour = f[7];
    e.scans = std::atoi(f[9].c_str());
    e.djpeg = f[16];
    out.push_back(e);
  }
  return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Sequential images are decoded from one scan that holds every component.
bool multiScanBaseline(const Entry& e) { return e.frame == "baseline" && e.scans > 1; }

TEST(Corpus, SupportedFilesMatchTheReferenceDecode) {
  YAV_REQUIRE_CORPUS(dir);
  YAV_REQUIRE_TOOL("djpeg");
  int compared = 0;
  for (const Entry& e : readIndex(dir)) {
    if ((!startsWith(e.file, "jpeg/") && !startsWith(e.file, "photos/")) || e.djpeg != "clean")
      continue;
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> jpeg = readFileBytes(dir / e.file);
    const Decoded d = decodeMemory(jpeg, e.width, e.height, 7);
    // These files must be refused, not decoded wrongly; they do not add to the count.
    if (multiScanBaseline(e)) {
      EXPECT_EQ(d.status, Status::Unsupported);
      continue;
    }
    ASSERT_EQ(d.status, Status::Ok);
    if (e.scans > 30) continue;  // decoded from its first 30 scans: not comparable
    Image ref;
    ASSERT_TRUE(referenceDecode(jpeg, ref));
    if (e.colour == "CMYK" || e.colour == "YCCK") {
      int worst = 0;
      // Our pixels take four bytes and the reference's three, so pixel 10 compares bytes 40 to 42
      // with 30 to 32. The fourth byte is not compared.
      for (size_t i = 0; i < static_cast<size_t>(e.width) * e.height; ++i)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(d.pixels[i * 4 + c] - ref.pixels[i * 3 + c]));
      EXPECT_LE(worst, 4);
    } else {
      EXPECT_TRUE(matchesReference(d.pixels, ref, e.colour != "YCbCr"));
    }
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// The luma plane of planar output is the decoded Y samples themselves.
TEST(Corpus, PlanarLumaEqualsTheReferenceGrayDecode) {
  YAV_REQUIRE_CORPUS(dir);
  YAV_REQUIRE_TOOL("djpeg");
  for (const Entry& e : readIndex(dir)) {
    if (!startsWith(e.file, "jpeg/") || e.djpeg != "clean" || e.colour != "YCbCr" || e.scans > 30 ||
        multiScanBaseline(e))
      continue;
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> jpeg = readFileBytes(dir / e.file);
    const Decoded d = decodeMemory(jpeg, e.width, e.height, 2);
    ASSERT_EQ(d.status, Status::Ok);
    // jpegtran rewrites a progressive file as a sequential one without requantising, so djpeg
    // decodes the same coefficients as the decoder under test.
    const std::vector<uint8_t> sequential =
        isProgressive(jpeg) ? runTool({"jpegtran", "-copy", "none"}, jpeg).out : jpeg;
    const ToolResult r =
        runTool({"djpeg", "-dct", "int", "-nosmooth", "-grayscale", "-pnm"}, sequential);
    Image ref;
    ASSERT_TRUE(parsePnm(r.out, ref));
    const size_t n = static_cast<size_t>(e.width) * e.height;
    // The comparison runs over the reference's length, so the chroma planes that follow the luma
    // take no part.
    EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), d.pixels.begin()));
    // Chroma sides round up: a 5x3 picture has 15 luma bytes and two planes of 3x2, 27 bytes in
    // all.
    EXPECT_EQ(d.pixels.size(),
              n + 2 * static_cast<size_t>((e.width + 1) / 2) * ((e.height + 1) / 2));
  }
}

// Damaged and unsupported files end cleanly; ASan and UBSan watch the rest.
TEST(Corpus, DamagedAndUnsupportedFilesNeverCrash) {
  YAV_REQUIRE_CORPUS(dir);
  int refused = 0;
  for (const Entry& e : readIndex(dir)) {
    if (!startsWith(e.file, "jpeg-bad/") && !startsWith(e.file, "jpeg-other/")) continue;
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> jpeg = readFileBytes(dir / e.file);
    // Each side falls back to 64 on its own when it is zero, negative or 5000 and more, which
    // bounds the output buffer: 6000x40 is decoded as 64x40.
    const int w = e.width > 0 && e.width < 5000 ? e.width : 64;
    const int h = e.height > 0 && e.height < 5000 ? e.height : 64;
    const Decoded d = decodeMemory(jpeg, w, h, 0);
    // A damaged file may still decode with Ok, so only the total is checked.
    if (d.status != Status::Ok) ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Damaged and unsupported files at reduced, resampled and enlarged sizes.
TEST(Corpus, DamagedFilesNeverCrashWhenScaled) {
  YAV_REQUIRE_CORPUS(dir);
  for (const Entry& e : readIndex(dir)) {
    if (!startsWith(e.file, "jpeg-bad/") && !startsWith(e.file, "jpeg-other/")) continue;
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> jpeg = readFileBytes(dir / e.file);
    const int w = e.width > 0 && e.width < 5000 ? e.width : 64;
    const int h = e.height > 0 && e.height < 5000 ? e.height : 64;
    // A side shorter than the divisor would divide to 0 (5 / 8), hence the lower bound of 1.
    for (const int den : {2, 8})
      (void)decodeMemory(jpeg, std::max(1, w / den), std::max(1, h / den), 7);
    (void)decodeMemory(jpeg, std::max(1, w * 3 / 5), std::max(1, h / 3), 2, 0x700);
    // Enlarging is limited to 65536 pixels, for example 256x256 decoded to 384x384, to keep the
    // largest outputs small.
    if (w * h <= 1 << 16) (void)decodeMemory(jpeg, w * 3 / 2, h * 3 / 2, 0, 0x700);
  }
}

// RGB-coded, CMYK and YCCK files: planar output holds the RGB-to-YCbCr equations of the
// packed pixels, and output code 9 is RGB565.
TEST(Corpus, PlanarAndCode9OfRgbLikeFilesFollowThePackedPixels) {
  YAV_REQUIRE_CORPUS(dir);
  int checked = 0;
  for (const Entry& e : readIndex(dir)) {
    if (!startsWith(e.file, "jpeg/") || e.djpeg != "clean" || e.scans > 30 ||
        multiScanBaseline(e) || (e.colour != "RGB" && e.colour != "CMYK" && e.colour != "YCCK"))
      continue;
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> jpeg = readFileBytes(dir / e.file);
    const Decoded rgba = decodeMemory(jpeg, e.width, e.height, 7);
    const Decoded planar = decodeMemory(jpeg, e.width, e.height, 2);
    ASSERT_EQ(rgba.status, Status::Ok);
    ASSERT_EQ(planar.status, Status::Ok);
    const size_t cw = static_cast<size_t>((e.width + 1) / 2);
    const size_t luma = static_cast<size_t>(e.width) * e.height;
    const size_t chroma = cw * ((e.height + 1) / 2);
    for (int y = 0; y < e.height; ++y) {
      for (int x = 0; x < e.width; ++x) {
        const uint8_t* p = &rgba.pixels[(static_cast<size_t>(y) * e.width + x) * 4];
        const int r = p[0], g = p[1], b = p[2];
        // The weights add up to 4096, so white gives exactly 255; the shift drops the fraction and
        // does not round.
        ASSERT_EQ(planar.pixels[static_cast<size_t>(y) * e.width + x],
                  (1225 * r + 2404 * g + 467 * b) >> 12);
        // Chroma is taken from the top left pixel of each 2x2 group, not from an average. At an
        // odd width of 5, columns 0, 2 and 4 give the three samples that the rounded-up plane
        // holds.
        if (y % 2 == 0 && x % 2 == 0) {
          const size_t at = luma + (y / 2) * cw + x / 2;
          // The weights add up to 0, so any gray gives 128. The shift rounds negative sums down:
          // pure red gives -176205 >> 12 = -44, stored as 84.
          ASSERT_EQ(planar.pixels[at], ((-691 * r - 1357 * g + 2048 * b) >> 12) + 128);
          ASSERT_EQ(planar.pixels[at + chroma], ((2048 * r - 1715 * g - 333 * b) >> 12) + 128);
        }
      }
    }
    EXPECT_EQ(decodeMemory(jpeg, e.width, e.height, 9).pixels,
              decodeMemory(jpeg, e.width, e.height, 0).pixels);
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
}  // namespace yav::test
