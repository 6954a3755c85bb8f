// BMP files written in code, and the decodes that the BMP tests compare.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_bmp.h"
#include "yavcoder/yav_decoder.h"

namespace yav::test::bmp {

struct Rgb {
  uint8_t r, g, b;
};

// What makeBmp writes. Pixels are palette indexes (1, 4, 8 bits), stored 16-bit words, or
// 0xAARRGGBB (24 and 32 bits), given top row first.
struct BmpSpec {
  int32_t width = 4;
  int32_t height = 3;
  uint16_t bits = 24;
  bool topDown = false;
  bool core = false;         // 12-byte header with 3-byte palette entries
  uint32_t headerSize = 40;  // 40, 56, 64, 108, 124 (ignored for core)
  uint32_t compression = 0;
  std::vector<uint32_t> masks;    // red, green, blue, written after a 40-byte header
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> rleData;  // replaces the pixel rows when set
};

inline void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

inline size_t strideOf(const BmpSpec& s) {
  return ((static_cast<size_t>(s.bits) * s.width + 31) / 32) * 4;
}

inline std::vector<uint8_t> makeBmp(const BmpSpec& s) {
  std::vector<uint8_t> header;
  const uint32_t hs = s.core ? 12 : s.headerSize;
  const size_t entry = s.core ? 3 : 4;
  const size_t masksBytes = (!s.core && s.headerSize == 40) ? s.masks.size() * 4 : 0;
  const uint32_t dataOffset =
      static_cast<uint32_t>(14 + hs + masksBytes + s.palette.size() * entry);
  std::vector<uint8_t> rows;
  if (!s.rleData.empty()) {
    rows = s.rleData;
  } else {
    const size_t stride = strideOf(s);
    rows.assign(stride * s.height, 0);
    for (int32_t y = 0; y < s.height; ++y) {
      const size_t stored = s.topDown ? y : s.height - 1 - y;
      uint8_t* row = rows.data() + stored * stride;
      for (int32_t x = 0; x < s.width; ++x) {
        const uint32_t p = s.pixels[static_cast<size_t>(y) * s.width + x];
        switch (s.bits) {
          case 1:
            row[x / 8] |= static_cast<uint8_t>((p & 1) << (7 - x % 8));
            break;
          case 4:
            row[x / 2] |= static_cast<uint8_t>((p & 15) << (x % 2 ? 0 : 4));
            break;
          case 8:
            row[x] = static_cast<uint8_t>(p);
            break;
          case 16:
            row[2 * x] = static_cast<uint8_t>(p);
            row[2 * x + 1] = static_cast<uint8_t>(p >> 8);
            break;
          case 24:
            row[3 * x] = static_cast<uint8_t>(p);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
            break;
          default:
            for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(p >> (8 * i));
        }
      }
    }
  }
  std::vector<uint8_t> f = {'B', 'M'};
  put32(f, static_cast<uint32_t>(dataOffset + rows.size()));
  put32(f, 0);
  put32(f, dataOffset);
  put32(f, hs);
  if (s.core) {
    put16(f, static_cast<uint32_t>(s.width));
    put16(f, static_cast<uint32_t>(s.height));
    put16(f, 1);
    put16(f, s.bits);
  } else {
    put32(f, static_cast<uint32_t>(s.width));
    put32(f, static_cast<uint32_t>(s.topDown ? -s.height : s.height));
    put16(f, 1);
    put16(f, s.bits);
    put32(f, s.compression);
    put32(f, static_cast<uint32_t>(rows.size()));
    put32(f, 2835);
    put32(f, 2835);
    put32(f, static_cast<uint32_t>(s.palette.size()));
    put32(f, 0);
    // Extended headers carry the masks in place; the rest is zero.
    for (uint32_t i = 40; i < hs; i += 4) {
      const size_t m = (i - 40) / 4;
      put32(f, m < s.masks.size() ? s.masks[m] : 0);
    }
    if (s.headerSize == 40)
      for (uint32_t m : s.masks) put32(f, m);
  }
  for (uint32_t c : s.palette) {
    f.push_back(static_cast<uint8_t>(c));
    f.push_back(static_cast<uint8_t>(c >> 8));
    f.push_back(static_cast<uint8_t>(c >> 16));
    if (!s.core) f.push_back(0);
  }
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

// A reproducible pixel pattern: indexes below `colours`, or 0xAARRGGBB colours.
inline std::vector<uint32_t> pattern(int32_t w, int32_t h, uint32_t colours, uint32_t seed = 1) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& v : p) {
    x = x * 1103515245u + 12345u;
    v = colours ? (x >> 16) % colours : (x ^ (x >> 13) ^ (x << 7));
  }
  return p;
}

