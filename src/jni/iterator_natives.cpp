// The iterative decode natives of VelmBitmapFactory: the preparation, the band natives into a
// bitmap or a direct buffer, with and without context rows, and the abort. A handle stays live
// while its decode goes on, after a refused destination and after a finished decode that kept
// its region map; every other end releases it. Nothing is logged.
#include <jni.h>

#include <cstdint>

#include "jni/decode_handles.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "runtime/export.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

#if __has_include("com_velmarin_vlb_VelmBitmapFactory.h")
#include "com_velmarin_vlb_VelmBitmapFactory.h"
#endif

namespace yav::jni {
namespace {

constexpr jint kFlagBand = 1;       // each call writes its band from the start of the destination
constexpr jint kFlagRegionMap = 2;  // the decode builds the region map as it goes
constexpr jint kBandWithMap = kFlagBand | kFlagRegionMap;
// A context band holds its new rows and one row above and below them.
constexpr int64_t kContextRows = 2;

bool isBandFlags(jint flags) { return flags == kFlagBand || flags == kBandWithMap; }

bool isPlanar(const DecInfo& record) { return record.outputFormat == ZIRK_FORMAT_YUV420P; }

int64_t pixelBytes(const DecInfo& record) {
  return static_cast<int64_t>(bytesPerPixel(static_cast<int>(record.outputFormat)));
}

// Whether `capacity` bytes hold what a band call of DecodeJPEGFromFileIter* writes: `rows`
// packed rows of `width` pixels, or for planar 4:2:0 the whole width x height planes, which
// the decoder addresses from the start of the destination.
bool holdsRows(const DecInfo& record, uint64_t capacity, jint width, jint height, int64_t rows) {
  if (!isPlanar(record)) return hasRoom(capacity, {rows, width, pixelBytes(record)});
  const int64_t chromaWidth = (int64_t{width} + 1) / 2, chromaHeight = (int64_t{height} + 1) / 2;
  uint64_t luma = 0, chroma = 0;
  return bytesNeeded({width, height}, luma) &&
         bytesNeeded({2, chromaWidth, chromaHeight}, chroma) && luma + chroma <= capacity;
}

// Whether `capacity` bytes hold one context band of `rows` new rows: rows + 2 packed rows, or
// for planar 4:2:0 rows + 4 luma rows and, per chroma plane, (rows + 3) / 2 + 1 rows.
bool holdsContextBand(const DecInfo& record, uint64_t capacity, jint width, int64_t rows) {
  if (!isPlanar(record)) return hasRoom(capacity, {rows + kContextRows, width, pixelBytes(record)});
  const int64_t chromaWidth = (int64_t{width} + 1) / 2, chromaRows = (rows + 3) / 2 + 1;
  uint64_t luma = 0, chroma = 0;
  return bytesNeeded({rows + 2 * kContextRows, width}, luma) &&
         bytesNeeded({2, chromaRows, chromaWidth}, chroma) && luma + chroma <= capacity;
}

// The rows that a band call needs room for: with band flags the rows of this band (fewer at the
// bottom of the picture), otherwise the whole picture.
int64_t rowsNeeded(DecInfo& record, jint height, jint flags, jint rows) {
  if (!isBandFlags(flags)) return height;
  const int64_t left = int64_t{height} - VELMZIRK_GetCurOutputRow(&record);
  return left < rows ? left : rows;
}

// Where a band call writes and how much room it has: rows (the bitmap's height or the caller's
// row count) and bytes.
struct BandDestination {
  uint8_t* pixels;
  int64_t rows;
  uint64_t bytes;
};

// The body of DecodeJPEGFromFileIter and its buffer form. `unlock` ends the bitmap's lock
// before the handle is released.
template <typename Unlock>
jint decodeBand(jint handle, DecInfo& record, const BandDestination& dst, jint width, jint height,
                jint flags, jint rows, Unlock unlock) {
  const int64_t need = rowsNeeded(record, height, flags, rows);
  if (need > dst.rows || !holdsRows(record, dst.bytes, width, height, need)) {
    unlock();
    return ZIRK_ITER_FAIL;  // the handle stays live for a larger destination
  }
  const jint result = decodeCancelled(handle)
                          ? jint{ZIRK_STATUS_CANCELLED}
                          : VELMZIRK_DecodeJPEGIter(&record, dst.pixels, width, height,
                                                    static_cast<uint32_t>(flags), rows);
  unlock();
  if (result != ZIRK_ITER_MORE) releaseDecodeHandle(handle);
  return result;
}

// The body of DecodeJPEGFromFileIter4HVB and its buffer form; rows is the band's count of new
// rows.
template <typename Unlock>
jint decodeContextBand(jint handle, DecInfo& record, const BandDestination& dst, jint width,
                       jint height, jint flags, int64_t rows, Unlock unlock) {
  if (!isBandFlags(flags) || rows < 1 || !holdsContextBand(record, dst.bytes, width, rows)) {
    unlock();
    return ZIRK_ITER_FAIL;  // the handle stays live
  }
  const jint result =
      decodeCancelled(handle)
          ? jint{ZIRK_STATUS_CANCELLED}
          : VELMZIRK_DecodeJPEGIter4HVB(&record, dst.pixels, width, height,
                                        static_cast<uint32_t>(flags), static_cast<int32_t>(rows));
  unlock();
  const bool keptForRegions = result == ZIRK_ITER_DONE && flags == kBandWithMap;
  if (result != ZIRK_ITER_MORE && !keptForRegions) releaseDecodeHandle(handle);
  return result;
}

// A BMP handle takes no band call: 1, the handle released unless it is to stay.
jint bmpBand(jint handle, bool keep) {
  if (!keep) releaseDecodeHandle(handle);
  return ZIRK_ITER_DONE;
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_PrepareJPEGFromFileIter(JNIEnv*, jclass,
                                                                                jint handle,
                                                                                jint width,
                                                                                jint height) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return ZIRK_ITER_FAIL;
  if (record->imageType != ZIRK_IMAGE_JPEG) return ZIRK_ITER_DONE;
  const jint result = VELMZIRK_PrepareJPEGIter(record, width, height);
  if (result == ZIRK_ITER_FAIL) releaseDecodeHandle(handle);
  return result;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIter(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint width, jint height, jint flags,
    jint rows) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return ZIRK_ITER_FAIL;
  if (record->imageType != ZIRK_IMAGE_JPEG) return bmpBand(handle, false);
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) {
    bm.unlock();
    releaseDecodeHandle(handle);
    return ZIRK_ITER_FAIL;
  }
  const BandDestination dst{bm.pixels(), int64_t{bm.info().height}, bm.bytes()};
  return decodeBand(handle, *record, dst, width, height, flags, rows, [&bm] { bm.unlock(); });
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIterToBuffer(
    JNIEnv* env, jclass, jint handle, jobject buffer, jint bufferRows, jint width, jint height,
    jint flags, jint rows) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return ZIRK_ITER_FAIL;
  if (record->imageType != ZIRK_IMAGE_JPEG) return bmpBand(handle, false);
  const DirectBuffer dst(env, buffer);
  if (!dst) {
    releaseDecodeHandle(handle);
    return ZIRK_ITER_FAIL;
  }
  return decodeBand(handle, *record, {dst.data(), bufferRows, dst.capacity()}, width, height, flags,
                    rows, [] {});
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIter4HVB(
    JNIEnv* env, jclass, jint handle, jobject bitmap, jint width, jint height, jint flags) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return ZIRK_ITER_FAIL;
  if (record->imageType != ZIRK_IMAGE_JPEG) return bmpBand(handle, flags == kBandWithMap);
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) {
    bm.unlock();
    releaseDecodeHandle(handle);
    return ZIRK_ITER_FAIL;
  }
  // A bitmap of rows + 2 rows holds one band.
  const int64_t rows = int64_t{bm.info().height} - kContextRows;
  const BandDestination dst{bm.pixels(), int64_t{bm.info().height}, bm.bytes()};
  return decodeContextBand(handle, *record, dst, width, height, flags, rows,
                           [&bm] { bm.unlock(); });
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJPEGFromFileIter4HVBToBuffer(
    JNIEnv* env, jclass, jint handle, jobject buffer, jint, jint width, jint height, jint flags,
    jint rows) {
  DecInfo* record = decodeRecord(handle);
  if (!record) return ZIRK_ITER_FAIL;
  if (record->imageType != ZIRK_IMAGE_JPEG) return bmpBand(handle, flags == kBandWithMap);
  const DirectBuffer dst(env, buffer);
  if (!dst) {
    releaseDecodeHandle(handle);
    return ZIRK_ITER_FAIL;
  }
  return decodeContextBand(handle, *record, {dst.data(), rows, dst.capacity()}, width, height,
                           flags, rows, [] {});
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_AbortJPEGFromFileIter(JNIEnv*, jclass,
                                                                              jint handle) {
  DecInfo* record = takeDecodeHandle(handle);
  if (!record) return ZIRK_ITER_FAIL;
  const jint result =
      record->imageType == ZIRK_IMAGE_JPEG ? VELMZIRK_AbortJPEGIter(record) : ZIRK_ITER_DONE;
  releaseRecord(record);
  return result;
}
