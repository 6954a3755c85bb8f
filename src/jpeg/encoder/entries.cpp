// The whole-image encode entries: to a file by path or handle, to a growing memory buffer
// and to a write callback.
#include "jpeg/encoder/encode_driver.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "yavcoder/yav_runtime.h"

namespace yav::enc {
namespace {

// The smallest block that olk_enc_jpeg_to_buffer passes on; anything smaller is reallocated to
// this size first.
constexpr int32_t kMinBufferCapacity = 2048;

OlkJpegEncOptions optionsOf(uint32_t quality) { return {quality, nullptr, 0}; }

// Closes the file; a failed close (unwritten buffered bytes) fails the encode.
bool closeFile(FILE* file) { return VELMZIRK_OsFclose(file) == 0; }

}  // namespace
}  // namespace yav::enc

using yav::enc::EncodeOutcome;
using yav::enc::EncodeRequest;
using yav::enc::EncodeStage;

// Opens, encodes and closes in one call. The file is closed whatever stage the encode reached, and
// the result is 1 only when both the encode and the close succeeded.
YAV_EXPORT int olk_enc_jpeg_to_file_ex(VelmZirkRawInfo* raw, const char* path,
                                       OlkJpegEncOptions* options) {
  if (!raw || !path || !options) return 0;
  FILE* file = VELMZIRK_OsFopen(path, "wb");
  if (!file) {
    YAV_LOG_SITE(294);
    return 0;
  }
  EncodeRequest request;
  request.raw = raw;
  request.desc = {OLK_DEST_FILE, file, nullptr, 0};
  request.options = *options;
  const EncodeOutcome out = yav::enc::runEncode(request);
  if (out.stage == EncodeStage::Context) YAV_LOG_SITE(301);
  if (out.stage == EncodeStage::Rows) YAV_LOG_SITE(324);
  // Closing is a statement of its own: inside the && below, a failed encode would skip it and leak
  // the handle.
  const bool closed = yav::enc::closeFile(file);
  return out.stage == EncodeStage::Done && closed ? 1 : 0;
}

YAV_EXPORT int olk_enc_jpeg_to_file(VelmZirkRawInfo* raw, const char* path, uint32_t quality) {
  OlkJpegEncOptions options = yav::enc::optionsOf(quality);
  return olk_enc_jpeg_to_file_ex(raw, path, &options);
}

// Takes over desc->pFile. Once the handle is non-null it is closed on every path, even when raw or
// options is null and no encode runs, so the caller must not use or close it afterwards.
YAV_EXPORT int olk_enc_jpeg_to_file_ex_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                   OlkJpegEncOptions* options) {
  if (!desc || !desc->pFile) return 0;
  FILE* file = desc->pFile;
  // Starts as Refused, which is the result that stands when the encode is skipped.
  EncodeOutcome out;
  if (raw && options) {
    EncodeRequest request;
    request.raw = raw;
    request.desc = {OLK_DEST_FILE, file, nullptr, 0};
    request.options = *options;
    out = yav::enc::runEncode(request);
  }
  const bool closed = yav::enc::closeFile(file);
  return out.stage == EncodeStage::Done && closed ? 1 : 0;
}

YAV_EXPORT int olk_enc_jpeg_to_file_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                uint32_t quality) {
  OlkJpegEncOptions options = yav::enc::optionsOf(quality);
  return olk_enc_jpeg_to_file_ex_full_buffer(raw, desc, &options);
}

// On entry *size is the capacity of *buffer, on success it is the stream length, and *buffer may
// be another block than the one passed in. A refusal leaves both as they were; a later failure has
// released the block and sets them to null and 0.
YAV_EXPORT int olk_enc_jpeg_to_buffer_ex(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                         OlkJpegEncOptions* options) {
  if (!raw || !buffer || !size || !options || *size < 0) return 0;
  EncodeRequest request;
  request.raw = raw;
  // A null buffer goes in with capacity 0, whatever *size says.
  request.desc = {OLK_DEST_MEMORY, nullptr, *buffer, *buffer ? static_cast<uint32_t>(*size) : 0u};
  request.options = *options;
  // This is the one entry that turns the strip fields on; the others encode the record as a whole
  // image.
  request.honourStrips = true;
  const EncodeOutcome out = yav::enc::runEncode(request);
  switch (out.stage) {
    case EncodeStage::Done:
      *buffer = out.buffer;
      *size = static_cast<int32_t>(out.length);
      return 1;
    // Nothing has touched the block yet, so the caller keeps it.
    case EncodeStage::Refused:
      return 0;
    // The context was not built, so out.buffer is still the caller's block and has to be freed
    // here. Failures in later stages have already freed theirs inside runEncode.
    case EncodeStage::Context:
      YAV_LOG_SITE(213);
      VELMZIRK_OsFree(out.buffer);
      break;
    case EncodeStage::Rows:
      YAV_LOG_SITE(258);
      break;
    default:
      break;
  }
  *buffer = nullptr;
  *size = 0;
  return 0;
}

