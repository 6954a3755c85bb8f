/* Desktop stand-in for the Android bitmap interface: the calls that the library makes on
 * android.graphics.Bitmap objects. */
#ifndef YAVHOST_ANDROID_BITMAP_H
#define YAVHOST_ANDROID_BITMAP_H

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ANDROID_BITMAP_RESULT_SUCCESS = 0,
  ANDROID_BITMAP_RESULT_BAD_PARAMETER = -1,
  ANDROID_BITMAP_RESULT_JNI_EXCEPTION = -2,
  ANDROID_BITMAP_RESULT_ALLOCATION_FAILED = -3
};

/* Pixel formats; the library accepts RGBA_8888 and RGB_565. */
enum AndroidBitmapFormat {
  ANDROID_BITMAP_FORMAT_NONE = 0,
  ANDROID_BITMAP_FORMAT_RGBA_8888 = 1,
  ANDROID_BITMAP_FORMAT_RGB_565 = 4,
  ANDROID_BITMAP_FORMAT_RGBA_4444 = 7,
  ANDROID_BITMAP_FORMAT_A_8 = 8
};

typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t stride; /* bytes from one row to the next */
  int32_t format;
  uint32_t flags;
} AndroidBitmapInfo;

/* Each returns ANDROID_BITMAP_RESULT_SUCCESS or a negative code. A null bitmap, an object
 * that is not a bitmap or a recycled one is a bad parameter. */
__attribute__((visibility("default"))) int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap,
                                                                 AndroidBitmapInfo* info);
/* Stores the pixels' address, which stays the same for the bitmap's life; locks nest. */
__attribute__((visibility("default"))) int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap,
                                                                    void** pixels);
__attribute__((visibility("default"))) int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap);

#ifdef __cplusplus
}
#endif

#endif
