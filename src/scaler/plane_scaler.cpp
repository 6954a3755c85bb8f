// Scalers of 8- and 16-bit planes, RGBA8888 and planar YUV 4:2:0, whole or one strip of
// destination rows at a time. Every destination sample adds its four quarter-point source
// samples, each divided by 4 first, to what the destination holds.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "runtime/buffer.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"
#include "runtime/tap_stepper.h"
#include "yavcoder/yav_scaler.h"

namespace yav::scaler {
namespace {

// A plane of width x height pixels of kChannels samples each, rows packed.
template <class T, int kChannels>
struct Plane {
  T* samples;
  // Counted in pixels; rowSamples() turns it into samples, which is also the distance between rows
  // since they have no padding.
  int64_t width;
  int64_t height;
  size_t rowSamples() const { return static_cast<size_t>(width) * kChannels; }
};

// Adds destination rows first .. first + count - 1 of src scaled to dst.width x dst.height
// into dst, whose row 0 is destination row `first`. Rows from dst.height on are left
// alone. The sum is formed in the destination's own width.
template <class T, int kChannels>
void addScaledRows(Plane<const T, kChannels> src, Plane<T, kChannels> dst, int64_t first,
                   int64_t count) {
  if (src.height <= 0) return;
  // The last strip may run past the image: 16 rows from row 32 of a 40-row destination add only
  // rows 32 to 39. A start beyond the end, or a count of zero, adds nothing.
  const int64_t end = std::min(first + count, dst.height);
  if (first >= end) return;
  // The steppers are given `first` as their starting row, while `out` begins at the strip's own
  // row 0. Both then advance once per destination row.
  TapStepper rowA(src.height, dst.height, firstQuarter(src.height), first);
  TapStepper rowB(src.height, dst.height, lastQuarter(src.height), first);
  T* out = dst.samples;
  for (int64_t i = first; i < end; ++i, out += dst.rowSamples()) {
    const T* a = src.samples + static_cast<size_t>(rowA.next()) * src.rowSamples();
    const T* b = src.samples + static_cast<size_t>(rowB.next()) * src.rowSamples();
    // Made anew for every row, because a column stepper is used up by one pass across the width.
    TapStepper colA(src.width, dst.width, firstQuarter(src.width));
    TapStepper colB(src.width, dst.width, lastQuarter(src.width));
    for (int64_t j = 0; j < dst.width; ++j) {
      const int64_t xa = colA.next() * kChannels, xb = colB.next() * kChannels;
      for (int c = 0; c < kChannels; ++c) {
        T& d = out[j * kChannels + c];
        // Dividing before adding loses the low two bits of each sample: four samples of 255 add 4
        // * 63 = 252, and samples of 3 add nothing. The result is added to d, so a plain scaled
        // image needs zeroed memory underneath. In 8 bits, 10 already there plus 252 wraps to 6.
        d = static_cast<T>(d + (a[xa + c] >> 2) + (a[xb + c] >> 2) + (b[xa + c] >> 2) +
                           (b[xb + c] >> 2));
      }
    }
  }
}

// True when every size is positive and w x h x channels samples of `bytes` bytes fit an
// address range.
bool planeFits(int64_t w, int64_t h, size_t channels, size_t bytes) {
  size_t total = 0;
  // The signs are tested first, since a negative size would become a huge size_t. The limit of
  // PTRDIFF_MAX also keeps later offsets within signed range.
  return w > 0 && h > 0 &&
         checkedMul(static_cast<size_t>(w), static_cast<size_t>(h), channels, total) &&
         checkedMul(total, bytes, total) && total <= PTRDIFF_MAX;
}

// Chroma size of a luma size: 4 gives 2 and 5 gives 3, so an odd last row or column keeps its
// chroma sample.
constexpr int64_t halfUp(int64_t n) { return (n + 1) / 2; }
// 5 gives 8, and 8 stays 8.
constexpr int64_t roundUpTo4(int64_t n) { return (n + 3) & ~int64_t{3}; }

template <class T>
void scaleWholePlane(const T* src, T* dst, int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH) {
  // A source height of zero or less is not refused here: the destination is still cleared and then
  // nothing is added. That is why the source size is checked only when it has rows, as planeFits
  // rejects a zero height.
  if (!src || !dst || srcW <= 0 || !planeFits(dstW, dstH, 1, sizeof(T))) return;
  if (srcH > 0 && !planeFits(srcW, srcH, 1, sizeof(T))) return;
  std::memset(dst, 0, static_cast<size_t>(dstW * dstH) * sizeof(T));
  addScaledRows<T, 1>({src, srcW, srcH}, {dst, dstW, dstH}, 0, dstH);
}

// A strip of a planar 4:2:0 image with its companion plane; `clear` zeroes both strips
// first.
template <class C>
void scaleYuvStrip(const uint8_t* src, const C* srcCompanion, uint8_t* strip, C* companionStrip,
                   int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH, int64_t firstRow,
                   int64_t stripHeight, bool clear) {
  if (!src || !strip || !srcCompanion || !companionStrip) return;
  // The planeFits call on the strip also refuses a stripHeight of zero or less.
  if (firstRow < 0 || srcW <= 0 || !planeFits(dstW, dstH, 1, 1) ||
      !planeFits(dstW, stripHeight, 2, sizeof(C)))
    return;
  if (srcH > 0 && !planeFits(srcW, srcH, 2, sizeof(C))) return;
  const int64_t chromaW = halfUp(dstW), chromaStripRows = halfUp(stripHeight);
  // The strip is laid out by its own height, not by dstH. With dstW = 6 and stripHeight = 16 the
  // luma takes 96 bytes, U starts at 96 with 8 rows of 3, V starts at 120 and the strip ends at
  // 144.
  uint8_t* stripU = strip + stripHeight * dstW;
  uint8_t* stripV = stripU + chromaStripRows * chromaW;
  if (clear) {
    // Clears the full strip, including rows past dstH that the scaling leaves alone. It comes
    // before the srcH test, so an empty source still yields zeroed strips.
    std::memset(strip, 0, static_cast<size_t>(stripHeight * dstW + 2 * chromaStripRows * chromaW));
    std::memset(companionStrip, 0, static_cast<size_t>(stripHeight * dstW) * sizeof(C));
  }
  if (srcH <= 0) return;

  addScaledRows<uint8_t, 1>({src, srcW, srcH}, {strip, dstW, dstH}, firstRow, stripHeight);
  // The companion plane has the full luma size and the same row range; only its sample type
  // differs.
  addScaledRows<C, 1>({srcCompanion, srcW, srcH}, {companionStrip, dstW, dstH}, firstRow,
                      stripHeight);
  const int64_t srcChromaW = halfUp(srcW), srcChromaH = halfUp(srcH);
  // The source planes follow each other without gaps. A 5x5 image has 25 luma bytes, then U of 3x3
  // at 25 and V at 34.
  const uint8_t* srcU = src + srcW * srcH;
  const uint8_t* srcV = srcU + srcChromaW * srcChromaH;
  // A luma strip from row 16 pairs with chroma from row 8. An even firstRow keeps the two in step,
  // since one chroma row covers two luma rows.
  for (auto [from, to] : {std::pair{srcU, stripU}, std::pair{srcV, stripV}})
    addScaledRows<uint8_t, 1>({from, srcChromaW, srcChromaH}, {to, chromaW, halfUp(dstH)},
                              firstRow / 2, chromaStripRows);
}

// Both strips passed to the ge entry must have room for 16 rows even at the bottom of the image,
// because they are cleared in full.
constexpr int64_t kGeStripRows = 16;

// The source's chroma planes hold two chroma rows side by side in each row of srcW bytes,
// so they are scaled as planes srcW wide and a quarter of the height high. The width must
// be even and the height a multiple of 4 for that to match the planar layout.
void resizeYuv420(uint8_t* const* src, uint8_t* const* dst, int64_t srcW, int64_t srcH,
                  int64_t dstW, int64_t dstH) {
  if (!src || !src[0] || !dst || srcW <= 0 || !planeFits(dstW, dstH, 2, 1)) return;
  const bool hasRows = srcH > 0;
  if (hasRows && (srcW % 2 != 0 || srcH % 4 != 0 || !planeFits(srcW, srcH, 2, 1))) return;
  // The image is scaled to the padded size and then cropped, not scaled to dstW x dstH. A 6x6
  // destination is made as 8x8 and loses its last two rows and columns.
  const int64_t paddedW = roundUpTo4(dstW), paddedH = roundUpTo4(dstH);
  if (!planeFits(paddedW, paddedH, 2, 1)) return;
  const size_t lumaBytes = static_cast<size_t>(paddedW * paddedH);
  const size_t planarBytes = lumaBytes + lumaBytes / 2;

  auto scaleInto = [&](uint8_t* planar) {
    std::memset(planar, 0, planarBytes);
    if (!hasRows) return;
    const uint8_t* y = src[0];
    const uint8_t* u = y + srcW * srcH;
    // An 8x8 source has 16 bytes of U, read here as two rows of 8; V follows directly. Only src[0]
    // is used, so the three planes must be contiguous.
    const uint8_t* v = u + srcW * (srcH / 4);
    addScaledRows<uint8_t, 1>({y, srcW, srcH}, {planar, paddedW, paddedH}, 0, paddedH);
    uint8_t* du = planar + lumaBytes;
    // Both padded sides are multiples of 4, so these quarters are exact: 8x8 gives 64 luma bytes
    // and 16 for each chroma plane.
    uint8_t* dv = du + lumaBytes / 4;
    for (auto [from, to] : {std::pair{u, du}, std::pair{v, dv}})
      addScaledRows<uint8_t, 1>({from, srcW, srcH / 4}, {to, paddedW, paddedH / 4}, 0, paddedH / 4);
  };

  // With nothing to crop, dst[0] receives the whole planar image in one block and the other
  // pointers are not read. Otherwise dst is an array of row pointers.
  if (paddedW == dstW && paddedH == dstH) {
    if (dst[0]) scaleInto(dst[0]);
    return;
  }
  const int64_t chromaRows = halfUp(dstH), chromaW = halfUp(dstW);
  // The pointers are dstH luma rows, then the U rows, then the V rows: 6 + 3 + 3 = 12 for 6x6. All
  // are checked before any row is written, so a null one leaves the destination untouched, as does
  // a failed allocation.
  for (int64_t k = 0; k < dstH + 2 * chromaRows; ++k)
    if (!dst[k]) return;
  auto padded = Buffer<uint8_t>::allocate(planarBytes);
  if (!padded) return;
  scaleInto(padded.data());
  for (int64_t r = 0; r < dstH; ++r)
    VELMZIRK_OsMemcpy(dst[r], padded.data() + r * paddedW, static_cast<size_t>(dstW));
  const uint8_t* tempU = padded.data() + lumaBytes;
  const uint8_t* tempV = tempU + lumaBytes / 4;
  for (int64_t r = 0; r < chromaRows; ++r) {
    // Here the chroma is read in its planar form, with rows of paddedW / 2 bytes. For 6x6 the rows
    // are 4 bytes apart and 3 are copied.
    VELMZIRK_OsMemcpy(dst[dstH + r], tempU + r * (paddedW / 2), static_cast<size_t>(chromaW));
    VELMZIRK_OsMemcpy(dst[dstH + chromaRows + r], tempV + r * (paddedW / 2),
                      static_cast<size_t>(chromaW));
  }
}

}  // namespace
}  // namespace yav::scaler

