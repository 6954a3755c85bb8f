// The public BMP suite: good files decode as ImageMagick decodes them; questionable, bad
// and cut files decode or are refused without touching memory outside their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bmp_fixtures.h"

namespace yav::test::bmp {
namespace {

namespace fs = std::filesystem;

// Reads BMP files into memory and feeds them to the decoders. For good files, factsOf parses the
// header independently of the decoder, and those facts decide which entry must decode and which
// must refuse; the pixels are then compared with ImageMagick's after keepFieldBits has masked both
// sides alike. Other groups and shortened files go through decodeEveryWay, which ignores results
// because only memory accesses matter there. filesIn sorts its paths, as directory order is
// unspecified, and returns an empty list for a missing directory, so its callers check that they
// saw files.
std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".bmp") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct Facts {
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t headerSize = 0;
  uint32_t masks[3] = {0, 0, 0};
};

// Reads n bytes, lowest first: 0x18, 0x00 with n = 2 gives 24. The caller keeps n at 4 or less and
// at + n within b.
uint32_t le(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

// The header size is read first because it selects the layout: a 12-byte header has 16-bit width
// and height, the others 32-bit ones. The long layout needs at least 66 bytes, up to the end of
// the third mask.
Facts factsOf(const std::vector<uint8_t>& b) {
  Facts f;
  f.headerSize = le(b, 14, 4);
  if (f.headerSize == 12) {
    f.width = static_cast<int32_t>(le(b, 18, 2));
    f.height = static_cast<int32_t>(le(b, 20, 2));
    f.bits = static_cast<uint16_t>(le(b, 24, 2));
  } else {
    f.width = static_cast<int32_t>(le(b, 18, 4));
    // A negative height marks rows stored top first; only the row count is wanted here.
    f.height = std::abs(static_cast<int32_t>(le(b, 22, 4)));
    f.bits = static_cast<uint16_t>(le(b, 28, 2));
    f.compression = le(b, 30, 4);
    // The masks start at 14 + 40 = 54 whether they follow a 40-byte header or sit inside a longer
    // one. Without bit fields these bytes hold something else, so they count only when compression
    // is 3.
    for (int i = 0; i < 3; ++i) f.masks[i] = le(b, 54 + 4 * i, 4);
  }
  return f;
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

// ImageMagick widens 16-bit fields to 8 bits by scaling, the decoder by zero low bits: they
// agree in the field's own bits.
std::vector<uint8_t> keepFieldBits(std::vector<uint8_t> rgb, const Facts& f) {
  if (f.bits != 16) return rgb;
  // A 16-bit file without bit fields stores 5-5-5 pixels.
  int bits[3] = {5, 5, 5};
  if (f.compression == 3)
    for (int i = 0; i < 3; ++i) bits[i] = popcount(f.masks[i]);
  // i % 3 picks the channel of the RGB byte. For a 5-bit field holding 16, scaling gives 132 and
  // zero low bits give 128; masking with 0xF8 makes both 128.
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<uint8_t>(rgb[i] & (0xFF << (8 - bits[i % 3])));
  return rgb;
}

TEST(BmpCorpus, GoodFilesEqualImageMagickAtFullSize) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_MAGICK();
  const auto files = filesIn(corpus / "bmp" / "good");
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    StreamSource src(readFileBytes(path));
    const Facts f = factsOf(src.bytes());
    const auto expected = magickPixels(path.string(), false);
    ASSERT_TRUE(expected.has_value());
    const bool bitFields32 = f.bits == 32 && f.compression == 3;
    const bool rle = f.compression == 1 || f.compression == 2;
    // Header sizes the one-step decode is expected to take. A 108- or 124-byte header must be
    // refused there while the two-step decode still succeeds.
    const bool oneStepHeader =
        f.headerSize == 12 || f.headerSize == 40 || (f.headerSize >= 56 && f.headerSize <= 64);
    const Decoded two = decodeTwoStep(src, Source::Memory, ZIRK_FORMAT_RGB888, f.width, f.height);
    const Decoded whole = decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, f.width, f.height);
    if (bitFields32) {
      // 32-bit bit fields are refused by both set-ups.
      EXPECT_EQ(two.result, 0);
      EXPECT_EQ(whole.result, 0);
      continue;
    }
    ASSERT_EQ(two.result, 1);
    EXPECT_EQ(keepFieldBits(two.pixels, f), keepFieldBits(*expected, f));
    if (rle || !oneStepHeader) {
      EXPECT_EQ(whole.result, 0);
    } else {
      ASSERT_EQ(whole.result, 1);
      EXPECT_EQ(keepFieldBits(whole.pixels, f), keepFieldBits(*expected, f));
    }
    ++compared;
  }
  // Refused 32-bit files skip the count, so this floor keeps the test from passing on refusals
  // alone.
  EXPECT_GE(compared, 20);
}

// Every entry, over every stream kind a file can take, into buffers of exactly the size
// given; ASan reports any access outside them.
void decodeEveryWay(const std::vector<uint8_t>& bytes) {
  StreamSource src(bytes);
  const int32_t sizes[][2] = {{127, 64}, {40, 30}, {1, 1}};
  for (Source kind : kAllSources) {
    for (const auto& sz : sizes) {
      for (uint32_t format : {ZIRK_FORMAT_RGB565, ZIRK_FORMAT_RGBA8888}) {
        (void)decodeWhole(src, kind, format, sz[0], sz[1]);
        (void)decodeTwoStep(src, kind, format, sz[0], sz[1]);
        (void)decodeIter(src, kind, format, sz[0], sz[1], {7, 100, 100});
        (void)decodeWhole(src, kind, format, sz[0], sz[1], ZIRK_OPT_FIT_EXACT | ZIRK_OPT_ROTATE_90);
        if (kind == Source::Path || kind == Source::Memory) {
          Record rec(src, kind, format);
          auto band = outBuffer(sz[0], 9, format);
          // The bound runs 9 past the height, so one call follows the band that completes the
          // picture: 64 rows need 8 calls, and 9 are made.
          for (int32_t done = 0; done < sz[1] + 9; done += 9)
            (void)VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), sz[0], sz[1], 9);
        }
      }
    }
  }
}

TEST(BmpCorpus, QuestionableAndBadFilesStayInsideTheirBuffers) {
  YAV_REQUIRE_CORPUS(corpus);
  int seen = 0;
  for (const char* group : {"questionable", "bad"}) {
    for (const fs::path& path : filesIn(corpus / "bmp" / group)) {
      SCOPED_TRACE(path.filename().string());
      decodeEveryWay(readFileBytes(path));
      ++seen;
    }
  }
  // Fails when both directories are missing or empty, which the loops alone would let pass.
  EXPECT_GT(seen, 0);
}

TEST(BmpCorpus, CutFilesStayInsideTheirBuffers) {
  YAV_REQUIRE_CORPUS(corpus);
  for (const char* name : {"pal1.bmp", "pal4rle.bmp", "pal8rle.bmp", "pal8os2.bmp", "rgb16-565.bmp",
                           "rgb24.bmp", "rgb32.bmp", "pal8topdown.bmp"}) {
    const auto bytes = readFileBytes(corpus / "bmp" / "good" / name);
    // The cuts fall inside the header, at the end of a 40-byte one (14 + 40), six bytes later,
    // halfway, and one byte short. None may exceed the file's size, since the copy ends at begin()
    // + cut.
    for (size_t cut : {size_t{20}, size_t{54}, size_t{60}, bytes.size() / 2, bytes.size() - 1}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      decodeEveryWay(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    }
  }
}

}  // namespace
}  // namespace yav::test::bmp
