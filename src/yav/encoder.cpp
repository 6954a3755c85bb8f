// The YAV encoders: one block coder, shared by the full, Lite and region
// streams, over a coding that says how a mode and a pixel are written.
#include "yav/encoder.h"

#include <array>
#include <climits>
#include <cstring>

#include "runtime/checked_size.h"
#include "yav/bit_io.h"
#include "yav/blocks.h"
#include "yav/stream_format.h"
#include "yav/tables.h"

namespace yav {
namespace {

using namespace format;

// The raw area as it is gathered: 16-bit little-endian entries in scratch.
class RawList {
 public:
  explicit RawList(uint8_t* scratch) : scratch_(scratch) {}
  size_t push(uint16_t v) {
    store16le(scratch_ + 2 * count_, v);
    return count_++;
  }
  // Stores v in the next slot either way, and keeps it only when taken. The
  // slot is always inside the scratch buffer: it never lies past the entries
  // that the rest of the image could still push.
  void pushIf(uint16_t v, bool taken) {
    store16le(scratch_ + 2 * count_, v);
    count_ += taken ? 1 : 0;
  }
  void set(size_t index, uint16_t v) { store16le(scratch_ + 2 * index, v); }
  // Completes an odd count with a zero entry; returns the even count.
  size_t padToEven() {
    if (count_ % 2 != 0) push(0);
    return count_;
  }
  const uint8_t* bytes() const { return scratch_; }

 private:
  uint8_t* scratch_;
  size_t count_ = 0;
};

// A pixel's code in a full stream: its class, then class + 1 value bits, as
// one field; the escape is its class alone, and the zero difference no field.
struct PixelCode {
  uint16_t bits;
  uint8_t length;
};

// Indexed by position + 1, like yav_range2_table.
constexpr std::array<PixelCode, kClassEntries> makePixelCodes() {
  constexpr auto range = tables_detail::makeRangeTable();
  std::array<PixelCode, kClassEntries> t{};
  for (size_t i = 1; i < kClassEntries; ++i) {
    const int k = range[i];
    if (k == kEscapeClass) {
      t[i] = PixelCode{static_cast<uint16_t>(k), static_cast<uint8_t>(kClassBits)};
      continue;
    }
    const size_t value = i + 1 - (size_t{2} << k);  // position + 2 - 2^(k + 1)
    t[i] = PixelCode{static_cast<uint16_t>(static_cast<size_t>(k) << (k + 1) | value),
                     static_cast<uint8_t>(kClassBits + k + 1)};
  }
  return t;
}

constexpr std::array<PixelCode, kClassEntries> kPixelCodes = makePixelCodes();

// Full and region streams: a mode field before every block, and a class
// code (with value bits) or the escape for every coded pixel.
class VariableLengthCoding {
 public:
  VariableLengthCoding(uint8_t* bitstream, uint8_t* rawScratch)
      : bits_(bitstream), raw_(rawScratch) {}

  void writeMode(BlockKind, unsigned mode) { bits_.put(mode, kModeBits); }
  void writePixel(uint16_t pixel, int position) {
    const PixelCode code = kPixelCodes[static_cast<size_t>(position + 1)];
    bits_.put(code.bits, code.length);
    if (code.length == kClassBits) raw_.push(pixel);
  }
  // An interior block: its mode, its mask entry, then the 16 pixels, a pixel
  // equal to its predictor (position -1) taking no field. Written without a
  // branch on the pixels, through copies of the writers that stay in registers.
  void writeInteriorBlock(unsigned mode, uint16_t mask, const uint16_t (&pixels)[16],
                          const int (&positions)[16]) {
    BitWriter bits = bits_;
    RawList raw = raw_;
    bits.put(mode, kModeBits);
    raw.push(mask);
    // Two codes of at most 10 bits go out as one field.
    for (int n = 0; n < 16; n += 2) {
      const PixelCode first = kPixelCodes[static_cast<size_t>(positions[n] + 1)];
      const PixelCode second = kPixelCodes[static_cast<size_t>(positions[n + 1] + 1)];
      bits.put(static_cast<uint32_t>(first.bits) << second.length | second.bits,
               first.length + second.length);
      raw.pushIf(pixels[n], first.length == kClassBits);
      raw.pushIf(pixels[n + 1], second.length == kClassBits);
    }
    bits_ = bits;
    raw_ = raw;
  }

  BitWriter& bits() { return bits_; }
  RawList& raw() { return raw_; }

 private:
  BitWriter bits_;
  RawList raw_;
};

// Lite streams: a mode field before interior blocks only, and one flag bit
// per coded pixel: 0 with a dictionary byte, 1 with a raw entry.
class LiteCoding {
 public:
  LiteCoding(uint8_t* bitstream, uint8_t* rawScratch, uint8_t* byteScratch)
      : bits_(bitstream), raw_(rawScratch), bytes_(byteScratch) {}

