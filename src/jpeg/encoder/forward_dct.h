// The forward DCT with quantisation: the plain kernel and the vector kernels that must
// equal it, chosen once for the processor.
#pragma once

#include <cstdint>

namespace yav::enc {

// One 8x8 block of samples and where its quantised coefficients go.
struct DctBlock {
  uint8_t* const* rows;     // the block's 8 sample rows
  uint32_t col;             // its first column in those rows
  const uint32_t* recip;    // 65536 / step per natural position
  const uint16_t* recip16;  // the same in 16 bits, 0 standing for 65536
  int16_t* out;             // 64 coefficients, natural order
};

// Transforms and quantises two blocks (which may be one and the same).
using ForwardDctPair = void (*)(const DctBlock& a, const DctBlock& b);

// Arai-Agui-Nakajima butterflies with 8-bit constants and no rounding terms; the level
// shift is folded into the row pass's DC output. Quantisation truncates x >= 0 and rounds
// x < 0 half up.
void forwardDct(const DctBlock& block);
void forwardDctPairPlain(const DctBlock& a, const DctBlock& b);

#if defined(__x86_64__)
// The same in 16-bit lanes, one block at a time (SSE2) or both at once (AVX2). Exact: no
// intermediate of 8-bit samples leaves 16 bits, and every product is one multiply-high.
void forwardDctPairSse2(const DctBlock& a, const DctBlock& b);
void forwardDctPairAvx2(const DctBlock& a, const DctBlock& b);  // only where cpuHasAvx2()
#endif
#if defined(__ARM_NEON)
void forwardDctPairNeon(const DctBlock& a, const DctBlock& b);  // the same in NEON
#endif

// The fastest kernel that this processor runs.
ForwardDctPair forwardDctPairKernel();

}  // namespace yav::enc
