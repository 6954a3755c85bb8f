// The PNG row iterator: whole images against ImageMagick over the PNG suite, and the band
// scheme, sampling, colour keys and refusals on fixtures written here with libpng.
#include "jni/png_row_iterator.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace yav::jni {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A PNG written through libpng's writer. Samples are given per channel, one row after
// another, at the file's bit depth (packed by libpng for depths below 8).
struct PngFixture {
  uint32_t width = 1;
  uint32_t height = 1;
  int colour = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;
  bool colourKey = false;
  png_color_16 key{};
  bool interlaced = false;
};

int channelsOf(int colour) {
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

bool writePng(const fs::path& path, const PngFixture& fixture) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = channelsOf(fixture.colour);
  const size_t rowSamples = size_t{fixture.width} * channels;
  std::vector<uint8_t> row(rowSamples * 2);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, fixture.width, fixture.height, fixture.depth, fixture.colour,
               fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!fixture.palette.empty())
    png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
  if (!fixture.paletteAlpha.empty())
    png_set_tRNS(png, info, fixture.paletteAlpha.data(),
                 static_cast<int>(fixture.paletteAlpha.size()), nullptr);
  if (fixture.colourKey) png_set_tRNS(png, info, nullptr, 0, &fixture.key);
  png_write_info(png, info);
  if (fixture.depth < 8) png_set_packing(png);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < fixture.height; ++y) {
      for (size_t i = 0; i < rowSamples; ++i) {
        const uint16_t v = fixture.samples[y * rowSamples + i];
        if (fixture.depth == 16) {
          row[2 * i] = static_cast<uint8_t>(v >> 8);
          row[2 * i + 1] = static_cast<uint8_t>(v);
        } else {
          row[i] = static_cast<uint8_t>(v);
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// An 8-bit RGB image whose pixel (x, y) is (y, x, 7): slots show which source row and
// column they hold.
PngFixture coordinateImage(uint32_t w, uint32_t h) {
  PngFixture fixture;
  fixture.width = w;
  fixture.height = h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      fixture.samples.insert(fixture.samples.end(), {uint16_t(y), uint16_t(x), 7});
  return fixture;
}

std::unique_ptr<PngRowIterator> openFixture(const TempDir& dir, const PngFixture& fixture) {
  const fs::path path = dir / "fixture.png";
  EXPECT_TRUE(writePng(path, fixture));
  return PngRowIterator::open(path.c_str());
}

// One band call into an exactly sized buffer of `slots` slots; returns the buffer, empty
// when the call failed.
struct Band {
  Status status;
  std::vector<uint8_t> bytes;
};

Band runBand(PngRowIterator& it, int32_t sample, int32_t dstW, int32_t dstH, int32_t rows,
             size_t slots) {
  Band b{Status::Ok, std::vector<uint8_t>(slots * 4 * static_cast<size_t>(dstW), 0xEE)};
  b.status = it.band(sample, b.bytes.data(), b.bytes.size(), dstW, dstH, rows);
  return b;
}

// The source rows shown by the slots (the R byte of pixel 0 of each slot).
std::vector<int> rowsOf(const Band& b, int32_t dstW) {
  std::vector<int> out;
  for (size_t off = 0; off < b.bytes.size(); off += 4 * static_cast<size_t>(dstW))
    out.push_back(b.bytes[off]);
  return out;
}

TEST(PngRowIterator, BandsCarryTheirLastTwoRows) {
  struct Case {
    const char* name;
    uint32_t height;
    int32_t sample;  // -1: unscaled
    int32_t dstH;
    int32_t rows;
    std::vector<std::vector<int>> bands;  // source rows of each band's slots
  };
  const Case cases[] = {
      {"unscaled H10 rows3",
       10,
       -1,
       10,
       3,
       {{0, 0, 1, 2, 3}, {2, 3, 4, 5, 6}, {5, 6, 7, 8, 9}, {8, 9}, {8, 9}}},
      {"unscaled H9 rows3",
       9,
       -1,
       9,
       3,
       {{0, 0, 1, 2, 3}, {2, 3, 4, 5, 6}, {5, 6, 7, 8, 8}, {8, 8}}},
      {"unscaled H5 rows10", 5, -1, 5, 10, {{0, 0, 1, 2, 3, 4}, {3, 4}}},
      {"nearest H10 to 4", 10, 0, 4, 16, {{1, 1, 3, 6, 8, 8}}},
      {"sample 2 H11", 11, 2, 6, 16, {{1, 1, 3, 5, 7, 9, 9}}},
      {"nearest H10 to 4 rows 1", 10, 0, 4, 1, {{1, 1, 3}, {1, 3, 6}, {3, 6, 8}, {6, 8, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A scaled band needs another width or height; width 2 to 1 keeps column 1.
    const bool unscaled = c.sample < 0;
    auto it = openFixture(dir, coordinateImage(2, c.height));
    ASSERT_TRUE(it);
    const int32_t dstW = unscaled ? 2 : 1;
    for (const auto& expected : c.bands) {
      Band b = runBand(*it, unscaled ? 0 : c.sample, dstW, c.dstH, c.rows, expected.size());
      ASSERT_EQ(b.status, Status::Ok);
      EXPECT_EQ(rowsOf(b, dstW), expected);
    }
  }
}

TEST(PngRowIterator, ColumnsAreSampledAndNeverExceedTheRow) {
  struct Case {
    int32_t sample;
    int32_t dstW;
    std::vector<int> columns;  // then untouched bytes (0xEE) up to dstW
  };
  const Case cases[] = {
      {0, 4, {1, 3, 6, 8}},  // nearest: (W / 2 + j x W) / dstW
      {4, 2, {2, 6}},        // every 4th column from 2
      {4, 1, {2}},           // the sampled row holds 2 pixels, the slot only 1
      {4, 3, {2, 6, 0xEE}},  // a wider slot keeps its tail
      {20, 1, {5}},          // sample beyond the width takes the middle pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample * 100 + c.dstW);
    TempDir dir;
    auto it = openFixture(dir, coordinateImage(10, 3));
    ASSERT_TRUE(it);
    Band b = runBand(*it, c.sample, c.dstW, 2, 0, 2);
    ASSERT_EQ(b.status, Status::Ok);
    std::vector<int> columns;
    for (int32_t j = 0; j < c.dstW; ++j) columns.push_back(b.bytes[4 * j + 1]);
    EXPECT_EQ(columns, c.columns);
  }
}

TEST(PngRowIterator, PixelsArePremultipliedAndColourKeysBecomeTransparent) {
  struct Case {
    const char* name;
    PngFixture fixture;
    std::vector<uint8_t> expected;  // RGBA of every pixel
  };
  PngFixture rgba;
  rgba.colour = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba.width = 3;
  rgba.samples = {10, 20, 30, 128, 200, 100, 50, 0, 255, 254, 1, 255};
  PngFixture rgbKey;
  rgbKey.width = 3;
  rgbKey.samples = {255, 0, 255, 255, 0, 254, 1, 2, 3};
  rgbKey.colourKey = true;
  rgbKey.key.red = 255;
  rgbKey.key.blue = 255;
  PngFixture grayKey16;
  grayKey16.colour = PNG_COLOR_TYPE_GRAY;
  grayKey16.depth = 16;
  grayKey16.width = 3;
  grayKey16.samples = {0x1234, 0x12FF, 0xABCD};
  grayKey16.colourKey = true;
  grayKey16.key.gray = 0x1234;
  PngFixture gray2Key;
  gray2Key.colour = PNG_COLOR_TYPE_GRAY;
  gray2Key.depth = 2;
  gray2Key.width = 4;
  gray2Key.samples = {0, 1, 2, 3};
  gray2Key.colourKey = true;
  gray2Key.key.gray = 2;
  PngFixture palette;
  palette.colour = PNG_COLOR_TYPE_PALETTE;
  palette.depth = 4;
  palette.width = 3;
  palette.samples = {2, 0, 1};
  palette.palette = {{200, 100, 50}, {1, 2, 3}, {90, 180, 255}};
  palette.paletteAlpha = {0, 51};  // entry 2 stays opaque
  const Case cases[] = {
      {"rgba", rgba, {5, 10, 15, 128, 0, 0, 0, 0, 255, 254, 1, 255}},
      {"rgb key", rgbKey, {0, 0, 0, 0, 255, 0, 254, 255, 1, 2, 3, 255}},
      // The key matches all 16 bits: 0x12FF stays opaque.
      {"gray16 key", grayKey16, {0, 0, 0, 0, 0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
      {"gray2 key", gray2Key, {0, 0, 0, 255, 85, 85, 85, 255, 0, 0, 0, 0, 255, 255, 255, 255}},
      // (c x 51 + 127) / 255 for entry 1; entry 0 is transparent.
      {"palette alpha", palette, {90, 180, 255, 255, 0, 0, 0, 0, 0, 0, 1, 51}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto it = openFixture(dir, c.fixture);
    ASSERT_TRUE(it);
    const int32_t w = static_cast<int32_t>(c.fixture.width);
    Band b = runBand(*it, 0, w, 1, 4, 2);
    ASSERT_EQ(b.status, Status::Ok);
    EXPECT_EQ(std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + 4 * w), c.expected);
    // Every later call writes the same two carried rows again.
    Band again = runBand(*it, 0, w, 1, 4, 2);
    ASSERT_EQ(again.status, Status::Ok);
    EXPECT_EQ(again.bytes, b.bytes);
  }
}

TEST(PngRowIterator, RefusesSizesCountsAndBuffersThatDoNotFit) {
  TempDir dir;
  auto it = openFixture(dir, coordinateImage(4, 10));
  ASSERT_TRUE(it);
  std::vector<uint8_t> big(4 * 4 * 64);
  struct Case {
    int32_t sample, dstW, dstH, rows;
  };
  for (const Case c : {Case{0, 0, 10, 3}, Case{0, 4, 0, 3}, Case{0, 5, 10, 3}, Case{0, 4, 11, 3},
                       Case{0, 4, 10, -1}, Case{-1, 2, 5, 3}}) {
    EXPECT_EQ(it->band(c.sample, big.data(), big.size(), c.dstW, c.dstH, c.rows),
              Status::InvalidArgument)
        << c.sample << " " << c.dstW << "x" << c.dstH << " rows " << c.rows;
  }
  EXPECT_EQ(it->band(0, nullptr, 0, 4, 10, 3), Status::InvalidArgument);
  // The first band writes 5 slots of 16 bytes: one byte less is refused, untouched.
  std::vector<uint8_t> shortBuf(5 * 16 - 1, 0xEE);
  EXPECT_EQ(it->band(0, shortBuf.data(), shortBuf.size(), 4, 10, 3), Status::InvalidArgument);
  EXPECT_EQ(shortBuf, std::vector<uint8_t>(5 * 16 - 1, 0xEE));
  EXPECT_EQ(it->rowNumber(), 0u);
  ASSERT_EQ(runBand(*it, 0, 4, 10, 3, 5).status, Status::Ok);
  // Later calls keep the first band's sizes.
  EXPECT_EQ(it->band(0, big.data(), big.size(), 2, 5, 3), Status::InvalidArgument);
  ASSERT_EQ(runBand(*it, 0, 4, 10, 3, 5).status, Status::Ok);  // rows 2..6
  // Rows 7, 8, 9 then the repeat of 9: a short last band would fit in 6 slots, not in 5.
  ASSERT_EQ(runBand(*it, 0, 4, 10, 4, 5).status, Status::InvalidArgument);
  Band last = runBand(*it, 0, 4, 10, 4, 6);
  ASSERT_EQ(last.status, Status::Ok);
  EXPECT_EQ(rowsOf(last, 4), (std::vector<int>{5, 6, 7, 8, 9, 9}));
}

TEST(PngRowIterator, ScaledCarriedRowsStartZeroed) {
  // A scaled first band that meets the bottom stores no carried rows; the next call then
  // shows the zeroed store, never stale heap.
  TempDir dir;
  auto it = openFixture(dir, coordinateImage(2, 3));
  ASSERT_TRUE(it);
  Band first = runBand(*it, 0, 1, 2, 16, 4);
  ASSERT_EQ(first.status, Status::Ok);
  EXPECT_EQ(rowsOf(first, 1), (std::vector<int>{0, 0, 1, 1}));
  Band next = runBand(*it, 0, 1, 2, 16, 3);
  ASSERT_EQ(next.status, Status::Ok);
  EXPECT_EQ(std::vector<uint8_t>(next.bytes.begin(), next.bytes.begin() + 8),
            std::vector<uint8_t>(8, 0));
}

TEST(PngRowIterator, RefusesInterlacedImagesAndFilesThatAreNoPng) {
  TempDir dir;
  PngFixture interlaced = coordinateImage(9, 9);
  interlaced.interlaced = true;
  EXPECT_FALSE(openFixture(dir, interlaced));
  test::writeFileBytes(dir / "text.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  EXPECT_FALSE(PngRowIterator::open((dir / "text.png").c_str()));
  EXPECT_FALSE(PngRowIterator::open((dir / "missing.png").c_str()));
  EXPECT_FALSE(PngRowIterator::open(dir.path().c_str()));
}

TEST(PngRowIterator, AnErrorInTheRowsFailsEveryLaterBand) {
  TempDir dir;
  ASSERT_TRUE(writePng(dir / "whole.png", coordinateImage(64, 64)));
  std::vector<uint8_t> bytes = test::readFileBytes(dir / "whole.png");
  // Cut the file inside its image data.
  bytes.resize(bytes.size() - 40);
  test::writeFileBytes(dir / "cut.png", bytes);
  auto it = PngRowIterator::open((dir / "cut.png").c_str());
  ASSERT_TRUE(it);
  Status s = Status::Ok;
  for (int call = 0; call < 64 && ok(s); ++call) s = runBand(*it, 0, 64, 64, 8, 10).status;
  EXPECT_EQ(s, Status::Corrupt);
  EXPECT_EQ(runBand(*it, 0, 64, 64, 8, 10).status, Status::Corrupt);
}

// ImageMagick's RGBA at 16 bits (high bytes kept), premultiplied as the iterator does.
std::vector<uint8_t> magickPremultiplied(const fs::path& file) {
  const test::ToolResult r = test::runTool({"/usr/bin/convert", file.string(), "-set", "colorspace",
                                            "sRGB", "-depth", "16", "-endian", "MSB", "rgba:-"});
  std::vector<uint8_t> out;
  if (r.exitCode != 0) return out;
  for (size_t i = 0; i + 8 <= r.out.size(); i += 8) {
    const unsigned a = r.out[i + 6];
    for (int c = 0; c < 3; ++c)
      out.push_back(static_cast<uint8_t>((r.out[i + 2 * c] * a + 127) / 255));
    out.push_back(static_cast<uint8_t>(a));
  }
  return out;
}

TEST(PngRowIterator, SuiteImagesMatchImageMagick) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_TOOL("/usr/bin/convert");
  const fs::path dir = corpus / "png";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no png folder in the corpus";
  int compared = 0, interlaced = 0, damaged = 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    auto it = PngRowIterator::open(file.c_str());
    if (name[0] == 'x') {
      // Damaged on purpose: refused when opened or when its rows are read.
      if (it) {
        const int32_t w = static_cast<int32_t>(it->width());
        const int32_t h = static_cast<int32_t>(it->height());
        EXPECT_EQ(runBand(*it, 0, w, h, h, static_cast<size_t>(h) + 1).status, Status::Corrupt);
      }
      ++damaged;
      continue;
    }
    if (name.size() > 3 && name[3] == 'i') {  // the suite marks interlaced files so
      EXPECT_FALSE(it);
      ++interlaced;
      continue;
    }
    ASSERT_TRUE(it);
    const int32_t w = static_cast<int32_t>(it->width());
    const int32_t h = static_cast<int32_t>(it->height());
    const std::vector<uint8_t> expected = magickPremultiplied(file);
    ASSERT_EQ(expected.size(), size_t(w) * size_t(h) * 4);
    // Bands of 5 rows; the new rows of each band, in order, make the image.
    std::vector<uint8_t> image;
    const size_t rowBytes = 4 * static_cast<size_t>(w);
    while (image.size() < expected.size()) {
      const uint32_t before = it->rowNumber();
      std::vector<uint8_t> buf(7 * rowBytes);
      ASSERT_EQ(it->band(0, buf.data(), buf.size(), w, h, 5), Status::Ok);
      const size_t newRows = it->rowNumber() - before;
      // The first band shows its first row twice, later ones start with two carried rows.
      const size_t firstSlot = before == 0 ? 1 : 2;
      image.insert(image.end(), buf.begin() + firstSlot * rowBytes,
                   buf.begin() + (firstSlot + newRows) * rowBytes);
    }
    EXPECT_TRUE(image == expected);
    ++compared;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(interlaced, 10);
  EXPECT_EQ(damaged, 14);
}

}  // namespace
}  // namespace yav::jni
