// Starting inputs of the fuzz targets, written into a folder when the environment names one
// in YAV_FUZZ_WRITE_SEEDS: streams made by the library's own encoders behind the option
// bytes that pick each decoder, and option records for the JPEG encoder's entries and
// formats. A target that is asked to write its seeds does so and exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yav_streams.h"

namespace yavfuzz {

inline bool writeFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// Samples with flat areas, gentle ramps and an occasional jump, so that every block mode
// and both codings of a pixel occur.
inline Bytes sampleImage(int w, int h, uint32_t seed) {
  Bytes b;
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state = state * 1103515245u + 12345u;
      uint16_t v = static_cast<uint16_t>((x / 3) * 0x0841 + (y / 2) * 0x0020);
      if (x > w / 2 && y > h / 2) v = 0x7BEF;
      if ((state >> 24) < 16) v = static_cast<uint16_t>(state >> 8);
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    }
  return b;
}

inline Bytes withOptions(uint8_t mode, const Bytes& stream) {
  Bytes b = {mode, 0};
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t get32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The 21-byte header: an alpha data offset after the flag bytes, the areas moved by 4.
inline Bytes withAlphaHeader(const Bytes& s, uint8_t extraFlags8) {
  Bytes b(s.begin(), s.begin() + 9);
  b.insert(b.end(), 4, 0);
  b.insert(b.end(), s.begin() + 9, s.end());
  b[8] = static_cast<uint8_t>(b[8] | 0x40 | extraFlags8);
  put32(b, 13, get32(b, 13) + 4);
  put32(b, 17, get32(b, 17) + 4);
  put32(b, 9, static_cast<uint32_t>(b.size()));
  return b;
}

inline bool writeYavSeeds(const std::string& dir) {
  // Decoder modes, as the target numbers them.
  enum : uint8_t {
    kFrameFull,
    kFrameLite,
    kPixelsFull,
    kPixelsLite,
    kRegionAlone,
    kRegionInPlace,
    kStnCentre,
    kStnAll,
    kRoundTrip
  };
  const int sizes[][2] = {{1, 1}, {4, 4}, {9, 7}, {13, 10}, {5, 17}, {33, 12}};
  int n = 0;
  bool ok = true;
  const auto put = [&](const Bytes& b) {
    ok = writeFile(dir + "/yav-" + std::to_string(n++), b) && ok;
  };
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const Bytes samples = sampleImage(w, h, static_cast<uint32_t>(w * 31 + h));
    const Bytes full = yavfuzz::encodeFull(samples, w, h);
    const Bytes lite = yavfuzz::encodeLite(samples, w, h);
    put(withOptions(kFrameFull, full));
    put(withOptions(kPixelsFull, full));
    put(withOptions(kFrameLite, lite));
    put(withOptions(kPixelsLite, lite));
    // The output layouts: 24 and 32 bits, swapped samples, alpha bytes and planes.
    Bytes deep = full;
    deep[8] |= 0x08;
    put(withOptions(kFrameFull, deep));
    deep = full;
    deep[6] |= 0x40;
    deep[8] |= 0x20;
    put(withOptions(kFrameFull, deep));
    deep = lite;
    deep[8] |= 0x10;
    put(withOptions(kFrameLite, deep));
    put(withOptions(kFrameFull, withAlphaHeader(full, 0x20)));
    put(withOptions(kFrameLite, withAlphaHeader(lite, 0x08)));
    Bytes skipped = full;
    skipped[6] |= 0x20;
    put(withOptions(kFrameFull, skipped));
    put(withOptions(kRegionAlone, yavfuzz::encodeRegion(samples, w, h, 0, 0, w, h)));
    put(withOptions(kRegionInPlace,
                    yavfuzz::encodeRegion(samples, w, h, w / 3, h / 4, w - w / 3, h - h / 4)));
    const Bytes stn = yavfuzz::encodeStn(samples, w, h);
    put(withOptions(kStnCentre, stn));
    put(withOptions(kStnAll, stn));
    Bytes trip = {kRoundTrip, 0, static_cast<uint8_t>(w - 1), static_cast<uint8_t>(h - 1), 0, 1};
    for (uint8_t kind = 0; kind < 4; ++kind) {
      trip[4] = kind;
      Bytes b = trip;
      b.insert(b.end(), {1, 1, 5, 5, 0x40, 0x00});
      b.insert(b.end(), samples.begin(), samples.end());
      put(b);
    }
  }
  // A stream cut inside its 17-byte header, and headers whose areas lie past the stream.
  const Bytes small = yavfuzz::encodeFull(sampleImage(4, 4, 1), 4, 4);
  put(withOptions(kFrameFull, Bytes(small.begin(), small.begin() + 16)));
  Bytes far = small;
  put32(far, 9, 0xFFFFFFFF);
  put32(far, 13, 0xFFFFFFF0);
  put(withOptions(kFrameFull, far));
  put(withOptions(kFrameLite, far));
  return ok;
}

