// What the row decoders and drivers of rows/ share: how a row fails and the per-row poll.
#pragma once

#include <cstdint>

#include "jpeg/decoder/rows/image_rows.h"

namespace yav::jpeg {

// Ends a row with `why`, which the state keeps in rowFailure for the loop that called it.
inline RowResult fail(DecoderInfo& s, Status why) {
  s.rowFailure = why;
  return RowResult::Fail;
}

// The poll of every iMCU row: the cancel word, then the check hook with the rows written.
[[nodiscard]] Status checkProgress(DecoderInfo& s);

// MCUs across the frame, of the frame's own MCU width.
inline uint32_t mcusAcross(const DecoderInfo& s) {
  return (static_cast<uint32_t>(s.imageWidth) + s.mcuWidth - 1) / s.mcuWidth;
}

// The centre of the range table of scan position 0 (luma) or of the others.
inline const uint8_t* rangeCentre(const DecoderInfo& s, int scanPosition) {
  return (scanPosition == 0 ? s.pRangeLimit : s.pRangeLimitChroma) + 128;
}

}  // namespace yav::jpeg
