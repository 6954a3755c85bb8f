// Binary PGM and PPM images: what cjpeg reads and djpeg and ImageMagick write.
#pragma once

#include <cstdint>
#include <vector>

namespace yav::test {

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;             // 1 for PGM, 3 for PPM
  std::vector<uint8_t> pixels;  // packed rows
};

// A PGM (one channel) or PPM (three) of width x height packed rows.
std::vector<uint8_t> toPnm(const uint8_t* pixels, int width, int height, int channels);
inline std::vector<uint8_t> toPnm(const Pnm& image) {
  return toPnm(image.pixels.data(), image.width, image.height, image.channels);
}

// Reads a binary PGM or PPM of maxval 255; false for anything else or too few bytes.
bool parsePnm(const std::vector<uint8_t>& bytes, Pnm& out);

}  // namespace yav::test
