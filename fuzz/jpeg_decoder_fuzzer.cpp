// Whole-image JPEG decodes of arbitrary bytes through the exported entry, over every stream
// kind, with the format, turn, placement, margins, thumbnail choice and EXIF orientation taken
// from the last four bytes (jpeg_records.h). The buffer is exactly the picture's size plus
// the margins; opt[3] bit 0 decodes a second time on the same record.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "jpeg_records.h"
#include "output_sink.h"
#include "yavcoder/yav_jpeg_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yavfuzz::writeSeedsIfAsked(yavfuzz::writeJpegDecoderSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < yavfuzz::kJpegOptionBytes + 2 || size > (1u << 24)) return 0;
  size -= yavfuzz::kJpegOptionBytes;
  const yavfuzz::JpegOptions o = yavfuzz::jpegOptions(data + size);
  int32_t w = 0, h = 0;
  if (!yavfuzz::jpegFrameSize(data, size, w, h)) return 0;
  const uint32_t rotation = o.option & ZIRK_OPT_ROTATE_MASK;
  if (rotation == ZIRK_OPT_ROTATE_90 || rotation == ZIRK_OPT_ROTATE_270) std::swap(w, h);
  w += o.extraW;
  h += o.extraH;
  yavfuzz::JpegRecord record(data, size, o.kind, o.format, o.option, o.decodeMode);
  if (record.get() == nullptr) return 0;
  std::vector<uint8_t> out(yavfuzz::outputBytes(w, h, o.format));
  for (int pass = 0; pass < ((o.entry & 1) ? 2 : 1); ++pass) {
    const int32_t result = VELMZIRK_DecodeJPEG(record.get(), out.data(), w, h);
    fuzz::sink(&result, sizeof result);
    fuzz::sink(out.data(), out.size());
  }
  return 0;
}
