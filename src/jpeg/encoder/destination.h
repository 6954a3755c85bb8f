// Output of the encoder: a file or a write callback behind a 4096-byte staging area, or a
// growing memory buffer. A failed write or growth is sticky: nothing is written after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {

// Makes room for n contiguous bytes at pBuffer + writePos: hands the staging area on, or
// grows the memory buffer geometrically. n may not exceed the staging area. False once the
// destination has failed.
[[nodiscard]] bool destReserve(OlkJpegEncDest& dest, uint32_t n);

// Room check of the hot path: no call when the room is already there.
[[nodiscard]] inline bool destEnsure(OlkJpegEncDest& dest, uint32_t n) {
  return dest.capacity - dest.writePos >= n ? dest.failed == 0 : destReserve(dest, n);
}

// Appends n bytes of any length.
[[nodiscard]] bool destAppend(OlkJpegEncDest& dest, const uint8_t* data, size_t n);

// File and callback: hands the staged bytes on. Memory: records the length so far.
[[nodiscard]] bool destFlush(OlkJpegEncDest& dest);

}  // namespace yav::enc
