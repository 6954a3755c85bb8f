// The PNG row iterator under failing allocations (its own and libpng's, which it serves): the
// iterator is not made, or a band fails and every later one with it, or every band comes out
// as it does when nothing fails; nothing leaks. And tiny files that claim huge images ask for
// little memory.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "alloc_failure/failing_allocator.h"
#include "jni/png_row_iterator.h"
#include "runtime/status.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes a w x h PNG of the colour type and depth through libpng, outside any sweep.
bool writePng(const std::string& path, uint32_t w, uint32_t h, int colour, int depth) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(16);
    std::vector<uint8_t> alpha(16);
    for (int i = 0; i < 16; ++i) {
      palette[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9),
                    static_cast<uint8_t>(i * 5)};
      alpha[i] = static_cast<uint8_t>(i * 17);
    }
    png_set_PLTE(png, info, palette.data(), 16);
    png_set_tRNS(png, info, alpha.data(), 16, nullptr);
  }
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);  // rows below are written little-endian
  const size_t rowBytes = png_get_rowbytes(png, info);
  Bytes row(rowBytes);
  for (uint32_t y = 0; y < h; ++y) {
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13 + (i ^ y));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

struct Bands {
  bool opened = false;
  bool allBands = false;
  Bytes bands;  // every band's buffer, one after another
};

Bands iterate(const std::string& path, int32_t sample, int32_t dstW, int32_t dstH, int32_t rows) {
  Bands r;
  auto it = jni::PngRowIterator::open(path.c_str());
  if (!it) return r;
  r.opened = true;
  Bytes band((static_cast<size_t>(rows) + 2) * 4 * static_cast<size_t>(dstW));
  for (int call = 0; call * rows < dstH + rows; ++call) {
    std::fill(band.begin(), band.end(), 0xEE);
    const Status st = it->band(sample, band.data(), band.size(), dstW, dstH, rows);
    if (!ok(st)) {
      // A band that broke off while decoding leaves the iterator failed for good.
      if (st != Status::OutOfMemory) {
        EXPECT_FALSE(ok(it->band(sample, band.data(), band.size(), dstW, dstH, rows)));
      }
      return r;
    }
    r.bands.insert(r.bands.end(), band.begin(), band.end());
  }
  r.allBands = true;
  return r;
}

