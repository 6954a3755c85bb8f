// Test oracle for the Java tests: the plain C calls of the library, reached from Java, so that
// a native can be compared with the call it stands for. Links the same shared library as the
// natives.
#include <android/bitmap.h>
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "yavcoder/yav_bmp.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_java.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_stream.h"

// Creates a record over the file, or over the bytes, parses it, applies the option word
// (afterParse >= 0), the region (when given: x, y, w, h and, fifth, the sample size) and decodes it
// as JPEG or BMP into `bytes` zeroed bytes at outW x outH. The pixels, or null when a step failed.
extern "C" JNIEXPORT jbyteArray JNICALL Java_yavtest_PlainCalls_decode(
    JNIEnv* env, jclass, jstring path, jbyteArray data, jint format, jint option, jint afterParse,
    jint outW, jint outH, jintArray region, jint bytes, jboolean bmp) {
  std::vector<uint8_t> input;
  DecInfo* record = nullptr;
  if (path) {
    const char* p = env->GetStringUTFChars(path, nullptr);
    record = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, p, 0, static_cast<uint32_t>(format),
                                    static_cast<uint32_t>(option));
    env->ReleaseStringUTFChars(path, p);
  } else {
    input.resize(static_cast<size_t>(env->GetArrayLength(data)));
    env->GetByteArrayRegion(data, 0, static_cast<jsize>(input.size()),
                            reinterpret_cast<jbyte*>(input.data()));
    record =
        VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(input.size()),
                               static_cast<uint32_t>(format), static_cast<uint32_t>(option));
  }
  if (!record) return nullptr;
  VELMZIRK_ImageInfo info{};
  VELMZIRK_Parser(record, &info);
  if (afterParse >= 0) VELMZIRK_SetDecOption(record, static_cast<uint32_t>(afterParse));
  if (region) {
    jint r[5] = {0, 0, 0, 0, 0};
    env->GetIntArrayRegion(region, 0, env->GetArrayLength(region) >= 5 ? 5 : 4, r);
    record->regionMode = 1;
    record->regionX = r[0];
    record->regionY = r[1];
    record->regionWidth = static_cast<uint32_t>(r[2]);
    record->regionHeight = static_cast<uint32_t>(r[3]);
    record->sampleSize = static_cast<uint32_t>(r[4]);
  }
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  const int32_t ok = bmp ? VELMZIRKI_DecodeBMP(record, out.data(), outW, outH)
                         : VELMZIRK_DecodeJPEG(record, out.data(), outW, outH);
  VELMZIRK_DestroyDecInfo(record);
  if (ok != 1) return nullptr;
  jbyteArray result = env->NewByteArray(bytes);
  if (result) env->SetByteArrayRegion(result, 0, bytes, reinterpret_cast<const jbyte*>(out.data()));
  return result;
}

// The two-step decode of the bytes at 1/sample over a memory record: the pixels at the output
// size the first step reports, bpp bytes each; null when a step failed.
extern "C" JNIEXPORT jbyteArray JNICALL Java_yavtest_PlainCalls_decodeTwoStep(
    JNIEnv* env, jclass, jbyteArray data, jint format, jint option, jint sample, jint bpp) {
  std::vector<uint8_t> input(static_cast<size_t>(env->GetArrayLength(data)));
  env->GetByteArrayRegion(data, 0, static_cast<jsize>(input.size()),
                          reinterpret_cast<jbyte*>(input.data()));
  DecInfo* record =
      VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(input.size()),
                             static_cast<uint32_t>(format), static_cast<uint32_t>(option));
  if (!record) return nullptr;
  jbyteArray result = nullptr;
  if (VELMZIRK_SkiaInitializeJPEG(record, sample) == 1) {
    const size_t bytes = size_t{record->outWidth} * record->outHeight * static_cast<size_t>(bpp);
    std::vector<uint8_t> out(bytes);
    if (VELMZIRK_SkiaDecodeJPEG(record, out.data(), sample) == 1) {
      result = env->NewByteArray(static_cast<jsize>(bytes));
      if (result)
        env->SetByteArrayRegion(result, 0, static_cast<jsize>(bytes),
                                reinterpret_cast<const jbyte*>(out.data()));
    }
  }
  ZIRKJ_DestroyJpegInfo(record);
  VELMZIRK_DestroyDecInfo(record);
  return result;
}

