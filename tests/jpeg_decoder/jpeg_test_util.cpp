// Shared helpers of the JPEG decoder tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

// Generates pictures, encodes them with the command-line tools, and takes the library's decoder
// either through a whole decode or only up to its set-up. A picture from makePicture can go
// through encodeWithTool, then through both referenceDecode and decodeMemory, and the two results
// meet in matchesReference. Other helpers stop at the first scan and drive an MCU decoder
// directly, or compare saved entropy positions. Failed tools and set-ups are reported as an empty
// vector, false, null or a status, so a caller checks that before using the rest.
size_t bufferBytes(int width, int height, uint32_t format) {
  const int bpp = format == 2 ? 1 : (format == 0 || format == 9) ? 2 : 4;
  size_t bytes = static_cast<size_t>(width) * height * bpp;
  // Two chroma planes follow the luma, halved with rounding up: 5 x 3 takes 15 + 2 * 3 * 2 = 27
  // bytes.
  if (format == 2) bytes += 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  return bytes;
}

}  // namespace

bool isProgressive(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xC2) return true;
    // A sequential frame header or the start of a scan settles the answer, so entropy data is not
    // searched.
    if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xDA) return false;
    // Application segments can embed a thumbnail JPEG with a frame header of its own, so their
    // payload is jumped over. For a marker at 2 with length 16, i becomes 19 and the loop's
    // increment lands on 20, the next marker.
    if (jpeg[i + 1] >= 0xE0 && jpeg[i + 1] <= 0xFE && i + 3 < jpeg.size())
      i += 1 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);  // skip the segment
  }
  return false;
}

Image makePicture(int width, int height, int channels, uint32_t seed) {
  Image p;
  p.width = width, p.height = height, p.channels = channels;
  p.pixels.resize(static_cast<size_t>(width) * height * channels);
  // Unsigned arithmetic wraps by definition, so a seed gives the same picture on each run.
  uint32_t r = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        r = r * 1103515245u + 12345u;
        const int noise = static_cast<int>((r >> 16) & 31) - 16;
        // The first two channels ramp from 0 to 255 across and down, with a divisor of 1 where a
        // side is one pixel. The third is a checkerboard of 16-pixel squares valued 0 or 192.
        int v = (c == 0   ? x * 255 / (width > 1 ? width - 1 : 1)
                 : c == 1 ? y * 255 / (height > 1 ? height - 1 : 1)
                          : ((x ^ y) & 16) * 12);
        // Tiles of 7 x 5 pixels do not line up with 8 x 8 blocks, so the inverted ones put sharp
        // edges inside blocks.
        if (((x / 7) + (y / 5)) % 3 == 0) v = 255 - v;
        v += noise;
        // Noise of -16 to 15 is added last, so the sum needs clamping: 255 + 15 = 270 would
        // otherwise wrap to 14.
        p.pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
            static_cast<uint8_t>(v < 0     ? 0
                                 : v > 255 ? 255
                                           : v);
      }
    }
  }
  return p;
}

std::vector<uint8_t> encodeWithTool(const Image& picture, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"cjpeg"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ToolResult r = runTool(argv, toPnm(picture));
  if (r.exitCode != 0) return {};
  return r.out;
}

bool referenceDecode(const std::vector<uint8_t>& jpeg, Image& out) {
  // The reference smooths progressive images whose scans leave coefficients out; the same
  // coefficients rewritten as a sequential file decode without it.
  const bool progressive = isProgressive(jpeg);
  ToolResult sequential;
  if (progressive) {
    sequential = runTool({"jpegtran", "-copy", "none"}, jpeg);
    if (sequential.exitCode != 0) return false;
  }
  const ToolResult r =
      runTool({"djpeg", "-dct", "int", "-nosmooth", "-pnm"}, progressive ? sequential.out : jpeg);
  return r.exitCode == 0 && parsePnm(r.out, out);
}

Decoded decodeMemory(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t format,
                     uint32_t option, uint32_t sampleSize) {
  Decoded d;
  const int bpp = format == 2 ? 1 : (format == 0 || format == 9) ? 2 : 4;
  size_t bytes = static_cast<size_t>(width) * height * bpp;
  if (format == 2) bytes += 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  // The fill lets a test recognise bytes that the decoder left unwritten.
  d.pixels.assign(bytes, 0xEE);
  jpeg::InputWindow window;
  window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  jpeg::DecodeRequest request;
  request.buffer = d.pixels.data();
  request.width = width;
  request.height = height;
  request.format = format;
  request.option = option;
  request.sampleSize = sampleSize;
  // The pixels are returned whatever the status, so output from a failed decode can be examined
  // too.
  d.status = jpeg::decodeImage(window, request, d.result);
  return d;
}

