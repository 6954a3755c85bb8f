// The exported doors of the RGB scalers: image descriptors, the per-format entries of the
// four-sample and one-sample scalers, and the RGB565 fit-into-a-rectangle entry.
#include "runtime/export.h"
#include "runtime/status.h"
#include "scaler/pixels.h"
#include "scaler/rgb_scaler.h"
#include "yavcoder/yav_scaler.h"

namespace yav::scaler {
namespace {

// Mode values of the fit entry: 2 fills the whole destination, 1 keeps the aspect ratio and
// centres the result, and every other value keeps the ratio and leaves the result at the top left.
constexpr int32_t kStretch = 2;
constexpr int32_t kFitCentred = 1;

// The source format is a template argument and the destination format stays a run-time value, so
// the table and the macro entries below share this body. The status of resizeRgb is dropped: a
// caller of these void entries gets no sign of a refused job.
template <int SrcFormat, Sampling S>
void resizeFrom(const void* src, int32_t srcW, int32_t srcH, int32_t srcStride, void* dst,
                int32_t dstW, int32_t dstH, int32_t dstStride, int32_t dstFormat,
                int32_t rotation) {
  (void)resizeRgb(S,
                  RgbJob{static_cast<const uint8_t*>(src), srcW, srcH, srcStride, SrcFormat,
                         static_cast<uint8_t*>(dst), dstW, dstH, dstStride, dstFormat, rotation});
}

using Entry = void (*)(const void*, int32_t, int32_t, int32_t, void*, int32_t, int32_t, int32_t,
                       int32_t, int32_t);

// Both families indexed by formatSlot.
template <Sampling S>
constexpr Entry kEntries[kFormatCount] = {
    resizeFrom<ZIRK_FORMAT_RGB565, S>, resizeFrom<ZIRK_FORMAT_RGB888, S>,
    resizeFrom<ZIRK_FORMAT_ARGB8888, S>, resizeFrom<ZIRK_FORMAT_RGBA8888, S>,
    resizeFrom<ZIRK_FORMAT_BGRA8888, S>};

template <Sampling S>
void resizeImage(const OlkImageInfo& src, const OlkImageInfo& dst, int32_t rotation) {
  // formatSlot gives -1 for an unknown source code; it must be caught here, before it indexes the
  // table. The destination is then left untouched.
  const int slot = formatSlot(src.format);
  if (slot < 0) return;
  kEntries<S>[slot](src.pixels, src.width, src.height, src.stride, dst.pixels, dst.width,
                    dst.height, dst.stride, dst.format, rotation);
}

// Sizes from callers may be anything; products are formed in 64 bits, so a fitted size
// never exceeds the destination.
Status scaleRgb565Into(const void* src, int64_t srcW, int64_t srcH, void* dst, int64_t dstW,
                       int64_t dstH, int32_t mode) {
  // Sizes of zero stop here because srcW and srcH are divisors further down.
  if (!src || !dst || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
    return Status::InvalidArgument;
  int64_t w = dstW, h = dstH;
  if (mode != kStretch) {
    // Cross products compare the aspect ratios without fractions. A 100x200 source in a 300x300
    // destination gives a = 30000 and b = 60000, so w = 30000 / 200 = 150 and h stays 300.
    const int64_t a = dstH * srcW, b = srcH * dstW;
    if (a < b)
      w = a / srcH;  // relatively taller: full height
    else if (a > b)
      h = b / srcW;  // relatively wider: full width
  }
  // An extreme ratio can truncate to nothing: a 1x1000 source in 10x10 gives w = 10 / 1000 = 0.
  if (w == 0 || h == 0) return Status::InvalidArgument;
  int64_t offset = 0;
  // Counted in pixels and doubled to bytes below. A 150x300 result in 300x300 starts 75 pixels in;
  // an odd remainder leaves the extra pixel at the right or bottom. The border is not filled here.
  if (mode == kFitCentred) offset = ((dstH - h) >> 1) * dstW + ((dstW - w) >> 1);
  // Source rows are taken as packed. The destination stride is dstW, not w, so that each row of a
  // narrower result starts under the one before.
  const RgbJob job{static_cast<const uint8_t*>(src),
                   srcW,
                   srcH,
                   srcW,
                   ZIRK_FORMAT_RGB565,
                   static_cast<uint8_t*>(dst) + offset * 2,
                   w,
                   h,
                   dstW,
                   ZIRK_FORMAT_RGB565,
                   0};
  // Equal sizes would also pass the shrink test, so they are picked out first. Shrinking needs
  // both sides to be no larger than the source: a stretch from 100x200 to 200x100 takes the
  // enlarging path.
  if (w == srcW && h == srcH) return convertSameSize(job);
  if (srcH >= h && srcW >= w) return shrinkFourSample(job);
  return enlargeFourSample(job);
}

}  // namespace
}  // namespace yav::scaler

using yav::scaler::Sampling;

YAV_EXPORT void olk_resize_with_rotate(OlkImageInfo src, OlkImageInfo dst, int32_t rotation) {
  yav::scaler::resizeImage<Sampling::FourSample>(src, dst, rotation);
}

YAV_EXPORT void olk_resize_ex(OlkImageInfo src, OlkImageInfo dst) {
  yav::scaler::resizeImage<Sampling::FourSample>(src, dst, 0);
}

YAV_EXPORT void olk_resize(void) {}

YAV_EXPORT void olk_fast_resize_with_rotate(OlkImageInfo src, OlkImageInfo dst, int32_t rotation) {
  yav::scaler::resizeImage<Sampling::OneSample>(src, dst, rotation);
}

// The 32-bit arguments widen to int64_t in the call, which keeps the cross products from
// overflowing.
YAV_EXPORT int32_t OlkScale(const void* src, int32_t srcWidth, int32_t srcHeight, void* dst,
                            int32_t dstWidth, int32_t dstHeight, int32_t mode) {
  return yav::toPublic(
      yav::scaler::scaleRgb565Into(src, srcWidth, srcHeight, dst, dstWidth, dstHeight, mode));
}

// Each use defines one exported function whose source format is fixed by the macro, so no slot
// lookup is needed.
#define YAV_RESIZE_ENTRY(name, format, sampling)                                                  \
  YAV_EXPORT void name(const void* src, int32_t srcW, int32_t srcH, int32_t srcStride, void* dst, \
                       int32_t dstW, int32_t dstH, int32_t dstStride, int32_t dstFormat,          \
                       int32_t rotation) {                                                        \
    yav::scaler::resizeFrom<format, sampling>(src, srcW, srcH, srcStride, dst, dstW, dstH,        \
                                              dstStride, dstFormat, rotation);                    \
  }

// The format in a name is the source's. Names ending in Ex take four samples per pixel, those
// ending in 1S take one.
YAV_RESIZE_ENTRY(__OlkResizeRGB565Ex, ZIRK_FORMAT_RGB565, Sampling::FourSample)
YAV_RESIZE_ENTRY(__OlkResizeRGB888Ex, ZIRK_FORMAT_RGB888, Sampling::FourSample)
YAV_RESIZE_ENTRY(__OlkResizeARGB8888Ex, ZIRK_FORMAT_ARGB8888, Sampling::FourSample)
YAV_RESIZE_ENTRY(__OlkResizeRGBA8888Ex, ZIRK_FORMAT_RGBA8888, Sampling::FourSample)
YAV_RESIZE_ENTRY(__OlkResizeBGRA8888Ex, ZIRK_FORMAT_BGRA8888, Sampling::FourSample)
YAV_RESIZE_ENTRY(__olkResizeRGB5651S, ZIRK_FORMAT_RGB565, Sampling::OneSample)
YAV_RESIZE_ENTRY(__olkResizeRGB8881S, ZIRK_FORMAT_RGB888, Sampling::OneSample)
YAV_RESIZE_ENTRY(__olkResizeARGB88881S, ZIRK_FORMAT_ARGB8888, Sampling::OneSample)
YAV_RESIZE_ENTRY(__olkResizeRGBA88881S, ZIRK_FORMAT_RGBA8888, Sampling::OneSample)
YAV_RESIZE_ENTRY(__olkResizeBGRA88881S, ZIRK_FORMAT_BGRA8888, Sampling::OneSample)
