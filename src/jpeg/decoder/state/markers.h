// JPEG marker parsing: frame, tables and scan headers up to the next start of scan.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

constexpr int kMarkerSOF0 = 0xC0;
constexpr int kMarkerSOF2 = 0xC2;
constexpr int kMarkerDHT = 0xC4;
constexpr int kMarkerRST0 = 0xD0;
constexpr int kMarkerSOI = 0xD8;
constexpr int kMarkerEOI = 0xD9;
constexpr int kMarkerSOS = 0xDA;
constexpr int kMarkerDQT = 0xDB;
constexpr int kMarkerDNL = 0xDC;
constexpr int kMarkerDRI = 0xDD;
constexpr int kMarkerAPP0 = 0xE0;
constexpr int kMarkerAPP14 = 0xEE;
constexpr int kMarkerCOM = 0xFE;

// Zigzag position -> natural index; entries 64..79 hold 63 so that damaged runs stay in the block.
extern const uint8_t kNaturalOrder[80];

// Reads segments from the state's window until a scan header has been parsed (Ok; the window
// then stands at the scan's first entropy-coded byte). `marker` receives the last marker code.
// Once a scan has been seen, EOI ends the stream: what follows it is never parsed.
[[nodiscard]] Status parseNextMarker(DecoderInfo& state, int& marker);

// From the start of an image: SOI, then everything up to the first scan; chooses the colour
// space and checks that tables, frame and scan are all there.
[[nodiscard]] Status parseHeader(DecoderInfo& state);

}  // namespace yav::jpeg
