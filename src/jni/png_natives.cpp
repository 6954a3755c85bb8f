// The PNG natives of VelmBitmapFactory: open an iterator, write bands into a direct buffer,
// destroy it. Java holds the iterator's handle number in all three of its fields; they
// must agree, and a dead, foreign or mismatched number acts as 0. Results: 0 success,
// 1 failure (DestroyPNGIter always 0). Nothing is logged.
#include <jni.h>

#include "jni/handle_table.h"
#include "jni/java_fields.h"
#include "jni/jni_guards.h"
#include "jni/png_row_iterator.h"
#include "runtime/export.h"

#if __has_include("com_velmarin_vlb_VelmBitmapFactory.h")
#include "com_velmarin_vlb_VelmBitmapFactory.h"
#endif

namespace yav::jni {
namespace {

constexpr jint kPngOk = 0;
constexpr jint kPngFail = 1;

// Indexes into IntFields, so the order must match the list of names given to lookUp in
// DecodePNGIterInit.
enum PngField : size_t { kStruct, kReadInfo, kEndInfo, kWidth, kHeight };

// Folds the three fields into one number: 4097, 4097, 4097 gives 4097, while 4097, 4097, 0 gives
// 0, which the table finds nothing for.
int32_t liveNumber(jint png, jint info, jint endInfo) {
  return png != 0 && info == png && endInfo == png ? png : 0;
}

}  // namespace
}  // namespace yav::jni

using yav::jni::HandleKind;
using yav::jni::HandleTable;
using yav::jni::PngRowIterator;

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodePNGIterInit(JNIEnv* env, jclass,
                                                                          jobject options,
                                                                          jstring path) {
  using namespace yav::jni;
  const Utf8Chars chars(env, path);
  if (!chars) return kPngFail;
  IntFields<5> fields;
  // The fields are found before the file is opened, so a wrong options object fails with no
  // iterator made and no table entry to undo.
  if (!fields.lookUp(env, options, kOptionsClass,
                     {"mDecodeStruct", "mDecodeReadInfo", "mDecodeEndInfo", "mWidth", "mHeight"}))
    return kPngFail;
  std::unique_ptr<PngRowIterator> it = PngRowIterator::open(chars.get());
  if (!it) return kPngFail;
  // The table stores a bare pointer and the unique_ptr still owns the iterator here, so a full
  // table destroys it on the return below.
  const int32_t handle = HandleTable::instance().add(HandleKind::PngIterator, it.get());
  if (handle == 0) return kPngFail;
  // From here on the iterator belongs to its table entry, and DestroyPNGIter is what deletes it.
  // Without the release it would be freed on return while Java holds a live number.
  PngRowIterator* owned = it.release();
  // Java's fields are written only once everything has succeeded; each failure above leaves them
  // as they were.
  for (const PngField f : {kStruct, kReadInfo, kEndInfo}) fields.set(f, handle);
  fields.set(kWidth, static_cast<jint>(owned->width()));
  fields.set(kHeight, static_cast<jint>(owned->height()));
  return kPngOk;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DecodePNGIter(JNIEnv* env, jclass, jint png,
                                                                      jint info, jint endInfo,
                                                                      jint sampleSize, jobject dst,
                                                                      jint dstW, jint dstH,
                                                                      jint rows) {
  using namespace yav::jni;
  // The iterator is only borrowed: a failed band leaves the entry in the table, and Java still has
  // to destroy it. The kind check keeps a decoder's number from being cast to an iterator.
  auto* it = static_cast<PngRowIterator*>(
      HandleTable::instance().find(liveNumber(png, info, endInfo), HandleKind::PngIterator));
  if (!it) return kPngFail;
  const DirectBuffer buffer(env, dst, Access::ReadWrite);
  if (!buffer) return kPngFail;
  return yav::ok(it->band(sampleSize, buffer.data(), buffer.capacity(), dstW, dstH, rows))
             ? kPngOk
             : kPngFail;
}

YAV_EXPORT jint Java_com_velmarin_vlb_VelmBitmapFactory_DestroyPNGIter(JNIEnv*, jclass, jint png,
                                                                       jint info, jint endInfo) {
  using namespace yav::jni;
  // Removal comes first and hands the object to one caller only, so a second call with the same
  // number gets null, and deleting null does nothing. No band call may still be using the
  // iterator.
  delete static_cast<PngRowIterator*>(
      HandleTable::instance().remove(liveNumber(png, info, endInfo), HandleKind::PngIterator));
  return kPngOk;
}
