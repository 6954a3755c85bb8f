// Scoped holders of JNI resources: string characters, array elements, direct buffers and
// locked bitmaps. Each gives its resource back when it goes, on every path out of a native.
// Releases are the only JNI calls they make when they go, so they are safe while an exception
// is pending.
#pragma once

#include <android/bitmap.h>
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace yav::jni {

// The UTF-8 characters of a Java string; empty for a null string.
class Utf8Chars {
 public:
  Utf8Chars(JNIEnv* env, jstring s) : env_(env), string_(s) {
    if (s) chars_ = env->GetStringUTFChars(s, nullptr);
  }
  ~Utf8Chars() {
    if (chars_) env_->ReleaseStringUTFChars(string_, chars_);
  }
  Utf8Chars(const Utf8Chars&) = delete;
  Utf8Chars& operator=(const Utf8Chars&) = delete;

  const char* get() const { return chars_; }
  explicit operator bool() const { return chars_ != nullptr; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_ = nullptr;
};

// Whether a native changes an array: read-only elements are released with JNI_ABORT, so
// that nothing is copied back; written ones with mode 0.
enum class Access { ReadOnly, ReadWrite };

template <typename ArrayT, typename ElemT>
struct ArrayCalls;

template <>
struct ArrayCalls<jbyteArray, jbyte> {
  static jbyte* get(JNIEnv* env, jbyteArray a) { return env->GetByteArrayElements(a, nullptr); }
  static void release(JNIEnv* env, jbyteArray a, jbyte* p, jint mode) {
    env->ReleaseByteArrayElements(a, p, mode);
  }
};

template <>
struct ArrayCalls<jintArray, jint> {
  static jint* get(JNIEnv* env, jintArray a) { return env->GetIntArrayElements(a, nullptr); }
  static void release(JNIEnv* env, jintArray a, jint* p, jint mode) {
    env->ReleaseIntArrayElements(a, p, mode);
  }
};

// The elements of a Java primitive array; empty for a null array or when the VM refuses.
template <typename ArrayT, typename ElemT>
class ArrayElements {
 public:
  ArrayElements(JNIEnv* env, ArrayT array, Access access)
      : env_(env), array_(array), access_(access) {
    if (!array) return;
    length_ = env->GetArrayLength(array);
    elems_ = ArrayCalls<ArrayT, ElemT>::get(env, array);
  }
  ~ArrayElements() {
    if (elems_)
      ArrayCalls<ArrayT, ElemT>::release(env_, array_, elems_,
                                         access_ == Access::ReadOnly ? JNI_ABORT : 0);
  }
  ArrayElements(const ArrayElements&) = delete;
  ArrayElements& operator=(const ArrayElements&) = delete;

  ElemT* data() const { return elems_; }
  // Elements, not bytes; never negative.
  size_t length() const { return elems_ ? static_cast<size_t>(length_) : 0; }
  explicit operator bool() const { return elems_ != nullptr; }
  ElemT& operator[](size_t i) const { return elems_[i]; }

 private:
  JNIEnv* env_;
  ArrayT array_;
  Access access_;
  jsize length_ = 0;
  ElemT* elems_ = nullptr;
};

using ByteArray = ArrayElements<jbyteArray, jbyte>;
using IntArray = ArrayElements<jintArray, jint>;

// Whether a Java buffer refuses writes (java.nio.Buffer.isReadOnly); true when that cannot be
// asked, so that a buffer of unknown kind is never written. Leaves no exception pending.
inline bool bufferIsReadOnly(JNIEnv* env, jobject buffer) {
  jclass cls = env->FindClass("java/nio/Buffer");
  if (!cls) {
    env->ExceptionClear();
    return true;
  }
  jmethodID isReadOnly = env->GetMethodID(cls, "isReadOnly", "()Z");
  bool readOnly = true;
  if (isReadOnly && env->IsInstanceOf(buffer, cls))
    readOnly = env->CallBooleanMethod(buffer, isReadOnly) != JNI_FALSE;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    readOnly = true;
  }
  env->DeleteLocalRef(cls);
  return readOnly;
}

// The address and capacity of a direct byte buffer; empty for null, for a buffer that is not
// direct, for one without a positive capacity, and for a read-only one that is to be written.
class DirectBuffer {
 public:
  DirectBuffer(JNIEnv* env, jobject buffer, Access access) {
    if (!buffer) return;
    if (access == Access::ReadWrite && bufferIsReadOnly(env, buffer)) return;
    void* address = env->GetDirectBufferAddress(buffer);
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    if (!address || capacity <= 0) return;
    data_ = static_cast<uint8_t*>(address);
    capacity_ = static_cast<uint64_t>(capacity);
  }

  uint8_t* data() const { return data_; }
  uint64_t capacity() const { return capacity_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  uint64_t capacity_ = 0;
};

// A bitmap's description and, once locked, its pixels; unlocked when the holder goes. The
// natives call readInfo and lock in the order they need.
class LockedBitmap {
 public:
  LockedBitmap(JNIEnv* env, jobject bitmap) : env_(env), bitmap_(bitmap) {}
  ~LockedBitmap() { unlock(); }
  LockedBitmap(const LockedBitmap&) = delete;
  LockedBitmap& operator=(const LockedBitmap&) = delete;

  [[nodiscard]] bool readInfo() {
    haveInfo_ =
        bitmap_ && AndroidBitmap_getInfo(env_, bitmap_, &info_) == ANDROID_BITMAP_RESULT_SUCCESS;
    return haveInfo_;
  }

  [[nodiscard]] bool lock() {
    if (!pixels_ && bitmap_) {
      void* p = nullptr;
      if (AndroidBitmap_lockPixels(env_, bitmap_, &p) == ANDROID_BITMAP_RESULT_SUCCESS && p)
        pixels_ = static_cast<uint8_t*>(p);
    }
    return pixels_ != nullptr;
  }

  void unlock() {
    if (pixels_) AndroidBitmap_unlockPixels(env_, bitmap_);
    pixels_ = nullptr;
  }

  const AndroidBitmapInfo& info() const { return info_; }
  uint8_t* pixels() const { return pixels_; }
  // The pixel bytes the bitmap holds: stride x height, in 64 bits. 0 without its info.
  uint64_t bytes() const { return haveInfo_ ? uint64_t{info_.stride} * uint64_t{info_.height} : 0; }

 private:
  JNIEnv* env_;
  jobject bitmap_;
  AndroidBitmapInfo info_{};
  bool haveInfo_ = false;
  uint8_t* pixels_ = nullptr;
};

}  // namespace yav::jni
