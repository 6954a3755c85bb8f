// Region maps and rectangle decodes of arbitrary bytes: the map built over a record with the
// region-map option, then rectangles decoded from it into buffers of exactly their size. The
// last nine bytes are the options: those of jpeg_records.h, then the rectangle's origin and
// size as fractions of twice the picture (x, y, width, height out of 255; the origin less a
// quarter of the picture), so that rectangles start before, end past or lie outside the
// picture, and may be empty. opt[3] bits 0-1 and 4-7 give the sample size (1 to 64), bits 2-3
// the number of rectangles (1 to 4), each one moved on from the last. A fifth byte picks the
// entry that builds the map (bits 0-1) and the sample size of a preview written with it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg_records.h"
#include "output_sink.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace {

constexpr size_t kRectangleBytes = 5;

int32_t fraction(int32_t side, uint8_t f) {
  return static_cast<int32_t>(int64_t{side} * 2 * f / 255);
}

void decodeRegions(const uint8_t* data, const yavfuzz::JpegInput& in) {
  const yavfuzz::JpegOptions& o = in.options;
  const uint8_t* rect = in.ownOptions;
  const int32_t w = in.width, h = in.height;
  yavfuzz::JpegRecord holder(data, in.size, o.kind, o.format, o.option | ZIRK_OPT_REGION_MAP,
                             o.decodeMode);
  DecInfo* master = holder.get();
  if (master == nullptr) return;
  int32_t built = 0;
  switch (rect[4] & 3) {
    case 0:
      built = VELMZIRK_ScanHuffmanInfo(master);
      break;
    case 1:
      built = ZIRKJ_CreateRegionMap(master, nullptr);
      break;
    case 2:
      built = ZIRKJ_ScanJPEG4Region(master, nullptr, 0, 0);
      break;
    default: {
      // A preview of the whole picture at 1/s, sized as the entry's description says.
      static const uint32_t kPreviewSamples[] = {8, 16, 32, 64, 2, 3, 5, 12};
      const uint32_t s = kPreviewSamples[(rect[4] >> 2) & 7];
      const bool exact = s % 8 == 0;
      const auto pw = static_cast<int64_t>(exact ? w / s : (w + s / 2) / s);
      const auto ph = static_cast<int64_t>(exact ? h / s : (h + s / 2) / s);
      std::vector<uint8_t> preview(yavfuzz::outputBytes(pw, ph, o.format));
      built =
          VELMZIRK_ScanHuffmanInfoWithDec(master, preview.empty() ? nullptr : preview.data(), s);
      fuzz::sink(preview.data(), preview.size());
      break;
    }
  }
  fuzz::sink(&built, sizeof built);
  const auto sample = static_cast<uint32_t>(1 + ((o.entry & 3) | ((o.entry >> 4) << 2)));
  const int32_t pw = w / static_cast<int32_t>(sample), ph = h / static_cast<int32_t>(sample);
  int32_t x = fraction(pw, rect[0]) - pw / 4, y = fraction(ph, rect[1]) - ph / 4;
  const int32_t rw = fraction(pw, rect[2]), rh = fraction(ph, rect[3]);
  const int count = int64_t{rw} * rh > yavfuzz::kMaxJpegPixels ? 0 : 1 + ((o.entry >> 2) & 3);
  for (int n = 0; n < count; ++n) {
    std::vector<uint8_t> out(yavfuzz::outputBytes(rw, rh, o.format));
    const int32_t result =
        VELMZIRK_DecodeRegion(master, out.data(), rw, rh, x, y, static_cast<uint32_t>(rw),
                              static_cast<uint32_t>(rh), sample);
    fuzz::sink(&result, sizeof result);
    fuzz::sink(out.data(), out.size());
    x = pw > 0 ? (x + rw / 2 + 7) % (2 * pw) - pw / 4 : 0;
    y = ph > 0 ? (y + rh / 3 + 5) % (2 * ph) - ph / 4 : 0;
  }
  // A child over a stream of the caller's own: the bytes again in memory, with the size the
  // input claims, cut to the bytes there are.
  if (rw > 0 && rh > 0 && int64_t{rw} * rh <= yavfuzz::kMaxJpegPixels) {
    auto* copy = static_cast<uint8_t*>(VELMZIRK_OsMalloc(in.size != 0 ? in.size : 1));
    if (copy != nullptr) {
      std::memcpy(copy, data, in.size);
      const uint32_t claimed = static_cast<uint32_t>(in.size) - (rect[4] >> 5);
      DecInfo* child = ZIRKJ_CreateTemporaryDecInfoWithIIO(master, ZIRK_IO_MEMORY, copy,
                                                           claimed <= in.size ? claimed : 0);
      if (child != nullptr) {
        child->regionMode = 1;
        child->regionX = x, child->regionY = y;
        child->regionWidth = static_cast<uint32_t>(rw);
        child->regionHeight = static_cast<uint32_t>(rh);
        child->sampleSize = sample;
        std::vector<uint8_t> out(yavfuzz::outputBytes(rw, rh, o.format));
        const int32_t result = VELMZIRK_DecodeRegionBase(child, out.data(), rw, rh);
        fuzz::sink(&result, sizeof result);
        fuzz::sink(out.data(), out.size());
        // The copy is from VELMZIRK_OsMalloc, so the alias may free it as the stream's memory.
        const int32_t freed = OVU_DestroyInputBuffer(child);
        fuzz::sink(&freed, sizeof freed);
        if (freed == 1) copy = nullptr;
        VELMZIRK_DestroyDecInfo(child);
      }
      VELMZIRK_OsFree(copy);
    }
  }
  VELMZIRK_DestroyJpegInfo(master);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return yavfuzz::initJpegDecoderTarget(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return yavfuzz::runJpegInput(data, size, kRectangleBytes, decodeRegions);
}