using yav::scaler::addScaledRows;
using yav::scaler::planeFits;

YAV_EXPORT void olk_resize_alpha_image(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                                       int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
  yav::scaler::scaleWholePlane<uint8_t>(src, dst, srcWidth, srcHeight, dstWidth, dstHeight);
}

// Each 16-bit value is scaled as one number, not as packed channels.
YAV_EXPORT void olk_resize_alpha_channel(const uint16_t* src, uint16_t* dst, int32_t srcWidth,
                                         int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
  yav::scaler::scaleWholePlane<uint16_t>(src, dst, srcWidth, srcHeight, dstWidth, dstHeight);
}

YAV_EXPORT void olk_resize_rgba8888(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                                    int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
  if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || !planeFits(srcWidth, srcHeight, 4, 1) ||
      !planeFits(dstWidth, dstHeight, 4, 1))
    return;
  // Nothing is cleared first, so the scaled pixels are added to what dst holds. Alpha is treated
  // like the colours: 255 over a zeroed pixel becomes 252.
  addScaledRows<uint8_t, 4>({src, srcWidth, srcHeight}, {dst, dstWidth, dstHeight}, 0, dstHeight);
}

YAV_EXPORT void olk_resize_yuv420(uint8_t* const* src, uint8_t* const* dst, int32_t srcWidth,
                                  int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
  yav::scaler::resizeYuv420(src, dst, srcWidth, srcHeight, dstWidth, dstHeight);
}

