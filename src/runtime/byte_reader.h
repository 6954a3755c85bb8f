// A bounds-checked cursor over bytes held in memory. A failed read leaves the reader
// failed (sticky), returns 0 and moves nothing, so a parser may read a whole header and
// test ok() once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yav {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }

  // True when n more bytes are there; fails the reader otherwise.
  bool need(size_t n) {
    if (ok_ && n <= size_ - pos_) return true;
    ok_ = false;
    return false;
  }

  uint8_t u8() { return need(1) ? data_[pos_++] : 0; }
  uint16_t u16be() { return static_cast<uint16_t>(read(2, true)); }
  uint16_t u16le() { return static_cast<uint16_t>(read(2, false)); }
  uint32_t u32be() { return static_cast<uint32_t>(read(4, true)); }
  uint32_t u32le() { return static_cast<uint32_t>(read(4, false)); }

  bool skip(size_t n) {
    if (!need(n)) return false;
    pos_ += n;
    return true;
  }

  // Moves to an absolute offset; the end itself is a valid position.
  bool seek(size_t offset) {
    if (!ok_ || offset > size_) {
      ok_ = false;
      return false;
    }
    pos_ = offset;
    return true;
  }

  // The next n bytes, consumed; null (and failed) when fewer remain.
  const uint8_t* bytes(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  // A reader over the next n bytes, consumed from this one; failed when fewer remain.
  ByteReader sub(size_t n) {
    const uint8_t* p = bytes(n);
    ByteReader r(p, p ? n : 0);
    r.ok_ = p != nullptr;
    return r;
  }

 private:
  uint64_t read(size_t n, bool bigEndian) {
    if (!need(n)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t b = data_[pos_ + i];
      v |= bigEndian ? b << (8 * (n - 1 - i)) : b << (8 * i);
    }
    pos_ += n;
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace yav
