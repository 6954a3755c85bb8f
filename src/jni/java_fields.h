// Looks up int fields of a Java options object after checking its class. IsInstanceOf
// holds for null, so a null object is refused first. After a failed lookup the pending
// exception is left for Java, and no further JNI call but releases is made.
#pragma once

#include <jni.h>

#include <cstddef>

namespace yav::jni {

template <size_t N>
class IntFields {
 public:
  // Checks that obj is a non-null instance of className and finds every named "I" field,
  // in order.
  [[nodiscard]] bool lookUp(JNIEnv* env, jobject obj, const char* className,
                            const char* const (&names)[N]) {
    env_ = env;
    obj_ = obj;
    missing_ = kObject;
    if (!obj) return false;
    jclass cls = env->FindClass(className);
    if (!cls) return false;
    bool ok = env->IsInstanceOf(obj, cls);
    for (size_t i = 0; ok && i < N; ++i) {
      ids_[i] = env->GetFieldID(cls, names[i], "I");
      ok = ids_[i] != nullptr;
      if (!ok) missing_ = static_cast<int>(i);
    }
    env->DeleteLocalRef(cls);
    if (ok) missing_ = kNone;
    return ok;
  }

  // After a failed look-up: the index of the missing field, or kObject when the class or
  // the object failed the check.
  static constexpr int kObject = -1;
  static constexpr int kNone = -2;
  int missing() const { return missing_; }

  jint get(size_t i) const { return env_->GetIntField(obj_, ids_[i]); }
  void set(size_t i, jint v) const { env_->SetIntField(obj_, ids_[i], v); }

 private:
  JNIEnv* env_ = nullptr;
  jobject obj_ = nullptr;
  jfieldID ids_[N] = {};
  int missing_ = kNone;
};

inline constexpr const char* kOptionsClass = "com/velmarin/vlb/VelmBitmapFactory$Options";

}  // namespace yav::jni
