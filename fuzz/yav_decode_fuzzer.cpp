// The bounded YAV decoders over hostile input: full and Lite frames and kernels, region
// streams placed alone or in place, and the ZSTN readers; and round trips through the
// encoders. The first byte picks the decoder, the second the output size; the rest is the
// stream. Every output is sized exactly from the header (one byte short when asked); a
// success is checked against the exported, unbounded door over the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "output_sink.h"
#include "seeds.h"
#include "yav/decoder.h"
#include "yav/output_stage.h"
#include "yav_streams.h"
#include "yavcoder/yav_yav.h"

namespace {

using yavfuzz::Bytes;
using yavfuzz::Input;
using yavfuzz::require;

// Outputs beyond this many pixels are not allocated: the decoder must refuse a small one.
constexpr size_t kMaxPixels = size_t{1} << 20;
// The unbounded readers look at most this far past the last byte that they consume.
constexpr size_t kReadAhead = 3;
constexpr uint8_t kUntouched = 0xA5;

enum Mode : uint8_t {
  kFrameFull,
  kFrameLite,
  kPixelsFull,
  kPixelsLite,
  kRegionAlone,
  kRegionInPlace,
  kStnCentre,
  kStnAll,
  kRoundTrip,
  kModes
};

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// An output of exactly n bytes, so that ASan sees a write past it.
struct Output {
  explicit Output(size_t n) : size(n), data(new uint8_t[n]) {
    std::memset(data.get(), kUntouched, n);
  }
  size_t size;
  std::unique_ptr<uint8_t[]> data;
  yav::MutableBytes bytes() const { return {data.get(), size}; }
};

// What a decoder writes, from the stream's header, as pixels and bytes a pixel; 0 pixels
// when the header is cut.
struct Need {
  size_t pixels = 0;
  size_t bytesPerPixel = 2;
};

Need needOf(Mode mode, const uint8_t* s, size_t n) {
  Need need;
  switch (mode) {
    case kFrameFull:
    case kFrameLite:
    case kPixelsFull:
    case kPixelsLite: {
      if (n < 9) return need;
      need.pixels = size_t{le16(s + 2)} * le16(s + 4);
      if (mode == kPixelsFull || mode == kPixelsLite) return need;
      const bool depth32 = (s[6] & 0x40) != 0;
      const bool depth24 = (s[8] & 0x08) != 0;
      const bool alpha = (s[8] & 0x40) != 0;
      // 32-bit output always carries an alpha byte or plane; others only with alpha data.
      need.bytesPerPixel = depth32 ? 4 : depth24 ? (alpha ? 4 : 3) : (alpha ? 3 : 2);
      return need;
    }
    case kRegionAlone:
      if (n < 24) return need;
      need.pixels = size_t{le32(s + 8) >> 16} * (le32(s + 8) & 0xFFFF);
      return need;
    case kRegionInPlace:
      if (n < 24) return need;
      need.pixels = size_t{le32(s + 4) >> 16} * (le32(s + 4) & 0xFFFF);
      return need;
    case kStnCentre:
    case kStnAll: {
      if (n < 8) return need;
      const size_t w = le32(s + 4) >> 16, h = le32(s + 4) & 0xFFFF;
      need.pixels = mode == kStnAll ? w * h : (w < h ? w * w : h * h);
      return need;
    }
    default:
      return need;
  }
}

bool decodeBounded(Mode mode, yav::ConstBytes s, yav::MutableBytes out, uint32_t& result) {
  using namespace yav;
  switch (mode) {
    case kFrameFull:
      return ok(decodeFrame(StreamKind::Full, s, out, result));
    case kFrameLite:
      return ok(decodeFrame(StreamKind::Lite, s, out, result));
    case kPixelsFull:
      return ok(decodeStreamPixels(StreamKind::Full, s, out, kStreamLayout, result));
    case kPixelsLite:
      return ok(decodeStreamPixels(StreamKind::Lite, s, out, kStreamLayout, result));
    case kRegionAlone:
      return ok(decodeRegion(s, out, Placement::Standalone, result));
    case kRegionInPlace:
      return ok(decodeRegion(s, out, Placement::InPlace, result));
    case kStnCentre:
      return ok(decodeStnCentre(s, out, result));
    case kStnAll:
      return ok(decodeStnAll(s, out, result));
    default:
      return false;
  }
}

uint32_t decodeExported(Mode mode, const uint8_t* s, uint8_t* out) {
  switch (mode) {
    case kFrameFull:
      return YavDecoder_DecodeFrame(s, out);
    case kFrameLite:
      return YavDecoder_DecodeFrameLite(s, out);
    case kPixelsFull:
      return ZB_DecodeOneFrame_A9LL(s, out, 0, 0, 0, 1);
    case kPixelsLite:
      return ZB_DecodeOneFrame_A9LL_Lite(s, out, 0, 0, 0, 1);
    case kRegionAlone:
      return ZB_DecodeOneFrame_A9LL_partial(s, out, 1);
    case kRegionInPlace:
      return ZB_DecodeOneFrame_A9LL_partial(s, out, 0);
    case kStnCentre:
      return YavDecoder_DecodeFrame_PartialSTN_ONE(s, out);
    case kStnAll:
      return YavDecoder_DecodeFrame_PartialSTN_ALL(s, out);
    default:
      return 0;
  }
}

bool isError(int32_t e) { return e >= YAV_ERR_EXTENDED && e <= YAV_ERR_INVALID; }

// A region decoded in place writes its own rectangle of the image and nothing else.
void checkOutsideRegion(const uint8_t* s, const Output& out) {
  const size_t imageWidth = le32(s + 4) >> 16;
  const size_t w = le32(s + 8) >> 16, h = le32(s + 8) & 0xFFFF;
  const size_t x0 = le32(s + 12) >> 16, y0 = le32(s + 12) & 0xFFFF;
  for (size_t i = 0; i < out.size / 2; ++i) {
    const size_t x = i % imageWidth, y = i / imageWidth;
    if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) continue;
    require(out.data[2 * i] == kUntouched && out.data[2 * i + 1] == kUntouched);
  }
}

