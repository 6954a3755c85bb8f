// The fast paths of the YAV coders against their plain twins, on random images that
// reach every code: equal neighbours, dictionary steps of every class, and escapes.
#include <gtest/gtest.h>

#include <random>

#include "yav/decoder.h"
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

// What a bounded decode leaves behind: its status, result and last error, and every
// byte of an output that starts as a pattern.
struct Outcome {
  yav::Status status;
  uint32_t result;
  int32_t lastError;
  Bytes out;
  bool operator==(const Outcome& o) const {
    return status == o.status && result == o.result && lastError == o.lastError && out == o.out;
  }
};

Outcome decodeWith(yav::InteriorPath path, bool region, const Bytes& stream, size_t outBytes) {
  Outcome o{yav::Status::Ok, 0, 0, Bytes(outBytes)};
  for (size_t i = 0; i < outBytes; ++i) o.out[i] = static_cast<uint8_t>(i * 7);
  YavDec_LastErr = 12345;
  const yav::ConstBytes in{stream.data(), stream.size()};
  const yav::MutableBytes out{o.out.data(), o.out.size()};
  o.status = region ? yav::decodeRegion(in, out, yav::Placement::Standalone, o.result, path)
                    : yav::decodeStreamPixels(yav::StreamKind::Full, in, out, yav::kStreamLayout,
                                              o.result, path);
  o.lastError = YavDec_LastErr;
  return o;
}

// Each stream as written, cut short, and with random bytes changed.
std::vector<Bytes> damagedForms(const Bytes& stream, std::mt19937& rng) {
  std::vector<Bytes> forms{stream};
  for (size_t cut : {stream.size() / 2, stream.size() * 9 / 10, stream.size() - 1})
    forms.emplace_back(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
  for (int round = 0; round < 8; ++round) {
    Bytes changed = stream;
    const size_t header = 24;
    for (int n = 0; n < 1 + round; ++n)
      if (changed.size() > header)
        changed[header + rng() % (changed.size() - header)] = static_cast<uint8_t>(rng());
    forms.push_back(changed);
  }
  return forms;
}

TEST(FastInteriorDecoder, LeavesWhatThePlainOneLeaves) {
  std::mt19937 rng(7);
  for (const Image& image : randomImages())
    for (const char* kind : {"full", "region"}) {
      SCOPED_TRACE(yavt::describe(image) + " " + kind);
      const bool region = std::string(kind) == "region";
      const Bytes stream = encodeWith(yav::InteriorPath::Fast, kind, image);
      const size_t outBytes = 2 * image.px.size();
      for (const Bytes& form : damagedForms(stream, rng))
        EXPECT_EQ(decodeWith(yav::InteriorPath::Fast, region, form, outBytes),
                  decodeWith(yav::InteriorPath::Plain, region, form, outBytes));
    }
}
