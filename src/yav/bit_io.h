// Bit writer and bit reader of YAV bitstreams: most significant bit first,
// bytes in increasing order. The region stream's 32-bit words, stored most
// significant byte first, give the same byte sequence.
#ifndef YAV_YAV_BIT_IO_H_
#define YAV_YAV_BIT_IO_H_

#include <cstddef>
#include <cstdint>

namespace yav {

// Writes fields of up to 32 bits into caller memory that the caller has sized.
// Bits gather in a 64-bit word and leave it 32 at a time, so that only
// whole bytes of the stream are ever stored.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}

  // value < 2^bits.
  void put(uint32_t value, int bits) {
    acc_ = (acc_ << bits) | value;
    count_ += bits;
    if (count_ >= 32) {
      count_ -= 32;
      const uint32_t word = static_cast<uint32_t>(acc_ >> count_);
      out_[written_] = static_cast<uint8_t>(word >> 24);
      out_[written_ + 1] = static_cast<uint8_t>(word >> 16);
      out_[written_ + 2] = static_cast<uint8_t>(word >> 8);
      out_[written_ + 3] = static_cast<uint8_t>(word);
      written_ += 4;
    }
  }

  // Completes the last byte with zero bits; returns the bytes written.
  size_t finish() {
    while (count_ >= 8) {
      count_ -= 8;
      out_[written_++] = static_cast<uint8_t>(acc_ >> count_);
    }
    if (count_ > 0) {
      out_[written_++] = static_cast<uint8_t>(acc_ << (8 - count_));
      count_ = 0;
    }
    return written_;
  }

 private:
  uint8_t* out_;
  size_t written_ = 0;
  uint64_t acc_ = 0;  // only the low count_ bits are pending
  int count_ = 0;     // 0..31 between calls
};

// Reads a bitstream that starts at byte `start` of data[0, size). A peek
// past the data sees zero bits; consuming a bit past it fails the reader,
// which the caller tests with ok(). A peek loads at most 3 bytes from the
// current byte, which a well-formed stream always has: at least 4 bytes
// of raw entries follow its last code bit.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size, size_t start)
      : data_(data), size_(size), bit_(static_cast<uint64_t>(start) * 8) {}

  // The next n (1..10) bits, first bit most significant.
  uint32_t peek(int n) const {
    const uint64_t byte = bit_ >> 3;
    uint32_t window = 0;
    for (uint64_t i = byte; i < byte + 3; ++i) window = (window << 8) | (i < size_ ? data_[i] : 0u);
    const int shift = 24 - static_cast<int>(bit_ & 7) - n;
    return (window >> shift) & ((1u << n) - 1);
  }

  void consume(int n) { bit_ += static_cast<uint64_t>(n); }
  uint64_t position() const { return bit_; }

  uint32_t read(int n) {
    const uint32_t v = peek(n);
    consume(n);
    return v;
  }

  // False once a consumed bit lies past the data.
  bool ok() const { return ((bit_ + 7) >> 3) <= size_; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t bit_;
};

}  // namespace yav

#endif  // YAV_YAV_BIT_IO_H_
