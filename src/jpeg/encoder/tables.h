// Constant tables of the encoder: T.81 Annex K quantisation and Huffman tables, the zigzag
// order and the scale factors of the fast forward DCT.
#pragma once

#include <cstdint>

#include "jpeg/common/aan_scale.h"

namespace yav::enc {

// Entry k: natural (row-major) index of zigzag position k (T.81 Figure A.6).
inline constexpr uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// BITS (entry 0 unused, entry L = codes of length L) and HUFFVAL of T.81 Tables K.3 to K.6.
struct HuffTable {
  uint8_t bits[17];
  const uint8_t* values;
  uint16_t count;
};
extern const HuffTable kDcLuma;
extern const HuffTable kDcChroma;
extern const HuffTable kAcLuma;
extern const HuffTable kAcChroma;

}  // namespace yav::enc
