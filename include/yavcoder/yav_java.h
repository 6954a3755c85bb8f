/* Functions that live beside the Java natives and are exported for native callers too.
 * Valid C and C++. */
#ifndef YAVCODER_YAV_JAVA_H
#define YAVCODER_YAV_JAVA_H

#include <jni.h>

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

/* The power-of-two sample size s for a width x height image and a requested size: halves
 * are taken until the tested side (the long one when mode is 0, the short one otherwise)
 * would fall below its request. 1 when half the width or height is 0. */
YAV_API int32_t computeSampleSize(int32_t width, int32_t height, int32_t reqWidth,
                                  int32_t reqHeight, int32_t mode);

/* Marks the build of the natives; does nothing. */
YAV_API void YAVCoder_Date_20140410(void);

/* The bridge from a Java InputStream to a decoder's callback stream. It keeps the JNI
 * environment and local references of the native call that made it, so it serves only that
 * call, on its thread. bytesRemaining is the caller's to set to the stream's length. */
typedef struct VlInputStreamBridge {
  jmethodID VlInputStream_availableMethodID; /* looked up, not called */
  jmethodID VlInputStream_readMethodID;
  jmethodID VlInputStream_skipMethodID;
  jobject inputStream;
  JNIEnv* env;
  jbyteArray javaBuffer; /* the transfer buffer; each read asks for at most its length */
  int32_t bytesRemaining;
  jclass inputStreamClass;
} VlInputStreamBridge;

/* A new bridge over the stream and the transfer buffer, or null (logged). */
YAV_API VlInputStreamBridge* VlINPUTSTREAM_getCallBackProc(JNIEnv* env, jobject stream,
                                                           jbyteArray buffer);
/* Frees the bridge; returns 0. */
YAV_API int32_t VlINPUTSTREAM_releaseCallBackProc(VlInputStreamBridge* bridge);
/* Read callback: up to n bytes into dst; the number copied. 0 on a Java exception, for a
 * negative n and when the stream gives more than it was asked for; at the end of the stream
 * the bytes copied before it. */
YAV_API int32_t VlINPUTSTREAM_DecodeCallBackProc(void* bridge, void* dst, int32_t n);
/* Skip callback: skips up to n bytes; the number skipped, 0 on a Java exception or a
 * negative n. */
YAV_API int32_t VlINPUTSTREAM_SkipCallBackProc(void* bridge, void* ignored, int32_t n);

/* The client's copy of the bridge: the same, logging under its own tag. */
YAV_API VlInputStreamBridge* OVU_InputStream_getCallBackProc(JNIEnv* env, jobject stream,
                                                             jbyteArray buffer);
YAV_API int32_t OVU_InputStream_releaseCallBackProc(VlInputStreamBridge* bridge);
YAV_API int32_t OVU_InputStream_DecodeCallBackProc(void* bridge, void* dst, int32_t n);
YAV_API int32_t OVU_InputStream_SkipCallBackProc(void* bridge, void* ignored, int32_t n);

YAV_END_DECLS

#endif