// One past the last sample that a region placed in the image writes; 0 for an empty region.
size_t lastRegionSample(const uint8_t* s) {
  const uint64_t imageWidth = le32(s + 4) >> 16;
  const uint64_t w = le32(s + 8) >> 16, h = le32(s + 8) & 0xFFFF;
  const uint64_t x0 = le32(s + 12) >> 16, y0 = le32(s + 12) & 0xFFFF;
  if (w == 0 || h == 0) return 0;
  return static_cast<size_t>((y0 + h - 1) * imageWidth + x0 + w);
}

void decodeHostile(Mode mode, bool oneShort, const uint8_t* s, size_t n) {
  const Need need = needOf(mode, s, n);
  size_t bytes = need.pixels > kMaxPixels ? 0 : need.pixels * need.bytesPerPixel;
  const bool starved = need.pixels > kMaxPixels || (oneShort && bytes > 0);
  if (oneShort && bytes > 0) {
    // In place, the image need only reach the region's last sample.
    const size_t last = mode == kRegionInPlace ? lastRegionSample(s) : 0;
    bytes = last > 0 && 2 * last <= bytes ? 2 * last - 1 : bytes - 1;
  }
  // A full kernel under the skip bit writes nothing and needs no room.
  const bool skips = mode == kPixelsFull && n >= 9 && (s[6] & 0x20) != 0;

  Output out(bytes);
  uint32_t result = 0;
  YavDec_LastErr = 7;
  const bool decoded = decodeBounded(mode, {s, n}, out.bytes(), result);
  if (!decoded) {
    require(isError(YavDec_LastErr));
    if (mode == kRegionInPlace && n >= 24 && (le32(s + 4) >> 16) > 0) checkOutsideRegion(s, out);
    return;
  }
  require(YavDec_LastErr == YAV_ERR_NONE);
  require(!starved || skips);
  if (mode == kRegionInPlace) checkOutsideRegion(s, out);
  if (starved) return;

  // The exported door reads the same bytes, and past them only what a peek may see.
  Bytes padded(s, s + n);
  padded.resize(n + kReadAhead, 0);
  Output again(bytes);
  require(decodeExported(mode, padded.data(), again.data.get()) == result);
  require(std::memcmp(out.data.get(), again.data.get(), bytes) == 0);
}

