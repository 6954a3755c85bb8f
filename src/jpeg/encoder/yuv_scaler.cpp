// YUYV frames scaled down into planar 4:2:0 by quarter-point sampling: each output pixel is
// the floored mean of two source rows times two source columns, at a quarter and three
// quarters of its span.
#include "jpeg/encoder/context.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/tap_stepper.h"
#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {
namespace {

// Packed sums of four samples: Y in bits 20-29, U in 10-19, V in 0-9.
inline uint32_t packedSample(const uint8_t* row, int64_t k) {
  const int64_t pair = 4 * (k / 2);
  return uint32_t{row[2 * k]} << 20 | uint32_t{row[pair + 1]} << 10 | row[pair + 3];
}

}  // namespace
}  // namespace yav::enc

YAV_EXPORT void __olk_jpeg_enc_write_yuv_to_yuv420(const uint32_t* line, int width,
                                                   OlkYuvPlanePtrs* planes, uint8_t rowIndex) {
  if (!line || !planes || width < 1) return;
  for (int c = 0; c < width; ++c) *planes->pY++ = static_cast<uint8_t>(line[c] >> 22);
  if (rowIndex % 2) return;
  for (int c = 0; c < width; c += 2) {
    *planes->pU++ = static_cast<uint8_t>((line[c] >> 12) & 0xFF);
    *planes->pV++ = static_cast<uint8_t>((line[c] >> 2) & 0xFF);
  }
}

YAV_EXPORT void __olk_jpeg_enc_down_scale_yuv422(const uint8_t* src, int srcW, int srcH,
                                                 int srcStride, uint8_t* dst, int dstW, int dstH) {
  if (!src || !dst || dstW < 1 || dstW > srcW || dstH < 1 || dstH > srcH || srcW % 2 != 0 ||
      srcStride < srcW)
    return;
  auto lines = yav::Buffer<uint32_t>::allocate(2 * static_cast<size_t>(dstW));
  if (!lines) {
    olk_SetError(yav::enc::kErrMemory);
    return;
  }
  uint32_t* acc[2] = {lines.data(), lines.data() + dstW};
  const size_t lumaBytes = static_cast<size_t>(dstW) * static_cast<size_t>(dstH);
  const size_t chromaBytes =
      static_cast<size_t>((dstW + 1) / 2) * static_cast<size_t>((dstH + 1) / 2);
  OlkYuvPlanePtrs planes = {dst, dst + lumaBytes, dst + lumaBytes + chromaBytes};

  const int64_t w = srcW, h = srcH, dw = dstW, dh = dstH;
  // Output row j takes the source rows of its first and its second point; with h >= dh a
  // source row holds at most one of each.
  yav::TapStepper rowsA(h, dh, yav::firstQuarter(h)), rowsB(h, dh, yav::lastQuarter(h));
  int64_t jA = 0, jB = 0;
  int64_t rowA = rowsA.next(), rowB = rowsB.next();
  const uint8_t* row = src;
  for (int64_t i = 0; i < h; ++i, row += 2 * static_cast<ptrdiff_t>(srcStride)) {
    const bool holdsA = jA < dh && rowA == i;
    const bool holdsB = jB < dh && rowB == i;
    if (!holdsA && !holdsB) continue;
    uint32_t* a = acc[jA % 2];
    uint32_t* b = acc[jB % 2];
    yav::TapStepper first(w, dw, yav::firstQuarter(w)), second(w, dw, yav::lastQuarter(w));
    for (int64_t c = 0; c < dw; ++c) {
      const uint32_t s1 = yav::enc::packedSample(row, first.next());
      const uint32_t s2 = yav::enc::packedSample(row, second.next());
      if (holdsA && holdsB) {
        a[c] = s1;
        b[c] += s1;
        a[c] += s2;
        b[c] += s2;
      } else if (holdsA) {
        a[c] = s1 + s2;
      } else {
        b[c] += s1 + s2;
      }
    }
    if (holdsA) {
      ++jA;
      rowA = rowsA.next();
    }
    if (holdsB) {
      __olk_jpeg_enc_write_yuv_to_yuv420(b, dstW, &planes, static_cast<uint8_t>(jB));
      ++jB;
      rowB = rowsB.next();
    }
  }
}
