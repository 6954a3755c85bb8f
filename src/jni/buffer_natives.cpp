// The natives that copy pixels without decoding: crops out of arrays and bitmaps, a
// rectangle between direct buffers, a bitmap into a direct buffer; the array resize; and the
// sample-size helper for native callers. Every copy is checked against the sizes of its
// source and its destination first.
#include <jni.h>

#include <cstring>

#include "jni/bitmap_format.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "yavcoder/yav_java.h"
#include "yavcoder/yav_scaler.h"

#if __has_include("com_velmarin_vlb_VelmImageUtils.h")
#include "com_velmarin_vlb_VelmImageUtils.h"
#endif
#if __has_include("com_velmarin_yav_YAVCoder.h")
#include "com_velmarin_yav_YAVCoder.h"
#endif

namespace yav::jni {
namespace {

constexpr const char* kYavTag = "YAV";
constexpr const char* kFactoryTag = "VelmBitmapFactory";
constexpr size_t kArrayBytesPerPixel = 4;  // the crops read arrays as RGBA8888
// Indices into the caller's int arrays. Entries 0 and 1 of an info array are not read by these
// natives, yet the array must hold all four.
constexpr size_t kInfoWidth = 2, kInfoHeight = 3, kInfoLength = 4;
// The order inside a rect array. getSubImageBuffer takes its edges as separate arguments in
// another order: left, right, top, bottom.
constexpr size_t kLeft = 0, kTop = 1, kRight = 2, kBottom = 3, kRectLength = 4;

// The columns [left, right) of rows [top, bottom) of an image whose rows hold srcWidth
// pixels, packed one after another into dst.
struct Rect {
  // 64-bit, so that the difference of two extreme jint edges cannot overflow before the rectangle
  // has been checked.
  int64_t left, top, right, bottom;
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
};

// True when the rectangle is not empty and lies inside a width x height image.
bool rectWithin(const Rect& r, int64_t width, int64_t height) {
  return rectInside(r.left, r.top, r.width(), r.height(), width, height);
}

// Does no checking: the caller must have shown that the rectangle lies in the source and that dst
// has room, and the two must not overlap, as memcpy moves the rows. With srcWidth 10, bpp 4 and
// columns 2 to 5 of rows 1 to 3, it copies 12 bytes from offset 48 and 12 from offset 88, filling
// 24 bytes of dst.
void copyRect(const uint8_t* src, int64_t srcWidth, size_t bpp, const Rect& r, uint8_t* dst) {
  const size_t run = static_cast<size_t>(r.width()) * bpp;
  for (int64_t y = r.top; y < r.bottom; ++y) {
    std::memcpy(dst, src + (static_cast<size_t>(y * srcWidth + r.left)) * bpp, run);
    dst += run;
  }
}

// The crops: src holds a width x height image (srcInfo) of bpp bytes a pixel and srcBytes
// bytes; the rectangle goes into dst. 1 copied, 0 refused.
jint crop(const uint8_t* src, uint64_t srcBytes, size_t bpp, JNIEnv* env, jbyteArray dstArray,
          jintArray srcInfoArray, jintArray rectArray) {
  const IntArray info(env, srcInfoArray, Access::ReadOnly);
  const IntArray rect(env, rectArray, Access::ReadOnly);
  // Tested before any element is read. Longer arrays are accepted and their extra entries ignored.
  if (info.length() < kInfoLength || rect.length() < kRectLength) return 0;
  const int64_t width = info[kInfoWidth], height = info[kInfoHeight];
  const Rect r{rect[kLeft], rect[kTop], rect[kRight], rect[kBottom]};
  const auto bytes = static_cast<int64_t>(bpp);
  // Both halves are needed: the rectangle lies inside the stated image, and the stated image fits
  // in the bytes really there. Together they bound every row that copyRect reads.
  if (!rectWithin(r, width, height) || !hasRoom(srcBytes, {width, height, bytes})) return 0;
  const ByteArray dst(env, dstArray, Access::ReadWrite);
  // The destination needs room for the rectangle alone, so a 3 x 2 crop at 4 bytes a pixel asks
  // for 24 bytes. A larger array is accepted and its tail is left as it was.
  if (!dst || !hasRoom(dst.length(), {r.width(), r.height(), bytes})) return 0;
  copyRect(src, width, bpp, r, reinterpret_cast<uint8_t*>(dst.data()));
  return 1;
}

// MakeBufferFromBitmap and VlMakeBufferFromBitmap: one body, logging under its own tag.
jint bitmapToBuffer(JNIEnv* env, jobject bitmap, jobject buffer, const char* tag) {
  if (!bitmap) {
    logError(tag, "VlMakeBufferFromBitmap : bitmap == NULL !");
    return 0;
  }
  if (!buffer) {
    logError(tag, "VlMakeBufferFromBitmap : buffer == NULL !");
    return 0;
  }
  // A read-only buffer is not written.
  void* address = bufferIsReadOnly(env, buffer) ? nullptr : env->GetDirectBufferAddress(buffer);
  if (!address) {
    logError(tag, "VlMakeBufferFromBitmap : GetDirectBufferAddress() failed !");
    return 0;
  }
  // JNI reports an unknown capacity as -1. It has to be refused while still signed, because the
  // cast to uint64_t below would turn it into a huge size that passes the room check.
  const jlong capacity = env->GetDirectBufferCapacity(buffer);
  if (capacity <= 0) {
    logError(tag, "VlMakeBufferFromBitmap : GetDirectBufferCapacity() failed !");
    return 0;
  }
  // The bitmap is locked only after the buffer has passed its tests, so a bad buffer is refused
  // without touching the pixels.
  LockedBitmap locked(env, bitmap);
  if (!locked.lock()) return 0;
  if (!locked.readInfo()) {
    logError(tag, "VlMakeBufferFromBitmap: AndroidBitmap_getInfo() failed !");
    return 0;
  }
  const AndroidBitmapInfo& bi = locked.info();
  const size_t bpp = bitmapBytesPerPixel(bi.format);
  if (bpp == 0) {
    logError(tag, "VlMakeBufferFromBitmap: bitmapInfo.format is %d !", bi.format);
    return 0;
  }
  // The byte count as factors, used twice below: first against the buffer that is written, then
  // against the locked pixels that are read.
  const std::initializer_list<int64_t> size{bi.width, bi.height, static_cast<int64_t>(bpp)};
  if (!hasRoom(static_cast<uint64_t>(capacity), size)) {
    logError(tag, "VlMakeBufferFromBitmap: pixelCount > bufferCapacity !");
    return 0;
  }
  if (!hasRoom(locked.bytes(), size)) return 0;
  // One copy for all rows. Widening the first factor makes the whole product a size_t. A 200 x 100
  // RGB_565 bitmap moves 40000 bytes.
  std::memcpy(address, locked.pixels(), size_t{bi.width} * bi.height * bpp);
  return 1;
}

}  // namespace
}  // namespace yav::jni