// The exported InputStream bridge, driven directly: a bridge over the stream with
// `remaining` bytes, one read of readCount bytes, then one skip of skipCount. Returns
// {read result, skip result, bytes remaining, first byte read}, or null without a bridge.
extern "C" JNIEXPORT jintArray JNICALL
Java_yavtest_PlainCalls_bridge(JNIEnv* env, jclass, jobject stream, jbyteArray buffer,
                               jint remaining, jint readCount, jint skipCount) {
  VlInputStreamBridge* bridge = VlINPUTSTREAM_getCallBackProc(env, stream, buffer);
  if (!bridge) return nullptr;
  bridge->bytesRemaining = remaining;
  std::vector<uint8_t> dst(readCount > 0 ? static_cast<size_t>(readCount) : 1, 0);
  const jint read = VlINPUTSTREAM_DecodeCallBackProc(bridge, dst.data(), readCount);
  const jint skipped = VlINPUTSTREAM_SkipCallBackProc(bridge, nullptr, skipCount);
  const jint values[4] = {read, skipped, bridge->bytesRemaining, dst[0]};
  VlINPUTSTREAM_releaseCallBackProc(bridge);
  jintArray out = env->NewIntArray(4);
  if (out) env->SetIntArrayRegion(out, 0, 4, values);
  return out;
}

// The row-band iterator over the file, driven directly: a record with the option word,
// prepared at prepW x prepH, then band calls (plain, or with context rows) into one zeroed
// buffer of bandBytes until the decode ends. The buffer's bytes after each call, one after
// another; null unless the decode ended with 1.
extern "C" JNIEXPORT jbyteArray JNICALL Java_yavtest_PlainCalls_bands(
    JNIEnv* env, jclass, jstring path, jint format, jint option, jint prepW, jint prepH, jint width,
    jint height, jint flags, jint rows, jboolean context, jint bandBytes) {
  const char* p = env->GetStringUTFChars(path, nullptr);
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, p, 0, static_cast<uint32_t>(format),
                                           static_cast<uint32_t>(option));
  env->ReleaseStringUTFChars(path, p);
  if (!record) return nullptr;
  VELMZIRK_ImageInfo info{};
  VELMZIRK_Parser(record, &info);
  int32_t r = ZIRK_ITER_MORE;
  for (int calls = 0; r == ZIRK_ITER_MORE && calls < 100; ++calls)
    r = VELMZIRK_PrepareJPEGIter(record, prepW, prepH);
  std::vector<uint8_t> band(static_cast<size_t>(bandBytes)), all;
  while (r == ZIRK_ITER_DONE || r == ZIRK_ITER_MORE) {
    r = context ? VELMZIRK_DecodeJPEGIter4HVB(record, band.data(), width, height,
                                              static_cast<uint32_t>(flags), rows)
                : VELMZIRK_DecodeJPEGIter(record, band.data(), width, height,
                                          static_cast<uint32_t>(flags), rows);
    if (r == ZIRK_ITER_DONE || r == ZIRK_ITER_MORE) all.insert(all.end(), band.begin(), band.end());
    if (r == ZIRK_ITER_DONE) break;
  }
  VELMZIRK_AbortJPEGIter(record);
  VELMZIRK_DestroyDecInfo(record);
  if (r != ZIRK_ITER_DONE) return nullptr;
  const auto n = static_cast<jsize>(all.size());
  jbyteArray result = env->NewByteArray(n);
  if (result) env->SetByteArrayRegion(result, 0, n, reinterpret_cast<const jbyte*>(all.data()));
  return result;
}

