// Input fetchers of the packed RGB formats, the planar formats, NV21 and YUYV.
#include "jpeg/encoder/fetchers.h"

#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "runtime/cpu_features.h"
#include "runtime/export.h"
#include "yavcoder/yav_runtime.h"

namespace yav::enc {

namespace {

// 128 stands for no colour difference, so samples filled with it are gray.
constexpr uint8_t kNeutralChroma = 128;

// Luma at twice the chroma resolution both ways, all in one scan. The fetchers behind this test
// index three components and two luma rows per chroma row without checking again.
bool isDefault420(const OlkJpegEncInfo& info) {
  if (info.numComponents != 3 || info.compsInScan != 3) return false;
  const OlkJpegEncComponent* c = info.pCompInfo;
  return c[0].hSamp == 2 && c[0].vSamp == 2 && c[1].hSamp == 1 && c[1].vSamp == 1 &&
         c[2].hSamp == 1 && c[2].vSamp == 1;
}

// Chroma is halved across only, so each luma row has a chroma row of its own.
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
    // With no samples in the row there is no last one to read, and width - 1 would wrap.
    // Otherwise, with width 5 and paddedWidth 16, sample 4 is repeated into 5 to 15.
    const uint8_t edge = width ? rows[r][width - 1] : fill;
    std::memset(rows[r] + width, edge, c.paddedWidth - width);
  }
  // Runs after the sideways padding, so the copied rows are already complete. It needs at least
  // one image row: with 3 of 8 rows present, rows 3 to 7 become copies of row 2.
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
  // Tells the vector code which end of the pixel holds blue. The fourth byte is ignored in both
  // layouts.
  static constexpr bool kBgr = false;
  static Rgb read(const uint8_t* p) { return {p[0], p[1], p[2]}; }
};
struct Bgra8888 {
  static constexpr uint32_t kBytes = 4;
  static constexpr bool kBgr = true;
  static Rgb read(const uint8_t* p) { return {p[2], p[1], p[0]}; }
};

// Pixels x = from, from + 2, ... of a pair of rows (s1 null when the second is missing).
template <typename Layout>
void rowPairToYcc(const uint8_t* s0, const uint8_t* s1, const RowPairOut& out, uint32_t from,
                  uint32_t width) {
  // from must be even, as x / 2 picks the chroma sample. Width 5 visits x = 0, 2 and 4; the last
  // has no right neighbour and writes one luma sample per row and chroma sample 2.
  for (uint32_t x = from; x < width; x += 2) {
    const Rgb p = Layout::read(s0 + x * Layout::kBytes);
    const Ycc ycc = yccOf(p.r, p.g, p.b);
    out.y0[x] = ycc.y;
    out.cb[x / 2] = ycc.cb;
    out.cr[x / 2] = ycc.cr;
    const bool right = x + 1 < width;
    if (right) {
      const Rgb q = Layout::read(s0 + (x + 1) * Layout::kBytes);
      out.y0[x + 1] = lumaOf(q.r, q.g, q.b);
    }
    // Without a second row y1 is left untouched here; the padding step fills that row later.
    if (s1) {
      const Rgb q = Layout::read(s1 + x * Layout::kBytes);
      out.y1[x] = lumaOf(q.r, q.g, q.b);
      if (right) {
        const Rgb u = Layout::read(s1 + (x + 1) * Layout::kBytes);
        out.y1[x + 1] = lumaOf(u.r, u.g, u.b);
      }
    }
  }
}

#if defined(__x86_64__)
// Four 4-byte pixels to their four weighted sums in 32-bit lanes: (c0, c2) weigh the bytes
// 0 and 2 of each pixel, c1 byte 1, all in one multiply-add each.
inline __m128i weigh(__m128i pixels, __m128i c02, __m128i c1) {
  // Splits each pixel into 16-bit lanes, bytes 0 and 2 in one register, 1 and 3 in the other, as
  // the multiply-add needs. Byte 3 gets the high half of c1, which the callers set to 0, so alpha
  // adds nothing.
  const __m128i bytes02 = _mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF));
  const __m128i bytes13 = _mm_srli_epi16(pixels, 8);
  return _mm_add_epi32(_mm_madd_epi16(bytes02, c02), _mm_madd_epi16(bytes13, c1));
}

