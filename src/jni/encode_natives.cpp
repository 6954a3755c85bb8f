// EncodeJPEG of VelmBitmapFactory: a bitmap to a JPEG stream in a Java array, through the
// six-strip buffer encoder and a working block of the library's own. The Java array is never
// handed to the encoder; the stream is copied into it when it fits.
#include <jni.h>

#include <cstring>

#include "jni/bitmap_format.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "yavcoder/yav_jpeg_encoder.h"

#if __has_include("com_velmarin_vlb_VelmBitmapFactory.h")
#include "com_velmarin_vlb_VelmBitmapFactory.h"
#endif

namespace {

constexpr jint kNullBitmap = -2;
constexpr jint kBadBitmap = -3;

}  // namespace

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_EncodeJPEG(JNIEnv* env, jclass,
                                                                   jobject bitmap, jbyteArray out,
                                                                   jint capacity, jint quality) {
  using namespace yav::jni;
  if (!bitmap) return kNullBitmap;
  LockedBitmap bm(env, bitmap);
  if (!bm.readInfo()) return kBadBitmap;
  const AndroidBitmapInfo info = bm.info();
  const int format = bitmapColorFormat(info.format);
  if (format < 0) return kBadBitmap;
  if (!out) return 0;
  const jsize outLength = env->GetArrayLength(out);

  // The capacity is only where the block starts; no stream longer than out is of use, so
  // the block starts no larger than out.
  const jint start = capacity < outLength ? capacity : outLength;
  yav::Buffer<uint8_t> block;
  if (start >= 1) block = yav::Buffer<uint8_t>::allocate(static_cast<size_t>(start));
  if (!bm.lock()) return 0;
  if (!hasRoom(bm.bytes(),
               {info.width, info.height, static_cast<int64_t>(bitmapBytesPerPixel(info.format))}))
    return 0;

  VelmZirkRawInfo raw{};
  raw.width = static_cast<int32_t>(info.width);
  raw.height = static_cast<int32_t>(info.height);
  raw.pixels = bm.pixels();
  raw.format = static_cast<uint32_t>(format);
  int32_t size = block ? start : 0;
  uint8_t* stream = block.release();
  const int encoded =
      VELMZIRK_PEncodeJpegToBuffer(&raw, &stream, &size, static_cast<uint32_t>(quality));
  block = yav::Buffer<uint8_t>::adopt(stream, size > 0 ? static_cast<size_t>(size) : 0);
  bm.unlock();
  if (!encoded || !stream || size <= 0 || size > outLength) return 0;
  env->SetByteArrayRegion(out, 0, size, reinterpret_cast<const jbyte*>(stream));
  return size;
}
