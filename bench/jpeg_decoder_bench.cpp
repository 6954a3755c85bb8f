// The JPEG decoder's side of the whole-image cases: a record over the file in memory, the
// type and size detected, and the picture decoded into a buffer of its own size, as a
// caller would for each picture.
#include <vector>

#include "cases.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace bench {
namespace {

bool decodeWhole(const std::vector<uint8_t>& jpeg, uint32_t format, size_t bytesPerPixel) {
  static std::vector<uint8_t> out;
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, jpeg.data(),
                                           static_cast<uint32_t>(jpeg.size()), format, 0);
  if (!record) return false;
  VELMZIRK_ImageInfo info{};
  bool ok = VELMZIRK_Parser(record, &info) == ZIRK_IMAGE_JPEG && info.width && info.height;
  if (ok) {
    out.resize(size_t{info.width} * info.height * bytesPerPixel);
    ok = VELMZIRK_DecodeJPEG(record, out.data(), static_cast<int32_t>(info.width),
                             static_cast<int32_t>(info.height)) == 1;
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
    registerOurs("160x120 decode",
                 [] { return decodeWhole(inputs().smallJpeg, ZIRK_FORMAT_RGBA8888, 4); });

}  // namespace
}  // namespace bench
