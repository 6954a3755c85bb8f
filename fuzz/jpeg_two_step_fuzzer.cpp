// Two-step JPEG decodes of arbitrary bytes: the header and output size first, the pixels into
// a buffer of exactly the reported size second, over every stream kind, with the options of
// jpeg_records.h. opt[3] picks the sample size (bits 0-2), repeats the first step (bit 3),
// abandons the decode after it (bit 4), runs the exported set-up chain instead (bit 5), or
// goes through the aliases (bit 6).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg_records.h"
#include "output_sink.h"
#include "runtime/window.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace {

void twoStep(DecInfo* record, const yavfuzz::JpegOptions& o) {
  const int32_t sample = 1 + (o.entry & 7);
  const bool aliased = (o.entry & 0x40) != 0;
  if ((aliased ? OVU_SkiaInitializeJPEG : VELMZIRK_SkiaInitializeJPEG)(record, sample) != 1) return;
  if ((o.entry & 8) && VELMZIRK_SkiaInitializeJPEG(record, sample) != 1) return;
  if (o.entry & 0x10) {
    VELMZIRK_DestroyJpegInfo(record);  // an abandoned decode is the caller's to end
    return;
  }
  const int64_t w = record->outWidth, h = record->outHeight;
  if (w < 1 || h < 1 || w * h > yavfuzz::kMaxJpegPixels) {
    VELMZIRK_DestroyJpegInfo(record);
    return;
  }
  std::vector<uint8_t> out(yavfuzz::outputBytes(w, h, o.format));
  const int32_t result =
      (aliased ? OVU_SkiaDecodeJPEG : VELMZIRK_SkiaDecodeJPEG)(record, out.data(), sample);
  fuzz::sink(&result, sizeof result);
  fuzz::sink(out.data(), out.size());
}

// The exported set-up chain over a window of the caller's: a frame decode into a buffer of
// the frame's size plus the margins, or a state made and abandoned (bit 4).
void setUpChain(DecInfo* record, const yavfuzz::JpegOptions& o, int32_t w, int32_t h) {
  yav::OwnedWindow window(record->pIO);
  if (!window.valid() || !window.startAt(0)) return;
  if (o.entry & 0x10) {
    ZIRKJ_DecoderInfo* state = ZIRKJ_PreInitialize(record, &window.window());
    ZIRKJ_DeleteDecoderInfo(state);
    VELMZIRK_OsFree(state);
    return;
  }
  w += o.extraW;
  h += o.extraH;
  std::vector<uint8_t> out(yavfuzz::outputBytes(w, h, o.format));
  const int32_t result = ZIRKJ_DecodeFrame(record, &window.window(), out.data(), w, h);
  fuzz::sink(&result, sizeof result);
  fuzz::sink(out.data(), out.size());
}

void decodeInput(const uint8_t* data, const yavfuzz::JpegInput& in) {
  const yavfuzz::JpegOptions& o = in.options;
  yavfuzz::JpegRecord record(data, in.size, o.kind, o.format, o.option, o.decodeMode);
  if (record.get() == nullptr) return;
  if (o.entry & 0x20)
    setUpChain(record.get(), o, in.width, in.height);
  else
    twoStep(record.get(), o);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return yavfuzz::initJpegDecoderTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return yavfuzz::runJpegInput(data, size, 0, decodeInput);
}