  void writeMode(BlockKind kind, unsigned mode) {
    if (kind == BlockKind::Interior) bits_.put(mode, kModeBits);
  }
  void writePixel(uint16_t pixel, int position) {
    if (position <= kLiteLastBytePosition) {
      bits_.put(0, 1);
      bytes_[byteCount_++] = static_cast<uint8_t>(position);
    } else {
      bits_.put(1, 1);
      raw_.push(pixel);
    }
  }
  void writeInteriorBlock(unsigned mode, uint16_t mask, const uint16_t (&pixels)[16],
                          const int (&positions)[16]) {
    bits_.put(mode, kModeBits);
    raw_.push(mask);
    for (int n = 0; n < 16; ++n)
      if (positions[n] >= 0) writePixel(pixels[n], positions[n]);
  }

  BitWriter& bits() { return bits_; }
  RawList& raw() { return raw_; }
  size_t byteCount() const { return byteCount_; }
  const uint8_t* byteArea() const { return bytes_; }

 private:
  BitWriter bits_;
  RawList raw_;
  uint8_t* bytes_;
  size_t byteCount_ = 0;
};

inline int positionOf(int difference) {
  return yav_index_table[static_cast<size_t>(difference + kIndexBias)];
}

// The cheapest of the three predictors by the table costs, ties going to
// left, then above.
inline unsigned cheapestMode(const unsigned (&cost)[3]) {
  unsigned mode = kModeLeft;
  if (cost[kModeAbove] < cost[kModeLeft]) mode = kModeAbove;
  if (cost[kModeAboveLeft] < cost[mode]) mode = kModeAboveLeft;
  return mode;
}

// Codes one block of any kind, pixel by pixel through the grid.
template <class Coding>
void encodeBlockPlain(Coding& coding, const SampleGrid<const uint8_t>& src, const Block& b) {
  int positions[3][16];
  unsigned mode = kModeLeft;
  if (b.kind == BlockKind::Interior) {
    unsigned cost[3] = {0, 0, 0};
    for (unsigned m = 0; m < 3; ++m) {
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
          const int x = b.x0 + col;
          const int y = b.y0 + row;
          const int d = src.get(x, y) - src.get(x + kPredictorDx[m], y + kPredictorDy[m]);
          const int p = positionOf(d);
          positions[m][row * 4 + col] = p;
          cost[m] += yav_cost2_table[static_cast<size_t>(p + 1)];
        }
    }
    mode = cheapestMode(cost);
  } else if (b.kind == BlockKind::FirstColumn) {
    mode = kModeAbove;
  }
  coding.writeMode(b.kind, mode);
  const size_t maskIndex = coding.raw().push(0);
  unsigned mask = 0;
  for (int row = 0; row < b.height; ++row)
    for (int col = 0; col < b.width; ++col) {
      const int n = row * b.width + col;
      const int x = b.x0 + col;
      const int y = b.y0 + row;
      const uint16_t pixel = src.get(x, y);
      if (b.kind == BlockKind::First && col == 0) {
        // No predictor inside the image: always stored whole.
        coding.writePixel(pixel, kNotInDictionary);
        continue;
      }
      int p;
      if (b.kind == BlockKind::Interior) {
        p = positions[mode][n];
      } else {
        const int d = pixel - src.get(x + kPredictorDx[mode], y + kPredictorDy[mode]);
        p = d == 0 ? -1 : positionOf(d);
      }
      if (p < 0)
        mask |= 1u << n;
      else
        coding.writePixel(pixel, p);
    }
  coding.raw().set(maskIndex, static_cast<uint16_t>(mask));
}

// An interior block, which is nearly every block of an image: the 5 x 5
// samples that it and its predictors read are loaded once, and every loop
// has fixed bounds. Codes what encodeBlockPlain codes.
template <class Coding>
void encodeInteriorBlock(Coding& coding, const SampleGrid<const uint8_t>& src, int x0, int y0) {
  // near[r][c] is the sample at (x0 - 1 + c, y0 - 1 + r).
  int near[5][5];
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) near[r][c] = src.get(x0 - 1 + c, y0 - 1 + r);
  int positions[3][16];
  unsigned cost[3] = {0, 0, 0};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      const int n = row * 4 + col;
      const int pixel = near[row + 1][col + 1];
      positions[kModeLeft][n] = positionOf(pixel - near[row + 1][col]);
      positions[kModeAbove][n] = positionOf(pixel - near[row][col + 1]);
      positions[kModeAboveLeft][n] = positionOf(pixel - near[row][col]);
      for (unsigned m = 0; m < 3; ++m)
        cost[m] += yav_cost2_table[static_cast<size_t>(positions[m][n] + 1)];
    }
  const unsigned mode = cheapestMode(cost);
  uint16_t pixels[16];
  unsigned mask = 0;
  for (int n = 0; n < 16; ++n) {
    pixels[n] = static_cast<uint16_t>(near[n / 4 + 1][n % 4 + 1]);
    mask |= (positions[mode][n] < 0 ? 1u : 0u) << n;
  }
  coding.writeInteriorBlock(mode, static_cast<uint16_t>(mask), pixels, positions[mode]);
}

