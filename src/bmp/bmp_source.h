// Stored BMP rows from any input stream: "give me stored row n" over memory read in
// place, buffered path, FILE and callback streams, and run-length coded data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmp/bmp_header.h"
#include "runtime/buffer.h"
#include "runtime/status.h"
#include "yavcoder/yav_stream.h"

namespace yav::bmp {

// Reads a stream at absolute offsets. The bytes [0, prefixBytes) were read already (the
// header) and are served from prefix, so a stream need not go back for them. Memory
// streams are read in place whatever their position.
class StreamCursor {
 public:
  StreamCursor(VELMZIRK_IO& io, const uint8_t* prefix, size_t prefixBytes)
      : io_(io), prefix_(prefix), prefixBytes_(prefixBytes) {}

  // The stream's bytes when it is read in place, else null.
  const uint8_t* memory() const;
  size_t memorySize() const;
  // The stream's size, 0 when it is not known.
  size_t streamSize() const;

  // Copies n bytes from offset into dst; got receives the count. Ok when all came,
  // Truncated when the stream ended first (its position reached its size), IoError when a
  // read or a seek failed before that.
  Status readAt(uint64_t offset, uint8_t* dst, size_t n, size_t& got);
  Status readAt(uint64_t offset, uint8_t* dst, size_t n) {
    size_t got = 0;
    return readAt(offset, dst, n, got);
  }

 private:
  VELMZIRK_IO& io_;
  const uint8_t* prefix_;
  size_t prefixBytes_;
};

// A column that a resampled decode reads, and its place in a sampled run-length row.
struct SampledColumn {
  uint32_t column;
  uint32_t slot;
};

// Stored row n is the n-th row in the file (row 0 is the bottom row of a bottom-up image).
// Rows may be asked in any order; a callback stream or run-length data asked for an earlier
// row goes back to the start of the pixel data. Expanded run-length rows hold one index a
// byte.
class RowSource {
 public:
  struct Setup {
    uint64_t dataOffset = 0;
    size_t stride = 0;
    uint32_t width = 0;
    uint32_t rows = 0;  // stored rows in the file
    RowCoding coding = RowCoding::Plain;
    // Scratch for streams that are not read in place: 512 bytes for run-length data, and
    // otherwise one stride or more, refilled in blocks of whole rows. A smaller one is given
    // for rows too long to buffer ahead: a stream of known size cannot hold them, and one of
    // unknown size has its row read into memory that grows only as the bytes arrive.
    uint8_t* buffer = nullptr;
    size_t bufferBytes = 0;
  };

  RowSource(StreamCursor& cursor, const Setup& setup) : cursor_(cursor), s_(setup) {}

  // Run-length rows then hold only these columns (ascending), each at its slot of a row of
  // `slots` bytes, so that a wide image resampled to a small output needs no row as wide as
  // itself. Call before prepare; the array must outlive the source.
  void keepOnly(const SampledColumn* columns, size_t count, size_t slots) {
    sampled_ = columns;
    sampledCount_ = count;
    sampledSlots_ = slots;
  }

  // Allocates the expanded row of run-length data. OutOfMemory or Ok.
  Status prepare();

  // Ok with out at the row; Truncated when the data ends before it (also past the last
  // stored row); IoError when a read failed.
  Status row(uint32_t n, const uint8_t*& out);

  // Bit count of the rows handed out: 8 for expanded run-length rows, else the file's.
  static unsigned rowDepth(RowCoding coding, unsigned bitCount) {
    return coding == RowCoding::Plain ? bitCount : 8;
  }

 private:
  Status plainRow(uint32_t n, const uint8_t*& out);
  Status longRow(uint32_t n, uint64_t offset, const uint8_t*& out);
  Status rleRow(uint32_t n, const uint8_t*& out);
  Status expandNextRow();
  Status need(size_t n, const uint8_t*& p);
  void restartRle();

  StreamCursor& cursor_;
  Setup s_;
  // Plain rows of a stream: buffered rows [bufferFirst_, bufferFirst_ + bufferRows_).
  uint32_t bufferFirst_ = 0;
  uint32_t bufferRows_ = 0;
  // A row longer than the scratch, read in growing pieces; longRowHeld_ tells whether it holds
  // stored row longRowIndex_.
  Buffer<uint8_t> longRow_;
  uint32_t longRowIndex_ = 0;
  bool longRowHeld_ = false;
  // Run-length state: the expanded row, the next row to expand and the feed.
  const SampledColumn* sampled_ = nullptr;
  size_t sampledCount_ = 0;
  size_t sampledSlots_ = 0;
  Buffer<uint8_t> expanded_;
  uint32_t nextRow_ = 0;
  bool haveRow_ = false;
  uint32_t zeroRows_ = 0;  // rows a delta passes over, still to hand out
  uint32_t startX_ = 0;    // column where the row after a delta begins
  bool endOfBitmap_ = false;
  bool blankTail_ = false;   // the expanded row is one of the blank rows after end of bitmap
  uint64_t feedOffset_ = 0;  // file offset of buffer byte 0 (stream feed)
  size_t feedBegin_ = 0;     // next unread byte in the buffer, or in memory
  size_t feedEnd_ = 0;       // end of the bytes held
  Status feedStatus_ = Status::Ok;
};

}  // namespace yav::bmp
