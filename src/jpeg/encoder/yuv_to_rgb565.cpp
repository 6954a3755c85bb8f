// Planar I420 and NV21 frames converted to RGB565 through fixed-point colour tables.
#include <cstddef>

#include "runtime/export.h"
#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {
namespace {

// The chroma tables are neutral at 127: entry i is the term of x = i - 127, in 16.16 fixed
// point, with the rounding half where the term is shifted down by itself.
constexpr int kChromaNeutral = 127;
constexpr int kClampBias = 512;

constexpr int32_t redOfCr(int i) { return (91881 * (i - kChromaNeutral) + 32768) >> 16; }
constexpr int32_t blueOfCb(int i) { return (116130 * (i - kChromaNeutral) + 32768) >> 16; }
constexpr int32_t greenOfCr(int i) { return -46802 * (i - kChromaNeutral); }
constexpr int32_t greenOfCb(int i) { return -22554 * (i - kChromaNeutral) + 32768; }
constexpr uint8_t clampOf(int i) {
  return static_cast<uint8_t>(i < kClampBias ? 0 : i - kClampBias > 255 ? 255 : i - kClampBias);
}

}  // namespace
}  // namespace yav::enc

// The exported tables are C arrays, which no constexpr function can return whole, so each
// entry is computed in place: YAV_TABULATE256(f, 0) is f(0), f(1), ..., f(255).
#define YAV_TABULATE4(f, i) f(i), f((i) + 1), f((i) + 2), f((i) + 3)
#define YAV_TABULATE16(f, i)                                                 \
  YAV_TABULATE4(f, i), YAV_TABULATE4(f, (i) + 4), YAV_TABULATE4(f, (i) + 8), \
      YAV_TABULATE4(f, (i) + 12)
#define YAV_TABULATE64(f, i)                                                      \
  YAV_TABULATE16(f, i), YAV_TABULATE16(f, (i) + 16), YAV_TABULATE16(f, (i) + 32), \
      YAV_TABULATE16(f, (i) + 48)
#define YAV_TABULATE256(f, i)                                                      \
  YAV_TABULATE64(f, i), YAV_TABULATE64(f, (i) + 64), YAV_TABULATE64(f, (i) + 128), \
      YAV_TABULATE64(f, (i) + 192)

YAV_BEGIN_EXPORTED_DATA

// (91881 x + 32768) >> 16, the red term of Cr (1.402).
const int32_t olk_EnCrrTab[256] = {YAV_TABULATE256(yav::enc::redOfCr, 0)};
// (116130 x + 32768) >> 16, the blue term of Cb (1.772).
const int32_t olk_EnCbbTab[256] = {YAV_TABULATE256(yav::enc::blueOfCb, 0)};
// -46802 x, the green term of Cr (0.71414), kept in 16.16.
const int32_t olk_EnCrgTab[256] = {YAV_TABULATE256(yav::enc::greenOfCr, 0)};
// -22554 x + 32768, the green term of Cb (0.34414) with the rounding half, kept in 16.16.
const int32_t olk_EnCbgTab[256] = {YAV_TABULATE256(yav::enc::greenOfCb, 0)};
// clamp(i - 512, 0, 255): read at value + 512 for values -512..511.
const uint8_t olk_EnRangeTalbe[1024] = {
    YAV_TABULATE256(yav::enc::clampOf, 0), YAV_TABULATE256(yav::enc::clampOf, 256),
    YAV_TABULATE256(yav::enc::clampOf, 512), YAV_TABULATE256(yav::enc::clampOf, 768)};

YAV_END_EXPORTED_DATA

#undef YAV_TABULATE256
#undef YAV_TABULATE64
#undef YAV_TABULATE16
#undef YAV_TABULATE4

namespace yav::enc {
namespace {

inline uint16_t rgb565Of(int y, int u, int v) {
  const uint8_t* clamp = olk_EnRangeTalbe + kClampBias;
  const int r = clamp[y + olk_EnCrrTab[v]] >> 3;
  const int g = clamp[y + ((olk_EnCbgTab[u] + olk_EnCrgTab[v]) >> 16)] >> 2;
  const int b = clamp[y + olk_EnCbbTab[u]] >> 3;
  return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

// Chroma sample j of chroma row k: U and V bytes.
struct Planar {
  const uint8_t* u;
  const uint8_t* v;
  size_t at(size_t k, size_t j, size_t chromaWidth) const { return k * chromaWidth + j; }
  int uOf(size_t i) const { return u[i]; }
  int vOf(size_t i) const { return v[i]; }
};
struct Interleaved {
  const uint8_t* vu;
  size_t at(size_t k, size_t j, size_t chromaWidth) const { return 2 * (k * chromaWidth + j); }
  int uOf(size_t i) const { return vu[i + 1]; }
  int vOf(size_t i) const { return vu[i]; }
};

template <typename Chroma>
void convert(const uint8_t* luma, const Chroma& chroma, int width, int height, uint16_t* dst) {
  const size_t w = static_cast<size_t>(width);
  const size_t chromaWidth = (w + 1) / 2;
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const uint8_t* row = luma + y * w;
    uint16_t* out = dst + y * w;
    for (size_t x = 0; x < w; ++x) {
      const size_t i = chroma.at(y / 2, x / 2, chromaWidth);
      out[x] = rgb565Of(row[x], chroma.uOf(i), chroma.vOf(i));
    }
  }
}

}  // namespace
}  // namespace yav::enc

YAV_EXPORT uint32_t olk_MiroYUV420toRGB565(const uint8_t* src, int width, int height,
                                           uint16_t* dst) {
  if (!src || !dst || width < 1 || height < 1) return 1;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma =
      static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  yav::enc::convert(src, yav::enc::Planar{src + luma, src + luma + chroma}, width, height, dst);
  return 1;
}

YAV_EXPORT uint32_t olk_MiroPYV0420toRGB565(const uint8_t* src, int width, int height,
                                            uint16_t* dst) {
  if (!src || !dst || width < 1 || height < 1) return 1;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  yav::enc::convert(src, yav::enc::Interleaved{src + luma}, width, height, dst);
  return 1;
}
