// The fast paths of the YAV coders against their plain twins, on random images that
// reach every code: equal neighbours, dictionary steps of every class, and escapes.
#include <gtest/gtest.h>

#include <random>

#include "yav/encoder.h"
#include "yav/tables.h"
#include "yav_fixtures.h"

namespace {

using yavt::Bytes;
using yavt::Image;

// Each pixel repeats its left or upper neighbour, steps from one by a dictionary
// difference, or takes any 16-bit value.
Image patchyImage(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Image image{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height)};
  auto at = [&](int x, int y) -> uint16_t& { return image.px[static_cast<size_t>(y) * width + x]; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint16_t left = x > 0 ? at(x - 1, y) : 0;
      const uint16_t up = y > 0 ? at(x, y - 1) : 0;
      const uint16_t base = rng() % 2 ? left : up;
      const int dictionaryStep = yav::PendorVFDec_deltaRGB_565bit[rng() % yav::kDictionarySize];
      switch (rng() % 4) {
        case 0:
          at(x, y) = base;
          break;
        case 1:
        case 2:
          at(x, y) = static_cast<uint16_t>(base + dictionaryStep);
          break;
        default:
          at(x, y) = static_cast<uint16_t>(rng());
      }
    }
  return image;
}

std::vector<Image> randomImages() {
  std::vector<Image> images;
  uint32_t seed = 1;
  for (const auto& [w, h] :
       {std::pair{1, 1}, {4, 4}, {5, 5}, {7, 13}, {33, 9}, {64, 64}, {130, 97}}) {
    images.push_back(patchyImage(w, h, seed++));
    images.push_back(yavt::noiseImage(w, h, seed++));
    images.push_back(yavt::smoothImage(w, h, seed++));
  }
  return images;
}

// A stream written with one interior path into buffers of exactly the documented bounds.
Bytes encodeWith(yav::InteriorPath path, const char* kind, const Image& image) {
  const Bytes src = image.bytes();
  const int w = image.width, h = image.height;
  Bytes raw(2 * yavt::rawEntriesBound(w, h));
  Bytes out;
  int32_t n = 0;
  if (std::string(kind) == "full") {
    out.resize(yavt::fullStreamBound(w, h));
    n = yav::encodeFullStream(src.data(), out.data(), raw.data(), w, h, path);
  } else if (std::string(kind) == "lite") {
    out.resize(yavt::liteStreamBound(w, h));
    Bytes bytes(static_cast<size_t>(w) * h);
    n = yav::encodeLiteStream(src.data(), out.data(), raw.data(), bytes.data(), w, h, path);
  } else {
    // The rectangle without the first row and column, so that the region's window
    // starts inside the image.
    const int rw = w > 1 ? w - 1 : 1, rh = h > 1 ? h - 1 : 1;
    out.resize(yavt::regionStreamBound(rw, rh));
    raw.assign(2 * yavt::rawEntriesBound(rw, rh), 0);
    n = 4 * yav::encodeRegionStream(src.data(), out.data(), raw.data(), w, h, rw, rh, w - rw,
                                    h - rh, path);
  }
  EXPECT_GT(n, 0);
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

TEST(FastInteriorEncoder, WritesTheBytesOfThePlainOne) {
  for (const Image& image : randomImages())
    for (const char* kind : {"full", "lite", "region"}) {
      SCOPED_TRACE(yavt::describe(image) + " " + kind);
      EXPECT_EQ(encodeWith(yav::InteriorPath::Fast, kind, image),
                encodeWith(yav::InteriorPath::Plain, kind, image));
    }
}

}  // namespace
