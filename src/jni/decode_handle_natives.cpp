// The decode-handle natives of VelmBitmapFactory: image info, handle creation over a file, a
// file copy or a byte range, the whole and partial decodes that consume a handle, the two
// cancel calls and the raw-file JPEG offsets (the iterative decodes are in iterator_natives.cpp).
// Nothing is logged; a handle of 0 (or a dead one) makes every consuming native return 0 doing
// nothing.
#include <jni.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "jni/decode_handles.h"
#include "jni/decoder_record.h"
#include "jni/java_fields.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "jni/whole_file.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_bmp.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_stream.h"

#if __has_include("com_velmarin_vlb_VelmBitmapFactory.h")
#include "com_velmarin_vlb_VelmBitmapFactory.h"
#endif

namespace yav::jni {
namespace {

// Files below this size are copied whole when the caller asks for it (20 MiB).
constexpr uint64_t kWholeFileCopyLimit = 0x1400000;
constexpr uint32_t kHandleOption = ZIRK_OPT_ISLOW_TABLE;
constexpr uint32_t kFileHandleOption = ZIRK_OPT_ISLOW_TABLE | ZIRK_OPT_THUMB_NONE;

enum InfoField : size_t { kInfoWidth, kInfoHeight };
enum CreateField : size_t { kConfig, kQuality, kHandle, kOption, kWidth, kHeight };

using InfoFields = IntFields<2>;
using CreateFields = IntFields<6>;

bool lookUpInfo(JNIEnv* env, jobject options, InfoFields& f) {
  return f.lookUp(env, options, kOptionsClass, {"mWidth", "mHeight"});
}

bool lookUpCreate(JNIEnv* env, jobject options, CreateFields& f) {
  return f.lookUp(env, options, kOptionsClass,
                  {"inPreferredConfig", "inQualityOverSpeed", "mDecodeHandle", "inDecodeFromOption",
                   "mWidth", "mHeight"});
}

// GetImageInfo*: a JPEG of non-zero size writes its size.
jboolean reportJpegSize(DecInfo* created, const InfoFields& fields) {
  ScopedRecord record(created);
  if (!record) return JNI_FALSE;
  VELMZIRK_ImageInfo info{};
  if (VELMZIRK_Parser(record.get(), &info) != ZIRK_IMAGE_JPEG || info.width == 0 ||
      info.height == 0)
    return JNI_FALSE;
  fields.set(kInfoWidth, static_cast<jint>(info.width));
  fields.set(kInfoHeight, static_cast<jint>(info.height));
  return JNI_TRUE;
}

// CreateDecodeInfo*: the record becomes a handle, written at once; it stays live for a JPEG
// or BMP of non-zero size.
jboolean makeHandle(DecInfo* record, uint32_t extraOption, const CreateFields& fields) {
  (void)fields.get(kQuality);  // read, without effect
  record->option |= extraOption;
  const jint handle = addDecodeHandle(record);
  if (handle == 0) {
    releaseRecord(record);
    return JNI_FALSE;
  }
  fields.set(kHandle, handle);
  VELMZIRK_ImageInfo info{};
  const uint32_t type = VELMZIRK_Parser(record, &info);
  if ((type == ZIRK_IMAGE_JPEG || type == ZIRK_IMAGE_BMP) && record->width != 0 &&
      record->height != 0) {
    fields.set(kWidth, static_cast<jint>(record->width));
    fields.set(kHeight, static_cast<jint>(record->height));
    return JNI_TRUE;
  }
  releaseDecodeHandle(handle);
  fields.set(kHandle, 0);
  return JNI_FALSE;
}

// A record over a library-owned block, which the record then holds in pCallerFile.
DecInfo* recordOverCopy(Buffer<uint8_t> copy, uint32_t format, uint32_t option) {
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, copy.data(),
                                           static_cast<uint32_t>(copy.size()), format, option);
  if (record) record->pCallerFile = copy.release();
  return record;
}

// Where a whole decode writes: a locked bitmap or a direct buffer, with its size in bytes.
struct Destination {
  uint8_t* pixels;
  uint64_t bytes;
};

// The body that the bitmap and the buffer forms of the whole decode share: the handle is
// released on every path.
jint decodeWholeHandle(jint handle, const Destination& dst, jint width, jint height) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return 0;
  jint result = 0;
  if (dst.pixels && hasOutputRoom(dst.bytes, record->outputFormat, width, height) &&
      !decodeCancelled(handle)) {
    if (record->imageType == ZIRK_IMAGE_JPEG)
      result = VELMZIRK_DecodeJPEG(record, dst.pixels, width, height) == 1 ? 1 : 0;
    else if (record->imageType == ZIRK_IMAGE_BMP)
      result = VELMZIRKI_DecodeBMP(record, dst.pixels, width, height) == 1 ? 1 : 0;
    if (decodeCancelled(handle)) result = 0;
  }
  releaseDecodeHandle(handle);
  return result;
}

