// JPEG marker parsing: frame, tables and scan headers up to the next start of scan.
#pragma once

#include <cstdint>

#include "jpeg/common/markers.h"
#include "jpeg/common/zigzag.h"
#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Reads segments from the state's window until a scan header has been parsed (Ok; the window
// then stands at the scan's first entropy-coded byte). `marker` receives the last marker code.
// Once a scan has been seen, EOI ends the stream: what follows it is never parsed.
[[nodiscard]] Status parseNextMarker(DecoderInfo& state, int& marker);

// From the start of an image: SOI, then everything up to the first scan; chooses the colour
// space and checks that tables, frame and scan are all there.
[[nodiscard]] Status parseHeader(DecoderInfo& state);

}  // namespace yav::jpeg