YAV_EXPORT jint Java_com_velmarin_vlb_VelmImageUtils_VlCropImage(JNIEnv* env, jclass,
                                                                 jbyteArray src, jbyteArray dst,
                                                                 jintArray srcInfo,
                                                                 jintArray rect) {
  using namespace yav::jni;
  if (!src || !dst || !srcInfo || !rect) return 0;
  const ByteArray source(env, src, Access::ReadOnly);
  if (!source) return 0;
  return crop(reinterpret_cast<const uint8_t*>(source.data()), source.length(), kArrayBytesPerPixel,
              env, dst, srcInfo, rect);
}

// Resizes an RGBA8888 image between two arrays, rows packed. 1 resized, 0 refused.
YAV_EXPORT jint Java_com_velmarin_vlb_VelmImageUtils_VlResizeImage(JNIEnv* env, jclass,
                                                                   jbyteArray src, jbyteArray dst,
                                                                   jintArray srcInfo,
                                                                   jintArray dstInfo) {
  using namespace yav::jni;
  if (!src || !dst || !srcInfo || !dstInfo) return 0;
  const IntArray from(env, srcInfo, Access::ReadOnly);
  const IntArray to(env, dstInfo, Access::ReadOnly);
  if (from.length() < kInfoLength || to.length() < kInfoLength) return 0;
  const jint sw = from[kInfoWidth], sh = from[kInfoHeight];
  const jint dw = to[kInfoWidth], dh = to[kInfoHeight];
  // Zero and negative sizes stop here, before they can enter the room checks or reach the resizer.
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return 0;
  const ByteArray source(env, src, Access::ReadOnly);
  const ByteArray target(env, dst, Access::ReadWrite);
  constexpr auto bpp = static_cast<int64_t>(kArrayBytesPerPixel);
  if (!source || !target || !hasRoom(source.length(), {sw, sh, bpp}) ||
      !hasRoom(target.length(), {dw, dh, bpp}))
    return 0;
  __OlkResizeRGBA8888Ex(source.data(), sw, sh, sw, target.data(), dw, dh, dw, ZIRK_FORMAT_RGBA8888,
                        0);
  return 1;
}

