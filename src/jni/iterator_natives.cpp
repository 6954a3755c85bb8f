// The iterative decode natives of VelmBitmapFactory: the preparation, the band calls into a
// bitmap or a direct buffer (plain bands, and bands with context rows) and the abort. A band
// call that its destination cannot hold is refused before the decoder runs, and keeps its
// handle; so does a decode into the whole picture that brings another pixel address than the
// call that started it.
#include <jni.h>

#include <algorithm>

#include "jni/decode_handles.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "jpeg/decoder/control/iterator.h"
#include "runtime/export.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

#if __has_include("com_velmarin_vlb_VelmBitmapFactory.h")
#include "com_velmarin_vlb_VelmBitmapFactory.h"
#endif

namespace yav::jni {
namespace {

constexpr jint kBandMode = 1;
constexpr jint kBandModeWithMap = 3;
constexpr uint32_t kFlagBand = 0x1;
// A context band holds one picture row above and one below its own rows.
constexpr jint kContextRows = 2;

// Where a band call writes: a locked bitmap or a direct buffer, its size in bytes, and the
// rows it claims to hold (the bitmap's height, or the caller's count for a buffer).
struct BandTarget {
  uint8_t* pixels;
  uint64_t bytes;
  int64_t rows;
};

bool isPlanar(uint32_t format) { return format == ZIRK_FORMAT_YUV420P; }

// Bytes of a planar 4:2:0 picture of w x h: the Y plane and two chroma planes.
bool planarBytes(int64_t w, int64_t h, uint64_t& out) {
  return outputBytes(ZIRK_FORMAT_YUV420P, w, h, out);
}

// Bytes that `rows` packed rows of the prepared width take; false for a format without a size.
bool packedBytes(const DecInfo& record, const IterationNote& note, int64_t rows, uint64_t& out) {
  const auto bpp = static_cast<int64_t>(bytesPerPixel(static_cast<int>(record.outputFormat)));
  return bpp > 0 && bytesNeeded({note.width, bpp, rows}, out);
}

// The room a plain band call needs. With flags 1 or 3, the band's rows (the rows still to
// come, when fewer) from the start; otherwise the whole prepared picture. Planar chroma stands
// at width x height of the call whenever the decoder runs in band mode (flags bit 0).
bool plainBandRoom(const DecInfo& record, const IterationNote& note, jint width, jint height,
                   jint flags, jint rows, const BandTarget& dst) {
  if (note.width < 1 || note.height < 1) return false;
  const bool band = flags == kBandMode || flags == kBandModeWithMap;
  int64_t need = note.height;
  if (band) {
    const int64_t left = int64_t{note.height} - yav::jpeg::iterationRowsWritten(record);
    need = std::max<int64_t>(0, std::min<int64_t>(rows, left));
  }
  if (need > dst.rows) return false;
  uint64_t bytes = 0;
  if (!isPlanar(record.outputFormat))
    return packedBytes(record, note, need, bytes) && bytes <= dst.bytes;
  uint64_t whole = 0;
  if ((static_cast<uint32_t>(flags) & kFlagBand) != 0 && !planarBytes(width, height, bytes))
    return false;
  if (!band && !planarBytes(note.width, note.height, whole)) return false;
  return std::max(bytes, whole) <= dst.bytes;
}

// The room of one context band of `rows` new rows: rows + 2 packed rows, or rows + 4 Y rows
// and two chroma parts of (rows + 3) / 2 + 1 rows each.
bool contextBandRoom(const DecInfo& record, const IterationNote& note, int64_t rows,
                     const BandTarget& dst) {
  if (note.width < 1) return false;
  uint64_t bytes = 0;
  if (isPlanar(record.outputFormat)) {
    uint64_t y = 0, c = 0;
    if (!bytesNeeded({note.width, rows + 4}, y) ||
        !bytesNeeded({2, (int64_t{note.width} + 1) / 2, (rows + 3) / 2 + 1}, c) ||
        __builtin_add_overflow(y, c, &bytes))
      return false;
  } else if (!packedBytes(record, note, rows + kContextRows, bytes)) {
    return false;
  }
  return bytes <= dst.bytes;
}

// Without an iteration the decoder refuses a band call before it writes anything.
bool iterating(const DecInfo& record) {
  return record.decodeStateKind == ZIRK_DECODE_STATE_ITERATOR;
}

// A cancel that came before the band call, or while it ran, ends the decode with 6.
jint cancelledOr(jint handle, jint result) {
  return result != ZIRK_ITER_FAIL && decodeCancelled(handle) ? ZIRK_STATUS_CANCELLED : result;
}

// The body of DecodeJPEGFromFileIter and its buffer twin; dst.pixels is null when the bitmap
// could not be locked or the buffer has no address.
jint decodePlainBand(jint handle, const BandTarget& dst, jint width, jint height, jint flags,
                     jint rows) {
  DecInfo* record = decodeRecord(handle);
  IterationNote* note = iterationNote(handle);
  if (!record || !note) return 0;
  if (record->imageType == ZIRK_IMAGE_BMP) {
    releaseDecodeHandle(handle);
    return ZIRK_ITER_DONE;
  }
  if (!dst.pixels) {
    releaseDecodeHandle(handle);
    return 0;
  }
  if (iterating(*record) && !plainBandRoom(*record, *note, width, height, flags, rows, dst))
    return 0;
  const bool whole = (static_cast<uint32_t>(flags) & kFlagBand) == 0;
  if (whole) {
    // The decoder keeps writing where the first such call pointed it.
    if (note->picture && note->picture != dst.pixels) return 0;
    note->picture = dst.pixels;
  }
  jint result = ZIRK_STATUS_CANCELLED;
  if (!decodeCancelled(handle))
    result = cancelledOr(handle, VELMZIRK_DecodeJPEGIter(record, dst.pixels, width, height,
                                                         static_cast<uint32_t>(flags), rows));
  if (result != ZIRK_ITER_MORE) releaseDecodeHandle(handle);
  return result;
}

// The body of DecodeJPEGFromFileIter4HVB and its buffer twin, for bands of `rows` new rows.
jint decodeContextBand(jint handle, const BandTarget& dst, jint width, jint height, jint flags,
                       int64_t rows) {
  DecInfo* record = decodeRecord(handle);
  IterationNote* note = iterationNote(handle);
  if (!record || !note) return 0;
  if (record->imageType == ZIRK_IMAGE_BMP) {
    if (flags != kBandModeWithMap) releaseDecodeHandle(handle);
    return ZIRK_ITER_DONE;
  }
  if (!dst.pixels) {
    releaseDecodeHandle(handle);
    return 0;
  }
  if (flags != kBandMode && flags != kBandModeWithMap) return 0;
  if (rows < 1 || rows > INT32_MAX) return 0;
  if (iterating(*record) && !contextBandRoom(*record, *note, rows, dst)) return 0;
  jint result = ZIRK_STATUS_CANCELLED;
  if (!decodeCancelled(handle))
    result = cancelledOr(
        handle, VELMZIRK_DecodeJPEGIter4HVB(record, dst.pixels, width, height,
                                            static_cast<uint32_t>(flags), static_cast<jint>(rows)));
  const bool keep =
      result == ZIRK_ITER_MORE || (result == ZIRK_ITER_DONE && flags == kBandModeWithMap);
  if (!keep) releaseDecodeHandle(handle);
  return result;
}

// A bitmap band target: locked, with its info read; empty pixels when either failed.
BandTarget bitmapTarget(LockedBitmap& bm) {
  if (!bm.lock() || !bm.readInfo()) return {nullptr, 0, 0};
  return {bm.pixels(), bm.bytes(), static_cast<int64_t>(bm.info().height)};
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_PrepareJPEGFromFileIter(JNIEnv*, jclass,
                                                                                jint handle,
                                                                                jint width,
                                                                                jint height) {
  DecInfo* record = decodeRecord(handle);
  IterationNote* note = iterationNote(handle);
  if (!record || !note) return 0;
  if (record->imageType == ZIRK_IMAGE_BMP) return ZIRK_ITER_DONE;
  const bool starts = !iterating(*record);
  const jint result = VELMZIRK_PrepareJPEGIter(record, width, height);
  if (result == ZIRK_ITER_FAIL) {
    releaseDecodeHandle(handle);
    return 0;
  }
  // Later preparation calls go on with the size that set the iteration up.
  if (starts) *note = {width, height, nullptr};
  return result;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIter(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint width, jint height, jint flags,
    jint rows) {
  if (!decodeRecord(handle)) return 0;
  LockedBitmap bm(env, bitmap);
  return decodePlainBand(handle, bitmapTarget(bm), width, height, flags, rows);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIterToBuffer(
    JNIEnv* env, jclass, jint handle, jobject buffer, jint bufferRows, jint width, jint height,
    jint flags, jint rows) {
  if (!decodeRecord(handle)) return 0;
  const DirectBuffer dst(env, buffer, Access::ReadWrite);
  return decodePlainBand(handle, {dst.data(), dst.capacity(), bufferRows}, width, height, flags,
                         rows);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIter4HVB(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint width, jint height, jint flags) {
  if (!decodeRecord(handle)) return 0;
  LockedBitmap bm(env, bitmap);
  const BandTarget dst = bitmapTarget(bm);
  // A bitmap of rows + 2 rows holds one band.
  return decodeContextBand(handle, dst, width, height, flags, dst.rows - kContextRows);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIter4HVBToBuffer(
    JNIEnv* env, jclass, jint handle, jobject buffer, jint, jint width, jint height, jint flags,
    jint rows) {
  if (!decodeRecord(handle)) return 0;
  const DirectBuffer dst(env, buffer, Access::ReadWrite);
  return decodeContextBand(handle, {dst.data(), dst.capacity(), rows}, width, height, flags, rows);
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_AbortJPEGFromFileIter(JNIEnv*, jclass,
                                                                              jint handle) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return 0;
  const jint result =
      record->imageType == ZIRK_IMAGE_JPEG ? VELMZIRK_AbortJPEGIter(record) : ZIRK_ITER_DONE;
  releaseDecodeHandle(handle);
  return result;
}
