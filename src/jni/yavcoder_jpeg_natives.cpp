// The YAVCoder natives for JPEG and BMP: whole decodes at 1/sampleSize from a file or an
// array, size queries, the baseline check and the cover-and-crop thumbnails of a file and of an
// array. Each call owns one decoder record. Every destination is checked for room first.
#include <jni.h>

#include <cstring>

#include "jni/bitmap_format.h"
#include "jni/decoder_record.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "yavcoder/yav_bmp.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_stream.h"

#if __has_include("com_velmarin_yav_YAVCoder.h")
#include "com_velmarin_yav_YAVCoder.h"
#endif

namespace yav::jni {
namespace {

constexpr const char* kTag = "YAV";
constexpr uint32_t kMainImageAccurate = ZIRK_OPT_ISLOW_TABLE | ZIRK_OPT_THUMB_NONE;
constexpr size_t kParseOutLength = 3;

DecInfo* recordOverPath(const char* path, uint32_t format, uint32_t option) {
  return VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, path, 0, format, option);
}

DecInfo* recordOverBytes(const ByteArray& data, jint offset, jint length, uint32_t format,
                         uint32_t option) {
  if (!data || !rangeInArray(offset, length, static_cast<int64_t>(data.length()))) return nullptr;
  return VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, data.data() + offset, static_cast<uint32_t>(length),
                                format, option);
}

struct Names {
  const char* createFailed;
  const char* lockFailed;
};

// The whole decode of DecodeJPEGFromFile and DecodeJPEGFromMemory: JPEG, and BMP where
// allowed, at (W / sampleSize) x (H / sampleSize) into the bitmap.
jint decodeWhole(JNIEnv* env, DecInfo* created, jobject bitmap, jint sampleSize, bool allowBmp,
                 const Names& names) {
  ScopedRecord record(created);
  if (!record) {
    logError(kTag, "%s", names.createFailed);
    return 0;
  }
  VELMZIRK_ImageInfo info{};
  const uint32_t type = VELMZIRK_Parser(record.get(), &info);
  const bool bmp = type == ZIRK_IMAGE_BMP;
  if (type != ZIRK_IMAGE_JPEG && !(allowBmp && bmp)) return 0;
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) {
    logError(kTag, "%s", names.lockFailed);
    return 0;
  }
  if (info.progressive == 1) VELMZIRK_SetDecOption(record.get(), ZIRK_OPT_THUMB_NONE);
  const int32_t w = static_cast<int32_t>(info.width / static_cast<uint32_t>(sampleSize));
  const int32_t h = static_cast<int32_t>(info.height / static_cast<uint32_t>(sampleSize));
  if (!hasRoom(bm.bytes(), {w, h, outputBytesPerPixel(record->outputFormat)})) return 0;
  if (!bmp) return VELMZIRK_DecodeJPEG(record.get(), bm.pixels(), w, h) == 1 ? 1 : 0;
  logError(kTag, "YAVCoderJNI decodeBMP : pDecInfo->width %d, pDecInfo->height %d", record->width,
           record->height);
  logError(kTag, "Zirk-I BMP Decode w : %d, h : %d", w, h);
  return VELMZIRKI_DecodeBMP(record.get(), bm.pixels(), w, h) == 1 ? 1 : 0;
}

// ParseImageFromFile and ParseImageFromMemory: out[0], out[1] the size at 1/sampleSize,
// out[2] the type (JPEG 1, BMP 2 where reported, else 0).
jint parseInto(JNIEnv* env, DecInfo* created, jintArray outArray, jint sampleSize, bool reportBmp,
               const char* createFailed) {
  ScopedRecord record(created);
  if (!record) {
    logError(kTag, "%s", createFailed);
    return 0;
  }
  VELMZIRK_ImageInfo info{};
  const uint32_t type = VELMZIRK_Parser(record.get(), &info);
  if (type == ZIRK_IMAGE_NONE) return 0;
  IntArray out(env, outArray, Access::ReadWrite);
  if (out.length() < kParseOutLength) return 0;
  out[0] = static_cast<jint>(info.width / static_cast<uint32_t>(sampleSize));
  out[1] = static_cast<jint>(info.height / static_cast<uint32_t>(sampleSize));
  out[2] = type == ZIRK_IMAGE_JPEG ? 1 : (reportBmp && type == ZIRK_IMAGE_BMP) ? 2 : 0;
  return 1;
}

// A JPEG whose size was found; an arithmetic-coded file reports 0 and counts as none.
bool isSizedJpeg(uint32_t type, const VELMZIRK_ImageInfo& info) {
  return type == ZIRK_IMAGE_JPEG && info.width > 0 && info.height > 0;
}

// A thumbnail's cover: the image decoded at decW x decH, of which the bitmap shows the window
// at (left, top).
struct Cover {
  int64_t decW, decH, left, top;
};