// The low half is made unsigned before the join; a negative one would otherwise spread its sign
// over the high half. pairOf(-691, 2048) gives 0x0800FD4D in each lane.
inline __m128i pairOf(int16_t low, int16_t high) {
  return _mm_set1_epi32(static_cast<int32_t>(
      static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

// 16 luma samples from 16 pixels.
inline __m128i luma16(const uint8_t* s, __m128i c02, __m128i c1) {
  __m128i y[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
    // The luma weights add up to 4096, so the shift by 12 brings the sum back to 0 to 255; white
    // gives 255 * 4096 >> 12 = 255.
    y[i] = _mm_srai_epi32(weigh(p, c02, c1), 12);
  }
  return _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
}

// 8 chroma samples from the even pixels of 16.
inline __m128i chroma8(const uint8_t* s, __m128i c02, __m128i c1) {
  __m128i c[2];
  for (int i = 0; i < 2; ++i) {
    const __m128 a =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32 * i)));
    const __m128 b =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32 * i + 16)));
    // Takes pixels 0 and 2 of each load, the left pixels of four 2x2 blocks. The float casts
    // change no bits; they are there because this shuffle draws from two registers.
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    // The arithmetic shift rounds down, so the centre is added afterwards. The extremes are -128
    // and 127, which become 0 and 255.
    c[i] = _mm_add_epi32(_mm_srai_epi32(weigh(even, c02, c1), 12), _mm_set1_epi32(128));
  }
  // The eight samples land in the low half, the part the caller stores.
  return _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_setzero_si128());
}

// Both rows of the pair in steps of 16 pixels; returns the pixels done.
template <bool kBgr>
uint32_t rowPairToYccSse2(const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                          uint32_t from, uint32_t width) {
  // Weights in units of 1/4096. The pixels left over go through yccOf, so the two must agree, or a
  // seam shows where the vector steps end.
  const int16_t kr = 1225, kg = 2404, kb = 467;
  // The red and blue weights swap places with the byte order; green is byte 1 in both layouts.
  const __m128i y02 = kBgr ? pairOf(kb, kr) : pairOf(kr, kb), y1 = pairOf(kg, 0);
  const __m128i cb02 = kBgr ? pairOf(2048, -691) : pairOf(-691, 2048), cb1 = pairOf(-1357, 0);
  const __m128i cr02 = kBgr ? pairOf(-333, 2048) : pairOf(2048, -333), cr1 = pairOf(-1715, 0);
  uint32_t x = from;
  // A step reads 64 bytes of each row, so it runs only when 16 whole pixels remain. From 0 with
  // width 40 it stops at 32 and leaves 8 pixels to the caller. s1 must not be null.
  for (; x + 16 <= width; x += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y0 + x), luma16(s0 + 4 * x, y02, y1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y1 + x), luma16(s1 + 4 * x, y02, y1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.cb + x / 2), chroma8(s0 + 4 * x, cb02, cb1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.cr + x / 2), chroma8(s0 + 4 * x, cr02, cr1));
  }
  return x;
}
#endif

}  // namespace

// The scalar conversion for the full width, with no vector steps; s1 may be null.
void rowPairToYcc4Plain(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                        uint32_t width) {
  if (bgr)
    rowPairToYcc<Bgra8888>(s0, s1, out, 0, width);
  else
    rowPairToYcc<Rgba8888>(s0, s1, out, 0, width);
}

#if defined(__x86_64__)
namespace {

using RowPairSteps = uint32_t (*)(bool, const uint8_t*, const uint8_t*, const RowPairOut&,
                                  uint32_t);

// Reports no pixels done, so the caller needs no test and the next step starts at 0.
uint32_t noWideSteps(bool, const uint8_t*, const uint8_t*, const RowPairOut&, uint32_t) {
  return 0;
}

// The steps of 32 pixels where the processor has AVX2, chosen once.
RowPairSteps wideSteps() {
  // A local static is initialised once, even when several threads arrive together; later calls
  // only read the pointer.
  static const RowPairSteps steps = cpuHasAvx2() ? rowPairToYcc4Avx2 : noWideSteps;
  return steps;
}

}  // namespace

