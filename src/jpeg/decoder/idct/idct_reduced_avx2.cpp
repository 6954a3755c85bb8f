// The reduced accurate inverse DCTs in 32-bit lanes, built with AVX2 enabled and called only
// when the processor has it.
#include "jpeg/decoder/idct/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace yav::jpeg {

namespace {

#include "jpeg/decoder/idct/idct_reduced_lanes.inc"

}  // namespace

// Gives each reduced block shape two ordinary functions of one signature, so that kRows can hold
// their addresses. The bodies are templates from the .inc, included inside an unnamed namespace:
// the instantiations built here with AVX2 stay local, and the linker cannot merge them with those
// idct_reduced_lanes.cpp builds for any processor. A function here just fixes the template's bool
// and passes its arguments through.
void idct4x4Avx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                 uint32_t col) {
  idct4x4InLanes<false>(range, m, coef, rows, col);
}
// YAV_AVX2_FORMS forms this name by pasting PlainRange onto the kernel's, so the two must be
// renamed together.
void idct4x4Avx2PlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                           uint8_t** rows, uint32_t col) {
  idct4x4InLanes<true>(range, m, coef, rows, col);
}
void idct2x2Avx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                 uint32_t col) {
  idct2x2InLanes<false>(range, m, coef, rows, col);
}
void idct2x2Avx2PlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                           uint8_t** rows, uint32_t col) {
  idct2x2InLanes<true>(range, m, coef, rows, col);
}

// Shapes are width by height: a component with dctHScaledSize 8 and dctVScaledSize 4 gets this row
// from kernelRowForSize.
void idct8x4Avx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                 uint32_t col) {
  idct8x4InLanes<false>(range, m, coef, rows, col);
}
void idct8x4Avx2PlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                           uint8_t** rows, uint32_t col) {
  idct8x4InLanes<true>(range, m, coef, rows, col);
}

// The 4x8 row has no narrow forms, so with AVX2 present fastestForm settles on this pair.
void idct4x8Avx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                 uint32_t col) {
  idct4x8InLanes<false>(range, m, coef, rows, col);
}
void idct4x8Avx2PlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                           uint8_t** rows, uint32_t col) {
  idct4x8InLanes<true>(range, m, coef, rows, col);
}

void idct4x2Avx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                 uint32_t col) {
  idct4x2InLanes<false>(range, m, coef, rows, col);
}
void idct4x2Avx2PlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                           uint8_t** rows, uint32_t col) {
  idct4x2InLanes<true>(range, m, coef, rows, col);
}

}  // namespace yav::jpeg

#endif
