// Checks of the sizes that Java passes in: array ranges, rectangles and whether a
// destination (or a source) holds the bytes that a call will touch. All arithmetic is 64-bit,
// so that no int sum or product of Java values can wrap.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/pixel_format.h"

namespace yav::jni {

// The product of non-negative factors, in 64 bits; false for a negative factor or overflow.
[[nodiscard]] inline bool bytesNeeded(std::initializer_list<int64_t> factors, uint64_t& out) {
  uint64_t product = 1;
  for (const int64_t f : factors) {
    if (f < 0 || __builtin_mul_overflow(product, static_cast<uint64_t>(f), &product)) return false;
  }
  out = product;
  return true;
}

// The one room check: true when the product of factors (bytes) fits into capacity bytes.
// It compares bytes, not formats: a larger target is fine.
[[nodiscard]] inline bool hasRoom(uint64_t capacity, std::initializer_list<int64_t> factors) {
  uint64_t needed = 0;
  return bytesNeeded(factors, needed) && needed <= capacity;
}

// The bytes that the decoders write for a w x h picture of an output format: planar 4:2:0 is
// the Y plane and two chroma planes of ceil(w/2) x ceil(h/2); other formats w x h pixels of
// their size. False for a negative side, a format without a size, or overflow.
[[nodiscard]] inline bool outputBytes(uint32_t format, int64_t w, int64_t h, uint64_t& out) {
  if (format == ZIRK_FORMAT_YUV420P) {
    uint64_t y = 0, c = 0;
    return w >= 0 && h >= 0 && bytesNeeded({w, h}, y) &&
           bytesNeeded({2, (w + 1) / 2, (h + 1) / 2}, c) && !__builtin_add_overflow(y, c, &out);
  }
  const auto bpp = static_cast<int64_t>(bytesPerPixel(static_cast<int>(format)));
  return bpp > 0 && bytesNeeded({w, h, bpp}, out);
}

// True when a w x h picture of the output format fits into capacity bytes.
[[nodiscard]] inline bool hasOutputRoom(uint64_t capacity, uint32_t format, int64_t w, int64_t h) {
  uint64_t needed = 0;
  return outputBytes(format, w, h, needed) && needed <= capacity;
}

// True when [offset, offset + length) lies inside an array of arrayLength elements; both
// must be non-negative.
[[nodiscard]] inline bool rangeInArray(int64_t offset, int64_t length, int64_t arrayLength) {
  return offset >= 0 && length >= 0 && offset + length <= arrayLength;
}

// True when the rectangle (x, y, w, h), w and h at least 1, lies inside a width x height
// image.
[[nodiscard]] inline bool rectInside(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width,
                                     int64_t height) {
  return x >= 0 && y >= 0 && w >= 1 && h >= 1 && x + w <= width && y + h <= height;
}

}  // namespace yav::jni