TEST(FailingAllocations, PngIteratorFailsOrGivesEveryBand) {
  TempDir dir;
  struct Case {
    const char* name;
    int colour, depth;
    int32_t sample, dstW, dstH, rows;
  };
  constexpr uint32_t kW = 37, kH = 29;
  const Case cases[] = {
      {"RGB, whole", PNG_COLOR_TYPE_RGB, 8, 0, kW, kH, 8},
      {"palette with alpha, every second", PNG_COLOR_TYPE_PALETTE, 4, 2, 18, 14, 5},
      {"16-bit gray and alpha, nearest", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, 23, 11, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "in.png").string();
    ASSERT_TRUE(writePng(path, kW, kH, c.colour, c.depth));
    const Bands want = iterate(path, c.sample, c.dstW, c.dstH, c.rows);
    ASSERT_TRUE(want.allBands);
    size_t failures = 0;
    const auto sweep = failEachInTurn(Failing::Allocations, [&] {
      const Bands got = iterate(path, c.sample, c.dstW, c.dstH, c.rows);
      if (got.allBands) {
        EXPECT_EQ(got.bands, want.bands);
      } else {
        ++failures;
      }
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GT(sweep.failurePoints, 5u);  // the iterator, its rows, and libpng's own
    EXPECT_EQ(failures, sweep.failurePoints);
  }
}

void putBig32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  putBig32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBig32(png, static_cast<uint32_t>(
                    crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A PNG whose header claims width x height and whose image data is `rows` zero rows of at most
// 64 KiB each: far less than one row of a wide image.
Bytes hugePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  putBig32(ihdr, width);
  putBig32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  if (colour == 3) chunk(png, "PLTE", {10, 20, 30, 40, 50, 60});
  const Bytes raw(size_t{1} << 16, 0);
  Bytes packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9),
            Z_OK);
  packed.resize(packedSize);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

TEST(HugeClaims, TinyPngClaimingAHugeSizeAsksForAtMost64MiB) {
  constexpr size_t kLimit = size_t{64} << 20;
  constexpr uint32_t kMaxSide = 0x7FFFFFFF;
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"widest and tallest", hugePng(kMaxSide, kMaxSide, 8, 6)},
      {"widest, one row", hugePng(kMaxSide, 1, 8, 2)},
      {"a million wide at 16 bits, tallest", hugePng(1000000, kMaxSide, 16, 6)},
      {"a million wide palette, tallest", hugePng(1000000, kMaxSide, 1, 3)},
      {"one column, tallest", hugePng(1, kMaxSide, 8, 0)},
      {"a million square at 16 bits", hugePng(1000000, 1000000, 16, 6)},
      {"a million square palette", hugePng(1000000, 1000000, 2, 3)},
      {"a million wide gray, one row", hugePng(1000000, 1, 8, 0)},
  };
  TempDir dir;
  size_t opened = 0;  // headers that libpng takes (it refuses sides above its limits)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "huge.png").string();
    writeFileBytes(path, c.file);
    for (const int32_t sample : {0, 7}) {
      const AllocationTally t = tallyAllocations([&] {
        auto it = jni::PngRowIterator::open(path.c_str());
        if (!it) return;
        ++opened;
        const auto w = static_cast<int32_t>(std::min<uint32_t>(it->width(), 64));
        const auto h = static_cast<int32_t>(std::min<uint32_t>(it->height(), 48));
        Bytes band(size_t{8 + 2} * 4 * static_cast<size_t>(w));
        for (int call = 0; call < 4; ++call)
          if (!ok(it->band(sample, band.data(), band.size(), w, h, 8))) break;
      });
      EXPECT_LE(t.bytes, kLimit) << "largest request " << t.largest;
    }
  }
  EXPECT_GT(opened, 0u);
}

// A small PNG whose one chunk before the image data declares 2^31 - 1 bytes and holds four:
// 45 bytes in all when it ends there.
Bytes pngWithHugeChunk(const char* type, bool complete) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  putBig32(ihdr, 4);
  putBig32(ihdr, 3);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  putBig32(png, 0x7FFFFFFF);
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), {'1', 0, '1', 0});
  if (!complete) return png;
  const Bytes tail = hugePng(4, 3, 8, 2);
  png.insert(png.end(), tail.begin() + 33, tail.end());  // its IDAT and IEND
  return png;
}

TEST(HugeClaims, AChunkDeclaringMoreThanTheFileHoldsAsksForLittle) {
  constexpr size_t kLimit = size_t{1} << 20;  // far above one band of a 4 x 3 image
  TempDir dir;
  const std::string path = (dir / "chunk.png").string();
  for (const char* type : {"sCAL", "pCAL", "sPLT", "iCCP", "zTXt", "tEXt", "eXIf", "prVt"}) {
    for (const bool complete : {false, true}) {
      SCOPED_TRACE(testing::Message() << type << (complete ? " before the image data" : " alone"));
      const Bytes file = pngWithHugeChunk(type, complete);
      if (!complete) {
        EXPECT_EQ(file.size(), 45u);
      }
      writeFileBytes(path, file);
      const AllocationTally t = tallyAllocations([&] {
        auto it = jni::PngRowIterator::open(path.c_str());
        if (!it) return;
        Bytes band(size_t{3 + 2} * 4 * 4);
        (void)it->band(0, band.data(), band.size(), 4, 3, 3);
      });
      EXPECT_LE(t.bytes, kLimit) << "largest request " << t.largest;
    }
  }
}

}  // namespace
}  // namespace yav::test
