// Shared helpers of the JPEG decoder tests: fixtures made by the encoder tools, the reference
// decoder's output, and a decode into an exactly sized buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/state/setup.h"
#include "support/pnm.h"

namespace yav::test {

// A gray or RGB picture of packed rows, as the tools read and write it.
using Image = Pnm;

// A colour test picture with gradients, edges and noise, so that every coefficient is used.
Image makePicture(int width, int height, int channels, uint32_t seed = 1);

// cjpeg of `picture` with the given arguments; empty when the tool failed.
std::vector<uint8_t> encodeWithTool(const Image& picture, const std::vector<std::string>& args);

// Whether the first frame header is progressive.
bool isProgressive(const std::vector<uint8_t>& jpeg);

// The reference decode: accurate integer DCT, replicated chroma, no block smoothing.
bool referenceDecode(const std::vector<uint8_t>& jpeg, Image& out);

struct Decoded {
  Status status = Status::Ok;
  jpeg::DecodeResult result;
  std::vector<uint8_t> pixels;
};

// A memory window over test bytes.
class InputWindowFor {
 public:
  explicit InputWindowFor(const std::vector<uint8_t>& bytes) {
    window_.openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  jpeg::InputWindow& get() { return window_; }

 private:
  jpeg::InputWindow window_;
};

// Decodes into a buffer of exactly width x height pixels of `format`. With a sample size s the
// picture is the image / s, as a rectangle's is (width and height then its size).
Decoded decodeMemory(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t format,
                     uint32_t option = 0, uint32_t sampleSize = 0);

// A state standing at the start of a file's first scan, set up as the whole RGBA decode of
// width x height pixels into `pixels` sets it up; null when the set-up fails.
std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> atScanStart(const std::vector<uint8_t>& jpeg,
                                                                   jpeg::InputWindow& window,
                                                                   std::vector<uint8_t>& pixels,
                                                                   int width, int height,
                                                                   uint32_t decodeMode = 0);

// The coefficient blocks of one MCU, in scan order.
using Blocks = std::vector<std::array<int16_t, 64>>;

// Two entropy positions field by field (the padding of the records is not theirs).
// Two states at the start of one file's first scan, each over a window of its own.
struct TwinStates {
  TwinStates(const std::vector<uint8_t>& jpeg, int width, int height)
      : a(atScanStart(jpeg, wa, pa, width, height)), b(atScanStart(jpeg, wb, pb, width, height)) {}
  jpeg::InputWindow wa, wb;
  std::vector<uint8_t> pa, pb;
  std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> a, b;
};

// The bit of the stream that a state stands at: bytes read less the bits still held.
inline int64_t bitAt(const jpeg::DecoderInfo& s) {
  return int64_t{s.pStream->position()} * 8 - s.pHuffState->bitsLeft;
}

using McuDoor = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);

struct ScanRun {
  std::vector<Blocks> mcus;
  uint32_t last = 1;  // the result of the last call
};

// Every MCU of the state's scan through `door`, with the counters that a row decoder sets;
// stops at the first MCU that does not answer 1.
ScanRun eachMcu(jpeg::DecoderInfo& s, McuDoor door);

// Every MCU of the scan through `decode`; the blocks of each MCU in turn.
std::vector<Blocks> allMcus(jpeg::DecoderInfo& s, uint32_t (*decode)(ZIRKJ_DecoderInfo*, int16_t**),
                            uint32_t eobRunAtStart = 0);

bool sameEntry(const ZIRKJ_EntropySnapshot& a, const ZIRKJ_EntropySnapshot& b);
// Two entries stand at the same point of the data: the same decoder fields, and the bits that
// one holds beyond the other are the whole bytes (stuffed zeros included) that it read ahead,
// as where one reader met the end of a window that could not give bytes back.
bool samePoint(const ZIRKJ_EntropySnapshot& a, const ZIRKJ_EntropySnapshot& b);

// A Huffman table with counts[l] codes of length l + 1, whose symbols are `symbols` in code
// order.
ZIRKJ_HuffTbl table(std::vector<int> counts, std::vector<uint8_t> symbols);

// A decoding state over a JPEG in memory, set up as the entries set it up before their row
// loop, to write width x height pixels of `format` into `pixels` (filled with `fill`). The
// window, the request and the pixels outlive the state that reads them.
struct PreparedDecode {
  std::vector<uint8_t> pixels;
  jpeg::InputWindow window;
  jpeg::DecodeRequest request;
  jpeg::DecodeResult result;
  jpeg::RowWriter writer = nullptr;
  std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> state;
  Status status = Status::Ok;

  PreparedDecode(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t format,
                 uint32_t option = 0, uint8_t fill = 0xEE);
  PreparedDecode(const PreparedDecode&) = delete;
  PreparedDecode& operator=(const PreparedDecode&) = delete;
};

// A minimal state for calling the output methods and writers through their doors.
struct DoorState {
  explicit DoorState(uint32_t width, uint8_t maxH, uint8_t maxV);
  jpeg::DecoderInfo state;
};

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

// Compares RGBA output with a reference RGB or gray image. Exact when `exact`, else each
// channel may be one lower than the reference (the colour equations floor).
::testing::AssertionResult matchesReference(const std::vector<uint8_t>& rgba, const Image& ref,
                                            bool exact);

}  // namespace yav::test