inline std::vector<uint32_t> grayPalette(size_t n) {
  std::vector<uint32_t> p(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = static_cast<uint32_t>(i * 255 / (n > 1 ? n - 1 : 1));
    p[i] = (v << 16) | ((255 - v) << 8) | (v ^ 0x5A);
  }
  return p;
}

// A fixture of the given depth with a pattern of pixels (5-6-5 bit fields at 16 bits).
inline BmpSpec specOf(int32_t w, int32_t h, uint16_t bits, bool topDown, uint32_t seed = 1) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.topDown = topDown;
  if (bits <= 8) {
    s.palette = grayPalette(size_t{1} << bits);
    s.pixels = pattern(w, h, 1u << bits, seed);
  } else if (bits == 16) {
    s.compression = 3;
    s.masks = {0xF800, 0x7E0, 0x1F};
    s.pixels = pattern(w, h, 0x10000, seed);
  } else {
    s.pixels = pattern(w, h, 0, seed);
  }
  return s;
}

// One decoder record over the bytes through the given kind of stream.
class Record {
 public:
  Record(StreamSource& src, Source kind, uint32_t format, uint32_t option = 0)
      : dec_(src.record(kind, format, option)) {}
  ~Record() {
    if (dec_) {
      ZIRKI_BMP_DestroyBMP(dec_);
      VELMZIRK_DestroyDecInfo(dec_);
    }
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  DecInfo* get() const { return dec_; }
  DecInfo* operator->() const { return dec_; }

 private:
  DecInfo* dec_;
};

inline size_t pixelBytes(uint32_t format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return 2;
    case ZIRK_FORMAT_RGB888:
    case ZIRK_FORMAT_RGB565A:
      return 3;
    default:
      return 4;
  }
}

// A buffer of exactly w x h pixels, filled with a marker so that unwritten bytes show.
inline std::vector<uint8_t> outBuffer(int32_t w, int32_t h, uint32_t format, uint8_t fill = 0xA5) {
  return std::vector<uint8_t>(static_cast<size_t>(w) * h * pixelBytes(format), fill);
}

struct Decoded {
  int32_t result = -1;
  std::vector<uint8_t> pixels;
};

inline Decoded decodeWhole(StreamSource& src, Source kind, uint32_t format, int32_t w, int32_t h,
                           uint32_t option = 0) {
  Record rec(src, kind, format, option);
  Decoded d;
  d.pixels = outBuffer(w, h, format);
  d.result = rec.get() ? VELMZIRKI_DecodeBMP(rec.get(), d.pixels.data(), w, h) : -1;
  return d;
}

inline Decoded decodeTwoStep(StreamSource& src, Source kind, uint32_t format, int32_t w, int32_t h,
                             uint32_t option = 0) {
  Record rec(src, kind, format, option);
  Decoded d;
  d.pixels = outBuffer(w, h, format);
  if (!rec.get() || VELMZIRKI_PreInitBMP(rec.get(), 1) != 1) {
    d.result = 0;
    return d;
  }
  d.result = VELMZIRKI_DecodeBMPSKIA(rec.get(), d.pixels.data(), w, h);
  return d;
}

inline Decoded decodeIter(StreamSource& src, Source kind, uint32_t format, int32_t w, int32_t h,
                          const std::vector<int32_t>& bands, uint32_t option = 0) {
  Record rec(src, kind, format, option);
  Decoded d;
  d.pixels = outBuffer(w, h, format);
  for (int32_t rows : bands) {
    d.result = VELMZIRKI_DecodeBMPIterLine(rec.get(), d.pixels.data(), w, h, rows);
    if (d.result != 1) break;
  }
  return d;
}

// ImageMagick's decode of a file as 8-bit RGB (or RGBA) rows, top row first.
inline std::optional<std::vector<uint8_t>> magickPixels(const std::string& path, bool alpha) {
  const ToolResult r =
      runTool({"/usr/bin/convert", path, "-depth", "8", alpha ? "rgba:-" : "rgb:-"});
  if (r.exitCode != 0) return std::nullopt;
  return r.out;
}

// The same, taking the pixels also when ImageMagick complains about the file (it reports a
// run-length image that ends with end of bitmap as cut short) but delivers every pixel.
inline std::optional<std::vector<uint8_t>> magickPixelsOfSize(const std::string& path,
                                                              size_t bytes) {
  const ToolResult r = runTool({"/usr/bin/convert", path, "-depth", "8", "rgb:-"});
  if (r.out.size() != bytes) return std::nullopt;
  return r.out;
}

inline bool haveMagick() {
  const ToolResult r = runTool({"/usr/bin/convert", "-version"});
  return r.exitCode == 0 && r.outText().find("ImageMagick") != std::string::npos;
}

#define YAV_REQUIRE_MAGICK() \
  if (!::yav::test::bmp::haveMagick()) GTEST_SKIP() << "ImageMagick is not installed"

}  // namespace yav::test::bmp