std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> atScanStart(const std::vector<uint8_t>& jpeg,
                                                                   jpeg::InputWindow& window,
                                                                   std::vector<uint8_t>& pixels,
                                                                   int width, int height,
                                                                   uint32_t decodeMode) {
  // The state works on the caller's window and pixels, so both must outlive it and the vector must
  // not be resized meanwhile.
  pixels.assign(size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  jpeg::DecoderInfo* raw = nullptr;
  if (!ok(jpeg::createState(window, raw))) return nullptr;
  // Ownership is taken before the set-up, so that the early return below still releases the state.
  std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> state(raw);
  jpeg::DecodeRequest r;
  r.buffer = pixels.data();
  r.width = width;
  r.height = height;
  r.format = ZIRK_COLOR_RGBA8888;
  r.decodeMode = decodeMode;
  jpeg::DecodeResult result;
  jpeg::RowWriter writer = nullptr;
  if (!ok(jpeg::setUpDecode(*state, r, result, writer))) return nullptr;
  return state;
}

ScanRun eachMcu(jpeg::DecoderInfo& s, McuDoor door) {
  ScanRun run;
  // A scan without MCUs never enters the loop, which also keeps the divisions by mcusPerRow away
  // from zero. The MCU that ends the run is left out of run.mcus.
  for (uint32_t m = 0; m < s.mcusPerRow * s.mcuRows && run.last == 1; ++m) {
    Blocks blocks(static_cast<size_t>(s.blocksInMcu));
    // Room for ten blocks, the most that an interleaved JPEG MCU may have; blocksInMcu must not
    // exceed it.
    int16_t* pointers[10];
    for (size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].fill(0);
      pointers[b] = blocks[b].data();
    }
    // With 6 MCUs per row, m = 8 stands at row 1, column 2.
    s.iMcuRow = s.mcuRowCtr = m / s.mcusPerRow;
    s.mcuRowInIMcu = 0;
    s.mcuCol = m % s.mcusPerRow;
    run.last = door(&s, pointers);
    if (run.last == 1) run.mcus.push_back(blocks);
  }
  return run;
}

std::vector<Blocks> allMcus(jpeg::DecoderInfo& s, uint32_t (*decode)(ZIRKJ_DecoderInfo*, int16_t**),
                            uint32_t eobRunAtStart) {
  std::vector<Blocks> out;
  const uint32_t mcus = s.mcusPerRow * s.mcuRows;
  // A nonzero start makes the first MCUs fall inside an end-of-band run that is already under way.
  s.eobRun = eobRunAtStart;
  for (uint32_t m = 0; m < mcus; ++m) {
    Blocks blocks(static_cast<size_t>(s.blocksInMcu));
    int16_t* pointers[10];
    for (size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].fill(0);
      pointers[b] = blocks[b].data();
    }
    s.mcuCol = m % s.mcusPerRow;
    // One failure discards the MCUs decoded so far, unlike eachMcu, which keeps them.
    if (decode(&s, pointers) != 1) return {};
    out.push_back(blocks);
  }
  return out;
}

// Stricter than samePoint: readers at the same bit that have read ahead by different amounts are
// unequal here.
bool sameEntry(const ZIRKJ_EntropySnapshot& a, const ZIRKJ_EntropySnapshot& b) {
  return a.streamPos == b.streamPos && a.bitBuf == b.bitBuf && a.bitsLeft == b.bitsLeft &&
         a.restartsToGo == b.restartsToGo && a.eobRun == b.eobRun &&
         a.unreadMarker == b.unreadMarker && a.nextRestartNo == b.nextRestartNo &&
         a.insufficientData == b.insufficientData && a.flags == b.flags &&
         std::equal(a.lastDcVal, a.lastDcVal + 4, b.lastDcVal);
}

