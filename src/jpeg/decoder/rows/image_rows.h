// iMCU-row decoding at full size: entropy -> inverse DCT -> sample rows -> output rows.
#pragma once

#include <cstdint>

#include "jpeg/decoder/output/pixel_writers.h"
#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// The window of the picture that a decode produces: the rectangle of scaled-image columns and
// rows that reach the writers. Whole-image decodes use the whole picture.
struct OutputWindow {
  uint32_t x0 = 0, y0 = 0;
  uint32_t width = 0, height = 0;
};

// One iMCU row of samples per component, and the full-width rows that replication fills for
// components with fewer samples than the frame.
class SampleRows {
 public:
  [[nodiscard]] Status init(const DecoderInfo& s);

  // Row `r` (0 .. 8 x vSampFactor - 1) of component c within the current iMCU row.
  uint8_t* row(int c, uint32_t r) { return samples_[c].data() + r * stride_[c]; }
  // Pointers to the 8 rows of block row `blockRow`, for a kernel.
  uint8_t** blockRows(int c, uint32_t blockRow);

  // Writes image rows [first, first + count) of the current iMCU row through `writer`.
  void emit(DecoderInfo& s, RowWriter writer, const OutputWindow& window, uint32_t imageRow0,
            uint32_t count);

 private:
  Buffer<uint8_t> samples_[kMaxComponents];
  size_t stride_[kMaxComponents] = {};
  Buffer<uint8_t> expanded_[kMaxComponents];  // one full-width row, for replicated components
  const uint8_t* expandedFrom_[kMaxComponents] = {};  // the source row expanded_ holds
  uint32_t hRatio_[kMaxComponents] = {};
  uint32_t vRatio_[kMaxComponents] = {};
  uint8_t* kernelRows_[8] = {};
};

// Decodes a sequential (baseline) image whose one scan names every component.
[[nodiscard]] Status decodeSequentialImage(DecoderInfo& s, RowWriter writer,
                                           const OutputWindow& window);

// Decodes a progressive image from its scans' snapshots, one iMCU row of coefficients at a time.
[[nodiscard]] Status decodeProgressiveImage(DecoderInfo& s, RowWriter writer,
                                            const OutputWindow& window);

}  // namespace yav::jpeg
