// Images, hand-made streams and exactly sized encode calls shared by the YAV tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yavcoder/yav_yav.h"

namespace yavt {

using Bytes = std::vector<uint8_t>;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> px;  // row after row

  uint16_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  Image crop(int x0, int y0, int w, int h) const;
  Bytes bytes() const;  // little-endian samples
  bool operator==(const Image& o) const {
    return width == o.width && height == o.height && px == o.px;
  }
};

Image imageFromBytes(int width, int height, const uint8_t* samples);
Image flatImage(int width, int height, uint16_t value);
Image noiseImage(int width, int height, uint32_t seed);
// Smooth ramps with a little noise: mostly small differences, some escapes.
Image smoothImage(int width, int height, uint32_t seed);

std::string describe(const Image& image);

// "5A 42 05 00": bytes from hex pairs.
Bytes hex(const std::string& text);

// Bits given as text, most significant first: put("00 111 010000").
class Bits {
 public:
  Bits& put(const std::string& text);
  Bytes bytes() const { return bytes_; }
  size_t bitCount() const { return count_; }

 private:
  Bytes bytes_;
  size_t count_ = 0;
};

// The buffer sizes that the encoders' callers must give, as documented.
size_t rawEntriesBound(int width, int height);  // P + B + 1
size_t fullStreamBound(int width, int height);
size_t liteStreamBound(int width, int height);
size_t regionStreamBound(int width, int height);

// Encode calls with output and scratch buffers of exactly the documented
// bounds; the result is the stream, cut to the returned length.
Bytes encodeFull(const Image& image);
Bytes encodeLite(const Image& image);
Bytes encodeRegion(const Image& image, int x, int y, int w, int h);
Bytes encodeStn(const Image& image);

// Decoded through the exported functions, from a copy of exactly the
// stream's length. Empty image on failure; result receives the return value.
Image decodeFull(const Bytes& stream, uint32_t* result = nullptr);
Image decodeLite(const Bytes& stream, uint32_t* result = nullptr);

// Hand-made streams. Full and Lite: the header is 17 bytes, or 21 when
// alphaHeader (alphaOffset then points at the stream's end); the bitstream
// is padded with zero bytes to a multiple of 4.
Bytes makeFullStream(int width, int height, const Bits& bits, const std::vector<uint16_t>& raw,
                     uint8_t flags6 = 0, uint8_t flags8 = 0);
Bytes makeLiteStream(int width, int height, const Bits& bits, const Bytes& byteArea,
                     const std::vector<uint16_t>& raw, uint8_t flags8 = 0);
Bytes makeRegionStream(int imageWidth, int imageHeight, int x, int y, int w, int h,
                       const Bits& bits, const std::vector<uint16_t>& raw);

inline uint32_t le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace yavt
