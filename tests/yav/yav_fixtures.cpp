/*
 * Makes pixel images, passes them through the YAV encoders and decoders, and assembles streams by
 * hand for comparison. An image becomes little-endian bytes before an encoder sees it, and decoded
 * bytes are turned back into an image. Output and scratch vectors take their sizes from the bound
 * functions, then the output is cut to the length the encoder reports. Hand-made streams start
 * with zero offsets, which are patched once the parts before each target have been appended.
 */
#include "yav_fixtures.h"

#include <cstring>
#include <random>
#include <sstream>

namespace yavt {

// The rectangle must lie inside the image: at() checks no range, and an x past the right edge
// would pick up pixels of the next row.
Image Image::crop(int x0, int y0, int w, int h) const {
  Image c{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.px.push_back(at(x0 + x, y0 + y));
  return c;
}

// Low byte first, so 0x1234 is written as 34 12 on any host.
Bytes Image::bytes() const {
  Bytes b;
  for (uint16_t v : px) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  return b;
}

Image imageFromBytes(int width, int height, const uint8_t* samples) {
  Image i{width, height, {}};
  for (size_t n = 0; n < static_cast<size_t>(width) * height; ++n)
    i.px.push_back(static_cast<uint16_t>(samples[2 * n] | samples[2 * n + 1] << 8));
  return i;
}

Image flatImage(int width, int height, uint16_t value) {
  return Image{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height, value)};
}

// The standard fixes the output sequence of mt19937, so a given size and seed yield the same image
// on every platform.
Image noiseImage(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Image i{width, height, {}};
  for (size_t n = 0; n < static_cast<size_t>(width) * height; ++n)
    i.px.push_back(static_cast<uint16_t>(rng()));
  return i;
}

Image smoothImage(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Image i{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Dividing by width + 1 keeps the ramp at 30 or less, so the added noise reaches at most 31
      // and the mask never wraps it to 0. Green has the same margin below 63.
      const unsigned r = (x * 31 / (width + 1) + (rng() % 7 == 0)) & 31;
      const unsigned g = (y * 63 / (height + 1) + rng() % 2) & 63;
      const unsigned b = ((x + y) * 31 / (width + height + 1)) & 31;
      i.px.push_back(static_cast<uint16_t>(r << 11 | g << 5 | b));
    }
  return i;
}

std::string describe(const Image& image) {
  std::ostringstream s;
  s << image.width << "x" << image.height;
  return s.str();
}

// Pairs are split at whitespace, so adjoining string literals need a space between them: "00EE"
// would be read as one number and cut to EE. Text that is not a number makes stoul throw.
Bytes hex(const std::string& text) {
  Bytes b;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) b.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return b;
}

