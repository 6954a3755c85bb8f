// The JPEG row-band iterator over arbitrary bytes, with the options of jpeg_records.h.
// opt[3] picks the way the bands are taken (bits 0-1: bands into a band buffer, rows into the
// whole-picture buffer, context bands, or bands after the thumbnail choice), the rows a call
// asks for (bits 2-6: 2 to 32, odd at times; bit 2 also asks the band calls for the region
// map), and an abort after the first band (bit 7).
// Every buffer is exactly the size that the call may fill.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "jpeg_records.h"
#include "output_sink.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace {

constexpr uint32_t kBand = 1;
constexpr uint32_t kMap = 2;
constexpr int kMaxCalls = 4096;

enum class Way { Bands, Whole, Context, ChosenBands };

// Bytes of a context band of `rows` rows: packed rows + 2, or Y rows + 4 and two chroma planes
// of (rows + 3) / 2 + 1 rows.
size_t contextBytes(int64_t w, int64_t rows, uint32_t format) {
  if (format != ZIRK_COLOR_YUV420) return yavfuzz::outputBytes(w, rows + 2, format);
  return static_cast<size_t>(w * (rows + 4) + 2 * ((w + 1) / 2) * ((rows + 3) / 2 + 1));
}

void iterate(const uint8_t* data, const yavfuzz::JpegInput& in) {
  const yavfuzz::JpegOptions& o = in.options;
  int32_t w = in.width, h = in.height;
  const auto way = static_cast<Way>(o.entry & 3);
  const int32_t rows = ((o.entry >> 2) & 31) + 1 + ((o.entry & 4) ? 0 : 1);
  const uint32_t map = (o.entry & 4) != 0 ? kMap : 0;
  const uint32_t rotation = o.option & ZIRK_OPT_ROTATE_MASK;
  if (way == Way::Whole && (rotation == ZIRK_OPT_ROTATE_90 || rotation == ZIRK_OPT_ROTATE_270))
    std::swap(w, h);
  yavfuzz::JpegRecord holder(data, in.size, o.kind, o.format, o.option, o.decodeMode);
  DecInfo* record = holder.get();
  if (record == nullptr) return;

  std::vector<uint8_t> whole;
  if (way == Way::Whole) whole.resize(yavfuzz::outputBytes(w, h, o.format));
  int32_t r = ZIRK_ITER_MORE;
  if (way == Way::ChosenBands) {
    r = VELMZIRK_InitJPEGIter(record, nullptr, w, h);
  } else {
    for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
      r = VELMZIRK_PrepareJPEGIter(record, w, h);
  }
  for (int calls = 0; r == ZIRK_ITER_DONE || r == ZIRK_ITER_MORE; ++calls) {
    if (calls == kMaxCalls || (calls == 1 && (o.entry & 0x80))) break;
    std::vector<uint8_t> band;
    switch (way) {
      case Way::Whole:
        r = VELMZIRK_DecodeJPEGIter(record, whole.data(), w, h, map, rows);
        break;
      case Way::Context:
        band.resize(contextBytes(w, rows, o.format));
        r = VELMZIRK_DecodeJPEGIter4HVB(record, band.data(), w, rows, kBand | map, rows);
        break;
      default:
        band.resize(yavfuzz::outputBytes(w, rows, o.format));
        r = VELMZIRK_DecodeJPEGIter(record, band.data(), w, rows, kBand | map, rows);
        break;
    }
    fuzz::sink(&r, sizeof r);
    fuzz::sink(band.data(), band.size());
    if (r != ZIRK_ITER_MORE) break;
  }
  fuzz::sink(whole.data(), whole.size());
  const int32_t row = VELMZIRK_GetCurOutputRow(record);
  fuzz::sink(&row, sizeof row);
  if (record->pDecodeState != nullptr) VELMZIRK_AbortJPEGIter(record);
  VELMZIRK_DestroyJpegInfo(record);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return yavfuzz::initJpegDecoderTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return yavfuzz::runJpegInput(data, size, 0, iterate);
}
