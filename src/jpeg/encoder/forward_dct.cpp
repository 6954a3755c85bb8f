// The plain forward DCT and the choice of kernel.
#include "jpeg/encoder/forward_dct.h"

#include "runtime/cpu_features.h"

namespace yav::enc {

namespace {

// Truncation for x >= 0, rounding half up for x < 0.
inline int16_t quantise(int32_t x, uint32_t recip) {
  // The product needs 64 bits because recip can reach 65536. With recip 4096 (step 16), x = 24
  // gives p = 98304 and 98304 >> 16 = 1, while x = -24 gives (-98304 + 32768) >> 16 = -1.
  const int64_t p = static_cast<int64_t>(x) * recip;
  return static_cast<int16_t>(x >= 0 ? p >> 16 : (p + 32768) >> 16);
}

// One 1-D pass over d[0], d[step], ... d[7 * step] into v[0..7].
template <typename In>
void butterflies(const In* d, int step, int32_t* v) {
  const int32_t t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
  const int32_t t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
  const int32_t t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
  const int32_t t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];
  int32_t t10 = t0 + t3, t11 = t1 + t2, t12 = t1 - t2;
  const int32_t t13 = t0 - t3;
  v[0] = t10 + t11;
  v[4] = t10 - t11;
  // The multipliers are 8-bit fractions, here 181 / 256 for about 0.7071, and each >> 8 floors.
  // The vector kernels must match this result, so regrouping the products or adding rounding
  // changes the output.
  const int32_t z1 = ((t12 + t13) * 181) >> 8;
  v[2] = t13 + z1;
  v[6] = t13 - z1;
  t10 = t4 + t5;
  t11 = t5 + t6;
  t12 = t6 + t7;
  const int32_t z5 = ((t10 - t12) * 98) >> 8;
  const int32_t z2 = ((t10 * 139) >> 8) + z5;
  const int32_t z4 = ((t12 * 334) >> 8) + z5;
  const int32_t z3 = (t11 * 181) >> 8;
  const int32_t z11 = t7 + z3, z13 = t7 - z3;
  v[5] = z13 + z2;
  v[3] = z13 - z2;
  v[1] = z11 + z4;
  v[7] = z11 - z4;
}

}  // namespace

void forwardDct(const DctBlock& block) {
  int32_t ws[64];
  for (int r = 0; r < 8; ++r) {
    butterflies(block.rows[r] + block.col, 1, ws + 8 * r);
    // Taking 128 from each of eight samples lowers only their sum, by 8 * 128 = 1024, since every
    // other output is built from differences. A row of all 128 ends with DC 0.
    ws[8 * r] -= 1024;
  }
  for (int c = 0; c < 8; ++c) {
    int32_t v[8];
    butterflies(ws + c, 8, v);
    for (int k = 0; k < 8; ++k) block.out[8 * k + c] = quantise(v[k], block.recip[8 * k + c]);
  }
}

void forwardDctPairPlain(const DctBlock& a, const DctBlock& b) {
  forwardDct(a);
  // A caller with a single block passes it twice, and the address test keeps it from being
  // transformed again.
  if (&a != &b) forwardDct(b);
}

ForwardDctPair forwardDctPairKernel() {
#if defined(__x86_64__)
  static const ForwardDctPair kernel = cpuHasAvx2() ? forwardDctPairAvx2 : forwardDctPairSse2;
  return kernel;
#elif defined(__ARM_NEON)
  return forwardDctPairNeon;
#else
  return forwardDctPairPlain;
#endif
}

}  // namespace yav::enc
