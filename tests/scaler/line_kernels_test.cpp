// The vector forms of the line kernels give the bytes of their plain twins on full-range
// input, for lengths that leave every possible tail.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "scaler/line_kernels.h"
#include "scaler/pixels.h"

namespace {

using namespace yav::scaler;

constexpr int kFormats[] = {ZIRK_FORMAT_RGB565, ZIRK_FORMAT_RGB888, ZIRK_FORMAT_ARGB8888,
                            ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888};

// Runs the reader in use and the plain one over the same random bytes. Random input matters
// because the two must agree for any byte value and not only for real pictures.
TEST(LineKernels, VectorWideningAgreesWithPlain) {
  std::mt19937 rng(1);
  for (const int format : kFormats) {
    const int slot = formatSlot(format);
    const size_t bpp = sourceReader(slot).bytesPerPixel;
    // Lengths below, at and just past multiples of 4 and 8, so that both the full blocks and the
    // leftover pixels are covered.
    for (const int64_t n : {1, 3, 4, 5, 8, 31, 64, 67}) {
      // One byte of offset: rows need not be aligned.
      std::vector<uint8_t> row(size_t(n) * bpp + 1);
      for (auto& b : row) b = uint8_t(rng());
      std::vector<uint32_t> vector(static_cast<size_t>(n)), plain(vector.size());
      sourceReader(slot).widenRow(row.data() + 1, n, vector.data());
      plainRowWidener(slot)(row.data() + 1, n, plain.data());
      EXPECT_EQ(vector, plain) << "format " << format << " n " << n;

      // Two rows summed: the second row is the first read backwards from its end.
      std::vector<uint8_t> other(row.rbegin(), row.rend());
      // other holds the same n * bpp + 1 bytes as row, so n pixels from its start are in bounds.
      // Reversing gives the two rows different values at nearly every place, so a sum that used
      // one row twice would show.
      sourceReader(slot).widenRowPair(row.data() + 1, other.data(), n, vector.data());
      plainRowPairWidener(slot)(row.data() + 1, other.data(), n, plain.data());
      EXPECT_EQ(vector, plain) << "pairs of format " << format << " n " << n;
    }
  }
}

TEST(LineKernels, RowWritersAgreeWithThePathWriters) {
  std::mt19937 rng(2);
  for (const int format : kFormats) {
    const int slot = formatSlot(format);
    const size_t bpp = sourceReader(slot).bytesPerPixel;
    // A field holds either the sum of four samples or a single sample, and the writer shifts it
    // down by the matching amount. Both cases have the same output range, 0 to 255.
    for (const int shift : {kSumOfFourShift, kSingleSampleShift}) {
      const uint32_t maxField = 255u << shift;  // four samples of 255, or one
      for (const int64_t n : {1, 2, 4, 7, 16, 33}) {
        std::vector<uint32_t> line(static_cast<size_t>(n));
        for (size_t j = 0; j < line.size(); ++j) {
          // The extremes first, then random values over the whole range of a field.
          const uint32_t f = j == 0 ? maxField : j == 1 ? 0 : rng() % (maxField + 1);
          const uint32_t g = j == 0 ? maxField : rng() % (maxField + 1);
          const uint32_t b = j == 0 ? maxField : rng() % (maxField + 1);
          line[j] = workingWord(f, g, b);
        }
        // Both buffers start with the same fill and are compared whole. The byte before the row is
        // included, so a write in front of it, or a byte that one writer leaves out, makes them
        // differ.
        std::vector<uint8_t> byRow(size_t(n) * bpp + 1, 0x5A), byPath = byRow;
        // The two placements are built with the same arguments over separate buffers, so a
        // difference can come only from the writers.
        const Placement row = placeRotated(byRow.data() + 1, bpp, n, 1, n, 0);
        const Placement path = placeRotated(byPath.data() + 1, bpp, n, 1, n, 0);
        rowWordWriter(slot)(line.data(), n, row, 0, shift);
        pathWordWriter(slot)(line.data(), n, path, 0, shift);
        EXPECT_EQ(byRow, byPath) << "format " << format << " shift " << shift << " n " << n;
      }
    }
  }
}

TEST(LineKernels, ByteRowSumsAgreeWithPlain) {
  std::mt19937 rng(3);
  // The lengths 15, 16 and 17 sit around a 16-byte block; 1 and 4 stay below one, and 99 leaves a
  // tail of 3 after 96.
  for (const int64_t bytes : {1, 4, 15, 16, 17, 40, 64, 99}) {
    std::vector<uint8_t> a(static_cast<size_t>(bytes) + 1), b(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
      // Index 1 is the first byte summed, since the rows start at data() + 1. There 255 + 255 =
      // 510, which no longer fits in 8 bits and has to come out whole in the 16-bit sum.
      a[k] = k == 1 ? 255 : uint8_t(rng());
      b[k] = k == 1 ? 255 : uint8_t(rng());
    }
    std::vector<uint16_t> vector(static_cast<size_t>(bytes)), plain(vector.size());
    sameFormatShrink().sumRows(a.data() + 1, b.data() + 1, bytes, vector.data());
    plainSameFormatShrink().sumRows(a.data() + 1, b.data() + 1, bytes, plain.data());
    EXPECT_EQ(vector, plain) << bytes << " bytes";
  }
}

TEST(LineKernels, TapAveragesAgreeWithPlain) {
  std::mt19937 rng(4);
  constexpr int64_t kSourcePixels = 37;
  std::vector<uint16_t> sums(4 * kSourcePixels);
  // Four sums for each source pixel, each in the range of two added bytes, 0 to 510. Pixel 0 gets
  // the maximum in all four.
  for (size_t k = 0; k < sums.size(); ++k) sums[k] = k < 4 ? 510 : uint16_t(rng() % 511);
  for (const int alphaByte : {0, 3})
    for (const int64_t n : {1, 2, 5, 16, 23}) {
      std::vector<uint32_t> taps(2 * static_cast<size_t>(n));
      for (auto& t : taps) t = rng() % kSourcePixels;
      // Both taps of the first output pixel take source pixel 0, so each channel adds 510 + 510 =
      // 1020, the four-sample total for 255. The other taps are pixel indices below 37, within
      // sums.
      taps[0] = taps[1] = 0;  // the largest sums
      std::vector<uint8_t> vector(4 * static_cast<size_t>(n)), plain(vector.size());
      sameFormatShrink().averageTaps(sums.data(), taps.data(), n, alphaByte, vector.data());
      plainSameFormatShrink().averageTaps(sums.data(), taps.data(), n, alphaByte, plain.data());
      EXPECT_EQ(vector, plain) << "alpha byte " << alphaByte << " n " << n;
    }
}

}  // namespace
