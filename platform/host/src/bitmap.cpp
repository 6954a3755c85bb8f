// The stand-in bitmap: pixels in one native block that never moves, a lock depth, switches
// that make the calls fail, and a guard area behind the pixels that shows an overrun (under
// AddressSanitizer the guard is poisoned, so the write itself is reported). A recycled bitmap
// is refused from then on, but keeps its pixels until the last lock on them is given back,
// as a device does.
#include <android/bitmap.h>
#include <jni.h>
#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if __has_include("android_graphics_Bitmap.h")
#include "android_graphics_Bitmap.h"
#endif

namespace {

// The guard starts at offset bytes of the same allocation, so it catches a write that lands up to
// 64 bytes past the last row.
constexpr size_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0xA5;

// One record per Java bitmap, reached through the handle that nativeCreate returns. Recycling
// releases only the pixels; the record lives until nativeFree, so later calls can still read the
// recycled flag and refuse.
struct HostBitmap {
  unsigned char* pixels;  // null once recycled and unlocked
  size_t bytes;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  int32_t format;
  // Changed only under the mutex, yet atomic because nativeLockDepth reads it without taking that
  // mutex.
  std::atomic<int> lockDepth;
  std::atomic<bool> failLock;
  std::atomic<bool> failInfo;
  std::mutex mutex;  // guards recycled, lockDepth's last step and pixels
  bool recycled;
};

// Apart from nativeFree, callers hold the mutex. Clearing the pointer makes a second call
// harmless, so recycling and a later nativeFree can both come here. The guard is unpoisoned before
// the block goes back to the allocator.
void freePixels(HostBitmap& b) {
  if (!b.pixels) return;
  ASAN_UNPOISON_MEMORY_REGION(b.pixels + b.bytes, kGuardBytes);
  std::free(b.pixels);
  b.pixels = nullptr;
}

// The sum of the lock depths over all bitmaps. It is atomic because each bitmap has its own mutex,
// and two of them can be locked at the same time.
std::atomic<int> gLocksHeld{0};

HostBitmap* fromHandle(jlong handle) {
  return reinterpret_cast<HostBitmap*>(static_cast<intptr_t>(handle));
}

// The record behind a Java bitmap, or null (a null or foreign object, a recycled bitmap).
// Makes no JNI call while an exception is pending.
HostBitmap* recordOf(JNIEnv* env, jobject bitmap) {
  if (!env || !bitmap) return nullptr;
  jclass cls = env->FindClass("android/graphics/Bitmap");
  if (!cls) return nullptr;
  HostBitmap* record = nullptr;
  if (env->IsInstanceOf(bitmap, cls)) {
    jfieldID field = env->GetFieldID(cls, "mNative", "J");
    // A failed lookup leaves record null and a Java exception pending, which callers detect with
    // ExceptionCheck. DeleteLocalRef below is permitted in that state.
    if (field) record = fromHandle(env->GetLongField(bitmap, field));
  }
  env->DeleteLocalRef(cls);
  return record;
}

// The caller holds the mutex, so the pixels cannot be freed during the scan. The guard must be
// unpoisoned first, or AddressSanitizer would report this function's own reads. Once the pixels
// are gone there is nothing to compare, and the answer is true.
bool guardIntact(const HostBitmap& b) {
  if (!b.pixels) return true;
  ASAN_UNPOISON_MEMORY_REGION(b.pixels + b.bytes, kGuardBytes);
  bool intact = true;
  for (size_t i = 0; i < kGuardBytes; ++i) intact = intact && b.pixels[b.bytes + i] == kGuardByte;
  ASAN_POISON_MEMORY_REGION(b.pixels + b.bytes, kGuardBytes);
  return intact;
}

}  // namespace

