// Input fetchers of the packed RGB formats, the planar formats, NV21 and YUYV.
#include "jpeg/encoder/fetchers.h"

#include <cstring>

#include "runtime/export.h"
#include "yavcoder/yav_runtime.h"

namespace yav::enc {

namespace {

constexpr uint8_t kNeutralChroma = 128;

bool isDefault420(const OlkJpegEncInfo& info) {
  if (info.numComponents != 3 || info.compsInScan != 3) return false;
  const OlkJpegEncComponent* c = info.pCompInfo;
  return c[0].hSamp == 2 && c[0].vSamp == 2 && c[1].hSamp == 1 && c[1].vSamp == 1 &&
         c[2].hSamp == 1 && c[2].vSamp == 1;
}

bool isYuv422(const OlkJpegEncInfo& info) {
  if (info.numComponents != 3 || info.compsInScan != 3) return false;
  const OlkJpegEncComponent* c = info.pCompInfo;
  return c[0].hSamp == 2 && c[0].vSamp == 1 && c[1].hSamp == 1 && c[1].vSamp == 1 &&
         c[2].hSamp == 1 && c[2].vSamp == 1;
}

// Extends the image rows of a component from `width` samples to paddedWidth by repeating
// the last sample (fill when there is none), then repeats the last image row down to
// rowsPerMcuRow.
void completeComponent(OlkJpegEncInfo& info, int ci, uint32_t width, uint8_t fill) {
  const OlkJpegEncComponent& c = info.pCompInfo[ci];
  uint8_t** rows = info.pSampleRows->pRows[ci];
  for (uint32_t r = 0; r < c.rowsInMcuRow; ++r) {
    const uint8_t edge = width ? rows[r][width - 1] : fill;
    std::memset(rows[r] + width, edge, c.paddedWidth - width);
  }
  for (uint32_t r = c.rowsInMcuRow; r < c.rowsPerMcuRow; ++r)
    std::memcpy(rows[r], rows[c.rowsInMcuRow - 1], c.paddedWidth);
}

void completeAll(OlkJpegEncInfo& info) {
  for (int ci = 0; ci < info.numComponents; ++ci)
    completeComponent(info, ci, info.pCompInfo[ci].widthInSamples, 0);
}

// Packed layouts whose chroma comes from the top-left pixel of each 2x2 block.
struct Rgb888 {
  static constexpr uint32_t kBytes = 3;
  static Rgb read(const uint8_t* p) { return {p[0], p[1], p[2]}; }
};
struct Rgba8888 {
  static constexpr uint32_t kBytes = 4;
  static Rgb read(const uint8_t* p) { return {p[0], p[1], p[2]}; }
};
struct Bgra8888 {
  static constexpr uint32_t kBytes = 4;
  static Rgb read(const uint8_t* p) { return {p[2], p[1], p[0]}; }
};

template <typename Layout>
uint32_t fetchPacked(OlkJpegEncInfo* info) {
  const OlkJpegEncComponent& luma = info->pCompInfo[0];
  const uint32_t width = luma.widthInSamples;
  const uint32_t rowsIn = luma.rowsInMcuRow;
  const size_t rowBytes = size_t{width} * Layout::kBytes;
  uint8_t** const* rows = info->pSampleRows->pRows;
  for (uint32_t k = 0; 2 * k < rowsIn; ++k) {
    const uint8_t* s0 = info->pInPixels + 2 * k * rowBytes;
    const uint8_t* s1 = s0 + rowBytes;
    const bool second = 2 * k + 1 < rowsIn;
    uint8_t* y0 = rows[0][2 * k];
    uint8_t* y1 = rows[0][2 * k + 1];
    uint8_t* cb = rows[1][k];
    uint8_t* cr = rows[2][k];
    for (uint32_t x = 0; x < width; x += 2) {
      const Rgb p = Layout::read(s0 + x * Layout::kBytes);
      const Ycc ycc = yccOf(p.r, p.g, p.b);
      y0[x] = ycc.y;
      cb[x / 2] = ycc.cb;
      cr[x / 2] = ycc.cr;
      const bool right = x + 1 < width;
      if (right) {
        const Rgb q = Layout::read(s0 + (x + 1) * Layout::kBytes);
        y0[x + 1] = lumaOf(q.r, q.g, q.b);
      }
      if (second) {
        const Rgb q = Layout::read(s1 + x * Layout::kBytes);
        y1[x] = lumaOf(q.r, q.g, q.b);
        if (right) {
          const Rgb u = Layout::read(s1 + (x + 1) * Layout::kBytes);
          y1[x + 1] = lumaOf(u.r, u.g, u.b);
        }
      }
    }
  }
  info->pInPixels += rowsIn * rowBytes;
  completeAll(*info);
  return 1;
}

inline uint16_t load565(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// RGB565: chroma from the rounded means of the 2x2 block; a missing row or column of the
// block counts as a copy of the one before it.
uint32_t fetchRgb565(OlkJpegEncInfo* info) {
  const OlkJpegEncComponent& luma = info->pCompInfo[0];
  const uint32_t width = luma.widthInSamples;
  const uint32_t rowsIn = luma.rowsInMcuRow;
  const size_t rowBytes = size_t{width} * 2;
  uint8_t** const* rows = info->pSampleRows->pRows;
  for (uint32_t k = 0; 2 * k < rowsIn; ++k) {
    const uint8_t* s0 = info->pInPixels + 2 * k * rowBytes;
    const bool second = 2 * k + 1 < rowsIn;
    const uint8_t* s1 = second ? s0 + rowBytes : s0;
    uint8_t* y0 = rows[0][2 * k];
    uint8_t* y1 = rows[0][2 * k + 1];
    uint8_t* cb = rows[1][k];
    uint8_t* cr = rows[2][k];
    for (uint32_t x = 0; x < width; x += 2) {
      const uint32_t x1 = x + 1 < width ? x + 1 : x;
      const Rgb a = widen565(load565(s0 + 2 * x)), b = widen565(load565(s0 + 2 * x1));
      const Rgb c = widen565(load565(s1 + 2 * x)), d = widen565(load565(s1 + 2 * x1));
      y0[x] = lumaOf(a.r, a.g, a.b);
      if (x + 1 < width) y0[x + 1] = lumaOf(b.r, b.g, b.b);
      if (second) {
        y1[x] = lumaOf(c.r, c.g, c.b);
        if (x + 1 < width) y1[x + 1] = lumaOf(d.r, d.g, d.b);
      }
      const Ycc m = yccOf((a.r + b.r + c.r + d.r + 2) >> 2, (a.g + b.g + c.g + d.g + 2) >> 2,
                          (a.b + b.b + c.b + d.b + 2) >> 2);
      cb[x / 2] = m.cb;
      cr[x / 2] = m.cr;
    }
  }
  info->pInPixels += rowsIn * rowBytes;
  completeAll(*info);
  return 1;
}

// Planes without a stride of their own: each component's rows are widthInSamples bytes.
uint32_t fetchPlanes(OlkJpegEncInfo* info) {
  for (int ci = 0; ci < info->numComponents; ++ci) {
    const OlkJpegEncComponent& c = info->pCompInfo[ci];
    uint8_t** rows = info->pSampleRows->pRows[ci];
    for (uint32_t r = 0; r < c.rowsInMcuRow; ++r) {
      VELMZIRK_OsMemcpy(rows[r], info->pInPlane[ci], c.widthInSamples);
      info->pInPlane[ci] += c.widthInSamples;
    }
  }
  completeAll(*info);
  return 1;
}

}  // namespace

Fetcher fetcherFor(const OlkJpegEncInfo& info) {
  switch (info.inputFormat) {
    case ZIRK_COLOR_GRAY:
      return info.numComponents == 1 ? fetchPlanes : nullptr;
    case ZIRK_COLOR_YUV420:
      return isDefault420(info) ? fetchPlanes : nullptr;
    case ZIRK_COLOR_RGB565:
      return isDefault420(info) ? fetchRgb565 : nullptr;
    case ZIRK_COLOR_RGB888:
      return isDefault420(info) ? fetchPacked<Rgb888> : nullptr;
    case ZIRK_COLOR_RGBA8888:
      return isDefault420(info) ? fetchPacked<Rgba8888> : nullptr;
    case ZIRK_COLOR_BGRA8888:
      return isDefault420(info) ? fetchPacked<Bgra8888> : nullptr;
    default:
      return nullptr;
  }
}

namespace {

// NV21: Y rows from the first cursor, V/U pairs from the third.
uint32_t fetchNv21(OlkJpegEncInfo* info) {
  const OlkJpegEncComponent* c = info->pCompInfo;
  uint8_t** const* rows = info->pSampleRows->pRows;
  const uint32_t width = c[0].widthInSamples;
  for (uint32_t r = 0; r < c[0].rowsInMcuRow; ++r) {
    VELMZIRK_OsMemcpy(rows[0][r], info->pInPlane[0], width);
    info->pInPlane[0] += width;
  }
  const uint32_t pairs = (width + 1) / 2;
  for (uint32_t j = 0; j < c[1].rowsInMcuRow; ++j) {
    const uint8_t* s = info->pInPlane[2];
    for (uint32_t i = 0; i < pairs; ++i) {
      rows[2][j][i] = s[2 * i];
      rows[1][j][i] = s[2 * i + 1];
    }
    info->pInPlane[2] += 2 * pairs;
  }
  completeAll(*info);
  return 1;
}

// YUYV: groups Y0 U Y1 V; a last odd column has no sample and repeats the one before it.
template <bool kChroma420>
uint32_t fetchYuyv(OlkJpegEncInfo* info) {
  const OlkJpegEncComponent* c = info->pCompInfo;
  uint8_t** const* rows = info->pSampleRows->pRows;
  const uint32_t groups = c[0].widthInSamples / 2;
  const size_t rowBytes = size_t{groups} * 4;
  const uint32_t rowsIn = c[0].rowsInMcuRow;
  for (uint32_t r = 0; r < rowsIn; ++r) {
    const uint8_t* s = info->pInPixels;
    uint8_t* y = rows[0][r];
    const bool chroma = !kChroma420 || r % 2 == 0;
    const uint32_t cr = kChroma420 ? r / 2 : r;
    for (uint32_t i = 0; i < groups; ++i) {
      y[2 * i] = s[4 * i];
      y[2 * i + 1] = s[4 * i + 2];
      if (chroma) {
        rows[1][cr][i] = s[4 * i + 1];
        rows[2][cr][i] = s[4 * i + 3];
      }
    }
    info->pInPixels += rowBytes;
  }
  completeComponent(*info, 0, 2 * groups, 0);
  completeComponent(*info, 1, groups, kNeutralChroma);
  completeComponent(*info, 2, groups, kNeutralChroma);
  return 1;
}

}  // namespace

}  // namespace yav::enc

YAV_EXPORT uint32_t __olk_jpeg_enc_get_raw_pvu_data(OlkJpegEncInfo* ctx) {
  if (!ctx || !yav::enc::isDefault420(*ctx)) return 0;
  return yav::enc::fetchNv21(ctx);
}

YAV_EXPORT uint32_t __olk_jpeg_enc_get_raw_mirovan422_data(OlkJpegEncInfo* ctx) {
  if (!ctx || !yav::enc::isDefault420(*ctx)) return 0;
  return yav::enc::fetchYuyv<true>(ctx);
}

YAV_EXPORT uint32_t __olk_jpeg_enc_get_raw_mirovan422_data_for_yuv422(OlkJpegEncInfo* ctx) {
  if (!ctx || !yav::enc::isYuv422(*ctx)) return 0;
  return yav::enc::fetchYuyv<false>(ctx);
}
