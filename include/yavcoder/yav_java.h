/* Functions that live beside the Java natives and are exported for native callers too.
 * Valid C and C++. */
#ifndef YAVCODER_YAV_JAVA_H
#define YAVCODER_YAV_JAVA_H

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

/* The power-of-two sample size s for a width x height image and a requested size: halves
 * are taken until the tested side (the long one when mode is 0, the short one otherwise)
 * would fall below its request. 1 when half the width or height is 0. */
YAV_API int32_t computeSampleSize(int32_t width, int32_t height, int32_t reqWidth,
                                  int32_t reqHeight, int32_t mode);

/* Marks the build of the natives; does nothing. */
YAV_API void YAVCoder_Date_20140410(void);

YAV_END_DECLS

#endif
