// The output layouts, one template instance each, chosen once per frame.
#include "yav/output_stage.h"

#include <cstring>

#include "runtime/checked_size.h"

namespace yav {
namespace {

inline constexpr uint8_t kOpaque = 0xFF;

enum class Layout {
  None,
  Samples,            // 16-bit samples only
  SamplesAlpha,       // each sample followed by its alpha byte
  SamplesAlphaPlane,  // the samples, then the alpha plane
  Rgb,                // R, G, B
  RgbAlpha,           // R, G, B, alpha byte
  RgbAlphaPlane,      // R, G, B, then the alpha plane
  RgbOpaque,          // R, G, B, 0xFF
  RgbOpaquePlane,     // R, G, B, then a plane of 0xFF
};

Layout layoutOf(const OutputRequest& r) {
  const bool alpha = r.alphaPresent;
  switch (r.depth) {
    case 16:
      return !alpha ? Layout::Samples
                    : (r.planarAlpha ? Layout::SamplesAlphaPlane : Layout::SamplesAlpha);
    case 24:
      return !alpha ? Layout::Rgb : (r.planarAlpha ? Layout::RgbAlphaPlane : Layout::RgbAlpha);
    case 32:
      return r.planarAlpha ? Layout::RgbOpaquePlane : Layout::RgbOpaque;
    default:
      return Layout::None;
  }
}

// Bytes written per pixel: in the image, and in a plane after it.
struct PixelBytes {
  size_t image;
  size_t plane;
};

PixelBytes bytesOf(Layout l) {
  switch (l) {
    case Layout::Samples:
      return {2, 0};
    case Layout::SamplesAlpha:
      return {3, 0};
    case Layout::SamplesAlphaPlane:
      return {2, 1};
    case Layout::Rgb:
      return {3, 0};
    case Layout::RgbAlpha:
      return {4, 0};
    case Layout::RgbAlphaPlane:
      return {3, 1};
    case Layout::RgbOpaque:
      return {4, 0};
    case Layout::RgbOpaquePlane:
      return {3, 1};
    case Layout::None:
      break;
  }
  return {0, 0};
}

template <bool kSwap>
inline uint16_t sampleAt(const uint8_t* p) {
  return kSwap ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[0] | p[1] << 8);
}

// No bit replication: the low bits of every channel stay zero.
inline void putRgb(uint8_t* o, uint16_t v) {
  o[0] = static_cast<uint8_t>((v >> 11) << 3);
  o[1] = static_cast<uint8_t>(((v >> 5) & 0x3F) << 2);
  o[2] = static_cast<uint8_t>((v & 0x1F) << 3);
}

// One pixel of the image part of layout L; alpha is the pixel's alpha byte.
template <Layout L>
inline void putPixel(uint8_t* o, uint16_t v, uint8_t alpha) {
  if constexpr (L == Layout::Samples || L == Layout::SamplesAlphaPlane ||
                L == Layout::SamplesAlpha) {
    o[0] = static_cast<uint8_t>(v);
    o[1] = static_cast<uint8_t>(v >> 8);
    if constexpr (L == Layout::SamplesAlpha) o[2] = alpha;
  } else {
    putRgb(o, v);
    if constexpr (L == Layout::RgbAlpha) o[3] = alpha;
    if constexpr (L == Layout::RgbOpaque) o[3] = kOpaque;
  }
}

template <Layout L, bool kSwap>
void writeImage(const OutputRequest& r, uint8_t* out, const uint8_t* pixels, const uint8_t* alpha) {
  constexpr bool kReadsAlpha = L == Layout::SamplesAlpha || L == Layout::RgbAlpha;
  const size_t w = static_cast<size_t>(r.width);
  const size_t h = static_cast<size_t>(r.height);
  const size_t alphaStride = w + (w & 1);
  const size_t step = bytesOf(L).image;
  uint8_t* o = out;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + 2 * w * y;
    const uint8_t* alphaRow = kReadsAlpha ? alpha + alphaStride * y : nullptr;
    for (size_t x = 0; x < w; ++x, o += step)
      putPixel<L>(o, sampleAt<kSwap>(row + 2 * x), kReadsAlpha ? alphaRow[x] : kOpaque);
  }
  if constexpr (L == Layout::SamplesAlphaPlane || L == Layout::RgbAlphaPlane) {
    for (size_t y = 0; y < h; ++y, o += w) std::memcpy(o, alpha + alphaStride * y, w);
  } else if constexpr (L == Layout::RgbOpaquePlane) {
    std::memset(o, kOpaque, w * h);
  }
}

// Depth 16 without alpha: out holds the samples; swap them in place or leave them.
void swapInPlace(uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t low = out[2 * i];
    out[2 * i] = out[2 * i + 1];
    out[2 * i + 1] = low;
  }
}

using ImageWriter = void (*)(const OutputRequest&, uint8_t*, const uint8_t*, const uint8_t*);

template <Layout L>
ImageWriter writerFor(bool swap) {
  return swap ? &writeImage<L, true> : &writeImage<L, false>;
}

}  // namespace

bool outputSize(const OutputRequest& r, size_t& bytes) {
  const PixelBytes b = bytesOf(layoutOf(r));
  size_t pixels;
  if (r.width <= 0 || r.height <= 0) {
    bytes = 0;
    return true;
  }
  return checkedMul(static_cast<size_t>(r.width), static_cast<size_t>(r.height), pixels) &&
         checkedMul(pixels, b.image + b.plane, bytes);
}

void writeOutput(const OutputRequest& r, uint8_t* out, const uint8_t* pixels,
                 const uint8_t* alpha) {
  if (r.width <= 0 || r.height <= 0) return;
  ImageWriter writer = nullptr;
  switch (layoutOf(r)) {
    case Layout::None:
      return;
    case Layout::Samples:
      if (r.byteSwap)
        swapInPlace(out, static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
      return;
    case Layout::SamplesAlpha:
      writer = writerFor<Layout::SamplesAlpha>(r.byteSwap);
      break;
    case Layout::SamplesAlphaPlane:
      writer = writerFor<Layout::SamplesAlphaPlane>(r.byteSwap);
      break;
    case Layout::Rgb:
      writer = writerFor<Layout::Rgb>(r.byteSwap);
      break;
    case Layout::RgbAlpha:
      writer = writerFor<Layout::RgbAlpha>(r.byteSwap);
      break;
    case Layout::RgbAlphaPlane:
      writer = writerFor<Layout::RgbAlphaPlane>(r.byteSwap);
      break;
    case Layout::RgbOpaque:
      writer = writerFor<Layout::RgbOpaque>(r.byteSwap);
      break;
    case Layout::RgbOpaquePlane:
      writer = writerFor<Layout::RgbOpaquePlane>(r.byteSwap);
      break;
  }
  writer(r, out, pixels, alpha);
}

}  // namespace yav