// Codes every block of a width x height window of source (the whole image
// or a region) in stream order.
template <class Coding>
void encodeBlocks(Coding& coding, const SampleGrid<const uint8_t>& src, const Geometry& g,
                  InteriorPath path) {
  walkBlocks(g, [&](const Block& b) {
    if (b.kind == BlockKind::Interior && path == InteriorPath::Fast)
      encodeInteriorBlock(coding, src, b.x0, b.y0);
    else
      encodeBlockPlain(coding, src, b);
    return true;
  });
}

inline size_t roundUp4(size_t v) { return (v + 3) & ~size_t{3}; }

bool validSide(int32_t v) { return v >= 1 && static_cast<uint32_t>(v) <= kMaxSide; }

// Worst-case length of a stream of width x height pixels in its blocks whose bitstream
// needs at most `bitsPerPixel` bits a pixel and 2 a block, beside a raw entry
// for every block and pixel and the pad entry; false when it exceeds int32.
bool boundFits(size_t header, int32_t width, int32_t height, size_t bitsPerPixel) {
  const size_t blocks = blockCount(width, height);
  size_t pixels, bits, pixelBits, entries, total;
  if (!checkedMul(static_cast<size_t>(width), static_cast<size_t>(height), pixels) ||
      !checkedMul(pixels, bitsPerPixel, pixelBits) || !checkedMul(blocks, 2, bits) ||
      !checkedAdd(bits, pixelBits, bits) || !checkedAdd(pixels, blocks, entries) ||
      !checkedAdd(entries, 1, entries) || !checkedMul(entries, 2, entries) ||
      !checkedAdd(header + 4, bits / 8 + 4, total) || !checkedAdd(total, entries, total))
    return false;
  return total <= static_cast<size_t>(INT32_MAX);
}

void writeStreamStart(uint8_t* out, int32_t width, int32_t height) {
  std::memcpy(out, kStreamMagic, sizeof kStreamMagic);
  store16le(out + kWidth, static_cast<uint16_t>(width));
  store16le(out + kHeight, static_cast<uint16_t>(height));
  out[kFlags6] = 0;
  out[kVersion] = kStreamVersion;
  out[kFlags8] = 0;
}

// Zero bytes from `from` up to the next multiple of 4; returns that offset.
size_t alignWithZeros(uint8_t* out, size_t from) {
  const size_t to = roundUp4(from);
  std::memset(out + from, 0, to - from);
  return to;
}

}  // namespace

int32_t encodeFullStream(const uint8_t* source, uint8_t* out, uint8_t* rawScratch, int32_t width,
                         int32_t height, InteriorPath path) {
  if (!validSide(width) || !validSide(height)) return 0;
  if (!boundFits(kStreamHeaderSize, width, height, 3)) return 0;
  writeStreamStart(out, width, height);
  VariableLengthCoding coding(out + kStreamHeaderSize, rawScratch);
  encodeBlocks(coding, SampleGrid<const uint8_t>{source, width}, geometryOf(width, height), path);
  const size_t rawOffset = alignWithZeros(out, kStreamHeaderSize + coding.bits().finish());
  const size_t entries = coding.raw().padToEven();
  // The full stream has no byte area; its offset repeats the raw area's.
  store32le(out + kStreamHeaderSize - kByteAreaFromEnd, static_cast<uint32_t>(rawOffset));
  store32le(out + kStreamHeaderSize - kRawAreaFromEnd, static_cast<uint32_t>(rawOffset));
  std::memcpy(out + rawOffset, coding.raw().bytes(), 2 * entries);
  return static_cast<int32_t>(rawOffset + 2 * entries);
}

int32_t encodeLiteStream(const uint8_t* source, uint8_t* out, uint8_t* rawScratch,
                         uint8_t* byteScratch, int32_t width, int32_t height, InteriorPath path) {
  if (!validSide(width) || !validSide(height)) return 0;
  if (!boundFits(kStreamHeaderSize, width, height, 1)) return 0;
  writeStreamStart(out, width, height);
  LiteCoding coding(out + kStreamHeaderSize, rawScratch, byteScratch);
  encodeBlocks(coding, SampleGrid<const uint8_t>{source, width}, geometryOf(width, height), path);
  const size_t byteOffset = alignWithZeros(out, kStreamHeaderSize + coding.bits().finish());
  const size_t rawOffset = byteOffset + coding.byteCount();
  const size_t entries = coding.raw().padToEven();
  store32le(out + kStreamHeaderSize - kByteAreaFromEnd, static_cast<uint32_t>(byteOffset));
  store32le(out + kStreamHeaderSize - kRawAreaFromEnd, static_cast<uint32_t>(rawOffset));
  std::memcpy(out + byteOffset, coding.byteArea(), coding.byteCount());
  std::memcpy(out + rawOffset, coding.raw().bytes(), 2 * entries);
  return static_cast<int32_t>(rawOffset + 2 * entries);
}