bool samePoint(const ZIRKJ_EntropySnapshot& a, const ZIRKJ_EntropySnapshot& b) {
  // With equal bit counts extra is 0, and the stream positions must then be equal as well.
  const ZIRKJ_EntropySnapshot& ahead = a.bitsLeft >= b.bitsLeft ? a : b;
  const ZIRKJ_EntropySnapshot& behind = a.bitsLeft >= b.bitsLeft ? b : a;
  const int32_t extra = ahead.bitsLeft - behind.bitsLeft;
  const int32_t n = behind.bitsLeft;
  // Covers the bits that both readers hold; with none held it is 0 and the buffers compare equal.
  const uint64_t mask = (uint64_t{1} << n) - 1;
  const uint64_t bytes = uint64_t{ahead.streamPos} - behind.streamPos;
  // Each extra byte held took one byte of the stream, or two where a zero was stuffed after 0xFF.
  // Holding 20 bits against 4 gives extra = 16, so the positions may differ by 2 to 4 bytes.
  // Shifting by extra drops the newer bits, which sit lowest. The position check also rejects a
  // difference that wrapped below zero.
  return extra % 8 == 0 && ahead.streamPos >= behind.streamPos && bytes >= uint64_t(extra / 8) &&
         bytes <= uint64_t(extra / 4) &&
         ((uint64_t{ahead.bitBuf} >> extra) & mask) == (uint64_t{behind.bitBuf} & mask) &&
         a.restartsToGo == b.restartsToGo && a.eobRun == b.eobRun &&
         a.unreadMarker == b.unreadMarker && a.nextRestartNo == b.nextRestartNo &&
         a.insufficientData == b.insufficientData && a.flags == b.flags &&
         std::equal(a.lastDcVal, a.lastDcVal + 4, b.lastDcVal);
}

::testing::AssertionResult matchesReference(const std::vector<uint8_t>& rgba, const Image& ref,
                                            bool exact) {
  const size_t n = static_cast<size_t>(ref.width) * ref.height;
  if (rgba.size() != n * 4) return ::testing::AssertionFailure() << "size differs";
  size_t bad = 0;
  std::string first;
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      // A gray reference has one sample per pixel, which red, green and blue must each match.
      const int want = ref.pixels[i * ref.channels + (ref.channels == 3 ? c : 0)];
      const int got = rgba[i * 4 + c];
      const bool good = exact ? got == want : (got == want || got == want - 1);
      // The count rises only for a bad sample, and the text is built only for the first.
      if (!good && bad++ == 0)
        first = "pixel " + std::to_string(i % ref.width) + "," + std::to_string(i / ref.width) +
                " channel " + std::to_string(c) + ": " + std::to_string(got) + " vs " +
                std::to_string(want);
    }
    // Alpha must be opaque even when the colours may be one lower.
    if (rgba[i * 4 + 3] != 255 && bad++ == 0) first = "alpha";
  }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " samples differ; first " << first;
}

// The counts must add up to the number of symbols, and both must fit the table's arrays. Counts
// {0, 2, 1} set bits[2] = 2 and bits[3] = 1.
ZIRKJ_HuffTbl table(std::vector<int> counts, std::vector<uint8_t> symbols) {
  ZIRKJ_HuffTbl t{};
  for (size_t l = 0; l < counts.size(); ++l) t.bits[l + 1] = static_cast<uint8_t>(counts[l]);
  std::memcpy(t.huffval, symbols.data(), symbols.size());
  return t;
}

PreparedDecode::PreparedDecode(const std::vector<uint8_t>& jpeg, int width, int height,
                               uint32_t format, uint32_t option, uint8_t fill)
    : pixels(bufferBytes(width, height, format), fill) {
  window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  jpeg::DecoderInfo* raw = nullptr;
  status = jpeg::createState(window, raw);
  // The state stays null here, so a test must look at status before it touches state or writer.
  if (!ok(status)) return;
  state.reset(raw);
  request.buffer = pixels.data();
  request.width = width;
  request.height = height;
  request.format = format;
  request.option = option;
  status = jpeg::setUpDecode(*state, request, result, writer);
}

DoorState::DoorState(uint32_t width, uint8_t maxH, uint8_t maxV) {
  state.imageWidth = static_cast<uint16_t>(width);
  state.scaledWidth = static_cast<uint16_t>(width);
  state.maxHSampFactor = maxH;
  state.maxVSampFactor = maxV;
  // EXPECT, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  EXPECT_EQ(jpeg::buildRangeTables(state, false), Status::Ok);
  // This points into the state itself, so it would not follow a copy of the object.
  state.pUpsampler = &state.outputStore.upsampler;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes on any platform.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

}  // namespace yav::test
