/*
 * Spells the zigzag table out as literals and has the compiler compare each of the 80 entries with
 * naturalIndexAt, so that a mistyped one stops the build.
 */
#include "jpeg/common/zigzag.h"

namespace yav {

constexpr uint8_t kNaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

namespace {

constexpr bool followsTheWalk() {
  // From k = 64 on, naturalIndexAt runs out of cells and returns 63, which the padding must match.
  for (int k = 0; k < 80; ++k)
    if (kNaturalOrder[k] != naturalIndexAt(k)) return false;
  return true;
}
static_assert(followsTheWalk());

}  // namespace

}  // namespace yav
