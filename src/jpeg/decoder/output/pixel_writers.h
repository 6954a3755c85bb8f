// 1:1 pixel writers: one row of full-resolution component samples to the caller's pixel format,
// written once as a template over (colour source, pixel sink) and chosen once per decode.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Writes `width` pixels from column `x0` of the component rows (full resolution, frame order)
// through the state's destination cursor, advances it by one row and counts the row.
using RowWriter = void (*)(DecoderInfo& s, const uint8_t* const* rows, uint32_t x0, uint32_t width);

// The writer for a colour space and output format. Formats that store nothing still count rows.
RowWriter rowWriterFor(uint8_t colorSpace, uint32_t format);

}  // namespace yav::jpeg
