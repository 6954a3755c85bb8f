// The YAV decoders: one block decoder, shared by the full, Lite and region
// streams, over a source that says how a mode and a coded pixel are read;
// the header checks, the frame decoders and the ZSTN readers around it.
#include "yav/decoder.h"

#include <array>
#include <bit>
#include <cstring>

#include "runtime/buffer.h"
#include "runtime/byte_reader.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"
#include "yav/bit_io.h"
#include "yav/blocks.h"
#include "yav/output_stage.h"
#include "yav/stream_format.h"
#include "yav/tables.h"

YAV_BEGIN_EXPORTED_DATA
YAV_EXPORTED_DATA int32_t YavDec_LastErr = YAV_ERR_NONE;
YAV_END_EXPORTED_DATA

namespace yav {

using namespace format;

bool hasRegionMagic(const uint8_t* p) {
  return std::memcmp(p, kRegionMagic, sizeof kRegionMagic) == 0;
}

namespace {

bool hasStreamMagic(const uint8_t* p) {
  return std::memcmp(p, kStreamMagic, sizeof kStreamMagic) == 0;
}

// The kernel's success value: the raw area's offset, the entries consumed,
// and 2 more unless that count is a multiple of 4.
uint32_t kernelResult(uint32_t rawOffset, const ByteReader& raw, size_t rawStart) {
  const uint32_t consumed = static_cast<uint32_t>((raw.offset() - rawStart) / 2);
  return rawOffset + consumed + (consumed % 4 != 0 ? 2u : 0u);
}

// A code of a full or region stream as one word, indexed like
// YavDecodeBitsTable: its length in the low byte, and the difference it
// stands for, modulo 2^16, in the high half (0 for the escape).
constexpr std::array<uint32_t, kPrefixEntries> makePrefixCodes() {
  constexpr auto lengths = tables_detail::makeDecodeBitsTable();
  constexpr auto differences = tables_detail::makeDecodeCodeTable();
  std::array<uint32_t, kPrefixEntries> t{};
  for (size_t i = 0; i < kPrefixEntries; ++i)
    t[i] = (static_cast<uint32_t>(differences[i]) & 0xFFFF) << 16 | lengths[i];
  return t;
}

constexpr std::array<uint32_t, kPrefixEntries> kPrefixCodes = makePrefixCodes();

inline uint64_t load64be(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The bytes that the fast interior path may touch from a block's first bit
// byte and from its first raw entry: a mode and 16 codes of at most 10 bits,
// read through one 8-byte window a row; the mask and 16 escapes.
inline constexpr size_t kInteriorBitBytes = 24;
inline constexpr size_t kInteriorRawBytes = 2 * 17;

// Full and region streams.
class VariableLengthSource {
 public:
  VariableLengthSource(ConstBytes s, size_t bitStart, size_t rawStart)
      : bits_(s.data, s.size, bitStart),
        raw_(s.data, s.size),
        data_(s.data),
        size_(s.size),
        bitWindowEnd_(rawStart < s.size ? rawStart : s.size) {
    raw_.seek(rawStart);
  }

  // True when the next block can take the fast interior path: all that it may
  // read lies inside the data, and its bits before the raw area, where a
  // well-formed stream keeps them, so that the unbounded form never reads past
  // the end of one.
  bool roomForInteriorBlock() const {
    const uint64_t bitByte = bits_.position() >> 3;
    return bitByte + kInteriorBitBytes <= bitWindowEnd_ && raw_.ok() &&
           raw_.offset() + kInteriorRawBytes <= size_;
  }

  // An interior block at (x0, y0), with its mode, as decodeBlockPlain decodes
  // it; needs roomForInteriorBlock().
  void decodeInteriorBlock(const SampleGrid<uint8_t>& out, int x0, int y0) {
    uint64_t bit = bits_.position();
    const unsigned mode = static_cast<unsigned>(load64be(data_ + (bit >> 3)) << (bit & 7) >> 62);
    bit += kModeBits;
    size_t raw = raw_.offset();
    switch (mode) {
      case kModeLeft:
        decodeInteriorPixels<kModeLeft>(out, x0, y0, bit, raw);
        break;
      case kModeAbove:
        decodeInteriorPixels<kModeAbove>(out, x0, y0, bit, raw);
        break;
      case kModeAboveLeft:
        decodeInteriorPixels<kModeAboveLeft>(out, x0, y0, bit, raw);
        break;
      default:
        for (int row = 0; row < 4; ++row) {
          const uint16_t v = out.get(x0 - 1, y0 + row);
          for (int col = 0; col < 4; ++col) out.set(x0 + col, y0 + row, v);
        }
    }
    bits_.consume(static_cast<int>(bit - bits_.position()));
    raw_.seek(raw);
  }

  unsigned readMode(BlockKind) { return bits_.read(kModeBits); }
  uint16_t rawEntry() { return raw_.u16le(); }
  // A coded pixel against predictor q; `stored` tells an escape.
  uint16_t pixel(uint16_t q, bool& stored) {
    const uint32_t prefix = bits_.peek(kLongestCode);
    const int length = YavDecodeBitsTable[prefix];
    bits_.consume(length);
    stored = length == kClassBits;
    if (stored) return raw_.u16le();
    return static_cast<uint16_t>(q + YavDecodeCodeTable[prefix]);
  }
  bool ok() const { return bits_.ok() && raw_.ok(); }
  const ByteReader& raw() const { return raw_; }

 private:
  // The 16 pixels of an interior block in one predictor mode. near[r][c] is
  // the sample at (x0 - 1 + c, y0 - 1 + r); the block fills rows and columns
  // 1 to 4.
  template <unsigned Mode>
  void decodeInteriorPixels(const SampleGrid<uint8_t>& out, int x0, int y0, uint64_t& bit,
                            size_t& raw) {
    constexpr int dx = kPredictorDx[Mode], dy = kPredictorDy[Mode];
    const unsigned mask = load16le(data_ + raw);
    raw += 2;
    uint16_t near[5][5];
    for (int c = 0; c < 5; ++c) near[0][c] = out.get(x0 - 1 + c, y0 - 1);
    for (int r = 1; r < 5; ++r) near[r][0] = out.get(x0 - 1, y0 - 1 + r);
    for (int row = 1; row < 5; ++row) {
      // At most 40 bits of codes in this row; the window holds at least 57.
      uint64_t window = load64be(data_ + (bit >> 3)) << (bit & 7);
      unsigned used = 0;
      for (int col = 1; col < 5; ++col) {
        const uint16_t q = near[row + dy][col + dx];
        uint16_t v = q;
        if ((mask >> ((row - 1) * 4 + col - 1) & 1) == 0) {
          const uint32_t code = kPrefixCodes[window >> (64 - kLongestCode)];
          const unsigned length = code & 0xFF;
          window <<= length;
          used += length;
          if (length == kClassBits) {
            v = load16le(data_ + raw);
            raw += 2;
          } else {
            v = static_cast<uint16_t>(q + (code >> 16));
          }
        }
        near[row][col] = v;
      }
      bit += used;
    }
    for (int row = 1; row < 5; ++row)
      for (int col = 1; col < 5; ++col) out.set(x0 + col - 1, y0 + row - 1, near[row][col]);
  }

  BitReader bits_;
  ByteReader raw_;
  const uint8_t* data_;
  size_t size_;
  size_t bitWindowEnd_;
};

// Lite streams.
class LiteSource {
 public:
  LiteSource(ConstBytes s, size_t bitStart, size_t byteStart, size_t rawStart)
      : bits_(s.data, s.size, bitStart), bytes_(s.data, s.size), raw_(s.data, s.size) {
    bytes_.seek(byteStart);
    raw_.seek(rawStart);
  }

  unsigned readMode(BlockKind kind) {
    return kind == BlockKind::Interior ? bits_.read(kModeBits) : kModeLeft;
  }
  uint16_t rawEntry() { return raw_.u16le(); }
  uint16_t pixel(uint16_t q, bool& stored) {
    stored = bits_.read(1) != 0;
    if (stored) return raw_.u16le();
    return static_cast<uint16_t>(q + PendorVFDec_deltaRGB_565bit[bytes_.u8()]);
  }
  // Lite blocks all take the plain path.
  bool roomForInteriorBlock() const { return false; }
  void decodeInteriorBlock(const SampleGrid<uint8_t>&, int, int) {}
  bool ok() const { return bits_.ok() && bytes_.ok() && raw_.ok(); }
  const ByteReader& raw() const { return raw_; }

 private:
  BitReader bits_;
  ByteReader bytes_;
  ByteReader raw_;
};

// Decodes one block of any kind into out, pixel by pixel through the
// source. Fails on data that runs out, and on a first-block pixel in column 0
// that is not stored whole: it has no predictor.
template <class Source>
bool decodeBlockPlain(Source& s, const SampleGrid<uint8_t>& out, const Block& b) {
  const unsigned field = s.readMode(b.kind);
  unsigned mode = kModeLeft;
  switch (b.kind) {
    case BlockKind::First:
      break;
    case BlockKind::FirstStrip:
      mode = field == kModeFill ? kModeFill : kModeLeft;
      break;
    case BlockKind::FirstColumn:
      mode = kModeAbove;
      break;
    case BlockKind::Interior:
      mode = field;
      break;
  }
  if (mode == kModeFill) {
    for (int row = 0; row < b.height; ++row) {
      const uint16_t v = out.get(b.x0 - 1, b.y0 + row);
      for (int col = 0; col < b.width; ++col) out.set(b.x0 + col, b.y0 + row, v);
    }
    return s.ok();
  }
  const unsigned mask = s.rawEntry();
  const int dx = kPredictorDx[mode];
  const int dy = kPredictorDy[mode];
  bool stored;
  for (int row = 0; row < b.height; ++row)
    for (int col = 0; col < b.width; ++col) {
      const unsigned bit = 1u << (row * b.width + col);
      const int x = b.x0 + col;
      const int y = b.y0 + row;
      if (b.kind == BlockKind::First && col == 0) {
        if ((mask & bit) != 0) return false;
        out.set(x, y, s.pixel(0, stored));
        if (!stored) return false;
        continue;
      }
      const uint16_t q = out.get(x + dx, y + dy);
      out.set(x, y, (mask & bit) != 0 ? q : s.pixel(q, stored));
    }
  return s.ok();
}

// Decodes every block into out, which the caller has checked holds the
// geometry's samples. An interior block with its data well inside the
// stream takes the fast path, which cannot fail.
template <class Source>
bool decodeBlocks(Source& s, const SampleGrid<uint8_t>& out, const Geometry& g, InteriorPath path) {
  return walkBlocks(g, [&](const Block& b) {
    if (b.kind == BlockKind::Interior && path == InteriorPath::Fast && s.roomForInteriorBlock()) {
      s.decodeInteriorBlock(out, b.x0, b.y0);
      return true;
    }
    return decodeBlockPlain(s, out, b);
  });
}

// Decodes every block; on success, result is the kernel's value for a raw
// area that starts at byte rawStart and is announced as rawOffset.
template <class Source>
Status runKernel(Source& source, const SampleGrid<uint8_t>& out, const Geometry& g,
                 uint32_t rawOffset, size_t rawStart, uint32_t& result, InteriorPath path) {
  if (!decodeBlocks(source, out, g, path)) return fail(Status::Corrupt);
  result = kernelResult(rawOffset, source.raw(), rawStart);
  YavDec_LastErr = YAV_ERR_NONE;
  return Status::Ok;
}

// The fields of a full or Lite stream header that decoding needs.
struct StreamHeader {
  uint32_t width;
  uint32_t height;
  uint8_t flags6;
  uint8_t flags8;
  size_t size;  // 17, or 21 with an alpha plane
  uint32_t alphaOffset;
  uint32_t byteAreaOffset;
  uint32_t rawAreaOffset;
};

bool readStreamHeader(ConstBytes s, StreamHeader& h) {
  if (s.size < kFlagBytesEnd) return false;
  h.flags6 = s.data[kFlags6];
  h.flags8 = s.data[kFlags8];
  h.size = (h.flags8 & kAlpha) != 0 ? kAlphaHeaderSize : kStreamHeaderSize;
  if (s.size < h.size) return false;
  h.width = load16le(s.data + kWidth);
  h.height = load16le(s.data + kHeight);
  h.alphaOffset = h.size == kAlphaHeaderSize ? load32le(s.data + kAlphaOffset) : 0;
  h.byteAreaOffset = load32le(s.data + h.size - kByteAreaFromEnd);
  h.rawAreaOffset = load32le(s.data + h.size - kRawAreaFromEnd);
  return true;
}

bool fitsSamples(size_t width, size_t height, size_t capacity) {
  size_t bytes;
  return checkedMul(width, height, 2, bytes) && bytes <= capacity;
}

}  // namespace

Status checkStreamVersion(ConstBytes s) {
  if (s.size < sizeof kStreamMagic) return fail(Status::Truncated);
  if (!hasStreamMagic(s.data)) return fail(Status::Corrupt, YAV_ERR_MAGIC);
  if (s.size <= kVersion) return fail(Status::Truncated);
  if (s.data[kVersion] != kStreamVersion) return fail(Status::Unsupported, YAV_ERR_VERSION);
  YavDec_LastErr = YAV_ERR_NONE;
  return Status::Ok;
}

Status parseStreamHeader(ConstBytes s, YavHeaderInfo& info) {
  if (s.size < sizeof kStreamMagic) return fail(Status::Truncated);
  if (!hasStreamMagic(s.data)) return fail(Status::Corrupt, YAV_ERR_MAGIC);
  if (s.size < kFlagBytesEnd) return fail(Status::Truncated);
  const uint8_t f6 = s.data[kFlags6];
  const uint8_t f8 = s.data[kFlags8];
  const bool extended = (f6 & kExtended) != 0;
  if (extended && s.size < kStreamHeaderSize) return fail(Status::Truncated);
  info.width = load16le(s.data + kWidth);
  info.height = load16le(s.data + kHeight);
  info.bitsPerPixel = (f6 & kDepth32) != 0 ? 32 : (f8 & kDepth24) != 0 ? 24 : 16;
  info.version = s.data[kVersion];
  info.lowFlags = f6 & kLowFlags;
  info.extended = extended ? 1 : 0;
  if (extended) {
    info.ext1 = load16le(s.data + kExt1);
    info.ext2 = load16le(s.data + kExt2);
    info.ext3 = load16le(s.data + kExt3);
    info.ext4 = s.data[kExt4];
  }
  info.highFlag = (f8 & kHighFlag) != 0 ? 1 : 0;
  info.hasAlpha = (f8 & kAlpha) != 0 ? 1 : 0;
  info.planarAlpha = (f8 & kPlanarAlpha) != 0 ? 1 : 0;
  YavDec_LastErr = YAV_ERR_NONE;
  return Status::Ok;
}

Status decodeStreamPixels(StreamKind kind, ConstBytes s, MutableBytes out, int32_t layout,
                          uint32_t& result, InteriorPath path) {
  if (layout != kStreamLayout) return fail(Status::Unsupported);
  StreamHeader h;
  if (!readStreamHeader(s, h)) return fail(Status::Truncated);
  if (h.width == 0 || h.height == 0) return fail(Status::Corrupt);
  if (kind == StreamKind::Full && (h.flags6 & kSkipPixels) != 0) {
    YavDec_LastErr = YAV_ERR_NONE;
    result = h.rawAreaOffset;
    return Status::Ok;
  }
  if (!fitsSamples(h.width, h.height, out.size)) return fail(Status::InvalidArgument);
  const Geometry g = geometryOf(static_cast<int>(h.width), static_cast<int>(h.height));
  const SampleGrid<uint8_t> grid{out.data, static_cast<ptrdiff_t>(h.width)};
  if (kind == StreamKind::Full) {
    VariableLengthSource source(s, h.size, h.rawAreaOffset);
    return runKernel(source, grid, g, h.rawAreaOffset, h.rawAreaOffset, result, path);
  }
  LiteSource source(s, h.size, h.byteAreaOffset, h.rawAreaOffset);
  return runKernel(source, grid, g, h.rawAreaOffset, h.rawAreaOffset, result, path);
}

Status decodeFrame(StreamKind kind, ConstBytes s, MutableBytes out, uint32_t& result) {
  if (s.size < sizeof kStreamMagic) return fail(Status::Truncated);
  if (!hasStreamMagic(s.data)) return fail(Status::Corrupt, YAV_ERR_MAGIC);
  if (s.size < kFlagBytesEnd) return fail(Status::Truncated);
  if ((s.data[kFlags6] & kExtended) != 0) return fail(Status::Unsupported, YAV_ERR_EXTENDED);
  if (s.data[kVersion] != kStreamVersion) return fail(Status::Unsupported, YAV_ERR_VERSION);
  StreamHeader h;
  if (!readStreamHeader(s, h)) return fail(Status::Truncated);
  if (h.width == 0 || h.height == 0) return fail(Status::Corrupt);

  OutputRequest request;
  request.byteSwap = (h.flags8 & kByteSwap) != 0;
  request.planarAlpha = (h.flags8 & kPlanarAlpha) != 0;
  request.alphaPresent = (h.flags8 & kAlpha) != 0;
  request.depth = (h.flags6 & kDepth32) != 0 ? 32 : (h.flags8 & kDepth24) != 0 ? 24 : 16;
  request.width = static_cast<int>(h.width);
  request.height = static_cast<int>(h.height);
  size_t outBytes;
  if (!outputSize(request, outBytes) || outBytes > out.size) return fail(Status::InvalidArgument);

  // The kernel decodes straight into out when out is 16-bit samples.
  const bool direct = request.depth == 16 && !request.alphaPresent;
  const bool skip = kind == StreamKind::Full && (h.flags6 & kSkipPixels) != 0;
  Buffer<uint8_t> own;
  MutableBytes pixels = out;
  if (!direct) {
    size_t bytes;
    if (!checkedMul(h.width, h.height, 2, bytes)) return fail(Status::OutOfMemory);
    // Nothing decodes into it under the skip bit, so it must not show garbage.
    own = skip ? Buffer<uint8_t>::allocateZeroed(bytes) : Buffer<uint8_t>::allocate(bytes);
    if (own.empty()) return fail(Status::OutOfMemory);
    pixels = MutableBytes{own.data(), bytes};
  }
  Buffer<uint8_t> alpha;
  if (request.alphaPresent) {
    size_t bytes;
    const size_t stride = h.width + (h.width & 1);
    if (!checkedMul(stride, h.height, bytes)) return fail(Status::OutOfMemory);
    alpha = Buffer<uint8_t>::allocate(bytes);
    if (alpha.empty()) return fail(Status::OutOfMemory);
    // Nothing codes the alpha plane: the image reads as opaque.
    std::memset(alpha.data(), 0xFF, bytes);
  }

  uint32_t kernel;
  const Status st = decodeStreamPixels(kind, s, pixels, kStreamLayout, kernel);
  if (!ok(st)) return st;
  uint32_t alphaResult = 0;
  if (request.alphaPresent) {
    const uint8_t* alphaData = h.alphaOffset <= s.size ? s.data + h.alphaOffset : nullptr;
    const int32_t sampleWidth = static_cast<int32_t>((h.width + 1) / 2);
    alphaResult = static_cast<uint32_t>(ZB_DecodeOneFrame_A9LL_alpha(
        alphaData, alpha.data(), sampleWidth, static_cast<int32_t>(h.height), sampleWidth % 4,
        static_cast<int32_t>(h.height % 4)));
  }
  writeOutput(request, out.data, pixels.data, alpha.data());
  result = kernel + alphaResult;
  return Status::Ok;
}

bool readRegionHeader(ConstBytes s, RegionHeader& h) {
  if (s.size < kRegionHeaderSize) return false;
  const uint32_t image = load32le(s.data + kImageSize);
  const uint32_t size = load32le(s.data + kRegionSize);
  const uint32_t pos = load32le(s.data + kRegionPos);
  h = RegionHeader{image >> 16,
                   image & 0xFFFF,
                   size >> 16,
                   size & 0xFFFF,
                   pos >> 16,
                   pos & 0xFFFF,
                   load32le(s.data + kRawOffsetWords)};
  return true;
}

Status decodeRegion(ConstBytes s, MutableBytes out, Placement placement, uint32_t& result,
                    InteriorPath path) {
  RegionHeader h;
  if (!readRegionHeader(s, h)) return fail(Status::Truncated);
  if (h.width == 0 || h.height == 0) return fail(Status::Corrupt);
  SampleGrid<uint8_t> grid{out.data, static_cast<ptrdiff_t>(h.width)};
  if (placement == Placement::Standalone) {
    if (!fitsSamples(h.width, h.height, out.size)) return fail(Status::InvalidArgument);
  } else {
    // Rows must not run into the next; the last sample written must fit.
    if (h.x + h.width > h.imageWidth) return fail(Status::Corrupt);
    const uint64_t end = (static_cast<uint64_t>(h.y) + h.height - 1) * h.imageWidth + h.x + h.width;
    if (end > out.size / 2) return fail(Status::InvalidArgument);
    grid = SampleGrid<uint8_t>{out.data + 2 * (static_cast<size_t>(h.y) * h.imageWidth + h.x),
                               static_cast<ptrdiff_t>(h.imageWidth)};
  }
  const uint64_t rawStart = static_cast<uint64_t>(h.rawOffset) * 4;
  if (rawStart > s.size) return fail(Status::Truncated);
  VariableLengthSource source(s, kRegionHeaderSize, static_cast<size_t>(rawStart));
  return runKernel(source, grid, geometryOf(static_cast<int>(h.width), static_cast<int>(h.height)),
                   h.rawOffset, static_cast<size_t>(rawStart), result, path);
}

}  // namespace yav
