// Reads a fuzz input front to back: option fields first, then the bytes. A field past the
// end reads as zeros, so that every input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace yavfuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  bool flag() { return (u8() & 1) != 0; }

  // n bytes, zeros past the end.
  std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> out(n);
    const size_t have = pos_ < size_ ? size_ - pos_ : 0;
    const size_t take = have < n ? have : n;
    if (take) std::memcpy(out.data(), data_ + pos_, take);
    pos_ += take;
    return out;
  }

  // The rest of the input, as it stands: no copy, exactly its length.
  const uint8_t* rest() const { return data_ + (pos_ < size_ ? pos_ : size_); }
  size_t restSize() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A check that stops the run as a finding.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace yavfuzz
