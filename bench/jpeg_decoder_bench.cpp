// The JPEG decoder's side of the whole-image cases: a record over the file in memory, the
// type and size detected, and the picture decoded into a buffer of its own size, as a
// caller would for each picture.
#include <vector>

#include "cases.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace bench {
namespace {

using Entry = int32_t (*)(DecInfo*, uint8_t*, int32_t, int32_t);

// The two-thread split of the whole-image decode.
int32_t splitDecode(DecInfo* record, uint8_t* out, int32_t w, int32_t h) {
  return VELMZIRK_PDecodeJPEG(record, out, w, h, 1);
}

// The picture decoded into a buffer of 1/denominator of its size (a reduced decode).
bool decodeWhole(const std::vector<uint8_t>& jpeg, uint32_t format, size_t bytesPerPixel,
                 uint32_t denominator = 1, Entry entry = VELMZIRK_DecodeJPEG) {
  static std::vector<uint8_t> out;
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, jpeg.data(),
                                           static_cast<uint32_t>(jpeg.size()), format, 0);
  if (!record) return false;
  VELMZIRK_ImageInfo info{};
  bool ok = VELMZIRK_Parser(record, &info) == ZIRK_IMAGE_JPEG && info.width && info.height;
  if (ok) {
    const uint32_t w = info.width / denominator, h = info.height / denominator;
    out.resize(size_t{w} * h * bytesPerPixel);
    ok = entry(record, out.data(), static_cast<int32_t>(w), static_cast<int32_t>(h)) == 1;
  }
  VELMZIRK_DestroyDecInfo(record);
  return ok;
}

[[maybe_unused]] const bool kRegistered =
    registerOurs("whole decode to RGBA",
                 [] { return decodeWhole(inputs().mainJpeg, ZIRK_FORMAT_RGBA8888, 4); }) &&
    registerOurs("whole decode to RGB565",
                 [] { return decodeWhole(inputs().mainJpeg, ZIRK_FORMAT_RGB565, 2); }) &&
    registerOurs("progressive to RGBA",
                 [] { return decodeWhole(inputs().progressiveJpeg, ZIRK_FORMAT_RGBA8888, 4); }) &&
    registerOurs(
        "progressive at 1/2",
        [] { return decodeWhole(inputs().progressiveJpeg, ZIRK_FORMAT_RGBA8888, 4, 2); }) &&
    registerOurs(
        "progressive at 1/4",
        [] { return decodeWhole(inputs().progressiveJpeg, ZIRK_FORMAT_RGBA8888, 4, 4); }) &&
    registerOurs(
        "progressive at 1/8",
        [] { return decodeWhole(inputs().progressiveJpeg, ZIRK_FORMAT_RGBA8888, 4, 8); }) &&
    registerOurs(
        "two-thread decode, no restart markers",
        [] { return decodeWhole(inputs().mainJpeg, ZIRK_FORMAT_RGBA8888, 4, 1, splitDecode); }) &&
    registerOurs("two-thread decode, restart every row",
                 [] {
                   return decodeWhole(inputs().restartRowJpeg, ZIRK_FORMAT_RGBA8888, 4, 1,
                                      splitDecode);
                 }) &&
    registerOurs("160x120 decode",
                 [] { return decodeWhole(inputs().smallJpeg, ZIRK_FORMAT_RGBA8888, 4); }) &&
    registerOurs("decode at 1/2",
                 [] { return decodeWhole(inputs().mainJpeg, ZIRK_FORMAT_RGBA8888, 4, 2); }) &&
    registerOurs("decode at 1/4",
                 [] { return decodeWhole(inputs().mainJpeg, ZIRK_FORMAT_RGBA8888, 4, 4); }) &&
    registerOurs("decode at 1/8",
                 [] { return decodeWhole(inputs().mainJpeg, ZIRK_FORMAT_RGBA8888, 4, 8); });

}  // namespace
}  // namespace bench