uint32_t rowPairToYcc4Sse2(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                           uint32_t from, uint32_t width) {
  // Turns the run-time flag into a template argument, so the weights are fixed outside the loop.
  return bgr ? rowPairToYccSse2<true>(s0, s1, out, from, width)
             : rowPairToYccSse2<false>(s0, s1, out, from, width);
}
#endif

void rowPairToYcc4(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                   uint32_t width) {
  uint32_t done = 0;
#if defined(__x86_64__)
  // Each stage starts where the one before stopped. Width 55 with AVX2 takes 32 pixels, then 16,
  // and the scalar loop does the last 7. The vector stages read and write both rows, so a lone row
  // is left to the scalar loop.
  if (s1) {
    done = wideSteps()(bgr, s0, s1, out, width);
    done = rowPairToYcc4Sse2(bgr, s0, s1, out, done, width);
  }
#endif
  if (bgr)
    rowPairToYcc<Bgra8888>(s0, s1, out, done, width);
  else
    rowPairToYcc<Rgba8888>(s0, s1, out, done, width);
}

namespace {

template <typename Layout>
void convertRowPair(const uint8_t* s0, const uint8_t* s1, const RowPairOut& out, uint32_t width) {
  // Has to be resolved at compile time: Rgb888 has no kBgr, so the first branch would not compile
  // for it.
  if constexpr (Layout::kBytes == 4)
    rowPairToYcc4(Layout::kBgr, s0, s1, out, width);
  else
    rowPairToYcc<Layout>(s0, s1, out, 0, width);
}

template <typename Layout>
uint32_t fetchPacked(OlkJpegEncInfo* info) {
  const OlkJpegEncComponent& luma = info->pCompInfo[0];
  const uint32_t width = luma.widthInSamples;
  const uint32_t rowsIn = luma.rowsInMcuRow;
  // Input rows follow each other without gaps: width 5 in three-byte pixels is 15 bytes per row.
  // The size_t keeps the product from overflowing 32 bits.
  const size_t rowBytes = size_t{width} * Layout::kBytes;
  uint8_t** const* rows = info->pSampleRows->pRows;
  // An odd row count still gets its last pass: 5 rows give k = 0, 1, 2, the last with a null
  // second row.
  for (uint32_t k = 0; 2 * k < rowsIn; ++k) {
    const uint8_t* s0 = info->pInPixels + 2 * k * rowBytes;
    const uint8_t* s1 = 2 * k + 1 < rowsIn ? s0 + rowBytes : nullptr;
    convertRowPair<Layout>(s0, s1, {rows[0][2 * k], rows[0][2 * k + 1], rows[1][k], rows[2][k]},
                           width);
  }
  // The cursor lives in info and moves by the rows consumed, so the next call carries on with the
  // next MCU row.
  info->pInPixels += rowsIn * rowBytes;
  completeAll(*info);
  return 1;
}

// Low byte first, read bytewise so that any address will do: 0x00, 0xF8 gives 0xF800, which is
// pure red.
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
    // Pointing at the first row again makes it count twice in the mean, while the luma of the
    // missing row is skipped below and left to the padding.
    const uint8_t* s1 = second ? s0 + rowBytes : s0;
    uint8_t* y0 = rows[0][2 * k];
    uint8_t* y1 = rows[0][2 * k + 1];
    uint8_t* cb = rows[1][k];
    uint8_t* cr = rows[2][k];
    for (uint32_t x = 0; x < width; x += 2) {
      // In a last odd column the pixel stands in for its missing right neighbour, so four values
      // always enter the mean.
      const uint32_t x1 = x + 1 < width ? x + 1 : x;
      const Rgb a = widen565(load565(s0 + 2 * x)), b = widen565(load565(s0 + 2 * x1));
      const Rgb c = widen565(load565(s1 + 2 * x)), d = widen565(load565(s1 + 2 * x1));
      y0[x] = lumaOf(a.r, a.g, a.b);
      if (x + 1 < width) y0[x + 1] = lumaOf(b.r, b.g, b.b);
      if (second) {
        y1[x] = lumaOf(c.r, c.g, c.b);
        if (x + 1 < width) y1[x + 1] = lumaOf(d.r, d.g, d.b);
      }
      // Adding 2 before the shift rounds to nearest, halves up: 10, 10, 11, 11 sum to 42, and 44
      // >> 2 is 11. Only the chroma of this mean is used; luma was taken per pixel above.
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
      // Each component has its own cursor, which stays in info between calls.
      info->pInPlane[ci] += c.widthInSamples;
    }
  }
  completeAll(*info);
  return 1;
}

}  // namespace

