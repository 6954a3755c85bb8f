// Raw image records and the checked encode entries of the front end.
#include <cstring>

#include "jpeg/encoder/codec_error.h"
#include "runtime/buffer.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"
#include "runtime/log.h"

YAV_BEGIN_EXPORTED_DATA
YAV_EXPORTED_DATA uint32_t debug_ZirkCodecError = 0;
YAV_END_EXPORTED_DATA

namespace yav::enc {
namespace {

// The cap on each side does not by itself bound the buffer: 50000 x 50000 in RGB565 needs
// 5000000000 bytes, more than 32 bits hold, so the byte count is tested separately.
constexpr int32_t kMaxRawDimension = 50000;

// Bytes of a raw record's pixel buffer; the format becomes RGB565 (with code 7) when the
// constructor does not know it.
bool rawBufferSize(int32_t w, int32_t h, uint32_t& format, size_t& bytes) {
  // Both sides must already be known to be positive, as a negative value would turn into a huge
  // size here.
  const size_t width = static_cast<size_t>(w), height = static_cast<size_t>(h);
  switch (format) {
    case ZIRK_FORMAT_RGB565:
    case ZIRK_FORMAT_CODE3:
      return checkedMul(width, height, 2, bytes);
    case ZIRK_FORMAT_RGB888:
    case ZIRK_FORMAT_RGB565A:
      return checkedMul(width, height, 3, bytes);
    // Each chroma plane rounds both sides up so that odd images keep their last column and row.
    // For 5 x 3 that is 15 luma bytes plus 2 * 3 * 2 = 12 chroma bytes, 27 in all.
    case ZIRK_FORMAT_YUV420P: {
      size_t chroma = 0, luma = 0;
      return checkedMul(width, height, luma) &&
             checkedMul((width + 1) >> 1, (height + 1) >> 1, 2, chroma) &&
             checkedAdd(luma, chroma, bytes);
    }
    case ZIRK_FORMAT_ARGB8888:
    case ZIRK_FORMAT_RGBA8888:
    case ZIRK_FORMAT_BGRA8888:
      return checkedMul(width, height, 4, bytes);
    default:
      // The format is a reference, so the record is later stored as RGB565 too. The call still
      // succeeds, and the error code is the only sign of the replacement.
      format = ZIRK_FORMAT_RGB565;
      setCodecError(ZIRK_ENC_ERR_FORMAT);
      return checkedMul(width, height, 2, bytes);
  }
}

// Out-of-range qualities are pulled to the nearest end, so 0 becomes 1 and 150 becomes 100, and
// the later cast to unsigned never sees a negative value.
int32_t clampQuality(int32_t q) { return q < 1 ? 1 : q > 100 ? 100 : q; }

}  // namespace
}  // namespace yav::enc

YAV_EXPORT VelmZirkRawInfo* VELMZIRK_CreateRawInfo(int32_t width, int32_t height, uint32_t format) {
  using namespace yav::enc;
  if (width < 1 || height < 1) {
    setCodecError(ZIRK_ENC_ERR_SIZE);
    return nullptr;
  }
  if (width > kMaxRawDimension || height > kMaxRawDimension) return nullptr;
  auto record = yav::Buffer<VelmZirkRawInfo>::allocateZeroed(1);
  if (!record) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    return nullptr;
  }
  size_t bytes = 0;
  if (!rawBufferSize(width, height, format, bytes) || bytes > UINT32_MAX) return nullptr;
  auto pixels = yav::Buffer<uint8_t>::allocateZeroed(bytes);
  if (!pixels) return nullptr;
  // Ownership leaves the two buffers only after both allocations have succeeded; until then an
  // early return lets them free what they hold.
  VelmZirkRawInfo* raw = record.release();
  raw->width = width;
  raw->height = height;
  raw->format = format;
  raw->pixels = pixels.release();
  return raw;
}

YAV_EXPORT void VELMZIRK_DestroyRawInfo(VelmZirkRawInfo* raw) {
  if (!raw) return;
  // The pixels must go first, since their pointer lives in the record. A pixel pointer that a
  // caller puts into the record must therefore come from the matching allocator.
  VELMZIRK_OsFree(raw->pixels);
  VELMZIRK_OsFree(raw);
}

YAV_EXPORT int VELMZIRK_EncodeJpegToFile(VelmZirkRawInfo* raw, const char* path, int32_t quality) {
  using namespace yav::enc;
  if (!raw || !path) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    YAV_LOG_SITE(626);
    return 0;
  }
  if (!raw->pixels) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    YAV_LOG_SITE(634);
    return 0;
  }
  return olk_enc_jpeg_to_file(raw, path, static_cast<uint32_t>(clampQuality(quality)));
}

YAV_EXPORT int VELMZIRK_EncodeJpegToBuffer(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                           int32_t quality) {
  using namespace yav::enc;
  // Zero means that all checks passed, otherwise the first failing check sets the log point. The
  // order matters, because *buffer may be read only once buffer is known not to be null.
  int point = 0;
  if (!buffer)
    point = 883;
  else if (!*buffer || !raw)
    point = 890;
  else if (!raw->pixels)
    point = 898;
  else if (!size)
    point = 906;
  if (point) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    YAV_LOG_SITE(point);
    return 0;
  }
  return olk_enc_jpeg_to_buffer(raw, buffer, size, static_cast<uint32_t>(clampQuality(quality)));
}
