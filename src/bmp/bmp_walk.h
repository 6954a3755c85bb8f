// The 2x2 quarter-point resampling shared by the row decoders and the band decoder: each
// output pixel is the sum of four source samples, taken at the quarter points of the area
// it covers, gathered in two accumulator lines while the source rows are read once each in
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp/bmp_pixels.h"
#include "runtime/status.h"

namespace yav::bmp {

// Source row (or column) of output row k's first or second sample:
// floor((k * size + offset) / scaled), with offset size >> 2 or (3 * size) >> 2.
inline uint64_t samplePosition(uint64_t k, uint64_t size, uint64_t offset, uint64_t scaled) {
  return (k * size + offset) / scaled;
}

// out[k] for k < scaled: the source column of each output column's sample.
inline void sampleColumns(uint64_t size, uint64_t offset, uint64_t scaled, uint32_t* out) {
  for (uint64_t k = 0; k < scaled; ++k)
    out[k] = static_cast<uint32_t>(samplePosition(k, size, offset, scaled));
}

struct WalkKernels {
  PairPacker pack = nullptr;
  LineWriter line = nullptr;
  const PixelContext* ctx = nullptr;
  ptrdiff_t pixelStep = 0;  // bytes
};

// Columns of one walk. colBLater serves every column pass after the first (the band
// decoder's second samples move after its first pass; elsewhere it is colBFirst).
struct WalkColumns {
  const uint32_t* colA = nullptr;
  const uint32_t* colBFirst = nullptr;
  const uint32_t* colBLater = nullptr;
  size_t count = 0;  // scaled width
};

// Writes output rows first .. first + rows - 1 of an image of sourceRows rows scaled to
// scaledRows. fetch(label, row) gives the source row of a label: labels start at the first
// sample row of output row `first` and grow with each row read. place(k) is where output
// row k goes. lines holds two lines and sums one line of columns.count words.
template <class Fetch, class Place>
Status resampleWalk(uint64_t sourceRows, uint64_t scaledRows, uint64_t first, uint64_t rows,
                    const WalkColumns& cols, const WalkKernels& k, uint32_t* lines, uint32_t* sums,
                    Fetch fetch, Place place) {
  const size_t n = cols.count;
  std::memset(lines, 0, 2 * n * sizeof(uint32_t));
  const uint64_t offA = sourceRows >> 2;
  const uint64_t offB = (3 * sourceRows) >> 2;
  uint64_t rowA = first, rowB = first;
  uint64_t targetA = samplePosition(rowA, sourceRows, offA, scaledRows);
  uint64_t targetB = samplePosition(rowB, sourceRows, offB, scaledRows);
  uint32_t* lineA = lines;
  uint32_t* lineB = lines;
  uint32_t* const other = lines + n;
  auto flip = [&](uint32_t* l) { return l == lines ? other : lines; };
  uint64_t label = targetA;
  const uint8_t* row = nullptr;
  bool firstPass = true;
  uint64_t written = 0;
  while (written < rows) {
    const bool hitA = label == targetA;
    const bool hitB = label == targetB;
    if (!hitA && !hitB) {
      // Both targets lie ahead (they never fall behind the label): go to the nearer one
      // at once, since a tall image scaled to a few rows has millions of rows in between.
      label = targetA < targetB ? targetA : targetB;
      row = nullptr;
      continue;
    }
    if (!row) YAV_TRY(fetch(label, row));
    k.pack(row, cols.colA, firstPass ? cols.colBFirst : cols.colBLater, n, sums, *k.ctx);
    firstPass = false;
    if (hitA)
      for (size_t i = 0; i < n; ++i) lineA[i] += sums[i];
    if (hitB)
      for (size_t i = 0; i < n; ++i) lineB[i] += sums[i];
    if (hitA) {
      ++rowA;
      lineA = flip(lineA);
      targetA = samplePosition(rowA, sourceRows, offA, scaledRows);
    }
    if (hitB) {
      k.line(lineB, place(rowB), n, k.pixelStep);
      std::memset(lineB, 0, n * sizeof(uint32_t));
      ++rowB;
      lineB = flip(lineB);
      targetB = samplePosition(rowB, sourceRows, offB, scaledRows);
      ++written;
    }
  }
  return Status::Ok;
}

}  // namespace yav::bmp
