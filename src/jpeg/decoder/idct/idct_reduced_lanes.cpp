// The reduced accurate inverse DCTs in the compiler's vector types, for any processor.
#include "jpeg/decoder/idct/kernels.h"

// The lanes' helpers are inlined into this file's kernels, so the calling convention of wide
// vectors without AVX does not matter here.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace yav::jpeg {

namespace {

#include "jpeg/decoder/idct/idct_reduced_lanes.inc"

}  // namespace

// Exposes the shared lane templates as ordinary functions for the lanes column of kRows.
// fastestForm returns them only off x86-64; on x86-64 without AVX2 it falls back to the row's
// plain kernel. The unnamed namespace around the .inc keeps these instantiations apart from the
// AVX2 ones, whose instructions must not reach a processor that lacks them.
void idct4x4Lanes(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                  uint32_t col) {
  idct4x4InLanes<false>(range, m, coef, rows, col);
}
// The bool is a template argument, so range handling is settled when chooseIdctKernels installs a
// kernel, not per block: equal pRangeLimit and pRangeLimitChroma give RangeKind::Clamp, different
// ones RangeKind::Table.
void idct4x4LanesPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                            uint8_t** rows, uint32_t col) {
  idct4x4InLanes<true>(range, m, coef, rows, col);
}
// Scale shift 2 selects this shape: 8 >> 2 is 2, and kAccurateByShift[2] is Accurate2x2.
void idct2x2Lanes(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                  uint32_t col) {
  idct2x2InLanes<false>(range, m, coef, rows, col);
}
void idct2x2LanesPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                            uint8_t** rows, uint32_t col) {
  idct2x2InLanes<true>(range, m, coef, rows, col);
}

void idct8x4Lanes(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                  uint32_t col) {
  idct8x4InLanes<false>(range, m, coef, rows, col);
}
void idct8x4LanesPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                            uint8_t** rows, uint32_t col) {
  idct8x4InLanes<true>(range, m, coef, rows, col);
}

void idct4x8Lanes(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                  uint32_t col) {
  idct4x8InLanes<false>(range, m, coef, rows, col);
}
void idct4x8LanesPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                            uint8_t** rows, uint32_t col) {
  idct4x8InLanes<true>(range, m, coef, rows, col);
}

// chooseIdctKernels gets to 4x2 through per-component sizes, as kAccurateByShift holds square
// shapes only. The turned shape, 2x4, has no lane form and runs idct2x4.
void idct4x2Lanes(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                  uint32_t col) {
  idct4x2InLanes<false>(range, m, coef, rows, col);
}
void idct4x2LanesPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                            uint8_t** rows, uint32_t col) {
  idct4x2InLanes<true>(range, m, coef, rows, col);
}

}  // namespace yav::jpeg