YAV_EXPORT void olk_resize_alpha_mcu_scaler(const uint8_t* src, uint8_t* dstStrip, int32_t srcWidth,
                                            int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                            int32_t firstRow, int32_t stripHeight) {
  if (!src || !dstStrip || firstRow < 0 || srcWidth <= 0 || srcHeight <= 0 ||
      !planeFits(srcWidth, srcHeight, 1, 1) || !planeFits(dstWidth, dstHeight, 1, 1) ||
      !planeFits(dstWidth, stripHeight, 1, 1))
    return;
  // The strip is not cleared here, so its earlier contents stay in the sum.
  addScaledRows<uint8_t, 1>({src, srcWidth, srcHeight}, {dstStrip, dstWidth, dstHeight}, firstRow,
                            stripHeight);
}

YAV_EXPORT void olk_resize_mcu_scaler(const uint8_t* src, const uint8_t* srcCompanion,
                                      uint8_t* dstStrip, uint8_t* dstCompanionStrip,
                                      int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                      int32_t dstHeight, int32_t firstRow, int32_t stripHeight) {
  // With `clear` false both strips keep their contents and are added to; the ge entry below passes
  // true and has a fixed strip height.
  yav::scaler::scaleYuvStrip<uint8_t>(src, srcCompanion, dstStrip, dstCompanionStrip, srcWidth,
                                      srcHeight, dstWidth, dstHeight, firstRow, stripHeight, false);
}

YAV_EXPORT void olk_resize_ge_scaler(const uint8_t* src, const uint16_t* srcCompanion,
                                     uint8_t* dstStrip, uint16_t* dstCompanionStrip,
                                     int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                     int32_t dstHeight, int32_t firstRow) {
  yav::scaler::scaleYuvStrip<uint16_t>(src, srcCompanion, dstStrip, dstCompanionStrip, srcWidth,
                                       srcHeight, dstWidth, dstHeight, firstRow,
                                       yav::scaler::kGeStripRows, true);
}
