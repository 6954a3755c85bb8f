// The region decoder natives of VelmBitmapRegionDecoderNative: a JPEG opened once and mapped,
// then rectangles of it decoded at 1/sampleSize into bitmaps or direct buffers. A region
// decoder is a decode handle whose record holds a finished region map; its number travels in
// the mHandle field of a VelmBitmapRegionDecoderInternal. Nothing is logged.
#include <jni.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "jni/decode_handles.h"
#include "jni/java_fields.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "jni/whole_file.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/pixel_format.h"
#include "runtime/record_link.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_stream.h"

#if __has_include("com_velmarin_vlb_VelmBitmapRegionDecoderNative.h")
#include "com_velmarin_vlb_VelmBitmapRegionDecoderNative.h"
#endif

namespace yav::jni {
namespace {

constexpr const char* kRegionClass = "com/velmarin/vlb/VelmBitmapRegionDecoderInternal";
constexpr uint32_t kRegionOption = ZIRK_OPT_REGION_MAP | ZIRK_OPT_ISLOW_TABLE;
// Files up to this size are copied whole (10 MiB); larger ones are read through their path.
constexpr uint64_t kRegionCopyLimit = 0xA00000;
constexpr uint32_t kMinSide = 16;
constexpr size_t kSoiBytes = 3;
constexpr uint8_t kSoi[kSoiBytes] = {0xFF, 0xD8, 0xFF};

// A VelmBitmapRegionDecoderInternal made without its constructor, and its mHandle field. Empty
// after a failed look-up, whose exception is then left pending.
struct RegionObject {
  jobject object = nullptr;
  jfieldID handleField = nullptr;

