// iMCU-row decoding at full size: entropy -> inverse DCT -> main buffer -> output stage.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Decodes a sequential (baseline) image whose one scan names every component.
[[nodiscard]] Status decodeSequentialImage(DecoderInfo& s);

// Decodes a progressive image from its scans' snapshots, one iMCU row of coefficients at a time.
[[nodiscard]] Status decodeProgressiveImage(DecoderInfo& s);

}  // namespace yav::jpeg