jint decodeIntoBitmap(JNIEnv* env, jint handle, jobject bitmap, jint width, jint height) {
  if (!decodeRecord(handle)) return 0;
  LockedBitmap bm(env, bitmap);
  const bool locked = bm.lock() && bm.readInfo();
  return decodeWholeHandle(handle, {locked ? bm.pixels() : nullptr, bm.bytes()}, width, height);
}

// The body of the partial decodes: the rectangle (x, y, width, height) of the image, clamped to
// its size, at 1/sampleSize from the start of the destination. The handle is released on every
// path; a BMP handle and a rectangle of no pixels at that scale give 1 without a decode.
jint decodePartHandle(jint handle, const Destination& dst, jint x, jint y, jint width, jint height,
                      jint sampleSize) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return 0;
  jint result = 0;
  if (record->imageType == ZIRK_IMAGE_BMP) {
    result = 1;
  } else if (sampleSize >= 1 && dst.pixels) {
    // Compared unsigned, so that a negative request counts as larger than the image.
    const auto s = static_cast<uint32_t>(sampleSize);
    const uint32_t w = std::min(static_cast<uint32_t>(width), record->width) / s;
    const uint32_t h = std::min(static_cast<uint32_t>(height), record->height) / s;
    if (w < 1 || h < 1) {
      result = 1;
    } else if (hasOutputRoom(dst.bytes, record->outputFormat, w, h) && !decodeCancelled(handle)) {
      record->regionMode = 1;
      record->regionX = static_cast<int32_t>(static_cast<uint32_t>(std::max(x, 0)) / s);
      record->regionY = static_cast<int32_t>(static_cast<uint32_t>(std::max(y, 0)) / s);
      record->regionWidth = w;
      record->regionHeight = h;
      record->sampleSize = s;
      // The whole image's size at 1/sampleSize names the scale.
      result = VELMZIRK_DecodeJPEG(record, dst.pixels, static_cast<int32_t>(record->width / s),
                                   static_cast<int32_t>(record->height / s)) == 1
                   ? 1
                   : 0;
      if (decodeCancelled(handle)) result = 0;
    }
  }
  releaseDecodeHandle(handle);
  return result;
}

// GetJpegOffset*: range[0], range[1] the embedded JPEG's start and end.
jint findJpegOffset(DecInfo* created, IntArray& range, bool needSize) {
  ScopedRecord record(created);
  if (!record || range.length() < 2) return 0;
  VELMZIRK_ImageInfo info{};
  if (VELMZIRK_Parser(record.get(), &info) != ZIRK_IMAGE_JPEG) return 0;
  if (needSize && (record->width == 0 || record->height == 0)) return 0;
  uint32_t start = 0, end = 0;
  if (VELMZIRK_GetJpegOffset(record.get(), &start, &end) != 1) return 0;
  range[0] = static_cast<jint>(start);
  range[1] = static_cast<jint>(end);
  return 1;
}

const char* bytesAt(const ByteArray& data, jint offset) {
  return reinterpret_cast<const char*>(data.data()) + offset;
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jboolean Java_com_velmarin_vlb_VelmBitmapFactory_GetImageInfoFromBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes || !rangeInArray(offset, length, static_cast<int64_t>(bytes.length())))
    return JNI_FALSE;
  InfoFields fields;
  if (!lookUpInfo(env, options, fields)) return JNI_FALSE;
  return reportJpegSize(
      VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytesAt(bytes, offset), static_cast<uint32_t>(length),
                             ZIRK_FORMAT_RGB565, 0),
      fields);
}

YAV_EXPORT jboolean Java_com_velmarin_vlb_VelmBitmapFactory_GetImageInfoFromFile(JNIEnv* env,
                                                                                 jclass,
                                                                                 jstring path,
                                                                                 jobject options) {
  const Utf8Chars chars(env, path);
  if (!chars) return JNI_FALSE;
  InfoFields fields;
  if (!lookUpInfo(env, options, fields) || fileSize(chars.get()) == 0) return JNI_FALSE;
  return reportJpegSize(VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, chars.get(), 0, ZIRK_FORMAT_RGB565, 0),
                        fields);
}

