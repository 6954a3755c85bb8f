// Merged writers: a YCbCr row group read straight from the main buffer, each chroma sample's
// colour terms computed once for every pixel that it covers, written as one template over
// (chroma layout, pixel sink).
#include <cstring>

#include "jpeg/decoder/output/merged_pairs.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/output/pixel_sinks.h"
#include "runtime/export.h"

namespace yav::jpeg {

namespace {

// HalvedAcross: one chroma sample covers two columns. Rows: luma rows of one call, which
// share the call's one chroma row.
template <bool HalvedAcross, uint32_t Rows>
struct Layout {
  static constexpr bool halved = HalvedAcross;
  static constexpr uint32_t rows = Rows;
};
using L420 = Layout<true, 2>;
using LH2V1 = Layout<true, 1>;
using LH1V2 = Layout<false, 2>;
using L444 = Layout<false, 1>;

// Which of the call's rows lie inside the window: a two-row call may start above it (write
// the second row alone) or end below it (write the first alone).
template <class L>
uint32_t wantedRows(const DecoderInfo& s, bool want[2]) {
  const ZIRKJ_OutputWindow& w = s.window;
  want[0] = s.outputRow >= w.y0;
  want[1] = L::rows == 2 && s.outputRow + 1 < w.y0 + w.height;
  return uint32_t{want[0]} + uint32_t{want[1]};
}

struct ChromaTerms {
  int32_t r, g, b;
};
inline ChromaTerms termsOf(int32_t cb, int32_t cr) {
  cb -= 128;
  cr -= 128;
  return {(91881 * cr) >> 16, (-22554 * cb - 46802 * cr) >> 16, (116130 * cb) >> 16};
}

template <class L, class Sink>
void mergedPacked(DecoderInfo& s, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                  uint32_t width) {
  bool want[2];
  const uint32_t count = wantedRows<L>(s, want);
  const uint8_t* luma[2] = {y0, y1};
  uint8_t* start[2] = {};
  for (uint32_t r = 0, k = 0; r < L::rows; ++r)
    if (want[r]) start[r] = s.pOut + static_cast<ptrdiff_t>(k++) * s.rowStep;
  const uint8_t* rl = s.pRangeLimit;
  const uint32_t x0 = s.window.x0 - s.window.originX;
  // Pixels in runs that share one chroma sample: a pair, or one at an odd start or end. Whole
  // pairs of packed rows go to the vector kernel, and so do the leading pixels of full chroma
  // (the same count in each row); the pixels from vectorFrom to vectorEnd are then written.
  uint32_t vectorFrom = 0, vectorEnd = 0;
  if constexpr (!L::halved && PairFormatOf<Sink>::known) {
    if (s.pixelStep == PairFormatOf<Sink>::step)
      for (uint32_t r = 0; r < L::rows; ++r)
        if (want[r])
          vectorEnd = convertPixelsVector<PairFormatOf<Sink>::format>(luma[r] + x0, cb + x0,
                                                                      cr + x0, start[r], width);
  }
  if constexpr (L::halved && PairFormatOf<Sink>::known) {
    if (s.pixelStep == PairFormatOf<Sink>::step && width > (x0 & 1)) {
      vectorFrom = x0 & 1;
      const uint8_t* rowsIn[2];
      uint8_t* rowsOut[2];
      uint32_t n = 0;
      for (uint32_t r = 0; r < L::rows; ++r)
        if (want[r])
          rowsIn[n] = luma[r] + x0 + vectorFrom,
          rowsOut[n++] = start[r] + vectorFrom * PairFormatOf<Sink>::bytes;
      const uint32_t cx = (x0 + vectorFrom) >> 1;
      vectorEnd =
          vectorFrom + 2 * mergePairsVector<PairFormatOf<Sink>::format>(
                               rowsIn, n, cb + cx, cr + cx, rowsOut, (width - vectorFrom) / 2);
    }
  }
  for (uint32_t j = 0; j < width;) {
    if (j == vectorFrom && vectorEnd > vectorFrom) {
      j = vectorEnd;
      continue;
    }
    const uint32_t x = x0 + j;
    uint32_t run = 1;
    if (L::halved && (x & 1) == 0 && j + 1 < width) run = 2;
    const uint32_t cx = L::halved ? x >> 1 : x;
    const ChromaTerms t = termsOf(cb[cx], cr[cx]);
    for (uint32_t r = 0; r < L::rows; ++r) {
      if (!want[r]) continue;
      for (uint32_t i = 0; i < run; ++i) {
        const int32_t y = luma[r][x + i];
        Sink::put(start[r], s.pixelStep, j + i,
                  Rgb{clamp(rl, y + t.r), clamp(rl, y + t.g), clamp(rl, y + t.b)});
      }
    }
    j += run;
  }
  s.pOut += static_cast<ptrdiff_t>(count) * s.rowStep;
  s.rowsWritten += static_cast<int32_t>(count);
}

// The other formats: planar 4:2:0 copies the samples (Y for every pixel; on rows of even count
// one Cb and one Cr per pixel pair, from the pair's first pixel); the rest only count rows.
template <class L>
void mergedGeneric(DecoderInfo& s, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                   uint32_t width) {
  bool want[2];
  const uint32_t count = wantedRows<L>(s, want);
  if (s.outputFormat != ZIRK_FORMAT_YUV420P) {
    s.pOut += static_cast<ptrdiff_t>(count) * s.rowStep;
    s.rowsWritten += static_cast<int32_t>(count);
    return;
  }
  const uint8_t* luma[2] = {y0, y1};
  const uint32_t x0 = s.window.x0 - s.window.originX;
  for (uint32_t r = 0; r < L::rows; ++r) {
    if (!want[r]) continue;
    std::memcpy(s.pOut, luma[r] + x0, width);
    s.pOut += s.planeStride;
    if ((s.rowsWritten & 1) == 0) {
      for (uint32_t j = 0; j < width; j += 2) {
        const uint32_t x = x0 + j;
        const uint32_t cx = L::halved ? x >> 1 : x;
        s.pOutCb[j >> 1] = cb[cx];
        s.pOutCr[j >> 1] = cr[cx];
      }
      s.pOutCb += (s.planeStride + 1) >> 1;
      s.pOutCr += (s.planeStride + 1) >> 1;
    }
    ++s.rowsWritten;
  }
}

template <class L>
ZIRKJ_MergedWriteProc writerOf(uint32_t format) {
  switch (format) {
    case 0:
      return [](ZIRKJ_DecoderInfo* s, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, uint32_t w) {
        mergedPacked<L, Rgb565Sink>(*s, a, b, c, d, w);
      };
    case 7:
      return [](ZIRKJ_DecoderInfo* s, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, uint32_t w) {
        mergedPacked<L, RgbaSink>(*s, a, b, c, d, w);
      };
    case 8:
      return [](ZIRKJ_DecoderInfo* s, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, uint32_t w) {
        mergedPacked<L, BgraSink>(*s, a, b, c, d, w);
      };
    default:
      return [](ZIRKJ_DecoderInfo* s, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, uint32_t w) {
        mergedGeneric<L>(*s, a, b, c, d, w);
      };
  }
}

}  // namespace

ZIRKJ_MergedWriteProc mergedWriterFor(uint32_t layout, uint32_t format) {
  switch (layout) {
    case 1:
      return writerOf<L420>(format);
    case 2:
      return writerOf<LH2V1>(format);
    case 3:
      return writerOf<LH1V2>(format);
    case 4:
      return writerOf<L444>(format);
    default:
      return nullptr;
  }
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

#define YAV_MERGED_DOOR(name, layout, format)                                                    \
  YAV_EXPORT void name(ZIRKJ_DecoderInfo* s, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, \
                       uint32_t width) {                                                         \
    if (s != nullptr) mergedWriterFor(layout, format)(s, y0, y1, cb, cr, width);                 \
  }

YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV420, 1, ZIRK_FORMAT_YUV420P)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565, 1, 0)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888, 1, 7)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888, 1, 8)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1, 2, ZIRK_FORMAT_YUV420P)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565, 2, 0)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888, 2, 7)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888, 2, 8)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2, 3, ZIRK_FORMAT_YUV420P)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565, 3, 0)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888, 3, 7)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888, 3, 8)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV444, 4, ZIRK_FORMAT_YUV420P)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGB565, 4, 0)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888, 4, 7)
YAV_MERGED_DOOR(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888, 4, 8)

// Gray rows as RGBA: each sample g becomes rl[g], rl[g], rl[g], 255.
YAV_EXPORT void ycc_rgb_convert_internal(uint32_t width, const uint8_t* rl, uint8_t*** input,
                                         uint32_t firstRow, uint8_t** outRows, int32_t rows) {
  if (rl == nullptr || input == nullptr || outRows == nullptr) return;
  for (int32_t k = 0; k < rows; ++k) {
    const uint8_t* in = (*input)[firstRow + static_cast<uint32_t>(k)];
    uint8_t* out = outRows[k];
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t g = rl[in[x]];
      out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = g;
      out[4 * x + 3] = 255;
    }
  }
}
