// Stored rows over every stream kind, with run-length expansion.
#include "bmp/bmp_source.h"

#include <cstring>
#include <utility>

#include "runtime/checked_size.h"
#include "runtime/stream.h"

namespace yav::bmp {
namespace {

// Turns a BMP's stored pixel data into single rows on request, over memory, buffered streams and
// run-length codes. RowSource::row rejects rows past the end and sends the rest to plainRow or
// rleRow, and all stream bytes arrive through StreamCursor::readAt. Plain rows are pointed to in
// place, in a block of buffered rows, or in a separate growing buffer when one row exceeds the
// scratch. Run-length rows have no index, so they are expanded in order from codes that need()
// supplies, and prepare must run first to allocate the expanded row.
constexpr size_t kMaxReadChunk = 0x7FFFFFFF;  // the stream door takes a signed 32-bit count
constexpr uint8_t kEscape = 0;
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;
// The first piece of a long row of a stream of unknown size; each next piece doubles what
// is held, so the memory stays within twice the bytes that the stream delivered.
constexpr size_t kFirstLongRowPiece = size_t{1} << 20;

}  // namespace

const uint8_t* StreamCursor::memory() const {
  return isMemoryKind(io_.kind) ? static_cast<const uint8_t*>(io_.source) : nullptr;
}

size_t StreamCursor::memorySize() const { return memory() ? io_.size : 0; }

size_t StreamCursor::streamSize() const { return io_.size; }

// Serves the read from memory alone, or from the prefix first and then the stream. On failure got
// still counts the bytes delivered, which plainRow and need rely on to use a partial block.
Status StreamCursor::readAt(uint64_t offset, uint8_t* dst, size_t n, size_t& got) {
  got = 0;
  if (const uint8_t* mem = memory()) {
    const size_t size = memorySize();
    if (offset >= size) return n == 0 ? Status::Ok : Status::Truncated;
    const size_t avail = size - static_cast<size_t>(offset);
    got = n < avail ? n : avail;
    std::memcpy(dst, mem + offset, got);
    return got == n ? Status::Ok : Status::Truncated;
  }
  if (offset < prefixBytes_) {
    const size_t avail = prefixBytes_ - static_cast<size_t>(offset);
    got = n < avail ? n : avail;
    std::memcpy(dst, prefix_ + offset, got);
    if (got == n) return Status::Ok;
  }
  const uint64_t at = offset + got;
  if (at > kMaxStreamSize) return Status::Truncated;  // no stream reaches 2 GiB
  const uint32_t target = static_cast<uint32_t>(at);
  if (io_.pos != target) {
    if (io_.kind == ZIRK_IO_CALLBACK && io_.pos < target) {
      // Forward on a callback stream: drop the bytes in between.
      if (VELMZIRK_Seek_IO(&io_, static_cast<int32_t>(target - io_.pos), SEEK_CUR) < 0)
        return Status::IoError;
    } else if (!seekStreamTo(io_, target)) {
      // With a known size, a failed seek to or past the end means the data ran out; any other
      // failure is an I/O error.
      return io_.size != 0 && target >= io_.size ? Status::Truncated : Status::IoError;
    }
  }
  while (got < n) {
    const size_t want = n - got < kMaxReadChunk ? n - got : kMaxReadChunk;
    const int32_t r = VELMZIRK_Read_IO(&io_, dst + got, static_cast<int32_t>(want));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got == n) return Status::Ok;
  return io_.pos >= io_.size ? Status::Truncated : Status::IoError;
}

Status RowSource::prepare() {
  if (s_.coding == RowCoding::Plain) return Status::Ok;
  expanded_ = Buffer<uint8_t>::allocate(sampled_ ? sampledSlots_ : s_.width);
  if (expanded_.empty()) return Status::OutOfMemory;
  restartRle();
  return Status::Ok;
}

Status RowSource::row(uint32_t n, const uint8_t*& out) {
  out = nullptr;
  if (n >= s_.rows) return Status::Truncated;
  return s_.coding == RowCoding::Plain ? plainRow(n, out) : rleRow(n, out);
}

Status RowSource::plainRow(uint32_t n, const uint8_t*& out) {
  // Widening n first keeps the product from wrapping at 32 bits.
  const uint64_t offset = s_.dataOffset + uint64_t{n} * s_.stride;
  if (const uint8_t* mem = cursor_.memory()) {
    const size_t size = cursor_.memorySize();
    // Subtracting from size after the first test avoids the overflow that offset + stride could
    // cause.
    if (offset > size || s_.stride > size - offset) return Status::Truncated;
    out = mem + offset;
    return Status::Ok;
  }
  if (s_.bufferBytes < s_.stride) return longRow(n, offset, out);
  if (bufferRows_ != 0 && n >= bufferFirst_ && n - bufferFirst_ < bufferRows_) {
    out = s_.buffer + size_t{n - bufferFirst_} * s_.stride;
    return Status::Ok;
  }
  // Reads as many whole rows as fit, but none past the last: a 4096-byte buffer with a stride of
  // 1000 takes 4 rows, or 2 when only 2 remain.
  size_t rows = s_.bufferBytes / s_.stride;
  if (rows > s_.rows - n) rows = s_.rows - n;
  size_t got = 0;
  const Status st = cursor_.readAt(offset, s_.buffer, rows * s_.stride, got);
  bufferFirst_ = n;
  // With a stride of 1000, 2500 bytes yield 2 rows. The read's error surfaces only when not even
  // row n is complete; a later request for the third row reads again from its own offset.
  bufferRows_ = static_cast<uint32_t>(got / s_.stride);  // only whole rows are used
  if (bufferRows_ == 0) return ok(st) ? Status::Truncated : st;
  out = s_.buffer;
  return Status::Ok;
}

Status RowSource::longRow(uint32_t n, uint64_t offset, const uint8_t*& out) {
  const size_t size = cursor_.streamSize();
  if (size != 0 && (offset > size || s_.stride > size - offset)) return Status::Truncated;
  if (longRowHeld_ && longRowIndex_ == n) {
    out = longRow_.data();
    return Status::Ok;
  }
  // Cleared before reading, so a failure midway cannot leave a partly overwritten row marked as
  // held.
  longRowHeld_ = false;
  size_t have = 0;
  while (have < s_.stride) {
    if (have == longRow_.size()) {
      // A 5 MiB row grows through 1, 2, 4 and 5 MiB. The buffer is kept between rows, so a later
      // row fills it without allocating again.
      size_t want = have == 0 ? kFirstLongRowPiece : 2 * have;
      if (want > s_.stride) want = s_.stride;
      auto grown = Buffer<uint8_t>::allocate(want);
      if (grown.empty()) return Status::OutOfMemory;
      if (have) std::memcpy(grown.data(), longRow_.data(), have);
      longRow_ = std::move(grown);
    }
    size_t got = 0;
    const Status st =
        cursor_.readAt(offset + have, longRow_.data() + have, longRow_.size() - have, got);
    have += got;
    if (!ok(st)) return st;
  }
  longRowIndex_ = n;
  longRowHeld_ = true;
  out = longRow_.data();
  return Status::Ok;
}

void RowSource::restartRle() {
  nextRow_ = 0;
  haveRow_ = false;
  zeroRows_ = 0;
  startX_ = 0;
  endOfBitmap_ = false;
  blankTail_ = false;
  feedStatus_ = Status::Ok;
  feedOffset_ = s_.dataOffset;
  feedBegin_ = 0;
  feedEnd_ = 0;
  if (cursor_.memory()) {
    const size_t size = cursor_.memorySize();
    feedBegin_ = s_.dataOffset < size ? static_cast<size_t>(s_.dataOffset) : size;
    feedEnd_ = size;
  }
}

// Makes n contiguous bytes available at p, refilling the buffer in the middle of a row.
Status RowSource::need(size_t n, const uint8_t*& p) {
  if (const uint8_t* mem = cursor_.memory()) {
    if (feedEnd_ - feedBegin_ < n) return Status::Truncated;
    p = mem + feedBegin_;
    return Status::Ok;
  }
  if (feedEnd_ - feedBegin_ < n) {
    // An earlier short or failed read is final until restartRle; bytes already held are still used
    // up first.
    if (!ok(feedStatus_)) return feedStatus_;
    const size_t held = feedEnd_ - feedBegin_;
    // Moves the unread tail to the front so a code split across two reads becomes contiguous. The
    // largest request is 256 bytes, for 255 padded 8-bit literals, which the 512-byte scratch can
    // hold.
    std::memmove(s_.buffer, s_.buffer + feedBegin_, held);
    feedOffset_ += feedBegin_;
    feedBegin_ = 0;
    feedEnd_ = held;
    size_t got = 0;
    feedStatus_ = cursor_.readAt(feedOffset_ + held, s_.buffer + held, s_.bufferBytes - held, got);
    feedEnd_ += got;
    if (feedEnd_ < n) return ok(feedStatus_) ? Status::Truncated : feedStatus_;
  }
  p = s_.buffer + feedBegin_;
  return Status::Ok;
}

// One stored row of indexes from the codes: runs, literals, end of line, end of bitmap and
// delta. Pixels a delta or an early end passes over are index 0; pixels past the width are
// dropped.
Status RowSource::expandNextRow() {
  uint8_t* row = expanded_.data();
  const size_t width = s_.width;
  std::memset(row, 0, expanded_.size());
  if (endOfBitmap_) {
    blankTail_ = true;
    return Status::Ok;
  }
  if (zeroRows_ > 0) {
    --zeroRows_;
    return Status::Ok;
  }
  const bool rle4 = s_.coding == RowCoding::Rle4;
  size_t x = startX_;
  startX_ = 0;
  // Columns only grow along a row, so the next wanted column is found by moving forward.
  size_t next = 0;
  auto put = [&](size_t i, uint8_t v) {
    // For 4-bit data, the parity of i, the position within the run or literal block, picks the
    // nibble, high first; the column x plays no part.
    const uint8_t index = rle4 ? ((i & 1) ? (v & 0xF) : (v >> 4)) : v;
    if (!sampled_) {
      if (x < width) row[x] = index;
    } else {
      while (next < sampledCount_ && sampled_[next].column < x) ++next;
      // Loops because several slots may want the same column, as when a row is enlarged.
      for (; next < sampledCount_ && sampled_[next].column == x; ++next)
        row[sampled_[next].slot] = index;
    }
    ++x;
  };
  for (;;) {
    const uint8_t* p = nullptr;
    YAV_TRY(need(2, p));
    const uint8_t count = p[0];
    const uint8_t code = p[1];
    feedBegin_ += 2;
    if (count != kEscape) {
      // At width 10 and x 7, a run of 5 writes 3 pixels, and the 2 dropped ones still advance x to
      // 12.
      const size_t kept = x < width ? (count < width - x ? count : width - x) : 0;
      for (size_t i = 0; i < kept; ++i) put(i, code);
      x += count - kept;
    } else if (code == kEndOfLine) {
      return Status::Ok;
    } else if (code == kEndOfBitmap) {
      endOfBitmap_ = true;
      return Status::Ok;
    } else if (code == kDelta) {
      YAV_TRY(need(2, p));
      const uint8_t dx = p[0];
      const uint8_t dy = p[1];
      feedBegin_ += 2;
      if (dy == 0) {
        x += dx;
      } else {
        // The current row ends here. A dy of 3 leaves 2 blank rows, and the third row resumes at
        // startX_.
        zeroRows_ = dy - 1u;
        startX_ = static_cast<uint32_t>(x + dx < width ? x + dx : width);
        return Status::Ok;
      }
    } else {
      const size_t bytes = rle4 ? (code + 1u) / 2 : code;
      // Literals are padded to an even byte count: 5 four-bit pixels take 3 bytes, so 4 are
      // consumed.
      const size_t padded = (bytes + 1) & ~size_t{1};
      YAV_TRY(need(padded, p));
      for (size_t i = 0; i < code; ++i) put(i, rle4 ? p[i / 2] : p[i]);
      feedBegin_ += padded;
    }
  }
}

Status RowSource::rleRow(uint32_t n, const uint8_t*& out) {
  // Repeated requests for the latest row reuse it without touching the feed.
  if (haveRow_ && n + 1 == nextRow_) {
    out = expanded_.data();
    return Status::Ok;
  }
  // Codes can only be followed forward, so an earlier row means expanding again from the first.
  if (n < nextRow_) restartRle();
  while (nextRow_ <= n) {
    if (blankTail_) {
      // Every row from here to the last is blank: no need to expand each in turn.
      nextRow_ = n + 1;
      break;
    }
    const Status st = expandNextRow();
    if (!ok(st)) {
      // The expanded row may be half written, so it must not be handed out as the previous row.
      haveRow_ = false;
      return st;
    }
    ++nextRow_;
    haveRow_ = true;
  }
  out = expanded_.data();
  return Status::Ok;
}

}  // namespace yav::bmp