// Makes sure there is a block of the minimum capacity, then encodes. Pixels are tested before any
// reallocation, so a record without them leaves the caller's buffer as it was.
YAV_EXPORT int olk_enc_jpeg_to_buffer(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                      uint32_t quality) {
  if (!raw || !raw->pixels || !buffer || !size) return 0;
  if (*size < 0) {
    YAV_LOG_SITE(133);
    return 0;
  }
  // Without a block the stated size means nothing. Null with a size of 5000 becomes 0, which makes
  // the next test allocate 2048 bytes.
  if (!*buffer) *size = 0;
  if (*size < yav::enc::kMinBufferCapacity) {
    YAV_LOG_SITE(139);
    // The result stays in a separate pointer until it is known to be non-null; writing it straight
    // to *buffer would lose the old block, which is freed below on failure.
    void* grown = VELMZIRK_OsRealloc(*buffer, yav::enc::kMinBufferCapacity);
    if (!grown) {
      VELMZIRK_OsFree(*buffer);
      *buffer = nullptr;
      *size = 0;
      return 0;
    }
    *buffer = static_cast<uint8_t*>(grown);
    *size = yav::enc::kMinBufferCapacity;
  }
  OlkJpegEncOptions options = yav::enc::optionsOf(quality);
  return olk_enc_jpeg_to_buffer_ex(raw, buffer, size, &options);
}

// Same ownership rules as olk_enc_jpeg_to_buffer_ex, with the descriptor holding the block.
// desc->capacity goes in as room and comes back as stream length, so it must be set again before
// the descriptor is reused.
YAV_EXPORT int olk_enc_jpeg_to_buffer_ex_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                     OlkJpegEncOptions* options) {
  if (!raw || !desc || !options) return 0;
  EncodeRequest request;
  request.raw = raw;
  request.desc = {OLK_DEST_MEMORY, nullptr, desc->pBuffer, desc->pBuffer ? desc->capacity : 0u};
  request.options = *options;
  const EncodeOutcome out = yav::enc::runEncode(request);
  if (out.stage == EncodeStage::Done) {
    desc->pBuffer = out.buffer;
    desc->capacity = out.length;
    return 1;
  }
  if (out.stage != EncodeStage::Refused) {
    if (out.stage == EncodeStage::Context) VELMZIRK_OsFree(out.buffer);
    desc->pBuffer = nullptr;
    desc->capacity = 0;
  }
  return 0;
}

YAV_EXPORT int olk_enc_jpeg_to_buffer_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                  uint32_t quality) {
  OlkJpegEncOptions options = yav::enc::optionsOf(quality);
  return olk_enc_jpeg_to_buffer_ex_full_buffer(raw, desc, &options);
}

// Passes user through as given, zero included; the variant that takes a quality refuses a zero
// user.
YAV_EXPORT int olk_enc_jpeg_to_stream_ex(VelmZirkRawInfo* raw, OlkJpegWriteFn fn,
                                         OlkJpegEncOptions* options, uintptr_t user) {
  if (!raw || !fn || !options) return 0;
  EncodeRequest request;
  request.raw = raw;
  request.desc = {OLK_DEST_CALLBACK, nullptr, nullptr, 0};
  request.options = *options;
  request.writeFn = fn;
  request.user = user;
  return yav::enc::runEncode(request).stage == EncodeStage::Done ? 1 : 0;
}

YAV_EXPORT int olk_enc_jpeg_to_stream(VelmZirkRawInfo* raw, OlkJpegWriteFn fn, uint32_t quality,
                                      uintptr_t user) {
  if (!fn || user == 0) return 0;
  OlkJpegEncOptions options = yav::enc::optionsOf(quality);
  return olk_enc_jpeg_to_stream_ex(raw, fn, &options, user);
}
