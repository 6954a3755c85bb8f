// The forward DCT in NEON, one block at a time.
#include "jpeg/encoder/forward_dct.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace yav::enc {

#include "jpeg/encoder/forward_dct_lanes.inc"

namespace {

// Each zip yields both interleaved halves, of which these helpers keep one: val[0] from the low
// lanes, val[1] from the high ones.
inline int16x8_t lo16(int16x8_t a, int16x8_t b) { return vzipq_s16(a, b).val[0]; }
inline int16x8_t hi16(int16x8_t a, int16x8_t b) { return vzipq_s16(a, b).val[1]; }
inline int16x8_t lo32(int16x8_t a, int16x8_t b) {
  return vreinterpretq_s16_s32(
      vzipq_s32(vreinterpretq_s32_s16(a), vreinterpretq_s32_s16(b)).val[0]);
}
inline int16x8_t hi32(int16x8_t a, int16x8_t b) {
  return vreinterpretq_s16_s32(
      vzipq_s32(vreinterpretq_s32_s16(a), vreinterpretq_s32_s16(b)).val[1]);
}
// Joining the two low halves equals a 64-bit interleave, so no zip is needed here.
inline int16x8_t lo64(int16x8_t a, int16x8_t b) {
  return vcombine_s16(vget_low_s16(a), vget_low_s16(b));
}
inline int16x8_t hi64(int16x8_t a, int16x8_t b) {
  return vcombine_s16(vget_high_s16(a), vget_high_s16(b));
}

// Vector operations for forwardDctLanes with one block in eight lanes. The loads and the store
// ignore their second block argument.
struct NeonLanes {
  using V = int16_t __attribute__((vector_size(16)));
  using U = uint16_t __attribute__((vector_size(16)));

  // The doubling multiply-high by half the constant, which is even: exact, and it cannot
  // saturate since neither factor is -32768.
  static V mulHigh(V a, V b) {
    // The instruction doubles the product before taking its high half, which cancels the halving
    // of b: 100 * 20000 and 2 * 100 * 10000 both give 2000000 >> 16 = 30. An odd b would lose its
    // lowest bit in the shift.
    return reinterpret_cast<V>(vqdmulhq_s16(reinterpret_cast<int16x8_t>(a),
                                            vshrq_n_s16(reinterpret_cast<int16x8_t>(b), 1)));
  }
  static V mulHighUnsigned(V a, V b) {
    const uint16x8_t x = reinterpret_cast<uint16x8_t>(a), y = reinterpret_cast<uint16x8_t>(b);
    // There is no unsigned multiply-high to use here, so full 32-bit products are formed for each
    // half and the narrowing shift keeps their upper 16 bits.
    const uint32x4_t low = vmull_u16(vget_low_u16(x), vget_low_u16(y));
    const uint32x4_t high = vmull_u16(vget_high_u16(x), vget_high_u16(y));
    return reinterpret_cast<V>(vcombine_u16(vshrn_n_u32(low, 16), vshrn_n_u32(high, 16)));
  }
  static V loadRow(const DctBlock& a, const DctBlock&, int r) {
    return reinterpret_cast<V>(vmovl_u8(vld1_u8(a.rows[r] + a.col)));
  }
  static V loadRecip(const DctBlock& a, const DctBlock&, int k) {
    return reinterpret_cast<V>(vld1q_u16(a.recip16 + 8 * k));
  }
  static void storeRow(const DctBlock& a, const DctBlock&, int k, V v) {
    vst1q_s16(a.out + 8 * k, reinterpret_cast<int16x8_t>(v));
  }
  static void transpose(V* m) {
    transposeHalves<V, int16x8_t, lo16, hi16, lo32, hi32, lo64, hi64>(m);
  }
};

}  // namespace

void forwardDctPairNeon(const DctBlock& a, const DctBlock& b) {
  // Since only the first argument is read, each block needs a run of its own, and a block passed
  // twice is coded once.
  forwardDctLanes<NeonLanes>(a, a);
  if (&a != &b) forwardDctLanes<NeonLanes>(b, b);
}

}  // namespace yav::enc

#endif
