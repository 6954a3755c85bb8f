// Resampling of the scaled picture to the produced size: every output pixel is the mean of the
// four samples at the first- and third-quarter points of its footprint on each axis (or the
// one sample under its centre, in the fast form), over the window's source span.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

enum class Points : uint8_t { Quarter, Centre };

// Makes the state's window, a rectangle of the produced picture, the rectangle that the
// resampler stores, and the window the source span that it reads. A region decoded from the
// maps takes the nearest samples instead of the quarter points.
void resampleInside(DecoderInfo& s, bool nearest);

// Prepares the column tables and the accumulator row for the state's window and produced size.
[[nodiscard]] Status prepareResampler(DecoderInfo& s);

// Resamples `count` upsampled rows (entries nextRowOut.. of the colour rows), the first being
// picture row outputRow, as colour space `colorSpace`, writing every output row they finish.
void resampleRows(DecoderInfo& s, uint8_t colorSpace, Points points, int32_t count);

// Writes one output row from `count` packed sums, as colour space `colorSpace`.
void writeSumRow(DecoderInfo& s, uint8_t colorSpace, const uint32_t* sums, uint32_t count);

// One output row of convWidth pixels from one source row of n columns, by centre sampling.
void writeCentreRow(DecoderInfo& s, const uint8_t* const* rows, uint32_t n);

}  // namespace yav::jpeg
