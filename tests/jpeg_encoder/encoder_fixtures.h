// Fixtures shared by the encoder tests: pattern images, encodes into owned vectors, and
// the stream's segments.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/pnm.h"
#include "yavcoder/yav_jpeg_encoder.h"
#include "yavcoder/yav_runtime.h"

namespace yav::test {

// Byte c of pixel (x, y) = (7x + 13y + 71c + ((x * y) >> 2)) & 255.
inline std::vector<uint8_t> patternImage(int w, int h, int bytesPerPixel) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * bytesPerPixel);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bytesPerPixel; ++c)
        p[(static_cast<size_t>(y) * w + x) * bytesPerPixel + c] =
            static_cast<uint8_t>((7 * x + 13 * y + 71 * c + ((x * y) >> 2)) & 255);
  return p;
}

inline VelmZirkRawInfo rawOf(std::vector<uint8_t>& pixels, int w, int h, uint32_t format) {
  VelmZirkRawInfo raw = {};
  raw.width = w;
  raw.height = h;
  raw.pixels = pixels.data();
  raw.format = format;
  return raw;
}

// Takes a block from the encoder and frees it.
inline std::vector<uint8_t> adoptStream(uint8_t* block, size_t length) {
  std::vector<uint8_t> out(block, block + length);
  VELMZIRK_OsFree(block);
  return out;
}

// olk_enc_jpeg_to_buffer from an empty buffer; empty on failure.
inline std::vector<uint8_t> encodeToBuffer(VelmZirkRawInfo raw, uint32_t quality) {
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  if (!olk_enc_jpeg_to_buffer(&raw, &buffer, &size, quality)) {
    VELMZIRK_OsFree(buffer);
    return {};
  }
  return adoptStream(buffer, static_cast<size_t>(size));
}

inline uint32_t crc32Of(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Offset just past the SOS segment, or 0 when there is none.
inline size_t headerLength(const std::vector<uint8_t>& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    at += 2 + length;
    if (marker == 0xDA) return at;
  }
  return 0;
}

}  // namespace yav::test

namespace yav::test {}  // namespace yav::test