// Pixels keep the bitmap's own format, so a 10 x 10 crop fills 200 bytes of dst from RGB_565 and
// 400 from RGBA_8888. The row length that crop steps by comes from srcInfo, not from the bitmap,
// so the caller must pass the bitmap's real width there.
YAV_EXPORT jint Java_com_velmarin_vlb_VelmImageUtils_VlCropImageWithBitmap(
    JNIEnv* env, jclass, jobject src, jbyteArray dst, jintArray srcInfo, jintArray rect) {
  using namespace yav::jni;
  if (!src || !dst || !srcInfo || !rect) return 0;
  LockedBitmap bitmap(env, src);
  if (!bitmap.lock() || !bitmap.readInfo()) return 0;
  const size_t bpp = bitmapBytesPerPixel(bitmap.info().format);
  if (bpp == 0) return 0;
  return crop(bitmap.pixels(), bitmap.bytes(), bpp, env, dst, srcInfo, rect);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmImageUtils_VlMakeBufferFromBitmap(JNIEnv* env, jclass,
                                                                            jobject bitmap,
                                                                            jobject buffer) {
  return yav::jni::bitmapToBuffer(env, bitmap, buffer, yav::jni::kFactoryTag);
}

// The messages name VlMakeBufferFromBitmap here too; only the log tag tells the two entry points
// apart.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_MakeBufferFromBitmap(JNIEnv* env, jclass,
                                                                    jobject bitmap,
                                                                    jobject buffer) {
  return yav::jni::bitmapToBuffer(env, bitmap, buffer, yav::jni::kYavTag);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_getSubImageBuffer(JNIEnv* env, jclass, jobject src,
                                                                 jint srcWidth, jint srcHeight,
                                                                 jint bytesPerPixel, jobject dst,
                                                                 jint left, jint right, jint top,
                                                                 jint bottom) {
  using namespace yav::jni;
  // Puts the edges into the member order of Rect, which differs from the parameter order.
  const Rect r{left, top, right, bottom};
  // Any positive pixel size is accepted, since the bytes are moved without being interpreted.
  if (srcWidth <= 0 || srcHeight <= 0 || bytesPerPixel < 1 || !rectWithin(r, srcWidth, srcHeight))
    return 0;
  const DirectBuffer source(env, src, Access::ReadOnly);
  if (!source) {
    yav::logError(kYavTag, "getSubImageBuffer : GetDirectBufferAddress - srcBuffer");
    return 0;
  }
  const DirectBuffer target(env, dst, Access::ReadWrite);
  if (!target) {
    yav::logError(kYavTag, "getSubImageBuffer : GetDirectBufferAddress - dstBuffer");
    return 0;
  }
  if (!hasRoom(source.capacity(), {srcWidth, srcHeight, bytesPerPixel}) ||
      !hasRoom(target.capacity(), {r.width(), r.height(), bytesPerPixel}))
    return 0;
  copyRect(source.data(), srcWidth, static_cast<size_t>(bytesPerPixel), r, target.data());
  return 1;
}

// The power-of-two sample size that keeps the tested side (the long one with mode 0, the
// short one otherwise) at or above its request.
YAV_EXPORT int32_t computeSampleSize(int32_t width, int32_t height, int32_t reqWidth,
                                     int32_t reqHeight, int32_t mode) {
  const bool landscape = width > height;
  int32_t s = 1;
  // Throughout the loop qw and qh are the sides at twice the current s, so each test asks whether
  // one more doubling would still satisfy the request.
  int32_t qw = width / 2, qh = height / 2;
  if (qw == 0 || qh == 0) return 1;
  // Mode 0 picks the width of a landscape image and the height of a portrait one; other modes pick
  // the opposite. A square image counts as portrait.
  const bool testWidth = (mode == 0) == landscape;
  for (;;) {
    // For 4000 x 3000 with a request of 1000 x 1000, mode 0 tests widths 2000, 1000 and 500 and
    // returns 4, while mode 1 tests heights 1500 and 750 and returns 2.
    if (testWidth ? qw < reqWidth : qh < reqHeight) return s;
    s *= 2;
    qw /= 2;
    qh /= 2;
    // Ends the loop when the request is zero or negative and the test above cannot: 8 x 4 with
    // requests of 0 returns 4.
    if (qw == 0 || qh == 0) return s;
  }
}