  [[nodiscard]] bool make(JNIEnv* env) {
    jclass cls = env->FindClass(kRegionClass);
    if (!cls) return false;
    object = env->AllocObject(cls);
    if (object) handleField = env->GetFieldID(cls, "mHandle", "I");
    env->DeleteLocalRef(cls);
    return object && handleField;
  }
};

bool startsLikeJpeg(const uint8_t* bytes) { return std::memcmp(bytes, kSoi, kSoiBytes) == 0; }

// A record over the file: a copy up to the copy limit, else over the path. Null when the file
// is shorter than 3 bytes, does not begin like a JPEG, or cannot be read.
DecInfo* recordOverFile(const char* path) {
  uint8_t start[kSoiBytes] = {};
  const uint64_t size = fileSize(path);
  if (size < kSoiBytes || readFileStart(path, start, kSoiBytes) != kSoiBytes ||
      !startsLikeJpeg(start))
    return nullptr;
  if (size > kRegionCopyLimit)
    return VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, path, 0, ZIRK_FORMAT_RGBA8888, 0);
  Buffer<uint8_t> copy;
  if (!ok(readWholeFile(path, kRegionCopyLimit, copy))) return nullptr;
  DecInfo* record = VELMZIRK_CreateDecInfo(
      ZIRK_IO_MEMORY, copy.data(), static_cast<uint32_t>(copy.size()), ZIRK_FORMAT_RGBA8888, 0);
  if (record) record->pCallerFile = copy.release();
  return record;
}

// The map build of a region decoder under way: the record as a handle whose number stands in
// the options' mDecodeHandle from the start, so that another thread can stop the build. Unless
// kept, the handle is released and mDecodeHandle set back to 0 when this goes.
class Opening {
 public:
  Opening(JNIEnv* env, DecInfo* record) : env_(env), record_(record) {}
  ~Opening() {
    if (handle_ != 0) {
      releaseDecodeHandle(handle_);
      fields_.set(0, 0);
    } else if (record_) {
      releaseRecord(record_);
    }
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  // Checks the options, makes the handle and writes it; then the record must be a JPEG of at
  // least 16 x 16, whose option word becomes the region decoder's.
  [[nodiscard]] bool start(jobject options, const RegionObject& region) {
    if (!record_ || !fields_.lookUp(env_, options, kOptionsClass, {"mDecodeHandle"})) return false;
    handle_ = addDecodeHandle(record_);
    if (handle_ == 0) return false;
    fields_.set(0, handle_);
    VELMZIRK_ImageInfo info{};
    if (VELMZIRK_Parser(record_, &info) != ZIRK_IMAGE_JPEG || record_->width < kMinSide ||
        record_->height < kMinSide)
      return false;
    VELMZIRK_SetDecOption(record_, kRegionOption);
    env_->SetIntField(region.object, region.handleField, handle_);
    return !decodeCancelled(handle_);
  }

  // A map build's result counts when it is neither 0 nor a cancel, and no cancel came.
  [[nodiscard]] bool built(int32_t result) const {
    return result != 0 && result != ZIRK_STATUS_CANCELLED && !decodeCancelled(handle_);
  }

  // The region decoder is made: the handle stays.
  jobject keep(const RegionObject& region) {
    handle_ = 0;
    record_ = nullptr;
    return region.object;
  }

  DecInfo* record() const { return record_; }

 private:
  JNIEnv* env_;
  DecInfo* record_;
  jint handle_ = 0;
  IntFields<1> fields_;
};

jobject openMapped(JNIEnv* env, DecInfo* record, jobject options, const RegionObject& region) {
  Opening opening(env, record);
  if (!opening.start(options, region)) return nullptr;
  if (!opening.built(VELMZIRK_ScanHuffmanInfo(opening.record()))) return nullptr;
  return opening.keep(region);
}

// The size of the preview that the map build writes at 1/s: truncated for multiples of 8,
// rounded otherwise.
uint32_t previewSide(uint32_t side, uint32_t s) {
  return s % 8 == 0 ? side / s : (side + s / 2) / s;
}

// Builds the map and writes the preview into the bitmap, which is (W / s) x (H / s) RGBA8888.
// Where the preview comes out larger than that, it is written aside and the bitmap's part of it
// copied. 0 when the bitmap does not qualify or the build failed.
int32_t mapWithPreview(JNIEnv* env, DecInfo* record, jobject preview, jint sampleSize) {
  LockedBitmap bm(env, preview);
  if (!preview || !bm.readInfo() || bm.info().format != ANDROID_BITMAP_FORMAT_RGBA_8888 ||
      sampleSize < 1)
    return 0;
  const auto s = static_cast<uint32_t>(sampleSize);
  const uint32_t bw = bm.info().width, bh = bm.info().height;
  if (record->width / s != bw || record->height / s != bh || !bm.lock() ||
      !hasRoom(bm.bytes(), {bw, bh, 4}))
    return 0;
  const uint32_t pw = previewSide(record->width, s), ph = previewSide(record->height, s);
  if (pw == bw && ph == bh) return VELMZIRK_ScanHuffmanInfoWithDec(record, bm.pixels(), s);
  uint64_t bytes = 0;
  if (!bytesNeeded({pw, ph, 4}, bytes) || bytes > SIZE_MAX) return 0;
  Buffer<uint8_t> aside = Buffer<uint8_t>::allocate(static_cast<size_t>(bytes));
  if (!aside) return 0;
  const int32_t result = VELMZIRK_ScanHuffmanInfoWithDec(record, aside.data(), s);
  if (result == 0) return 0;
  const size_t row = size_t{bw} * 4;
  for (uint32_t r = 0; r < bh; ++r)
    std::memcpy(bm.pixels() + r * row, aside.data() + size_t{r} * pw * 4, row);
  return result;
}

// The output format that a decode's config asks for: 0 RGBA8888, 1 RGB565, else planar YUV420.
uint32_t formatOfConfig(jint config) {
  return config == 0   ? ZIRK_FORMAT_RGBA8888
         : config == 1 ? ZIRK_FORMAT_RGB565
                       : ZIRK_FORMAT_YUV420P;
}

// One rectangle decode on the record of a live handle; a cancel before it is dropped, so that
// the region decoder stays usable, and one that comes while it runs fails it.
int32_t decodeRect(jint handle, DecInfo* record, uint8_t* pixels, int32_t x, int32_t y, int32_t w,
                   int32_t h, uint32_t s) {
  clearCancel(handle);
  storeCancel(*record, 0);
  record->regionX = x;
  record->regionY = y;
  record->regionWidth = static_cast<uint32_t>(w);
  record->regionHeight = static_cast<uint32_t>(h);
  record->sampleSize = s;
  const int32_t result =
      VELMZIRK_DecodeRegion(record, pixels, static_cast<int32_t>(record->width / s),
                            static_cast<int32_t>(record->height / s), x, y,
                            static_cast<uint32_t>(w), static_cast<uint32_t>(h), s);
  return decodeCancelled(handle) ? 0 : result;
}

// Where a rectangle decode writes, and its size in bytes.
struct RectTarget {
  uint8_t* pixels;
  uint64_t bytes;
};

// The body of nativeDoDecodeRegion and its buffer twin, for a live handle and a sample size of
// at least 1: the rectangle, w x h pixels of the config's format, from the target's start.
jint decodeRegionInto(jint handle, DecInfo* record, const RectTarget& dst, jint x, jint y, jint w,
                      jint h, jint config, jint sampleSize) {
  if (!dst.pixels) return 0;
  record->outputFormat = formatOfConfig(config);
  uint64_t bytes = 0;
  if (!outputBytes(record->outputFormat, w, h, bytes) || bytes > dst.bytes) return 0;
  return decodeRect(handle, record, dst.pixels, x, y, w, h, static_cast<uint32_t>(sampleSize));
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstance(
    JNIEnv* env, jclass, jstring path, jint, jobject options) {
  const Utf8Chars chars(env, path);
  RegionObject region;
  if (!chars || !region.make(env)) return nullptr;
  return openMapped(env, recordOverFile(chars.get()), options, region);
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstanceBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jint, jobject options) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes || bytes.length() < kSoiBytes || length < static_cast<jint>(kSoiBytes) ||
      !rangeInArray(offset, length, static_cast<int64_t>(bytes.length())))
    return nullptr;
  const auto* start = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
  if (!startsLikeJpeg(start)) return nullptr;
  RegionObject region;
  if (!region.make(env)) return nullptr;
  yav::Buffer<uint8_t> copy = yav::Buffer<uint8_t>::allocate(static_cast<size_t>(length));
  if (!copy) return nullptr;
  std::memcpy(copy.data(), start, copy.size());
  DecInfo* record = VELMZIRK_CreateDecInfo(
      ZIRK_IO_MEMORY, copy.data(), static_cast<uint32_t>(copy.size()), ZIRK_FORMAT_RGBA8888, 0);
  if (!record) return nullptr;
  record->pCallerFile = copy.release();
  return openMapped(env, record, options, region);
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstanceWithDec(
    JNIEnv* env, jclass, jstring path, jobject preview, jint sampleSize, jint, jobject options) {
  const Utf8Chars chars(env, path);
  RegionObject region;
  if (!chars || !region.make(env)) return nullptr;
  Opening opening(env, recordOverFile(chars.get()));
  if (!opening.start(options, region)) return nullptr;
  DecInfo* record = opening.record();
  // Without a preview that fits, the map alone.
  if (!opening.built(mapWithPreview(env, record, preview, sampleSize)) &&
      !opening.built(VELMZIRK_ScanHuffmanInfo(record)))
    return nullptr;
  return opening.keep(region);
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
    JNIEnv* env, jclass, jint, jint handle) {
  DecInfo* record = decodeRecord(handle);
  // Only a record whose map is finished can decode rectangles.
  if (!record || !record->pDecodeState || !record->pJpegInfo || !record->pRegionMapReady ||
      *record->pRegionMapReady == 0)
    return nullptr;
  RegionObject region;
  if (!region.make(env)) return nullptr;
  VELMZIRK_SetDecOption(record, kRegionOption);
  env->SetIntField(region.object, region.handleField, handle);
  return region.object;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeDoDecodeRegion(
    JNIEnv* env, jclass, jobject bitmap, jint handle, jint x, jint y, jint w, jint h, jint config,
    jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record || sampleSize < 1) return -1;
  LockedBitmap bm(env, bitmap);
  const bool locked = bm.lock() && bm.readInfo();
  return decodeRegionInto(handle, record, {locked ? bm.pixels() : nullptr, bm.bytes()}, x, y, w, h,
                          config, sampleSize);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeDoDecodeRegionToBuffer(
    JNIEnv* env, jclass, jobject buffer, jint handle, jint x, jint y, jint w, jint h, jint config,
    jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record || sampleSize < 1) return 0;
  const DirectBuffer dst(env, buffer, Access::ReadWrite);
  return decodeRegionInto(handle, record, {dst.data(), dst.capacity()}, x, y, w, h, config,
                          sampleSize);
}

// The bitmap is w x h; the part of the rectangle inside the reduced image is decoded and lands
// where it belongs, the rest of the bitmap keeps its content.
YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeDoDecodeRegionEx(
    JNIEnv* env, jclass, jobject bitmap, jint handle, jint x, jint y, jint w, jint h,
    jboolean rgb565, jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record || sampleSize < 1) return -1;
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) return 0;
  const auto s = static_cast<uint32_t>(sampleSize);
  const int64_t fullW = record->width / s, fullH = record->height / s;
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + w, fullW);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + h, fullH);
  const int64_t cw = right - left, ch = bottom - top;
  if (cw < 1 || ch < 1) return -1;
  const bool clipped = x < 0 || y < 0 || int64_t{x} + w > fullW || int64_t{y} + h > fullH;
  record->outputFormat = rgb565 ? ZIRK_FORMAT_RGB565 : ZIRK_FORMAT_RGBA8888;
  const int64_t bpp = rgb565 ? 2 : 4;
  if (!hasRoom(bm.bytes(), {w, h, bpp})) return 0;
  if (!clipped) return decodeRect(handle, record, bm.pixels(), x, y, w, h, s);
  uint64_t bytes = 0;
  if (!bytesNeeded({cw, ch, bpp}, bytes) || bytes > SIZE_MAX) return 0;
  yav::Buffer<uint8_t> block = yav::Buffer<uint8_t>::allocate(static_cast<size_t>(bytes));
  if (!block) return 0;
  const int32_t result =
      decodeRect(handle, record, block.data(), static_cast<int32_t>(left),
                 static_cast<int32_t>(top), static_cast<int32_t>(cw), static_cast<int32_t>(ch), s);
  if (result != 1) return result;
  const auto rowBytes = static_cast<size_t>(cw * bpp);
  for (int64_t r = top - y; r < bottom - y; ++r)
    std::memcpy(bm.pixels() + static_cast<size_t>((r * w + (left - x)) * bpp),
                block.data() + static_cast<size_t>(r - (top - y)) * rowBytes, rowBytes);
  return result;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeGetWidth(JNIEnv*, jclass,
                                                                                   jint handle) {
  const DecInfo* record = decodeRecord(handle);
  return record ? static_cast<jint>(record->width) : 0;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeGetHeight(JNIEnv*, jclass,
                                                                                    jint handle) {
  const DecInfo* record = decodeRecord(handle);
  return record ? static_cast<jint>(record->height) : 0;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeClean(JNIEnv*, jclass,
                                                                                jint handle) {
  if (!decodeRecord(handle)) return 0;
  releaseDecodeHandle(handle);
  return 1;
}