inline bool writeJpegSeeds(const std::string& dir) {
  // entry, format index, width and height (16 bits each, less 1), size mode, quality
  // (32 bits), EXIF flags, destination flags, capacity (16 bits), then the entry's fields.
  int n = 0;
  bool ok = true;
  const auto put = [&](const Bytes& b) {
    ok = writeFile(dir + "/jpeg-" + std::to_string(n++), b) && ok;
  };
  const uint8_t entries = 15;
  for (uint8_t entry = 0; entry < entries; ++entry)
    for (uint8_t format = 0; format < 6; ++format) {
      const uint8_t w = static_cast<uint8_t>(7 + 5 * format + entry),
                    h = static_cast<uint8_t>(9 + 3 * format);
      Bytes b = {entry, format, w, 0, h, 0, 0, 75, 0, 0, 0, 0, 0, 0x10, 0};
      if (entry == 3) b.insert(b.end(), {0, 0, 0, 0, 0});
      if (entry >= 9)
        b.insert(b.end(), {0x02, 0x03, 2, 40, 41, 42, 43, 44, 45, 46, 47, 1, 0, 0,
                           1,    0,    2, 2,  1,  1,  1,  1,  1,  1,  1,  1, 1});
      for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(i * 37 + entry));
      put(b);
    }
  // Tall images reach the six strips; one record carries a full EXIF block.
  put({1, 1, 40, 0, 0x40, 2, 0, 90, 0, 0, 0, 0, 1, 0, 0x10});
  put({8, 3, 20, 0, 0x10, 2, 0, 50, 0, 0, 0, 0, 0, 0, 0x10});
  Bytes exif = {2, 1,   15,  0,   11,  0,   0, 80,  0,   0,   0, 1,   0,   0,   0x10, 0x3F,
                5, 'M', 'a', 'k', 'e', '!', 3, 'M', 'd', 'l', 4, '2', '0', '2', '6'};
  exif.insert(exif.end(), 40, 1);
  exif.insert(exif.end(), {'N', 0, 0, 0, 'E', 0, 0, 0});
  exif.insert(exif.end(), 60, 2);
  exif.insert(exif.end(), {1, 6, 'G', 'P', 'S', 'b', 'y', 'x', 1, 64, 0, 48, 0, 6, 0});
  exif.insert(exif.end(), 8, 3);
  exif.insert(exif.end(), {16, 0, 0xFF, 0xD8, 0xFF, 0xD9});
  put(exif);
  return ok;
}

// Writes the seeds and exits when asked to.
inline void writeSeedsIfAsked(bool (*write)(const std::string&)) {
  const char* dir = std::getenv("YAV_FUZZ_WRITE_SEEDS");
  if (!dir) return;
  std::exit(write(dir) ? 0 : 1);
}

}  // namespace yavfuzz