// Samples from the input: as they stand, or as a running sum of small steps.
Bytes samplesFrom(Input& in, int w, int h, bool smooth) {
  const size_t count = yavfuzz::pixelsOf(w, h);
  Bytes b = in.bytes(2 * count);
  if (smooth) {
    uint16_t v = 0;
    for (size_t i = 0; i < count; ++i) {
      v = static_cast<uint16_t>(v + (b[2 * i] % 9) - 4 + ((b[2 * i + 1] % 5) - 2) * 32);
      b[2 * i] = static_cast<uint8_t>(v);
      b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return b;
}

bool sameSamples(const Output& out, const Bytes& expected) {
  return out.size == expected.size() && std::memcmp(out.data.get(), expected.data(), out.size) == 0;
}

Bytes crop(const Bytes& samples, int w, int x0, int y0, int cw, int ch) {
  Bytes out;
  for (int y = y0; y < y0 + ch; ++y)
    out.insert(out.end(), samples.begin() + 2 * (y * w + x0),
               samples.begin() + 2 * (y * w + x0 + cw));
  return out;
}

// Encodes, decodes through the bounded form, and decodes a cut copy: a cut that still
// decodes gives the same pixels, since it read only bytes that it had.
void roundTrip(Input& in) {
  const int w = 1 + in.u8() % 48, h = 1 + in.u8() % 48;
  const uint8_t kind = in.u8() % 4;
  const bool smooth = in.flag();
  int rx = 0, ry = 0, rw = w, rh = h;
  if (kind == 2) {
    rx = in.u8() % w;
    ry = in.u8() % h;
    rw = 1 + in.u8() % (w - rx);
    rh = 1 + in.u8() % (h - ry);
  }
  const uint16_t cutAt = in.u16();
  const Bytes samples = samplesFrom(in, w, h, smooth);
  Bytes stream;
  Bytes expected = samples;
  switch (kind) {
    case 0:
      stream = yavfuzz::encodeFull(samples, w, h);
      break;
    case 1:
      stream = yavfuzz::encodeLite(samples, w, h);
      break;
    case 2:
      stream = yavfuzz::encodeRegion(samples, w, h, rx, ry, rw, rh);
      expected = crop(samples, w, rx, ry, rw, rh);
      break;
    default:
      stream = yavfuzz::encodeStn(samples, w, h);
      break;
  }
  require(!stream.empty());
  const Mode mode = kind == 0   ? kFrameFull
                    : kind == 1 ? kFrameLite
                    : kind == 2 ? kRegionAlone
                                : kStnAll;
  for (const size_t length : {stream.size(), cutAt % (stream.size() + 1)}) {
    std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
    std::memcpy(cut.get(), stream.data(), length);
    Output out(expected.size());
    uint32_t result = 0;
    const bool decoded = decodeBounded(mode, {cut.get(), length}, out.bytes(), result);
    require(length < stream.size() || decoded);
    if (decoded) require(sameSamples(out, expected));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yavfuzz::writeSeedsIfAsked(yavfuzz::writeYavSeeds);
  return 0;
}

// The exported header parsers, which read a fixed header without a length: over the stream
// copied into a block of at least the largest header. Then the output stage over a small
// picture of the stream's bytes in every layout that the header's flags can ask for.
void exportedHeaders(const uint8_t* s, size_t n) {
  constexpr size_t kHeaderRoom = 32;
  std::vector<uint8_t> block(s, s + n);
  if (block.size() < kHeaderRoom) block.resize(kHeaderRoom, 0);
  YavHeaderInfo info{};
  YavStnInfo stn{};
  uint32_t version = 0;
  int32_t result = YavDecoder_VersionCheck(block.data()) ^
                   YavDecoder_ParseHeader(block.data(), &info) ^
                   YavDecoder_ParseHeader_PartialSTN(block.data(), &stn) ^
                   YavDecoder_GetVersion(&version) ^ YavDecoder_GetLastErr();
  fuzz::sink(&info, sizeof info);
  fuzz::sink(&stn, sizeof stn);
  fuzz::sink(&result, sizeof result);
  const int32_t w = 1 + block[0] % 9, h = 1 + block[1] % 7;
  const auto pixels = static_cast<size_t>(w * h);
  std::vector<uint8_t> samples(2 * pixels);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = block[i % block.size()];
  std::vector<uint8_t> alpha(static_cast<size_t>((w + 1) / 2 * 2 * h), block[2]);
  for (const int32_t depth : {16, 24, 32}) {
    yav::OutputRequest r;
    r.byteSwap = (block[3] & 1) != 0;
    r.planarAlpha = (block[3] & 2) != 0;
    r.alphaPresent = (block[3] & 4) != 0;
    r.depth = depth, r.width = w, r.height = h;
    size_t bytes = 0;
    if (!yav::outputSize(r, bytes)) continue;
    // The layout of the header's flags, exactly; at depth 16 without alpha it holds the samples.
    std::vector<uint8_t> out(bytes);
    std::memcpy(out.data(), samples.data(), std::min(bytes, samples.size()));
    ZB_DecodeOneFrame_OutputHandling(out.data(), samples.data(), alpha.data(), r.byteSwap,
                                     r.planarAlpha, r.alphaPresent, depth, w, h);
    fuzz::sink(out.data(), out.size());
  }
  std::vector<uint8_t> rgb565(2 * (n / 4) + 1);
  YavConvertARGB2RGB565(rgb565.data(), s, static_cast<int32_t>(n / 4));
  YavConvertARGB2RGB565_Slow(rgb565.data(), s, static_cast<int32_t>(n / 4));
  fuzz::sink(rgb565.data(), rgb565.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const Mode mode = static_cast<Mode>(in.u8() % kModes);
  const bool oneShort = in.u8() == 1;
  if (mode == kRoundTrip) {
    roundTrip(in);
    return 0;
  }
  const uint8_t* s = in.rest();
  const size_t n = in.restSize();
  YavHeaderInfo info;
  YavStnInfo stn;
  (void)yav::checkStreamVersion({s, n});
  (void)yav::parseStreamHeader({s, n}, info);
  (void)yav::parseStnHeader({s, n}, stn);
  decodeHostile(mode, oneShort, s, n);
  exportedHeaders(s, n);
  return 0;
}