YAV_EXPORT jboolean Java_com_velmarin_vlb_VelmBitmapFactory_CreateDecodeInfoFromBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject options) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes || !rangeInArray(offset, length, static_cast<int64_t>(bytes.length())))
    return JNI_FALSE;
  CreateFields fields;
  if (!lookUpCreate(env, options, fields)) return JNI_FALSE;
  const auto format = static_cast<uint32_t>(fields.get(kConfig));
  const auto option = static_cast<uint32_t>(fields.get(kOption));
  // The handle never points into the Java array.
  yav::Buffer<uint8_t> copy = yav::Buffer<uint8_t>::allocate(static_cast<size_t>(length));
  if (!copy) return JNI_FALSE;
  std::memcpy(copy.data(), bytesAt(bytes, offset), copy.size());
  DecInfo* record = recordOverCopy(std::move(copy), format, option);
  if (!record) return JNI_FALSE;
  return makeHandle(record, kHandleOption, fields);
}

YAV_EXPORT jboolean Java_com_velmarin_vlb_VelmBitmapFactory_CreateDecodeInfoFromFile(
    JNIEnv* env, jclass, jstring path, jobject options, jboolean loadWhole) {
  const Utf8Chars chars(env, path);
  if (!chars) return JNI_FALSE;
  CreateFields fields;
  if (!lookUpCreate(env, options, fields)) return JNI_FALSE;
  const auto format = static_cast<uint32_t>(fields.get(kConfig));
  const auto option = static_cast<uint32_t>(fields.get(kOption));
  const uint64_t size = fileSize(chars.get());
  if (size == 0) return JNI_FALSE;
  DecInfo* record = nullptr;
  if (loadWhole && size < kWholeFileCopyLimit) {
    yav::Buffer<uint8_t> copy;
    if (!yav::ok(readWholeFile(chars.get(), kWholeFileCopyLimit - 1, copy))) return JNI_FALSE;
    record = recordOverCopy(std::move(copy), format, option);
  } else {
    record = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, chars.get(), 0, format, option);
  }
  if (!record) return JNI_FALSE;
  return makeHandle(record, kFileHandleOption, fields);
}

YAV_EXPORT void Java_com_velmarin_vlb_VelmBitmapFactory_RegionMapCancel(JNIEnv*, jclass,
                                                                        jint handle) {
  cancelDecode(handle, false);
}

YAV_EXPORT void Java_com_velmarin_vlb_VelmBitmapFactory_DecodeCancel(JNIEnv*, jclass, jint handle) {
  cancelDecode(handle, true);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFile(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint width, jint height) {
  return decodeIntoBitmap(env, handle, bitmap, width, height);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGThumbnail(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint width, jint height) {
  return decodeIntoBitmap(env, handle, bitmap, width, height);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGThumbnailToBuffer(
    JNIEnv* env, jclass, jint handle, jobject buffer, jint width, jint height) {
  if (!decodeRecord(handle)) return 0;
  const DirectBuffer dst(env, buffer, Access::ReadWrite);
  return decodeWholeHandle(handle, {dst.data(), dst.capacity()}, width, height);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_PartialDecodeJPEGFromFile(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint x, jint y, jint width, jint height,
    jint sampleSize) {
  if (!decodeRecord(handle)) return 0;
  LockedBitmap bm(env, bitmap);
  const bool locked = bm.lock() && bm.readInfo();
  return decodePartHandle(handle, {locked ? bm.pixels() : nullptr, bm.bytes()}, x, y, width, height,
                          sampleSize);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_PartialDecodeJPEGToBuffer(
    JNIEnv* env, jclass, jint handle, jobject buffer, jint x, jint y, jint width, jint height,
    jint sampleSize) {
  if (!decodeRecord(handle)) return 0;
  const DirectBuffer dst(env, buffer, Access::ReadWrite);
  return decodePartHandle(handle, {dst.data(), dst.capacity()}, x, y, width, height, sampleSize);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_GetJpegOffsetFromRawBuffer(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jintArray range) {
  IntArray out(env, range, Access::ReadWrite);
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!out || !bytes || !rangeInArray(offset, length, static_cast<int64_t>(bytes.length())))
    return 0;
  return findJpegOffset(
      VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytesAt(bytes, offset), static_cast<uint32_t>(length),
                             ZIRK_FORMAT_RGB565, 0),
      out, true);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_GetJpegOffsetFromRawFile(JNIEnv* env,
                                                                                 jclass,
                                                                                 jstring path,
                                                                                 jintArray range) {
  IntArray out(env, range, Access::ReadWrite);
  const Utf8Chars chars(env, path);
  if (!out || !chars || fileSize(chars.get()) == 0) return 0;
  return findJpegOffset(VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, chars.get(), 0, ZIRK_FORMAT_RGB565, 0),
                        out, false);
}