// Null means that the format has no fetcher here or does not fit the component layout. The test
// belongs here because the fetchers returned rely on that layout and do not check it.
Fetcher fetcherFor(const OlkJpegEncInfo& info) {
  switch (info.inputFormat) {
    case ZIRK_FORMAT_GRAY8:
      return info.numComponents == 1 ? fetchPlanes : nullptr;
    case ZIRK_FORMAT_YUV420P:
      return isDefault420(info) ? fetchPlanes : nullptr;
    case ZIRK_FORMAT_RGB565:
      return isDefault420(info) ? fetchRgb565 : nullptr;
    case ZIRK_FORMAT_RGB888:
      return isDefault420(info) ? fetchPacked<Rgb888> : nullptr;
    case ZIRK_FORMAT_RGBA8888:
      return isDefault420(info) ? fetchPacked<Rgba8888> : nullptr;
    case ZIRK_FORMAT_BGRA8888:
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
  // Rounded up, so an odd width still has a pair for its last column: width 5 gives 3 pairs, and a
  // chroma row takes 6 bytes.
  const uint32_t pairs = (width + 1) / 2;
  for (uint32_t j = 0; j < c[1].rowsInMcuRow; ++j) {
    const uint8_t* s = info->pInPlane[2];
    for (uint32_t i = 0; i < pairs; ++i) {
      // V comes first in each pair and goes to component 2, U to component 1; swapping them would
      // exchange red and blue tints.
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
  // Rounded down: width 5 gives 2 groups, 8 bytes per row and 4 luma samples.
  const uint32_t groups = c[0].widthInSamples / 2;
  const size_t rowBytes = size_t{groups} * 4;
  const uint32_t rowsIn = c[0].rowsInMcuRow;
  for (uint32_t r = 0; r < rowsIn; ++r) {
    const uint8_t* s = info->pInPixels;
    uint8_t* y = rows[0][r];
    // For 4:2:0 output the even rows supply the chroma, stored at row r / 2; that of the odd rows
    // is dropped, not averaged. For 4:2:2 each row keeps its own.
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
  // Padding starts at the samples really read, not at widthInSamples as in completeAll, so that a
  // last odd column is filled as well. Width 5 repeats luma sample 3 from index 4 on. Width 1 has
  // no group at all and gets luma 0 with neutral chroma.
  completeComponent(*info, 0, 2 * groups, 0);
  completeComponent(*info, 1, groups, kNeutralChroma);
  completeComponent(*info, 2, groups, kNeutralChroma);
  return 1;
}

}  // namespace

}  // namespace yav::enc

// Returns 0 before touching a cursor when the context is null or not 4:2:0, since the fetcher
// takes that layout for granted.
YAV_EXPORT uint32_t __olk_jpeg_enc_get_raw_pvu_data(OlkJpegEncInfo* ctx) {
  if (!ctx || !yav::enc::isDefault420(*ctx)) return 0;
  return yav::enc::fetchNv21(ctx);
}

YAV_EXPORT uint32_t __olk_jpeg_enc_get_raw_mirovan422_data(OlkJpegEncInfo* ctx) {
  if (!ctx || !yav::enc::isDefault420(*ctx)) return 0;
  return yav::enc::fetchYuyv<true>(ctx);
}

// Same input as the function above, but it needs 4:2:2 components, because a chroma row is written
// for each luma row.
YAV_EXPORT uint32_t __olk_jpeg_enc_get_raw_mirovan422_data_for_yuv422(OlkJpegEncInfo* ctx) {
  if (!ctx || !yav::enc::isYuv422(*ctx)) return 0;
  return yav::enc::fetchYuyv<false>(ctx);
}
