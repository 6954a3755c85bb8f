// Fixtures shared by the encoder tests: pattern images, encodes into owned vectors, and
// the stream's segments.
#pragma once

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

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

namespace yav::test {

// A binary PPM (three channels) or PGM (one) of packed rows.
inline std::vector<uint8_t> pnmOf(const std::vector<uint8_t>& pixels, int w, int h, int channels) {
  const std::string head = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                           std::to_string(h) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// The pixels of a binary PNM written by djpeg; empty when it is not one.
inline std::vector<uint8_t> pnmPixels(const std::vector<uint8_t>& pnm, int& w, int& h,
                                      int& channels) {
  if (pnm.size() < 3 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6')) return {};
  channels = pnm[1] == '5' ? 1 : 3;
  size_t at = 2;
  int values[3] = {};
  for (int& v : values) {
    while (at < pnm.size() && std::isspace(pnm[at])) ++at;
    while (at < pnm.size() && std::isdigit(pnm[at])) v = v * 10 + (pnm[at++] - '0');
  }
  ++at;
  w = values[0];
  h = values[1];
  if (at > pnm.size()) return {};
  return std::vector<uint8_t>(pnm.begin() + static_cast<ptrdiff_t>(at), pnm.end());
}

}  // namespace yav::test
