// The second names of the public decoder entries: each forwards its arguments unchanged and
// answers what its entry answers.
#include "runtime/export.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

// Tests nothing itself: a null record or info reaches VELMZIRK_Parser as it came, and the outcome
// is decided there.
YAV_EXPORT uint32_t OVU_Parser(DecInfo* record, VELMZIRK_ImageInfo* info) {
  return VELMZIRK_Parser(record, info);
}

YAV_EXPORT uint32_t OVU_JpgParser(DecInfo* record, VELMZIRK_ImageInfo* info) {
  return VELMZIRK_JpgParser(record, info);
}

YAV_EXPORT DecInfo* OVU_CreateDecInfo(uint32_t kind, const void* source, uint32_t size,
                                      uint32_t outputFormat, uint32_t option) {
  // kind, size, outputFormat and option share one type, so a swapped pair would still compile;
  // keep the order of the signature.
  return VELMZIRK_CreateDecInfo(kind, source, size, outputFormat, option);
}

YAV_EXPORT DecInfo* OVU_CreateDecInfoWithStream(void* handle, uint32_t size,
                                                VELMZIRK_StreamProc read, VELMZIRK_StreamProc skip,
                                                VELMZIRK_StreamProc rewind, uint32_t outputFormat,
                                                uint32_t option) {
  // The three callbacks share the type VELMZIRK_StreamProc, so the compiler would also accept
  // read, skip and rewind in a wrong order.
  return VELMZIRK_CreateDecInfoWithStream(handle, size, read, skip, rewind, outputFormat, option);
}

// The pointer comes by value, so the caller's own variable still holds the old address afterwards.
YAV_EXPORT int32_t OVU_DestroyDecInfo(DecInfo* record) { return VELMZIRK_DestroyDecInfo(record); }

YAV_EXPORT int32_t OVU_DestroyInputBuffer(DecInfo* record) {
  return VELMZIRK_DestroyInputBuffer(record);
}

YAV_EXPORT int32_t OVU_SkiaInitializeJPEG(DecInfo* record, int32_t sampleSize) {
  return VELMZIRK_SkiaInitializeJPEG(record, sampleSize);
}

YAV_EXPORT int32_t OVU_SkiaDecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t sampleSize) {
  return VELMZIRK_SkiaDecodeJPEG(record, buffer, sampleSize);
}

YAV_EXPORT int32_t OVU_DecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t width, int32_t height) {
  return VELMZIRK_DecodeJPEG(record, buffer, width, height);
}

// sampleSize is unsigned here but signed in the two Skia entries: an int32_t of -1 passed here
// arrives as 4294967295.
YAV_EXPORT int32_t OVU_PDecodeJPEG(DecInfo* record, uint8_t* out, int32_t width, int32_t height,
                                   uint32_t sampleSize) {
  return VELMZIRK_PDecodeJPEG(record, out, width, height, sampleSize);
}