// The bit count carries over between calls, so a code may straddle two of them. "00 111 010000"
// gives 3A 00: eight bits fill the first byte, and the unused low bits of the second stay 0. A
// character other than a space or '1' counts as a 0 bit.
Bits& Bits::put(const std::string& text) {
  for (char c : text) {
    if (c == ' ') continue;
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (c == '1') bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  return *this;
}

namespace {

// Partial 4 x 4 blocks at the right and bottom count as whole ones: 5 x 5 pixels make 2 * 2 = 4
// blocks.
size_t blocks(int w, int h) {
  return static_cast<size_t>((w + 3) / 4) * static_cast<size_t>((h + 3) / 4);
}
size_t pixels(int w, int h) { return static_cast<size_t>(w) * h; }
size_t ceilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

void putLe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void putLe32(Bytes& b, uint32_t v) {
  putLe16(b, static_cast<uint16_t>(v));
  putLe16(b, static_cast<uint16_t>(v >> 16));
}
// Overwrites four bytes that must already exist; it does not grow the vector.
void setLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header supplies the output size, so it is parsed first. If parsing fails, *result keeps its
// old value; if decoding fails, *result is set to 0 before the empty image is returned.
Image decodeWith(uint32_t (*decode)(const void*, void*), const Bytes& stream, uint32_t* result) {
  YavHeaderInfo info{};
  if (YavDecoder_ParseHeader(stream.data(), &info) != 1) return {};
  std::vector<uint8_t> in(stream);  // exactly the stream's length
  std::vector<uint8_t> out(2 * pixels(info.width, info.height));
  const uint32_t r = decode(in.data(), out.data());
  if (result) *result = r;
  if (r == 0) return {};
  return imageFromBytes(static_cast<int>(info.width), static_cast<int>(info.height), out.data());
}

}  // namespace

size_t rawEntriesBound(int w, int h) { return pixels(w, h) + blocks(w, h) + 1; }

size_t fullStreamBound(int w, int h) {
  // 20 is the 17-byte header plus up to 3 alignment bytes. For 5 x 5 pixels, 2 * 4 + 3 * 25 = 83
  // bits take 11 bytes and 30 raw entries take 60, 91 in all.
  return 20 + ceilDiv(2 * blocks(w, h) + 3 * pixels(w, h), 8) + 2 * rawEntriesBound(w, h);
}

size_t liteStreamBound(int w, int h) {
  // Only blocks outside the first block row and column carry a 2-bit mode; 5 x 5 pixels have one.
  // The byte area needs no term of its own, since a pixel stored there takes less than the two raw
  // bytes already counted for it.
  const size_t interior =
      static_cast<size_t>((w + 3) / 4 - 1) * static_cast<size_t>((h + 3) / 4 - 1);
  return 20 + ceilDiv(pixels(w, h) + 2 * interior, 8) + 2 * rawEntriesBound(w, h);
}

size_t regionStreamBound(int w, int h) {
  // The bitstream is rounded up to whole 32-bit words: 5 x 1 pixels need 4 + 50 = 54 bits, hence 8
  // bytes.
  return 24 + 4 * ceilDiv(2 * blocks(w, h) + 10 * pixels(w, h), 32) + 2 * rawEntriesBound(w, h);
}

Bytes encodeFull(const Image& image) {
  const Bytes src = image.bytes();
  Bytes out(fullStreamBound(image.width, image.height));
  Bytes raw(2 * rawEntriesBound(image.width, image.height));
  const int32_t n = YavEncodeImage(src.data(), out.data(), raw.data(), image.width, image.height);
  EXPECT_GT(n, 0) << describe(image);
  // EXPECT_GT does not stop the test, so a result of 0 or less must become an empty stream here; a
  // negative one cast to size_t would ask for a huge vector.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Bytes encodeLite(const Image& image) {
  const Bytes src = image.bytes();
  Bytes out(liteStreamBound(image.width, image.height));
  Bytes raw(2 * rawEntriesBound(image.width, image.height));
  Bytes bytes(pixels(image.width, image.height));
  const int32_t n = YavEncodeImageLite(src.data(), out.data(), raw.data(), bytes.data(),
                                       image.width, image.height);
  EXPECT_GT(n, 0) << describe(image);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Bytes encodeRegion(const Image& image, int x, int y, int w, int h) {
  const Bytes src = image.bytes();
  Bytes out(regionStreamBound(w, h));
  Bytes raw(2 * rawEntriesBound(w, h));
  const int32_t words = YavEncodeImagePartial(src.data(), out.data(), raw.data(), image.width,
                                              image.height, w, h, x, y);
  EXPECT_GT(words, 0) << describe(image);
  // The partial encoder returns its length in 32-bit words, not bytes.
  out.resize(words > 0 ? 4 * static_cast<size_t>(words) : 0);
  return out;
}

Bytes encodeStn(const Image& image) {
  const int s = std::min(image.width, image.height);
  // The container holds at most the centre square and two strips.
  size_t bound = 20, scratch = 0;
  const int longer = std::max(image.width, image.height);
  // The part beyond the square is split in two, the second strip taking the odd pixel: 4 x 9
  // leaves 5, so 2 and 3. Passing (s, n) suits both orientations because the bounds are symmetric
  // in width and height.
  const int strips[3] = {s, (longer - s) / 2, (longer - s + 1) / 2};
  for (int n : strips) {
    if (n == 0) continue;
    bound += regionStreamBound(s, n);
    // Output sizes add up, but the scratch buffer is sized for the largest piece alone.
    scratch = std::max(scratch, rawEntriesBound(s, n));
  }
  const Bytes src = image.bytes();
  Bytes out(bound);
  Bytes raw(2 * scratch);
  const int32_t n =
      YavEncodeImagePartialSTN(src.data(), out.data(), raw.data(), image.width, image.height, s);
  EXPECT_GT(n, 0) << describe(image);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

Image decodeFull(const Bytes& stream, uint32_t* result) {
  return decodeWith(&YavDecoder_DecodeFrame, stream, result);
}

Image decodeLite(const Bytes& stream, uint32_t* result) {
  return decodeWith(&YavDecoder_DecodeFrameLite, stream, result);
}

namespace {

// Header of a full or Lite stream, offsets left 0; returns where they go.
size_t startStream(Bytes& s, int width, int height, uint8_t flags6, uint8_t flags8) {
  s = {'Z', 'B'};
  putLe16(s, static_cast<uint16_t>(width));
  putLe16(s, static_cast<uint16_t>(height));
  s.push_back(flags6);
  s.push_back(0xFF);
  s.push_back(flags8);
  if (flags8 & 0x40) putLe32(s, 0);  // alphaOffset
  // This is 9, or 13 when alphaOffset comes first.
  const size_t offsets = s.size();
  putLe32(s, 0);
  putLe32(s, 0);
  return offsets;
}

// Padding counts from the start of the stream, not of the bits: a 17-byte header and one byte of
// bits get two zeros.
void appendAligned(Bytes& s, const Bits& bits) {
  const Bytes b = bits.bytes();
  s.insert(s.end(), b.begin(), b.end());
  while (s.size() % 4 != 0) s.push_back(0);
}

void appendRaw(Bytes& s, const std::vector<uint16_t>& raw) {
  for (uint16_t v : raw) putLe16(s, v);
  if (raw.size() % 2 != 0) putLe16(s, 0);
}

}  // namespace

Bytes makeFullStream(int width, int height, const Bits& bits, const std::vector<uint16_t>& raw,
                     uint8_t flags6, uint8_t flags8) {
  Bytes s;
  const size_t offsets = startStream(s, width, height, flags6, flags8);
  appendAligned(s, bits);
  setLe32(s, offsets, static_cast<uint32_t>(s.size()));
  // A full stream has no byte area, so both offsets point at the raw entries.
  setLe32(s, offsets + 4, static_cast<uint32_t>(s.size()));
  appendRaw(s, raw);
  // Must follow appendRaw, since it records the final size.
  if (flags8 & 0x40) setLe32(s, 9, static_cast<uint32_t>(s.size()));
  return s;
}

Bytes makeLiteStream(int width, int height, const Bits& bits, const Bytes& byteArea,
                     const std::vector<uint16_t>& raw, uint8_t flags8) {
  Bytes s;
  const size_t offsets = startStream(s, width, height, 0, flags8);
  appendAligned(s, bits);
  setLe32(s, offsets, static_cast<uint32_t>(s.size()));
  s.insert(s.end(), byteArea.begin(), byteArea.end());
  // The byte area is not padded, so the raw entries may start at an odd offset such as 21.
  setLe32(s, offsets + 4, static_cast<uint32_t>(s.size()));
  appendRaw(s, raw);
  if (flags8 & 0x40) setLe32(s, 9, static_cast<uint32_t>(s.size()));
  return s;
}

Bytes makeRegionStream(int imageWidth, int imageHeight, int x, int y, int w, int h,
                       const Bits& bits, const std::vector<uint16_t>& raw) {
  Bytes s = {'X', 'E', 'X', 'E'};
  putLe32(s, static_cast<uint32_t>(imageWidth) << 16 | static_cast<uint32_t>(imageHeight));
  putLe32(s, static_cast<uint32_t>(w) << 16 | static_cast<uint32_t>(h));
  putLe32(s, static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y));
  putLe32(s, 0x00FF0000);
  putLe32(s, 0);
  appendAligned(s, bits);
  // Counted in 4-byte words: 24 header bytes and 4 of bits give 7.
  setLe32(s, 20, static_cast<uint32_t>(s.size() / 4));
  appendRaw(s, raw);
  return s;
}

}  // namespace yavt