extern "C" {

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  HostBitmap* b = recordOf(env, bitmap);
  // Tested before the null record, so that a failed class or field lookup is reported as a JNI
  // exception and not as a bad parameter.
  if (env && env->ExceptionCheck()) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  if (!b || b->failInfo) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  const std::lock_guard<std::mutex> lock(b->mutex);
  if (b->recycled) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (info) *info = AndroidBitmapInfo{b->width, b->height, b->stride, b->format, 0};
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  HostBitmap* b = recordOf(env, bitmap);
  if (env && env->ExceptionCheck()) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  if (!b) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  // Returns before either counter moves, so a simulated failure must not be paired with an unlock.
  if (b->failLock) return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  const std::lock_guard<std::mutex> lock(b->mutex);
  if (b->recycled) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  // The recycled test and this increment share one critical section. Otherwise a recycle could see
  // depth 0 in between and free the pixels about to be handed out.
  ++b->lockDepth;
  ++gLocksHeld;
  if (pixels) *pixels = b->pixels;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  HostBitmap* b = recordOf(env, bitmap);
  if (env && env->ExceptionCheck()) return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  if (!b) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  const std::lock_guard<std::mutex> lock(b->mutex);
  // An unlock without a matching lock is refused, which keeps both counters from going negative. A
  // recycled bitmap is still accepted here, because its last unlock has to release the pixels.
  if (b->lockDepth.load() <= 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  --gLocksHeld;
  // The last lock of a recycled bitmap lets its pixels go.
  if (--b->lockDepth == 0 && b->recycled) freePixels(*b);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

JNIEXPORT jlong JNICALL Java_android_graphics_Bitmap_nativeCreate(JNIEnv*, jclass, jint width,
                                                                  jint height, jint stride,
                                                                  jint format) {
  // The size follows the stride, not the width: stride 8 and height 2 give 16 pixel bytes in an
  // 80-byte block, with the guard at offsets 16 to 79.
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  auto* pixels = static_cast<unsigned char*>(std::calloc(bytes + kGuardBytes, 1));
  // Raw memory plus placement new, so a failed allocation yields a null pointer and a zero handle.
  // nativeFree has to mirror this with an explicit destructor call and free.
  auto* b = static_cast<HostBitmap*>(std::calloc(1, sizeof(HostBitmap)));
  if (!pixels || !b) {
    std::free(pixels);
    std::free(b);
    return 0;
  }
  new (b) HostBitmap{pixels,
                     bytes,
                     static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height),
                     static_cast<uint32_t>(stride),
                     format,
                     {0},
                     {false},
                     {false},
                     {},
                     false};
  // The pattern has to be written before the poisoning, since AddressSanitizer would report a
  // memset on poisoned bytes.
  std::memset(pixels + bytes, kGuardByte, kGuardBytes);
  ASAN_POISON_MEMORY_REGION(pixels + bytes, kGuardBytes);
  return static_cast<jlong>(reinterpret_cast<intptr_t>(b));
}

// Once the Java bitmap is unreachable: no native can hold it any more.
JNIEXPORT void JNICALL Java_android_graphics_Bitmap_nativeFree(JNIEnv*, jclass, jlong handle) {
  HostBitmap* b = fromHandle(handle);
  if (!b) return;
  // The mutex is not taken, as it is destroyed on the next line. Locks still outstanding are not
  // subtracted from gLocksHeld, so they stay in the count that lockedBitmaps returns.
  freePixels(*b);
  b->~HostBitmap();
  std::free(b);
}

JNIEXPORT void JNICALL Java_android_graphics_Bitmap_nativeRecycle(JNIEnv*, jclass, jlong handle) {
  HostBitmap* b = fromHandle(handle);
  if (!b) return;
  const std::lock_guard<std::mutex> lock(b->mutex);
  b->recycled = true;
  // With two locks held, the pixels outlive this call and go with the second unlock. Recycling
  // again changes nothing.
  if (b->lockDepth.load() == 0) freePixels(*b);
}

JNIEXPORT jint JNICALL Java_android_graphics_Bitmap_nativeLockDepth(JNIEnv*, jclass, jlong handle) {
  HostBitmap* b = fromHandle(handle);
  return b ? b->lockDepth.load() : 0;
}

JNIEXPORT jint JNICALL Java_android_graphics_Bitmap_lockedBitmaps(JNIEnv*, jclass) {
  // Counts locks, not bitmaps: one bitmap locked twice adds 2.
  return gLocksHeld.load();
}

JNIEXPORT void JNICALL Java_android_graphics_Bitmap_nativeSetFailures(JNIEnv*, jclass, jlong handle,
                                                                      jboolean lock,
                                                                      jboolean info) {
  HostBitmap* b = fromHandle(handle);
  if (!b) return;
  b->failLock = lock != JNI_FALSE;
  b->failInfo = info != JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_android_graphics_Bitmap_nativeOverrun(JNIEnv*, jclass,
                                                                      jlong handle) {
  HostBitmap* b = fromHandle(handle);
  if (!b) return JNI_FALSE;
  const std::lock_guard<std::mutex> lock(b->mutex);
  return !guardIntact(*b) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_android_graphics_Bitmap_nativeRead(JNIEnv* env, jclass, jlong handle,
                                                               jbyteArray out) {
  HostBitmap* b = fromHandle(handle);
  if (!b || !out) return;
  const std::lock_guard<std::mutex> lock(b->mutex);
  if (!b->pixels) return;
  const jsize n = env->GetArrayLength(out);
  // Copies the shorter of the two lengths: a 100-byte array on a 64-byte bitmap receives 64 bytes
  // and keeps its other 36.
  const size_t count = static_cast<size_t>(n) < b->bytes ? static_cast<size_t>(n) : b->bytes;
  env->SetByteArrayRegion(out, 0, static_cast<jsize>(count),
                          reinterpret_cast<const jbyte*>(b->pixels));
}

JNIEXPORT void JNICALL Java_android_graphics_Bitmap_nativeWrite(JNIEnv* env, jclass, jlong handle,
                                                                jbyteArray in) {
  HostBitmap* b = fromHandle(handle);
  if (!b || !in) return;
  const std::lock_guard<std::mutex> lock(b->mutex);
  if (!b->pixels) return;
  const jsize n = env->GetArrayLength(in);
  // The clamp keeps this write out of the guard, so it cannot itself cause an overrun report.
  const size_t count = static_cast<size_t>(n) < b->bytes ? static_cast<size_t>(n) : b->bytes;
  env->GetByteArrayRegion(in, 0, static_cast<jsize>(count), reinterpret_cast<jbyte*>(b->pixels));
}

}  // extern "C"
