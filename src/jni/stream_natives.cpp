// The stream decode: a JPEG that Java offers as an InputStream becomes a new Bitmap reduced
// by a sample size, through the decoder's callback stream and the two-step entry. Two
// bindings share the one body (VelmBitmapFactory and the client's RYXBitmapFactory), each
// with its own copy of the InputStream bridge and its own log tag.
#include <jni.h>

#include <cstdint>

#include "jni/decode_handles.h"
#include "jni/java_fields.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_java.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"

#if __has_include("com_velmarin_vlb_VelmBitmapFactory.h")
#include "com_velmarin_vlb_VelmBitmapFactory.h"
#endif
#if __has_include("com_brellix_ryx_RYXBitmapFactory.h")
#include "com_brellix_ryx_RYXBitmapFactory.h"
#endif

namespace yav::jni {
namespace {

// Decodes a JPEG from a Java InputStream into a new android.graphics.Bitmap. decodeStream looks up
// the option fields, wraps the stream in a bridge, creates a decoder record over the binding's
// callbacks and registers it so that it can be cancelled. It then reads the reduced size, creates
// the bitmap through Java and decodes into its locked pixels. Data is pulled: a callback asks the
// stream to fill the caller's byte array and copies from there into native memory. The bridge's
// bytesRemaining is shared by reads and skips and limits both, and Held releases everything on
// each way out.
struct Binding {
  const char* tag;
  const char* optionsClass;
  const char* missingAvailable;
  const char* missingRead;
  const char* missingSkip;
  VELMZIRK_StreamProc read;
  VELMZIRK_StreamProc skip;
};

// The exported callbacks receive no Binding, so they pick their log tag from these two constants.
constexpr const char* kMainTag = "VlBitmapDecoder";
constexpr const char* kClientTag = "RYXBitmapFactory";

// Builds the state the callbacks work on, or returns null with nothing left allocated. It does not
// set bytesRemaining; decodeStream stores the length there before a record can use the bridge.
VlInputStreamBridge* makeBridge(JNIEnv* env, jobject stream, jbyteArray buffer, const Binding& b) {
  auto* bridge = static_cast<VlInputStreamBridge*>(VELMZIRK_OsMalloc(sizeof(VlInputStreamBridge)));
  if (!bridge) return nullptr;
  *bridge = VlInputStreamBridge{};
  bridge->env = env;
  // Without the class there is no local reference to drop yet, so this failure frees the block
  // directly.
  jclass cls = env->FindClass("java/io/InputStream");
  if (!cls) {
    logError(b.tag, "can't Find InputStream Class!!");
    VELMZIRK_OsFree(bridge);
    return nullptr;
  }
  // Stored before the remaining checks, so that the release function called on their failure also
  // deletes this local reference.
  bridge->inputStreamClass = cls;
  // JNI's IsInstanceOf answers true for a null object, so null needs its own test.
  if (!stream || !env->IsInstanceOf(stream, cls)) {
    logError(b.tag, "Illegal InputStream Object");
    VlINPUTSTREAM_releaseCallBackProc(bridge);
    return nullptr;
  }
  // A failed look-up leaves its exception pending: the next one is not made.
  const struct {
    // Pointers to members let one loop fill the three method IDs, each with its own signature and
    // message.
    jmethodID VlInputStreamBridge::*slot;
    const char* name;
    const char* signature;
    const char* missing;
  } methods[] = {
      {&VlInputStreamBridge::VlInputStream_availableMethodID, "available", "()I",
       b.missingAvailable},
      {&VlInputStreamBridge::VlInputStream_readMethodID, "read", "([BII)I", b.missingRead},
      {&VlInputStreamBridge::VlInputStream_skipMethodID, "skip", "(J)J", b.missingSkip},
  };
  for (const auto& m : methods) {
    bridge->*m.slot = env->GetMethodID(cls, m.name, m.signature);
    if (!(bridge->*m.slot)) {
      logError(b.tag, "%s", m.missing);
      VlINPUTSTREAM_releaseCallBackProc(bridge);
      return nullptr;
    }
  }
  // Both references are kept as passed in, with no global reference made. The bridge is therefore
  // usable only while they are valid, and only on the thread that env belongs to.
  bridge->inputStream = stream;
  bridge->javaBuffer = buffer;
  return bridge;
}

// Describes and clears a pending Java exception; true when there was one.
bool clearedException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  // Most JNI calls are not allowed while an exception is pending, so it must be gone before the
  // callbacks go on.
  env->ExceptionClear();
  return true;
}

// Serves one request of the decoder by repeated InputStream.read calls. With n = 10000, enough
// bytes remaining and a transfer buffer of 4096, it asks for 4096, 4096 and 1808 and returns
// 10000. A stream that ends early gives a smaller count; an exception gives 0 and leaves
// bytesRemaining as it was.
int32_t readStream(void* handle, void* dst, int32_t n, const char* tag) {
  auto* bridge = static_cast<VlInputStreamBridge*>(handle);
  if (!bridge || !dst || n < 0 || !bridge->javaBuffer) return 0;
  JNIEnv* env = bridge->env;
  // Each read fills the transfer buffer at most.
  const jsize room = env->GetArrayLength(bridge->javaBuffer);
  if (room < 1) return 0;
  // The declared length is the limit, so bytes that follow the JPEG in the same stream are not
  // consumed. With nothing remaining the loop is skipped and the result is 0.
  int32_t want = n < bridge->bytesRemaining ? n : bridge->bytesRemaining;
  auto* out = static_cast<jbyte*>(dst);
  int32_t total = 0;
  while (want > 0) {
    const jint ask = want < room ? want : room;
    const jint got = env->CallIntMethod(bridge->inputStream, bridge->VlInputStream_readMethodID,
                                        bridge->javaBuffer, 0, ask);
    // The result of a call that threw has no meaning, so this test comes before got is looked at.
    if (clearedException(env)) {
      logError(tag, "---- exception called in VlInputStream_DecodeCallBackPro : read stream");
      return 0;
    }
    if (got < 0) {
      // The end of the stream: what was copied before it still counts.
      logError(tag, "---- exception called in VlInputStream_DecodeCallBackPro : get native buffer");
      break;
    }
    // The request was for at least one byte; stopping here keeps a stream that returns 0 from
    // looping forever.
    if (got == 0) break;
    if (got > ask) return 0;  // more than asked for: the stream is not to be trusted
    // got is at most ask, and ask at most want, so the copies together never pass the n bytes of
    // dst.
    env->GetByteArrayRegion(bridge->javaBuffer, 0, got, out + total);
    if (clearedException(env)) {
      logError(tag, "---- exception called in VlInputStream_DecodeCallBackPro : get native buffer");
      return 0;
    }
    total += got;
    want -= got;
  }
  bridge->bytesRemaining -= total;
  return total;
}

// InputStream.skip may pass over fewer bytes than asked, so the rest is asked for again: for n =
// 5000, a first answer of 3000 leads to a second call for 2000.
int32_t skipStream(void* handle, int32_t n, const char* tag) {
  auto* bridge = static_cast<VlInputStreamBridge*>(handle);
  if (!bridge || n < 0) return 0;
  JNIEnv* env = bridge->env;
  int32_t want = n < bridge->bytesRemaining ? n : bridge->bytesRemaining;
  int32_t total = 0;
  while (want > 0) {
    // CallLongMethod is variadic and does not convert its arguments: the J parameter must be
    // handed over as a 64-bit value.
    const jlong asked = want;
    const jlong skipped =
        env->CallLongMethod(bridge->inputStream, bridge->VlInputStream_skipMethodID, asked);
    if (clearedException(env)) {
      // The 64-bit count is logged as its low and high halves to suit the %d conversions; 5000
      // shows as 5000, 0.
      logError(tag, "---- exception called in VlInputStream_SkipCallBackProc : %d, %d, %d, %d", n,
               want, static_cast<int32_t>(asked & 0xFFFFFFFF), static_cast<int32_t>(asked >> 32));
      return 0;
    }
    // A count above want is dropped before it is added, so total stays within n and the narrowing
    // casts below lose nothing.
    if (skipped <= 0 || skipped > want) break;  // the stream has ended
    total += static_cast<int32_t>(skipped);
    want -= static_cast<int32_t>(skipped);
  }
  bridge->bytesRemaining -= total;
  return total;
}

// These four adapters give Binding its callbacks and go through the exported functions, so the
// decoder and a direct caller share one path and one tag.
int32_t mainRead(void* h, void* dst, int32_t n) {
  return VlINPUTSTREAM_DecodeCallBackProc(h, dst, n);
}
int32_t mainSkip(void* h, void* dst, int32_t n) {
  return VlINPUTSTREAM_SkipCallBackProc(h, dst, n);
}
int32_t clientRead(void* h, void* dst, int32_t n) {
  return OVU_InputStream_DecodeCallBackProc(h, dst, n);
}
int32_t clientSkip(void* h, void* dst, int32_t n) {
  return OVU_InputStream_SkipCallBackProc(h, dst, n);
}

// The values are matched to Binding by position. The three messages have the same type, so
// exchanging two of them would still compile.
const Binding kMain{kMainTag,
                    kOptionsClass,
                    "can't connect to VlInputStream_availableMethodID",
                    "can't connect to VlInputStream_readMethodID",
                    "can't connect to VlInputStream_skipMethodID",
                    mainRead,
                    mainSkip};
const Binding kClient{kClientTag,
                      "com/brellix/ryx/RYXBitmapFactoryCore$Options",
                      "can't connect to OVU_InputStream_availableMethodID",
                      "can't connect to OVU_InputStream_readMethodID",
                      "can't connect to OVU_InputStream_skipMethodID",
                      clientRead,
                      clientSkip};

// The enumerators index kFieldNames as well as the looked-up fields, so both lists must keep the
// same order.
enum Field : size_t { kConfig, kQuality, kHandle, kOption, kWidth, kHeight };
constexpr const char* kFieldNames[] = {"inPreferredConfig",
                                       "inQualityOverSpeed",
                                       "mDecodeHandle",
                                       "inDecodeFromOption",
                                       "mWidth",
                                       "mHeight"};

// What a stream decode holds, released when it goes: the handle leaves the table first, so
// that no cancel reaches the record while it is torn down; then the bridge, the input
// buffer and the record with any kept decoding state.
struct Held {
  // The empty defaults let an early return release just what had been acquired by then.
  VlInputStreamBridge* bridge = nullptr;
  DecInfo* record = nullptr;
  jint handle = 0;
  ~Held() {
    if (handle) takeDecodeHandle(handle);
    if (bridge) VlINPUTSTREAM_releaseCallBackProc(bridge);
    if (record) {
      VELMZIRK_DestroyInputBuffer(record);
      releaseRecord(record);
    }
  }
};

// Logs the closing line shared by many failure paths and supplies their null. It throws nothing
// itself.
jobject failed(const char* tag) {
  logError(tag, "return NULL");
  return nullptr;
}

// Runs the decode in a fixed order: check arguments, build bridge and record, publish the handle,
// read the size, create the bitmap, decode. Java gets the bitmap only when the decoder reports 1
// and no cancel was seen; otherwise it gets null.
jobject decodeStream(JNIEnv* env, jobject stream, jint length, jobject options, jbyteArray buffer,
                     jint sampleSize, jobject config, const Binding& b) {
  IntFields<6> fields;
  if (!fields.lookUp(env, options, b.optionsClass, kFieldNames)) {
    // When mHeight is the missing field, its name is not logged and only the closing line appears.
    const int missing = fields.missing();
    if (missing == IntFields<6>::kObject)
      logError(b.tag, "Illegal option object");
    else if (missing < static_cast<int>(kHeight))
      logError(b.tag, "Illegal option field %s", kFieldNames[missing]);
    return failed(b.tag);
  }
  // A length of 0 passes, but then the callbacks have nothing to deliver.
  if (sampleSize < 1 || length < 0) return failed(b.tag);
  // Every read goes through the caller's transfer buffer.
  if (!buffer || env->GetArrayLength(buffer) < 1) return failed(b.tag);
  const auto format = static_cast<uint32_t>(fields.get(kConfig));
  const auto option = static_cast<uint32_t>(fields.get(kOption));

  // Declared before anything is acquired, so every return below cleans up through its destructor.
  Held held;
  held.bridge = makeBridge(env, stream, buffer, b);
  if (!held.bridge) return failed(b.tag);
  // Must precede the creation of the record, since both callbacks limit their requests to this
  // number.
  held.bridge->bytesRemaining = length;
  // The bridge is passed as the opaque handle that readStream and skipStream cast back, so it must
  // stay alive as long as the record may read.
  held.record = VELMZIRK_CreateDecInfoWithStream(held.bridge, static_cast<uint32_t>(length), b.read,
                                                 b.skip, nullptr, format, option);
  if (!held.record) {
    logError(b.tag, "CreateDecInfo Error");
    return failed(b.tag);
  }
  (void)fields.get(kQuality);  // read, without effect
  // Or'ed in, so that option bits already in the record survive.
  held.record->option |= ZIRK_OPT_NARROW_RANGE;
  held.handle = addDecodeHandle(held.record);
  if (held.handle == 0) return failed(b.tag);
  // Written before the header is read, so Java can name this decode while the call is still
  // running.
  fields.set(kHandle, held.handle);

  DecInfo* record = held.record;
  // The first of the two steps: it settles the output size and keeps its state in the record for
  // VELMZIRK_SkiaDecodeJPEG, which must get the same sample size.
  if (VELMZIRK_SkiaInitializeJPEG(record, sampleSize) != 1) {
    logError(b.tag, "Stream input isn't a jpeg file");
    return failed(b.tag);
  }
  const auto w = static_cast<jint>(record->outWidth), h = static_cast<jint>(record->outHeight);
  // The size is stored before the bitmap exists, so the fields stay set even if a later step
  // fails.
  fields.set(kWidth, w);
  fields.set(kHeight, h);

  // From here on a failure releases the kept decoding state with the record, and a pending
  // exception of the lookups or of createBitmap stays for Java.
  jclass bitmapClass = env->FindClass("android/graphics/Bitmap");
  if (!bitmapClass) {
    logError(b.tag, "can't find Bitmap Class");
    return nullptr;
  }
  jmethodID create = env->GetStaticMethodID(
      bitmapClass, "createBitmap", "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
  if (!create) {
    logError(
        b.tag,
        "can't find createBitmap (IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
    return nullptr;
  }
  // The Java config shapes the bitmap while format steers the decoder. They arrive separately,
  // which is why the room check below uses the bitmap's real byte count.
  jobject bitmap = env->CallStaticObjectMethod(bitmapClass, create, w, h, config);
  if (env->ExceptionCheck() || !bitmap) {
    logError(b.tag, "can't create bitmap object with width = %d, height = %d, outputtype = %s", w,
             h, format != ZIRK_FORMAT_RGB565 ? "ARGB_8888" : "RGB_565");
    return nullptr;
  }
  env->DeleteLocalRef(bitmapClass);

  int32_t result = 0;
  {
    // This block ends the life of the LockedBitmap before the bitmap is returned or its local
    // reference deleted.
    LockedBitmap bm(env, bitmap);
    if (bm.lock() && bm.readInfo() && hasOutputRoom(bm.bytes(), format, w, h) &&
        !decodeCancelled(held.handle)) {
      result = VELMZIRK_SkiaDecodeJPEG(record, bm.pixels(), sampleSize);
      // A cancel during the decode can leave the picture incomplete, so it overrides a reported
      // success.
      if (decodeCancelled(held.handle)) result = 0;
    }
  }
  if (result == 1) return bitmap;
  env->DeleteLocalRef(bitmap);
  return failed(b.tag);
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

// The caller owns the returned bridge and hands it back to the release function.
YAV_EXPORT VlInputStreamBridge* VlINPUTSTREAM_getCallBackProc(JNIEnv* env, jobject stream,
                                                              jbyteArray buffer) {
  return env ? makeBridge(env, stream, buffer, kMain) : nullptr;
}

// Also accepts a bridge that was only partly built. Only the class reference is deleted; the
// stream and buffer references belong to the caller.
YAV_EXPORT int32_t VlINPUTSTREAM_releaseCallBackProc(VlInputStreamBridge* bridge) {
  if (bridge && bridge->env && bridge->inputStreamClass)
    bridge->env->DeleteLocalRef(bridge->inputStreamClass);
  VELMZIRK_OsFree(bridge);
  return 0;
}

YAV_EXPORT int32_t VlINPUTSTREAM_DecodeCallBackProc(void* bridge, void* dst, int32_t n) {
  return readStream(bridge, dst, n, kMainTag);
}

YAV_EXPORT int32_t VlINPUTSTREAM_SkipCallBackProc(void* bridge, void*, int32_t n) {
  return skipStream(bridge, n, kMainTag);
}

YAV_EXPORT VlInputStreamBridge* OVU_InputStream_getCallBackProc(JNIEnv* env, jobject stream,
                                                                jbyteArray buffer) {
  return env ? makeBridge(env, stream, buffer, kClient) : nullptr;
}

// Both bindings get their bridges from makeBridge, so one release serves both.
YAV_EXPORT int32_t OVU_InputStream_releaseCallBackProc(VlInputStreamBridge* bridge) {
  return VlINPUTSTREAM_releaseCallBackProc(bridge);
}

YAV_EXPORT int32_t OVU_InputStream_DecodeCallBackProc(void* bridge, void* dst, int32_t n) {
  return readStream(bridge, dst, n, kClientTag);
}

YAV_EXPORT int32_t OVU_InputStream_SkipCallBackProc(void* bridge, void*, int32_t n) {
  return skipStream(bridge, n, kClientTag);
}

YAV_EXPORT jobject Java_com_velmarin_vlb_VelmBitmapFactory_DecodeJpegFromStream(
    JNIEnv* env, jclass, jobject stream, jint length, jobject options, jbyteArray buffer,
    jint sampleSize, jobject config) {
  return decodeStream(env, stream, length, options, buffer, sampleSize, config, kMain);
}

YAV_EXPORT jobject Java_com_brellix_ryx_RYXBitmapFactory_DecodeJpegFromStream(
    JNIEnv* env, jclass, jobject stream, jint length, jobject options, jbyteArray buffer,
    jint sampleSize, jobject config) {
  return decodeStream(env, stream, length, options, buffer, sampleSize, config, kClient);
}
