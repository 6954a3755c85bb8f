// The markers of a JPEG stream as the front end's walks meet them: the search for the start
// of image, the next marker code and the skip over a segment.
#pragma once

#include <cstdint>

#include "jpeg/common/markers.h"
#include "runtime/window.h"

namespace yav::markers {

// Passes bytes up to and including the first FF D8 (any run of FF before D8 counts).
inline bool findSoi(WindowReader& r) {
  while (r.skipTo(kPrefix)) {
    r.u8();
    uint8_t c = r.u8();
    while (c == kPrefix && r.ok()) c = r.u8();
    if (c == kSoi) return true;
  }
  return false;
}

// The marker code after the next run of FF bytes; 0 with a failed reader at the end.
inline uint8_t nextMarker(WindowReader& r) {
  if (!r.skipTo(kPrefix)) return 0;
  uint8_t m = r.u8();
  while (m == kPrefix && r.ok()) m = r.u8();
  return r.ok() ? m : 0;
}

// Skips a segment whose length field is at the cursor.
inline bool skipSegment(WindowReader& r) {
  const uint16_t length = r.u16be();
  return r.ok() && length >= 2 && r.skip(length - 2u);
}

}  // namespace yav::markers
