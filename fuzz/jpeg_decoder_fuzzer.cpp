// Whole-image JPEG decodes of arbitrary bytes through the exported entry, over every stream
// kind, with the format, turn, placement, margins, thumbnail choice and EXIF orientation taken
// from the last four bytes (jpeg_records.h). The buffer is exactly the picture's size plus
// the margins; opt[3] bit 0 decodes a second time on the same record, bit 1 goes through the
// aliases, bits 2-4 ask for a crop of the picture's centre (grown by the margins, so that it
// may run past the edges) at a record sample size, into a buffer of the crop's size, and
// bits 5-6 set the default or the always-yes check hook.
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
  DecInfo& r = *record.get();
  const bool aliased = (o.entry & 2) != 0;
  if (aliased) {
    VELMZIRK_ImageInfo info{};
    uint32_t type = OVU_Parser(&r, &info) ^ OVU_JpgParser(&r, &info);
    DecInfo* other =
        OVU_CreateDecInfo(ZIRK_IO_MEMORY, data, static_cast<uint32_t>(in.size), o.format, o.option);
    if (other != nullptr) type ^= OVU_Parser(other, &info) ^ OVU_DestroyDecInfo(other);
    fuzz::sink(&type, sizeof type);
  }
  static const uint32_t kCropSamples[] = {0, 1, 2, 3, 4, 8, 16, 64};
  if (const uint32_t s = kCropSamples[(o.entry >> 2) & 7]; s != 0) {
    const auto pw = static_cast<int32_t>(in.width / static_cast<int32_t>(s));
    const auto ph = static_cast<int32_t>(in.height / static_cast<int32_t>(s));
    r.regionMode = 1;
    r.sampleSize = s;
    r.regionX = pw / 4, r.regionY = ph / 4;
    r.regionWidth = static_cast<uint32_t>(pw / 2 + o.extraW * 16);
    r.regionHeight = static_cast<uint32_t>(ph / 2 + o.extraH * 16);
    w = static_cast<int32_t>(r.regionWidth), h = static_cast<int32_t>(r.regionHeight);
    if (int64_t{w} * h > yavfuzz::kMaxJpegPixels) return;
  }
  if (o.entry & 0x20) r.pCheckFn = (o.entry & 0x40) ? VELMZIRK_ZoomCheckFn : VELMZIRK_CheckFn;
  std::vector<uint8_t> out(yavfuzz::outputBytes(w, h, o.format));
  for (int pass = 0; pass < ((o.entry & 1) ? 2 : 1); ++pass) {
    const int32_t result =
        aliased ? OVU_DecodeJPEG(&r, out.data(), w, h) : VELMZIRK_DecodeJPEG(&r, out.data(), w, h);
    fuzz::sink(&result, sizeof result);
    fuzz::sink(out.data(), out.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return yavfuzz::initJpegDecoderTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return yavfuzz::runJpegInput(data, size, 0, decodeWhole);
}
