// What the scalar inverse DCT kernels share: wrapping 32-bit arithmetic (damaged coefficients
// may overflow, and that must not be undefined), the sample look-up through a range table, and
// the constants of the accurate transform (13 bits) and of the fast one (8 bits).
#pragma once

#include <cstdint>

namespace yav::jpeg::kernel_math {

inline int32_t mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t shl(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }
inline uint8_t clampSample(const uint8_t* range, int32_t x) { return range[x & 1023]; }

// cos-based factors of the accurate transform, times 2^13.
namespace accurate {
constexpr int32_t k0_298631336 = 2446;
constexpr int32_t k0_390180644 = 3196;
constexpr int32_t k0_541196100 = 4433;
constexpr int32_t k0_765366865 = 6270;
constexpr int32_t k0_899976223 = 7373;
constexpr int32_t k1_175875602 = 9633;
constexpr int32_t k1_501321110 = 12299;
constexpr int32_t k1_847759065 = 15137;
constexpr int32_t k1_961570560 = 16069;
constexpr int32_t k2_053119869 = 16819;
constexpr int32_t k2_562915447 = 20995;
constexpr int32_t k3_072711026 = 25172;
}  // namespace accurate

// The factors of the fast transform, times 2^8.
namespace fast {
constexpr int32_t k1_082392200 = 277;
constexpr int32_t k1_414213562 = 362;
constexpr int32_t k1_847759065 = 473;
constexpr int32_t k2_613125930 = 669;
}  // namespace fast

}  // namespace yav::jpeg::kernel_math
