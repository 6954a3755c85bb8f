// YAV's side of the lossless case: the 512 x 512 centre crop as a full stream, encoded and
// decoded again, beside QOI on the same crop. YAV codes RGB565 samples, so the crop is
// truncated to RGB565 once, outside the timing, while QOI codes its 24-bit RGB.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cases.h"
#include "yavcoder/yav_yav.h"

namespace bench {
namespace {

constexpr const char* kCase = "YAV encode and decode of a 512x512 crop (peer: QOI)";

// The crop as little-endian RGB565 samples, and buffers of the documented bounds.
struct Work {
  int width = 0, height = 0;
  std::vector<uint8_t> samples, stream, raw, decoded;
  int32_t streamBytes = 0;
};

Work& work() {
  static Work w = [] {
    const Image& rgb = inputs().cropRgb;
    Work v;
    v.width = rgb.width;
    v.height = rgb.height;
    const size_t pixels = static_cast<size_t>(v.width) * static_cast<size_t>(v.height);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = &rgb.pixels[i * 3];
      const unsigned s = (p[0] & 0xF8u) << 8 | (p[1] & 0xFCu) << 3 | p[2] >> 3;
      v.samples.push_back(static_cast<uint8_t>(s));
      v.samples.push_back(static_cast<uint8_t>(s >> 8));
    }
    const size_t blocks = static_cast<size_t>((v.width + 3) / 4) * ((v.height + 3) / 4);
    const size_t entries = pixels + blocks + 1;
    v.raw.resize(2 * entries);
    v.stream.resize(20 + (2 * blocks + 3 * pixels + 7) / 8 + 2 * entries);
    v.decoded.resize(2 * pixels);
    return v;
  }();
  return w;
}

bool encodeAndDecode() {
  Work& w = work();
  w.streamBytes =
      YavEncodeImage(w.samples.data(), w.stream.data(), w.raw.data(), w.width, w.height);
  return w.streamBytes > 0 && YavDecoder_DecodeFrame(w.stream.data(), w.decoded.data()) != 0;
}

void printSizes() {
  Work& w = work();
  std::vector<uint8_t> qoi;
  const bool qoiOk = peerQoiEncode(inputs().cropRgb, qoi);
  const bool same = encodeAndDecode() && w.decoded == w.samples;
  std::printf("\n| 512x512 crop, lossless | bytes | bits a pixel |\n|---|---|---|\n");
  const double pixels = static_cast<double>(w.width) * w.height;
  std::printf("| YAV full stream of RGB565%s | %d | %.2f |\n", same ? "" : " (round trip differs)",
              w.streamBytes, 8.0 * w.streamBytes / pixels);
  if (qoiOk)
    std::printf("| QOI of RGB888 | %zu | %.2f |\n", qoi.size(),
                8.0 * static_cast<double>(qoi.size()) / pixels);
}

[[maybe_unused]] const bool kRegistered =
    registerOurs(kCase, encodeAndDecode) && registerNote(printSizes);

}  // namespace
}  // namespace bench
