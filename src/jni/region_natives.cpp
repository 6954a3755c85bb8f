// The region decoder natives of VelmBitmapRegionDecoderNative: a JPEG opened once, its region
// map built, then any rectangle of the picture at 1/sampleSize decoded from the map. A region
// decoder is a decode handle wrapped in a VelmBitmapRegionDecoderInternal object; rectangle
// decodes never end it, nativeClean does. Nothing is logged.
#include <jni.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "jni/bitmap_format.h"
#include "jni/decode_handles.h"
#include "jni/java_fields.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "jni/whole_file.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_stream.h"

#if __has_include("com_velmarin_vlb_VelmBitmapRegionDecoderNative.h")
#include "com_velmarin_vlb_VelmBitmapRegionDecoderNative.h"
#endif

namespace yav::jni {
namespace {

constexpr const char* kRegionDecoderClass = "com/velmarin/vlb/VelmBitmapRegionDecoderInternal";
// Files up to this size are copied whole (10 MiB); larger ones are read through their path.
constexpr uint64_t kRegionCopyLimit = 0xA00000;
constexpr uint32_t kRegionOption = ZIRK_OPT_REGION_MAP | ZIRK_OPT_ISLOW_TABLE;
// Region maps are kept for pictures of at least 16 x 16 pixels.
constexpr uint32_t kMinSide = 16;
// A JPEG that begins right at its first byte: SOI and the next marker's prefix.
constexpr uint8_t kJpegStart[3] = {0xFF, 0xD8, 0xFF};
constexpr jint kNoHandle = -1;

// A new VelmBitmapRegionDecoderInternal, made without its constructor, and its mHandle field.
struct RegionObject {
  jobject object = nullptr;
  jfieldID handleField = nullptr;

  [[nodiscard]] bool make(JNIEnv* env) {
    jclass cls = env->FindClass(kRegionDecoderClass);
    if (!cls) return false;
    handleField = env->GetFieldID(cls, "mHandle", "I");
    if (handleField) object = env->AllocObject(cls);
    env->DeleteLocalRef(cls);
    return object != nullptr;
  }

  jobject hand(JNIEnv* env, jint handle) const {
    env->SetIntField(object, handleField, handle);
    return object;
  }
};

// A record over the file in RGBA8888: a copy of it up to 10 MiB, else the path. Null unless
// the file begins with FF D8 FF.
DecInfo* recordOverFile(const char* path) {
  uint8_t head[sizeof kJpegStart];
  const uint64_t size = fileSize(path);
  if (size < sizeof head || readFileStart(path, head, sizeof head) != sizeof head ||
      std::memcmp(head, kJpegStart, sizeof head) != 0)
    return nullptr;
  if (size > kRegionCopyLimit)
    return VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, path, 0, ZIRK_FORMAT_RGBA8888, 0);
  Buffer<uint8_t> copy;
  if (!ok(readWholeFile(path, kRegionCopyLimit, copy))) return nullptr;
  return recordOverCopy(std::move(copy), ZIRK_FORMAT_RGBA8888, 0);
}

// What the opening natives share once the record exists: the handle goes to mDecodeHandle at
// once (so that RegionMapCancel can reach the map build), the image must be a JPEG of at
// least 16 x 16, and the record takes the region option. finish() hands out the object for a
// built map; every failure ends the handle and clears mDecodeHandle.
class Opening {
 public:
  Opening(JNIEnv* env, jobject options) : env_(env), options_(options) {}

  [[nodiscard]] bool start(DecInfo* record) {
    if (!record) return false;
    if (!fields_.lookUp(env_, options_, kOptionsClass, {"mDecodeHandle"})) {
      releaseRecord(record);
      return false;
    }
    handle_ = addDecodeHandle(record);
    if (handle_ == 0) {
      releaseRecord(record);
      return false;
    }
    fields_.set(0, handle_);
    VELMZIRK_ImageInfo info{};
    if (VELMZIRK_Parser(record, &info) != ZIRK_IMAGE_JPEG || record->width < kMinSide ||
        record->height < kMinSide)
      return fail();
    VELMZIRK_SetDecOption(record, kRegionOption);
    return true;
  }

  DecInfo& record() const { return *decodeRecord(handle_); }

