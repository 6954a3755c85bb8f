// Constant tables of the encoder: T.81 Annex K quantisation and Huffman tables and the scale
// factors of the fast forward DCT.
#pragma once

#include <cstdint>

#include "jpeg/common/aan_scale.h"
#include "jpeg/common/zigzag.h"

namespace yav::enc {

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
