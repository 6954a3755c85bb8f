// Small files made while the tests run: JPEGs from cjpeg, TIFF containers, and the
// helpers that run the front end over bytes held in an exactly sized buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "yavcoder/yav_decoder.h"

namespace yav::test {

using Bytes = std::vector<uint8_t>;

// A PPM picture with a simple gradient, for cjpeg.
inline Bytes ppm(uint32_t width, uint32_t height) {
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>(x * 7));
      out.push_back(static_cast<uint8_t>(y * 5));
      out.push_back(static_cast<uint8_t>((x + y) * 3));
    }
  return out;
}

// A JPEG of the given size from cjpeg with extra arguments; empty when cjpeg fails.
inline Bytes cjpeg(uint32_t width, uint32_t height, std::vector<std::string> args = {}) {
  std::vector<std::string> argv = {"cjpeg"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ToolResult r = runTool(argv, ppm(width, height));
  return r.exitCode == 0 ? r.out : Bytes{};
}

inline void put16(Bytes& b, size_t at, uint32_t v, bool le) {
  b[at + (le ? 0 : 1)] = static_cast<uint8_t>(v);
  b[at + (le ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v, bool le) {
  for (int i = 0; i < 4; ++i) b[at + (le ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
}

struct IfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // a SHORT value sits in the first two bytes
};

// Appends an IFD at the end of b (padded to an even offset) and answers its offset.
inline uint32_t appendIfd(Bytes& b, const std::vector<IfdEntry>& entries, bool le,
                          uint32_t next = 0) {
  if (b.size() % 2) b.push_back(0);
  const uint32_t at = static_cast<uint32_t>(b.size());
  b.resize(b.size() + 2 + 12 * entries.size() + 4);
  put16(b, at, static_cast<uint32_t>(entries.size()), le);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t e = at + 2 + 12 * i;
    put16(b, e, entries[i].tag, le);
    put16(b, e + 2, entries[i].type, le);
    put32(b, e + 4, entries[i].count, le);
    if (entries[i].type == 3 && entries[i].count == 1)
      put16(b, e + 8, entries[i].value, le);
    else
      put32(b, e + 8, entries[i].value, le);
  }
  put32(b, at + 2 + 12 * entries.size(), next, le);
  return at;
}

// A TIFF header in the given byte order; IFD0's offset is patched with setIfd0.
inline Bytes tiffHeader(bool le) {
  Bytes b = {
      static_cast<uint8_t>(le ? 'I' : 'M'), static_cast<uint8_t>(le ? 'I' : 'M'), 0, 0, 0, 0, 0, 0};
  put16(b, 2, 42, le);
  return b;
}

inline void setIfd0(Bytes& b, uint32_t offset, bool le) { put32(b, 4, offset, le); }

// A camera-raw-like file: IFD0 points through SubIFDs (count 2) to an IFD whose
// JPEGInterchangeFormat gives the JPEG, which follows. jpegAt receives its offset.
inline Bytes tiffWithJpeg(const Bytes& jpeg, bool le, uint32_t& jpegAt) {
  Bytes b = tiffHeader(le);
  // Room for the SubIFD array and the sub-IFD, then the JPEG.
  const uint32_t array = 8;
  b.resize(16);
  const uint32_t sub = appendIfd(b, {{254, 4, 1, 0}, {513, 4, 1, 0}, {514, 4, 1, 0}}, le);
  const uint32_t ifd0 = appendIfd(b, {{256, 3, 1, 160}, {330, 4, 2, array}}, le);
  setIfd0(b, ifd0, le);
  put32(b, array, sub, le);
  put32(b, array + 4, sub, le);
  if (b.size() % 2) b.push_back(0);
  jpegAt = static_cast<uint32_t>(b.size());
  put32(b, sub + 2 + 12 + 8, jpegAt, le);
  put32(b, sub + 2 + 24 + 8, static_cast<uint32_t>(jpeg.size()), le);
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  return b;
}

// Bytes in a heap block of exactly their size, so that a read past the end is reported.
class ExactBytes {
 public:
  explicit ExactBytes(const Bytes& b)
      : size_(b.size()), data_(new uint8_t[b.size() ? b.size() : 1]) {
    std::copy(b.begin(), b.end(), data_);
  }
  ~ExactBytes() { delete[] data_; }
  ExactBytes(const ExactBytes&) = delete;
  ExactBytes& operator=(const ExactBytes&) = delete;
  uint8_t* data() { return data_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }

 private:
  size_t size_;
  uint8_t* data_;
};

// A record over caller memory; destroy with VELMZIRK_DestroyDecInfo.
inline DecInfo* memoryRecord(ExactBytes& b) {
  return VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, b.data(), b.size(), 0, 0);
}

}  // namespace yav::test
