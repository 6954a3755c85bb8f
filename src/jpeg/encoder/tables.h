// Constant tables of the encoder: T.81 Annex K quantisation and Huffman tables, the zigzag
// order and the scale factors of the fast forward DCT.
#pragma once

#include <cstdint>

namespace yav::enc {

// Entry k: natural (row-major) index of zigzag position k (T.81 Figure A.6).
extern const uint8_t kZigzagToNatural[64];

// 16384 * s(k / 8) * s(k % 8) rounded, s(0) = 1, s(i) = sqrt(2) cos(i pi / 16): the output
// scale of the fast DCT in 14-bit fixed point.
extern const uint16_t kAanScale[64];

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