int32_t encodeRegionStream(const uint8_t* source, uint8_t* out, uint8_t* rawScratch,
                           int32_t imageWidth, int32_t imageHeight, int32_t regionWidth,
                           int32_t regionHeight, int32_t regionX, int32_t regionY,
                           InteriorPath path) {
  if (!validSide(imageWidth) || !validSide(imageHeight) || !validSide(regionWidth) ||
      !validSide(regionHeight) || regionX < 0 || regionY < 0 ||
      regionX > imageWidth - regionWidth || regionY > imageHeight - regionHeight)
    return 0;
  if (!boundFits(kRegionHeaderSize, regionWidth, regionHeight, 10)) return 0;
  const auto pack = [](int32_t high, int32_t low) {
    return static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low);
  };
  std::memcpy(out, kRegionMagic, sizeof kRegionMagic);
  store32le(out + kImageSize, pack(imageWidth, imageHeight));
  store32le(out + kRegionSize, pack(regionWidth, regionHeight));
  store32le(out + kRegionPos, pack(regionX, regionY));
  store32le(out + kRegionVersion, kRegionVersionValue);
  const uint8_t* origin = source + 2 * (static_cast<size_t>(regionY) * imageWidth + regionX);
  VariableLengthCoding coding(out + kRegionHeaderSize, rawScratch);
  encodeBlocks(coding, SampleGrid<const uint8_t>{origin, imageWidth},
               geometryOf(regionWidth, regionHeight), path);
  const size_t rawOffset = alignWithZeros(out, kRegionHeaderSize + coding.bits().finish());
  const size_t entries = coding.raw().padToEven();
  store32le(out + kRawOffsetWords, static_cast<uint32_t>(rawOffset / 4));
  std::memcpy(out + rawOffset, coding.raw().bytes(), 2 * entries);
  return static_cast<int32_t>(rawOffset / 4 + entries / 2);
}

int32_t encodeStnContainer(const uint8_t* source, uint8_t* out, uint8_t* rawScratch, int32_t width,
                           int32_t height, int32_t side) {
  if (!validSide(width) || !validSide(height) || side <= 0 || side > width || side > height ||
      (side != width && side != height))
    return 0;
  const StnLayout layout = stnLayoutOf(width, height);
  // The three parts' bounds together must fit the int32 result.
  uint64_t total = kStnHeaderSize;
  for (const StnPart& part : layout.parts) {
    if (part.width == 0 || part.height == 0) continue;
    const uint64_t pixels = static_cast<uint64_t>(part.width) * static_cast<uint64_t>(part.height);
    const uint64_t blocks = blockCount(part.width, part.height);
    total += kRegionHeaderSize + 4 + (2 * blocks + 10 * pixels) / 8 + 4 + 2 * (pixels + blocks + 1);
  }
  if (total > static_cast<uint64_t>(INT32_MAX)) return 0;
  std::memcpy(out, kRegionMagic, sizeof kRegionMagic);
  store32le(out + kImageSize, static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(height));
  size_t offset = kStnHeaderSize;
  for (size_t i = 0; i < kStnParts; ++i) {
    const StnPart& part = layout.parts[i];
    int32_t words = 0;
    if (part.width != 0 && part.height != 0)
      words = encodeRegionStream(source, out + offset, rawScratch, width, height, part.width,
                                 part.height, part.x, part.y);
    store32le(out + kPartWords + 4 * i, static_cast<uint32_t>(words));
    offset += 4 * static_cast<size_t>(words);
  }
  return static_cast<int32_t>(offset);
}

StnLayout stnLayoutOf(int32_t width, int32_t height) {
  StnLayout l;
  if (width > height) {
    const int32_t s = height;
    const int32_t left = (width - s) / 2;
    l.parts[0] = StnPart{left, 0, s, s};
    l.parts[1] = StnPart{0, 0, left, s};
    l.parts[2] = StnPart{left + s, 0, (width - s + 1) / 2, s};
  } else {
    const int32_t s = width;
    const int32_t top = (height - s) / 2;
    l.parts[0] = StnPart{0, top, s, s};
    l.parts[1] = StnPart{0, 0, s, top};
    l.parts[2] = StnPart{0, top + s, s, (height - s + 1) / 2};
  }
  return l;
}

}  // namespace yav
