// The benchmark's peers, called memory to memory: the system JPEG library (accurate DCT,
// no fancy upsampling, one thread), libyuv and QOI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // bytes per pixel
  std::vector<uint8_t> pixels;
};

enum class PeerFormat { Rgba, Rgb565, Rgb };

// Decodes at 1/scaleDenom (1, 2, 4 or 8). False on any error.
bool peerDecode(const std::vector<uint8_t>& jpeg, PeerFormat format, int scaleDenom, Image& out);
// Decodes only the rectangle (x, y, w, h), cropping columns and skipping rows.
bool peerDecodeTile(const std::vector<uint8_t>& jpeg, int x, int y, int w, int h, Image& out);
bool peerEncodeRgba(const Image& rgba, int quality, std::vector<uint8_t>& jpeg);
bool peerResizeRgba(const Image& rgba, int width, int height, Image& out);
bool peerQoiEncode(const Image& rgb, std::vector<uint8_t>& qoi);
bool peerQoiDecode(const std::vector<uint8_t>& qoi, Image& out);

// Peak signal-to-noise ratio over the colour channels of two images of one size, in dB.
double psnr(const Image& a, const Image& b);

std::vector<uint8_t> readFile(const std::string& path);

}  // namespace bench