// Decodes the cover into a work block and copies its window into the bitmap, every pixel of it.
// Rows of the bitmap are packed.
jint decodeCover(LockedBitmap& bm, DecInfo* record, const Cover& c, const char* entry) {
  const int64_t bw = bm.info().width, bh = bm.info().height;
  const int64_t bpp = outputBytesPerPixel(record->outputFormat);
  uint64_t workBytes = 0;
  if (c.decW > INT32_MAX || c.decH > INT32_MAX || c.left < 0 || c.top < 0 || c.left + bw > c.decW ||
      c.top + bh > c.decH || !bytesNeeded({c.decW, c.decH, bpp}, workBytes) || workBytes > SIZE_MAX)
    return 0;
  yav::Buffer<uint8_t> work = yav::Buffer<uint8_t>::allocate(static_cast<size_t>(workBytes));
  if (!work) return 0;
  if (VELMZIRK_DecodeJPEG(record, work.data(), static_cast<int32_t>(c.decW),
                          static_cast<int32_t>(c.decH)) != 1) {
    logError(kTag, "%s : VELMZIRK_DecodeJPEG failed !", entry);
    return 0;
  }
  if (!bm.lock()) {
    logError(kTag, "%s : AndroidBitmap_lockPixels() failed !", entry);
    return 0;
  }
  if (!hasRoom(bm.bytes(), {bw, bh, bpp})) return 0;
  const size_t row = static_cast<size_t>(bw * bpp);
  for (int64_t r = 0; r < bh; ++r)
    std::memcpy(bm.pixels() + static_cast<size_t>(r) * row,
                work.data() + static_cast<size_t>(((c.top + r) * c.decW + c.left) * bpp), row);
  return 1;
}

// The body of both thumbnail natives: a record over the source in the bitmap's format, the
// image's size, the cover that `place(record, w, h, bw, bh)` picks for it and the copy of the
// cover's window. `entry` names the native in the log lines.
template <typename MakeRecord, typename Place>
jint thumbnail(JNIEnv* env, jobject bitmap, const char* entry, MakeRecord makeRecord, Place place) {
  LockedBitmap bm(env, bitmap);
  if (!bm.readInfo()) {
    logError(kTag, "AndroidBitmap_getInfo() failed !");
    return 0;
  }
  const int format = bitmapColorFormat(bm.info().format);
  if (format < 0) return 0;
  ScopedRecord record(makeRecord(static_cast<uint32_t>(format)));
  if (!record) {
    logError(kTag, "%s : CreateDecInfo failed !", entry);
    return 0;
  }
  const int64_t bw = bm.info().width, bh = bm.info().height;
  if (bw < 1 || bh < 1) return 0;
  VELMZIRK_ImageInfo info{};
  if (!isSizedJpeg(VELMZIRK_Parser(record.get(), &info), info)) {
    logError(kTag, "%s : Not JPEG ", entry);
    return 0;
  }
  const Cover cover = place(record.get(), int64_t{info.width}, int64_t{info.height}, bw, bh);
  return decodeCover(bm, record.get(), cover, entry);
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeJPEGFromFile(JNIEnv* env, jclass, jstring path,
                                                                  jobject bitmap, jint,
                                                                  jboolean rgba, jint sampleSize) {
  const Utf8Chars chars(env, path);
  if (!chars || sampleSize < 1) return 0;
  const uint32_t format = rgba ? ZIRK_FORMAT_RGBA8888 : ZIRK_FORMAT_RGB565;
  return decodeWhole(env, recordOverPath(chars.get(), format, kMainImageAccurate), bitmap,
                     sampleSize, true,
                     {"DecodeJPEGFromFile : CreateDecInfo Error ",
                      "DecodeJPEGFromFile : AndroidBitmap_lockPixels() failed !"});
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeJPEGFromMemory(JNIEnv* env, jclass,
                                                                    jbyteArray data, jint offset,
                                                                    jint length, jobject bitmap,
                                                                    jint, jboolean rgba,
                                                                    jint sampleSize) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes || sampleSize < 1) return 0;
  const uint32_t format = rgba ? ZIRK_FORMAT_RGBA8888 : ZIRK_FORMAT_RGB565;
  return decodeWhole(env, recordOverBytes(bytes, offset, length, format, kMainImageAccurate),
                     bitmap, sampleSize, false,
                     {"DecodeJPEGFromMemory : CreateDecInfo Error ",
                      "DecodeJPEGFromMemory : AndroidBitmap_lockPixels() failed !"});
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_ParseImageFromFile(JNIEnv* env, jclass, jstring path,
                                                                  jintArray out, jint sampleSize) {
  const Utf8Chars chars(env, path);
  if (!chars || sampleSize < 1) return 0;
  return parseInto(env, recordOverPath(chars.get(), ZIRK_FORMAT_RGB565, ZIRK_OPT_THUMB_NONE), out,
                   sampleSize, true, "ParseImageFromFile : CreateDecInfo Error ");
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_ParseImageFromMemory(JNIEnv* env, jclass,
                                                                    jbyteArray data, jint offset,
                                                                    jint length, jintArray out,
                                                                    jint sampleSize) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes || sampleSize < 1) return 0;
  return parseInto(env,
                   recordOverBytes(bytes, offset, length, ZIRK_FORMAT_RGB565, ZIRK_OPT_THUMB_NONE),
                   out, sampleSize, false, "ParseImageFromMemory : CreateDecInfo Error ");
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_IsStandardJPEG(JNIEnv* env, jclass, jstring path) {
  const Utf8Chars chars(env, path);
  if (!chars) return 0;
  ScopedRecord record(recordOverPath(chars.get(), ZIRK_FORMAT_RGB565, 0));
  if (!record) {
    yav::logError(kTag, "IsStandardJPEG : CreateDecInfo Error ");
    return 0;
  }
  VELMZIRK_ImageInfo info{};
  return VELMZIRK_Parser(record.get(), &info) == ZIRK_IMAGE_JPEG && info.progressive == 0 ? 1 : 0;
}

// Decodes the image stretched to cover the bitmap into a work buffer, then copies the
// centred window. The cover follows the image's aspect, and turns to the other axis when
// that window would not fit.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeJPEGFromMemoryAndGetThumnail(
    JNIEnv* env, jclass, jbyteArray data, jint offset, jint length, jobject bitmap) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  if (!bytes) return 0;
  return thumbnail(
      env, bitmap, "DecodeJPEGFromMemoryAndGetThumnail",
      [&](uint32_t format) {
        return recordOverBytes(bytes, offset, length, format, ZIRK_OPT_FIT_EXACT);
      },
      [](DecInfo*, int64_t w, int64_t h, int64_t bw, int64_t bh) {
        // round(n / d), halves away from zero, for positive n and d.
        const auto roundDiv = [](int64_t n, int64_t d) { return (2 * n + d) / (2 * d); };
        bool horizontal = w >= h;  // the cover's crop runs along the width
        int64_t decW = horizontal ? roundDiv(bh * w, h) : bw;
        int64_t decH = horizontal ? bh : roundDiv(bw * h, w);
        if (decW < bw || decH < bh) {
          horizontal = !horizontal;
          decW = horizontal ? roundDiv(bh * w, h) : bw;
          decH = horizontal ? bh : roundDiv(bw * h, w);
        }
        const int64_t crop = horizontal ? (decW - bw) / 2 : (decH - bh) / 2;
        return Cover{decW, decH, horizontal ? crop : 0, horizontal ? 0 : crop};
      });
}