  // The object when the map build gave mapResult (0 failed, 6 cancelled), else null.
  jobject finish(RegionObject& object, int32_t mapResult) {
    if (mapResult == 0 || mapResult == ZIRK_STATUS_CANCELLED || decodeCancelled(handle_)) {
      fail();
      return nullptr;
    }
    return object.hand(env_, handle_);
  }

 private:
  bool fail() {
    releaseDecodeHandle(handle_);
    fields_.set(0, 0);
    return false;
  }

  JNIEnv* env_;
  jobject options_;
  IntFields<1> fields_;
  jint handle_ = 0;
};

uint32_t formatOfConfig(jint config) {
  return config == 0   ? ZIRK_FORMAT_RGBA8888
         : config == 1 ? ZIRK_FORMAT_RGB565
                       : ZIRK_FORMAT_YUV420P;
}

// Whether capacity bytes hold a w x h rectangle of the format (planar 4:2:0 with its two
// chroma planes).
bool holdsRect(uint64_t capacity, uint32_t format, int64_t w, int64_t h) {
  if (format != ZIRK_FORMAT_YUV420P)
    return hasRoom(capacity, {w, h, static_cast<int64_t>(bytesPerPixel(static_cast<int>(format)))});
  uint64_t luma = 0, chroma = 0;
  return bytesNeeded({w, h}, luma) && bytesNeeded({2, (w + 1) / 2, (h + 1) / 2}, chroma) &&
         luma + chroma <= capacity;
}

// Decodes the rectangle (x, y, w, h) of the picture at 1/s into pixels, from the map.
jint decodeRect(DecInfo& record, uint8_t* pixels, uint64_t capacity, int64_t x, int64_t y,
                int64_t w, int64_t h, jint s, uint32_t format) {
  if (!holdsRect(capacity, format, w, h)) return 0;
  record.regionX = static_cast<int32_t>(x);
  record.regionY = static_cast<int32_t>(y);
  record.regionWidth = static_cast<uint32_t>(w);
  record.regionHeight = static_cast<uint32_t>(h);
  record.sampleSize = static_cast<uint32_t>(s);
  record.outputFormat = format;
  const auto su = static_cast<uint32_t>(s);
  return VELMZIRK_DecodeRegion(&record, pixels, static_cast<int32_t>(record.width / su),
                               static_cast<int32_t>(record.height / su), static_cast<int32_t>(x),
                               static_cast<int32_t>(y), static_cast<uint32_t>(w),
                               static_cast<uint32_t>(h), su);
}

// The clipping decode: the part of the w x h rectangle at (x, y) that lies inside the picture,
// placed where it belongs in the w x h bitmap; the rest of the bitmap keeps its content.
// -1 when nothing of the rectangle is inside.
jint decodeClipped(DecInfo& record, const LockedBitmap& bm, jint x, jint y, jint w, jint h,
                   uint32_t format, jint s) {
  const int64_t pictureW = record.width / static_cast<uint32_t>(s);
  const int64_t pictureH = record.height / static_cast<uint32_t>(s);
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t cw = std::min<int64_t>(int64_t{x} + w, pictureW) - left;
  const int64_t ch = std::min<int64_t>(int64_t{y} + h, pictureH) - top;
  if (cw < 1 || ch < 1) return kNoHandle;
  const bool clipped = x < 0 || y < 0 || int64_t{x} + w > pictureW || int64_t{y} + h > pictureH;
  if (!clipped) return decodeRect(record, bm.pixels(), bm.bytes(), x, y, w, h, s, format);
  const auto bpp = static_cast<int64_t>(bytesPerPixel(static_cast<int>(format)));
  // The bitmap must hold w x h pixels; the part goes into a block of its own first.
  uint64_t blockBytes = 0;
  if (!hasRoom(bm.bytes(), {w, h, bpp}) || !bytesNeeded({cw, ch, bpp}, blockBytes)) return 0;
  Buffer<uint8_t> block = Buffer<uint8_t>::allocate(static_cast<size_t>(blockBytes));
  if (!block) return 0;
  const jint result = decodeRect(record, block.data(), block.size(), left, top, cw, ch, s, format);
  const size_t partRow = static_cast<size_t>(cw * bpp);
  const size_t bitmapRow = static_cast<size_t>(int64_t{w} * bpp);
  const size_t column = static_cast<size_t>((left - x) * bpp);
  for (int64_t r = 0; r < ch; ++r)
    std::memcpy(bm.pixels() + static_cast<size_t>(top - y + r) * bitmapRow + column,
                block.data() + static_cast<size_t>(r) * partRow, partRow);
  return result;
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstance(
    JNIEnv* env, jclass, jstring path, jint, jobject options) {
  const Utf8Chars chars(env, path);
  RegionObject object;
  if (!chars || !object.make(env)) return nullptr;
  Opening opening(env, options);
  if (!opening.start(recordOverFile(chars.get()))) return nullptr;
  return opening.finish(object, VELMZIRK_ScanHuffmanInfo(&opening.record()));
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstanceBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jint, jobject options) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes || length < static_cast<jint>(sizeof kJpegStart) ||
      !rangeInArray(offset, length, static_cast<int64_t>(bytes.length())))
    return nullptr;
  const uint8_t* start = reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
  if (std::memcmp(start, kJpegStart, sizeof kJpegStart) != 0) return nullptr;
  RegionObject object;
  if (!object.make(env)) return nullptr;
  // The handle never points into the Java array.
  yav::Buffer<uint8_t> copy = yav::Buffer<uint8_t>::allocate(static_cast<size_t>(length));
  if (!copy) return nullptr;
  std::memcpy(copy.data(), start, copy.size());
  Opening opening(env, options);
  if (!opening.start(recordOverCopy(std::move(copy), ZIRK_FORMAT_RGBA8888, 0))) return nullptr;
  return opening.finish(object, VELMZIRK_ScanHuffmanInfo(&opening.record()));
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstanceWithDec(
    JNIEnv* env, jclass, jstring path, jobject preview, jint sampleSize, jint, jobject options) {
  const Utf8Chars chars(env, path);
  RegionObject object;
  if (!chars || !object.make(env)) return nullptr;
  Opening opening(env, options);
  if (!opening.start(recordOverFile(chars.get()))) return nullptr;
  DecInfo& record = opening.record();
  int32_t built = 0;
  {
    // The preview is written when the bitmap is the RGBA picture at 1/sampleSize.
    LockedBitmap bm(env, preview);
    if (sampleSize >= 1 && bm.readInfo() &&
        bitmapColorFormat(bm.info().format) == ZIRK_FORMAT_RGBA8888 &&
        record.width / static_cast<uint32_t>(sampleSize) == bm.info().width &&
        record.height / static_cast<uint32_t>(sampleSize) == bm.info().height && bm.lock())
      built =
          VELMZIRK_ScanHuffmanInfoWithDec(&record, bm.pixels(), static_cast<uint32_t>(sampleSize));
  }
  if (built == 0) built = VELMZIRK_ScanHuffmanInfo(&record);
  return opening.finish(object, built);
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeNewInstanceWithOpt(
    JNIEnv* env, jclass, jint, jint handle) {
  DecInfo* record = decodeRecord(handle);
  // Only a finished region map makes a region decoder.
  if (!record || record->pRegionMapReady == nullptr) return nullptr;
  RegionObject object;
  if (!object.make(env)) return nullptr;
  VELMZIRK_SetDecOption(record, kRegionOption);
  return object.hand(env, handle);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeDoDecodeRegion(
    JNIEnv* env, jclass, jobject bitmap, jint handle, jint x, jint y, jint w, jint h, jint config,
    jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record || sampleSize < 1) return kNoHandle;
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) return 0;
  return decodeRect(*record, bm.pixels(), bm.bytes(), x, y, w, h, sampleSize,
                    formatOfConfig(config));
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeDoDecodeRegionEx(
    JNIEnv* env, jclass, jobject bitmap, jint handle, jint x, jint y, jint w, jint h,
    jboolean rgb565, jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record || sampleSize < 1) return kNoHandle;
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) return 0;
  return decodeClipped(*record, bm, x, y, w, h, rgb565 ? ZIRK_FORMAT_RGB565 : ZIRK_FORMAT_RGBA8888,
                       sampleSize);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapRegionDecoderNative_nativeDoDecodeRegionToBuffer(
    JNIEnv* env, jclass, jobject buffer, jint handle, jint x, jint y, jint w, jint h, jint config,
    jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record || sampleSize < 1) return 0;
  const DirectBuffer dst(env, buffer);
  if (!dst) return 0;
  return decodeRect(*record, dst.data(), dst.capacity(), x, y, w, h, sampleSize,
                    formatOfConfig(config));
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
