// The YAVCoder natives that answer fixed capability questions, and the build marker.
#include <jni.h>

#include "runtime/export.h"
#include "yavcoder/yav_java.h"

#if __has_include("com_velmarin_yav_YAVCoder.h")
#include "com_velmarin_yav_YAVCoder.h"
#endif

// Does nothing when called; the exported name itself is the marker.
YAV_EXPORT void YAVCoder_Date_20140410(void) {}

// These answers are constants: the processor is not probed, and callers get the same value on
// every device.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_IsNeonEnable(JNIEnv*, jclass) { return 0; }
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_IsNeonDCTEnable(JNIEnv*, jclass) { return 0; }
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_IsNeonEncEnable(JNIEnv*, jclass) { return 0; }
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_IsNormalDualcoreEnable(JNIEnv*, jclass) { return 0; }
// The only one of the five that answers 1.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_IsRegionDualcoreEnable(JNIEnv*, jclass) { return 1; }
