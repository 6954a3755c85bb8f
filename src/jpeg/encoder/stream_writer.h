// The segments around the entropy-coded data: the header from SOI to SOS with the EXIF
// APP1 segment, and the end of the stream.
#pragma once

#include <cstdint>

#include "jpeg/encoder/context.h"

namespace yav::enc {

// Writes the header with SOF0 carrying frameHeight and a DRI segment when driInterval is
// not 0. Sized before it is written; fails (writing nothing) when the EXIF block and the
// thumbnail exceed the APP1 segment's 16-bit length, or when the destination fails.
[[nodiscard]] bool writeHeader(EncoderContext& ctx, uint32_t frameHeight, uint16_t driInterval,
                               const OlkExifInfo* exif);

// Completes the last byte with 1-bits, writes EOI when withEoi, and hands the staged bytes
// on (memory: records the stream length in totalBytes).
[[nodiscard]] bool writeEnd(EncoderContext& ctx, bool withEoi);

}  // namespace yav::enc
