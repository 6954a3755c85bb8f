// The pixel pairs of the merged writers and the pixels of full-resolution and gray rows in
// sixteen lanes.
// Built with AVX2 enabled and called only when the processor has it.
#include "jpeg/decoder/output/merged_pairs.h"

#if defined(__x86_64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <immintrin.h>

namespace yav::jpeg {

namespace {

#include "jpeg/decoder/output/merged_pairs_lanes.inc"

}  // namespace

// Runs the shared lane templates at sixteen 16-bit lanes, which fill one 256-bit register, for
// merged pairs, full-resolution pixels and gray pixels. The Vector forms in merged_pairs.cpp call
// these after testing the processor, and pass the answered count on to their caller. The lane code
// is included inside an unnamed namespace, so this file keeps a private copy; with external
// linkage the linker could keep the AVX2 build of a template for the eight-lane path as well.
template <PairFormat kFormat>
uint32_t mergePairsAvx2(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                        const uint8_t* cr, uint8_t* const* out, uint32_t pairs) {
  return mergePairsInLanes<kFormat, 16>(luma, rows, cb, cr, out, pairs);
}

// Counts pixels, where mergePairsAvx2 counts pairs: sixteen here are sixteen pixels of one row,
// but sixteen pairs are thirty-two in each row.
template <PairFormat kFormat>
uint32_t convertPixelsAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                           uint32_t count) {
  return convertPixelsInLanes<kFormat, 16>(y, cb, cr, out, count);
}

template <PairFormat kFormat>
uint32_t grayPixelsAvx2(const uint8_t* g, uint8_t* out, uint32_t count) {
  return grayPixelsInLanes<kFormat, 16>(g, out, count);
}

// The formats here must match those instantiated for the Vector forms, as each of these refers to
// its AVX2 counterpart on x86-64 and would not link without it.
template uint32_t grayPixelsAvx2<PairFormat::Rgba>(const uint8_t*, uint8_t*, uint32_t);
template uint32_t grayPixelsAvx2<PairFormat::Bgra>(const uint8_t*, uint8_t*, uint32_t);
template uint32_t grayPixelsAvx2<PairFormat::Rgb565>(const uint8_t*, uint8_t*, uint32_t);
template uint32_t convertPixelsAvx2<PairFormat::Rgba>(const uint8_t*, const uint8_t*,
                                                      const uint8_t*, uint8_t*, uint32_t);
template uint32_t convertPixelsAvx2<PairFormat::Bgra>(const uint8_t*, const uint8_t*,
                                                      const uint8_t*, uint8_t*, uint32_t);
template uint32_t convertPixelsAvx2<PairFormat::Rgb565>(const uint8_t*, const uint8_t*,
                                                        const uint8_t*, uint8_t*, uint32_t);
template uint32_t mergePairsAvx2<PairFormat::Rgba>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                   const uint8_t*, uint8_t* const*, uint32_t);
template uint32_t mergePairsAvx2<PairFormat::Bgra>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                   const uint8_t*, uint8_t* const*, uint32_t);
template uint32_t mergePairsAvx2<PairFormat::Rgb565>(const uint8_t* const*, uint32_t,
                                                     const uint8_t*, const uint8_t*,
                                                     uint8_t* const*, uint32_t);

}  // namespace yav::jpeg

#endif
