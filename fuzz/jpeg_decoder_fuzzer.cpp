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

namespace {

void decodeWhole(const uint8_t* data, const yavfuzz::JpegInput& in) {
  const yavfuzz::JpegOptions& o = in.options;
  int32_t w = in.width, h = in.height;
  const uint32_t rotation = o.option & ZIRK_OPT_ROTATE_MASK;
  if (rotation == ZIRK_OPT_ROTATE_90 || rotation == ZIRK_OPT_ROTATE_270) std::swap(w, h);
  w += o.extraW;
  h += o.extraH;
  yavfuzz::JpegRecord record(data, in.size, o.kind, o.format, o.option, o.decodeMode);
  if (record.get() == nullptr) return;
  std::vector<uint8_t> out(yavfuzz::outputBytes(w, h, o.format));
  for (int pass = 0; pass < ((o.entry & 1) ? 2 : 1); ++pass) {
    const int32_t result = VELMZIRK_DecodeJPEG(record.get(), out.data(), w, h);
    fuzz::sink(&result, sizeof result);
    fuzz::sink(out.data(), out.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return yavfuzz::initJpegDecoderTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return yavfuzz::runJpegInput(data, size, 0, decodeWhole);
}
