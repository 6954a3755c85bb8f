// Size arithmetic that reports overflow instead of wrapping. Every size derived from
// outside data is formed through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace yav {

[[nodiscard]] constexpr bool checkedMul(size_t a, size_t b, size_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

[[nodiscard]] constexpr bool checkedMul(size_t a, size_t b, size_t c, size_t& out) {
  size_t ab = 0;
  return checkedMul(a, b, ab) && checkedMul(ab, c, out);
}

[[nodiscard]] constexpr bool checkedAdd(size_t a, size_t b, size_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

// True when [offset, offset + length) lies inside a range of `total` bytes.
[[nodiscard]] constexpr bool rangeFits(size_t offset, size_t length, size_t total) {
  return offset <= total && length <= total - offset;
}

}  // namespace yav