// Scales the image to cover the bitmap and shows its centred window. The cover's sizes are
// exact integers, so that the window always lies inside it; a cover larger than the image is
// stretched to its size. The decoder's crops take no output size, so the cover is decoded
// aside and its window copied.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeJPEGFromFileAndGetThumnail(JNIEnv* env, jclass,
                                                                                jstring path,
                                                                                jobject bitmap) {
  const Utf8Chars chars(env, path);
  if (!chars) return 0;
  return thumbnail(
      env, bitmap, "DecodeJPEGFromFileAndGetThumnail",
      [&](uint32_t format) { return recordOverPath(chars.get(), format, ZIRK_OPT_ISLOW_TABLE); },
      [](DecInfo* record, int64_t w, int64_t h, int64_t bw, int64_t bh) {
        const double rx = static_cast<double>(w) / static_cast<double>(bw);
        const double ry = static_cast<double>(h) / static_cast<double>(bh);
        // rx > ry, compared without rounding: the image is relatively wider than the bitmap.
        const bool wider = w * bh > h * bw;
        const int64_t decW = wider ? w * bh / h : bw;
        const int64_t decH = wider ? bh : h * bw / w;
        const int64_t cropX = wider ? (decW - bw) / 2 : 0;
        const int64_t cropY = wider ? 0 : (decH - bh) / 2;
        yav::logError(kTag, "VELMARIN org_width=%d, org_height=%d", static_cast<int>(w),
                      static_cast<int>(h));
        yav::logError(kTag, "VELMARIN resizeRatioX=%f, resizeRatioY=%f", rx, ry);
        yav::logError(kTag, "VELMARIN scaledX=%d, scaledY=%d, decWidth=%d, decHeight=%d",
                      static_cast<int>(cropX), static_cast<int>(cropY), static_cast<int>(decW),
                      static_cast<int>(decH));
        if (decW > w || decH > h)
          VELMZIRK_SetDecOption(record, record->option | ZIRK_OPT_FIT_EXACT);
        return Cover{decW, decH, cropX, cropY};
      });
}