namespace {

jbyteArray toJava(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  const auto n = static_cast<jsize>(bytes.size());
  jbyteArray result = env->NewByteArray(n);
  if (result) env->SetByteArrayRegion(result, 0, n, reinterpret_cast<const jbyte*>(bytes.data()));
  return result;
}

// A record over the file with the region decoder's option word, parsed; null on failure.
DecInfo* mappable(JNIEnv* env, jstring path) {
  const char* p = env->GetStringUTFChars(path, nullptr);
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, p, 0, ZIRK_FORMAT_RGBA8888,
                                           ZIRK_OPT_REGION_MAP | ZIRK_OPT_ISLOW_TABLE);
  env->ReleaseStringUTFChars(path, p);
  VELMZIRK_ImageInfo info{};
  if (record && VELMZIRK_Parser(record, &info) != ZIRK_IMAGE_JPEG) {
    VELMZIRK_DestroyDecInfo(record);
    return nullptr;
  }
  return record;
}

}  // namespace

// The region map of the file, then the rectangle (x, y, w, h) at 1/sample in the format into
// `bytes` zeroed bytes; null when a step failed.
extern "C" JNIEXPORT jbyteArray JNICALL Java_yavtest_PlainCalls_region(JNIEnv* env, jclass,
                                                                       jstring path, jint format,
                                                                       jint x, jint y, jint w,
                                                                       jint h, jint sample,
                                                                       jint bytes) {
  DecInfo* record = mappable(env, path);
  if (!record) return nullptr;
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  bool ok = VELMZIRK_ScanHuffmanInfo(record) == 1;
  if (ok) {
    const auto s = static_cast<uint32_t>(sample);
    record->outputFormat = static_cast<uint32_t>(format);
    ok = VELMZIRK_DecodeRegion(record, out.data(), static_cast<int32_t>(record->width / s),
                               static_cast<int32_t>(record->height / s), x, y,
                               static_cast<uint32_t>(w), static_cast<uint32_t>(h), s) == 1;
  }
  VELMZIRK_DestroyJpegInfo(record);
  VELMZIRK_DestroyDecInfo(record);
  return ok ? toJava(env, out) : nullptr;
}

// The map build with a preview at 1/sample into `bytes` zeroed bytes, RGBA8888; null when it
// failed.
extern "C" JNIEXPORT jbyteArray JNICALL Java_yavtest_PlainCalls_preview(JNIEnv* env, jclass,
                                                                        jstring path, jint sample,
                                                                        jint bytes) {
  DecInfo* record = mappable(env, path);
  if (!record) return nullptr;
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  const bool ok =
      VELMZIRK_ScanHuffmanInfoWithDec(record, out.data(), static_cast<uint32_t>(sample)) != 0;
  VELMZIRK_DestroyJpegInfo(record);
  VELMZIRK_DestroyDecInfo(record);
  return ok ? toJava(env, out) : nullptr;
}

// Locks the bitmap, runs `during` (which may recycle it), writes every pixel byte as a native
// that still holds the lock does, and unlocks it. The unlock's result, or 1 when the lock was
// refused.
extern "C" JNIEXPORT jint JNICALL Java_yavtest_PlainCalls_writeWhileLocked(JNIEnv* env, jclass,
                                                                           jobject bitmap,
                                                                           jobject during) {
  AndroidBitmapInfo info{};
  void* pixels = nullptr;
  if (AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS ||
      AndroidBitmap_lockPixels(env, bitmap, &pixels) != ANDROID_BITMAP_RESULT_SUCCESS)
    return 1;
  jclass runnable = env->GetObjectClass(during);
  jmethodID run = env->GetMethodID(runnable, "run", "()V");
  env->CallVoidMethod(during, run);
  env->DeleteLocalRef(runnable);
  if (!env->ExceptionCheck()) std::memset(pixels, 0x3C, size_t{info.stride} * info.height);
  return AndroidBitmap_unlockPixels(env, bitmap);
}
