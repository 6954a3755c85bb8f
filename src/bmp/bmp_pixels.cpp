// The pixel kernels: every depth and output format pairs through two templates, and the
// exported row writers are thin doors onto them.
#include "bmp/bmp_pixels.h"

#include <cstring>

#include "runtime/export.h"
#include "yavcoder/yav_bmp.h"

namespace yav::bmp {
namespace {

// Builds the functions that turn stored BMP samples into output pixels and hands them out as
// function pointers, so depth, format and alpha are chosen once and not per pixel. A Sample reads
// a pixel into an Rgba and a Store writes it; writeRow joins the two for unscaled rows. Scaled
// output takes two steps: packPairs adds two samples of a row into one 32-bit word, and writeLine
// unpacks words that hold four. The exported writers use the same lookups, force alpha to 255, and
// write nothing for a format without a kernel or a null pointer.
inline Rgba paletteEntry(const PixelContext& c, unsigned index) {
  const uint8_t* e = c.palette + 4 * size_t{index};
  return {e[2], e[1], e[0], 255};
}

template <unsigned Depth>
struct Sample;

template <>
struct Sample<1> {
  static Rgba at(const uint8_t* row, size_t x, const PixelContext& c) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    return paletteEntry(c, (row[x >> 3] >> (7 - (x & 7))) & 1u);
  }
};
template <>
struct Sample<4> {
  static Rgba at(const uint8_t* row, size_t x, const PixelContext& c) {
    // Even columns are the high half of the byte: x = 5 reads the low four bits of byte 2.
    return paletteEntry(c, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu);
  }
};
template <>
struct Sample<8> {
  static Rgba at(const uint8_t* row, size_t x, const PixelContext& c) {
    return paletteEntry(c, row[x]);
  }
};
// Each field lands where RGB565 keeps it and is widened to 8 bits with zero low bits.
template <>
struct Sample<16> {
  static Rgba at(const uint8_t* row, size_t x, const PixelContext& c) {
    const uint32_t p = row[2 * x] | uint32_t{row[2 * x + 1]} << 8;
    // With the table's masks and shifts, red ends at bit 15, green at bit 10 and blue at bit 4;
    // the second shift then puts each field's top bit at bit 7. For 4-4-4, red 0xF00 becomes
    // 0xF000, then 0xF0. White in 5-6-5 reads as 248, 252, 248.
    return {static_cast<uint8_t>(((p & c.redMask) << c.redShift) >> 8),
            static_cast<uint8_t>(((p & c.greenMask) << c.greenShift) >> 3),
            static_cast<uint8_t>((p & c.blueMask) << (c.blueShift + 3)), 255};
  }
};
template <>
struct Sample<24> {
  static Rgba at(const uint8_t* row, size_t x, const PixelContext&) {
    const uint8_t* p = row + 3 * x;
    return {p[2], p[1], p[0], 255};
  }
};
template <>
struct Sample<32> {
  static Rgba at(const uint8_t* row, size_t x, const PixelContext&) {
    const uint8_t* p = row + 4 * x;
    return {p[2], p[1], p[0], p[3]};
  }
};

// Drops the low bits without rounding. A 5-6-5 sample comes through with its bits unchanged, since
// Sample<16> widened them with zeros.
inline uint16_t rgb565(Rgba p) {
  return static_cast<uint16_t>((p.r >> 3) << 11 | (p.g >> 2) << 5 | (p.b >> 3));
}

template <uint32_t Format>
struct Store;

template <>
struct Store<ZIRK_FORMAT_RGB565> {
  static constexpr size_t kBytes = 2;
  static void put(uint8_t* d, Rgba p) {
    // The word goes out in the machine's own byte order, unlike RGB565A below, which writes the
    // low byte first on any machine.
    const uint16_t w = rgb565(p);
    std::memcpy(d, &w, 2);  // caller buffers may be unaligned
  }
};
template <>
struct Store<ZIRK_FORMAT_RGB888> {
  static constexpr size_t kBytes = 3;
  static void put(uint8_t* d, Rgba p) {
    d[0] = p.r;
    d[1] = p.g;
    d[2] = p.b;
  }
};
template <>
struct Store<ZIRK_FORMAT_ARGB8888> {
  static constexpr size_t kBytes = 4;
  static void put(uint8_t* d, Rgba p) {
    d[0] = p.a;
    d[1] = p.r;
    d[2] = p.g;
    d[3] = p.b;
  }
};
template <>
struct Store<ZIRK_FORMAT_RGB565A> {
  static constexpr size_t kBytes = 3;
  static void put(uint8_t* d, Rgba p) {
    const uint16_t w = rgb565(p);
    d[0] = static_cast<uint8_t>(w);
    d[1] = static_cast<uint8_t>(w >> 8);
    d[2] = p.a;
  }
};
template <>
struct Store<ZIRK_FORMAT_RGBA8888> {
  static constexpr size_t kBytes = 4;
  static void put(uint8_t* d, Rgba p) {
    d[0] = p.r;
    d[1] = p.g;
    d[2] = p.b;
    d[3] = p.a;
  }
};
template <>
struct Store<ZIRK_FORMAT_BGRA8888> {
  static constexpr size_t kBytes = 4;
  static void put(uint8_t* d, Rgba p) {
    d[0] = p.b;
    d[1] = p.g;
    d[2] = p.r;
    d[3] = p.a;
  }
};

// Only 32-bit samples can carry an alpha other than 255, so FromSource changes nothing at the
// other depths.
template <Alpha A>
inline Rgba withAlpha(Rgba p) {
  if constexpr (A == Alpha::Opaque) p.a = 255;
  return p;
}

template <unsigned Depth, uint32_t Format, Alpha A>
void writeRow(const uint8_t* row, uint8_t* place, size_t count, ptrdiff_t step,
              const PixelContext& ctx) {
  if (step == static_cast<ptrdiff_t>(Store<Format>::kBytes)) {
    // Packed pixels, the common unrotated case: a loop the compiler can vectorise.
    for (size_t x = 0; x < count; ++x)
      Store<Format>::put(place + x * Store<Format>::kBytes,
                         withAlpha<A>(Sample<Depth>::at(row, x, ctx)));
    return;
  }
  // The step may be negative or a whole output row long, as rotated output needs, so the offset is
  // computed signed.
  for (size_t x = 0; x < count; ++x)
    Store<Format>::put(place + static_cast<ptrdiff_t>(x) * step,
                       withAlpha<A>(Sample<Depth>::at(row, x, ctx)));
}

template <unsigned Depth>
void packPairs(const uint8_t* row, const uint32_t* colA, const uint32_t* colB, size_t count,
               uint32_t* sums, const PixelContext& ctx) {
  // One call supplies two of the four samples in a finished sum. The 10-bit fields cannot carry
  // into each other, because four bytes add up to at most 1020.
  for (size_t k = 0; k < count; ++k) {
    const Rgba a = Sample<Depth>::at(row, colA[k], ctx);
    const Rgba b = Sample<Depth>::at(row, colB[k], ctx);
    // Four 8-bit channels leave no spare bits in 32, so each is divided by 4 before the addition:
    // 63 * 4 = 252 still fits a byte.
    if constexpr (Depth == 32)
      sums[k] = packQuartered(a) + packQuartered(b);
    else
      sums[k] = packChannels(a) + packChannels(b);
  }
}

// A sum of four packed samples back to channels: each 10-bit field divided by 4, or the
// bytes of four quartered samples as they stand.
template <bool Quartered>
inline Rgba unpackSum(uint32_t v) {
  // Four quartered samples of 255 come back as 252, the price of dividing first. In the 10-bit
  // layout red starts at bit 20, so >> 22 moves it down and divides by 4 at once: 100 + 101 + 102
  // + 103 = 406 gives 101.
  if constexpr (Quartered)
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
            static_cast<uint8_t>(v >> 24)};
  else
    return {static_cast<uint8_t>(v >> 22), static_cast<uint8_t>(v >> 12),
            static_cast<uint8_t>(v >> 2), 255};
}

template <bool Quartered, uint32_t Format, Alpha A>
void writeLine(const uint32_t* line, uint8_t* place, size_t count, ptrdiff_t step) {
  for (size_t k = 0; k < count; ++k)
    Store<Format>::put(place + static_cast<ptrdiff_t>(k) * step,
                       withAlpha<A>(unpackSum<Quartered>(line[k])));
}

// Pick is a template over the format alone, so one switch serves both row and line kernels. The
// null default reaches the callers as "no kernel", and they have to test for it.
template <template <uint32_t> class Pick>
auto byFormat(uint32_t format) -> decltype(Pick<ZIRK_FORMAT_RGB565>::value) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return Pick<ZIRK_FORMAT_RGB565>::value;
    case ZIRK_FORMAT_RGB888:
      return Pick<ZIRK_FORMAT_RGB888>::value;
    case ZIRK_FORMAT_ARGB8888:
      return Pick<ZIRK_FORMAT_ARGB8888>::value;
    case ZIRK_FORMAT_RGB565A:
      return Pick<ZIRK_FORMAT_RGB565A>::value;
    case ZIRK_FORMAT_RGBA8888:
      return Pick<ZIRK_FORMAT_RGBA8888>::value;
    case ZIRK_FORMAT_BGRA8888:
      return Pick<ZIRK_FORMAT_BGRA8888>::value;
    default:
      return nullptr;
  }
}

template <unsigned Depth, Alpha A>
struct RowPick {
  template <uint32_t F>
  struct For {
    static constexpr RowWriter value = &writeRow<Depth, F, A>;
  };
};

template <bool Q, Alpha A>
struct LinePick {
  template <uint32_t F>
  struct For {
    static constexpr LineWriter value = &writeLine<Q, F, A>;
  };
};

template <Alpha A>
RowWriter rowWriterForAlpha(unsigned depth, uint32_t format) {
  // A further depth needs a case here, one in pairPackerFor and its own Sample specialisation.
  switch (depth) {
    case 1:
      return byFormat<RowPick<1, A>::template For>(format);
    case 4:
      return byFormat<RowPick<4, A>::template For>(format);
    case 8:
      return byFormat<RowPick<8, A>::template For>(format);
    case 16:
      return byFormat<RowPick<16, A>::template For>(format);
    case 24:
      return byFormat<RowPick<24, A>::template For>(format);
    case 32:
      return byFormat<RowPick<32, A>::template For>(format);
    default:
      return nullptr;
  }
}

}  // namespace

// Turns the runtime alpha choice into a template argument, so the pixel loops hold no test for it.
RowWriter rowWriterFor(unsigned depth, uint32_t format, Alpha alpha) {
  return alpha == Alpha::Opaque ? rowWriterForAlpha<Alpha::Opaque>(depth, format)
                                : rowWriterForAlpha<Alpha::FromSource>(depth, format);
}

PairPacker pairPackerFor(unsigned depth) {
  switch (depth) {
    case 1:
      return &packPairs<1>;
    case 4:
      return &packPairs<4>;
    case 8:
      return &packPairs<8>;
    case 16:
      return &packPairs<16>;
    case 24:
      return &packPairs<24>;
    case 32:
      return &packPairs<32>;
    default:
      return nullptr;
  }
}

LineWriter lineWriterFor(bool quartered, uint32_t format, Alpha alpha) {
  // Unquartered sums have no alpha field, so the alpha argument is ignored and formats with alpha
  // get 255.
  if (!quartered) return byFormat<LinePick<false, Alpha::Opaque>::template For>(format);
  return alpha == Alpha::Opaque ? byFormat<LinePick<true, Alpha::Opaque>::template For>(format)
                                : byFormat<LinePick<true, Alpha::FromSource>::template For>(format);
}

// Has to know the same formats as byFormat: a size of 0 makes placeImage stop before it computes
// any steps.
size_t outputPixelBytes(uint32_t format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return Store<ZIRK_FORMAT_RGB565>::kBytes;
    case ZIRK_FORMAT_RGB888:
      return Store<ZIRK_FORMAT_RGB888>::kBytes;
    case ZIRK_FORMAT_ARGB8888:
      return Store<ZIRK_FORMAT_ARGB8888>::kBytes;
    case ZIRK_FORMAT_RGB565A:
      return Store<ZIRK_FORMAT_RGB565A>::kBytes;
    case ZIRK_FORMAT_RGBA8888:
      return Store<ZIRK_FORMAT_RGBA8888>::kBytes;
    case ZIRK_FORMAT_BGRA8888:
      return Store<ZIRK_FORMAT_BGRA8888>::kBytes;
    default:
      return 0;
  }
}

// The exported steps count 16-bit units for RGB565 and bytes otherwise.
ptrdiff_t byteStep(uint32_t format, int32_t pixelStep) {
  return format == ZIRK_FORMAT_RGB565 ? ptrdiff_t{pixelStep} * 2 : ptrdiff_t{pixelStep};
}

}  // namespace yav::bmp

namespace {

using yav::bmp::Alpha;
using yav::bmp::PixelContext;

// The shared check behind the exported row writers: an unknown format, a null row or place, or a
// count of zero or less writes nothing. A negative count must be caught before the cast to size_t,
// which would make it huge.
void writeExported(unsigned depth, const uint8_t* row, void* place, int32_t count,
                   int32_t pixelStep, const PixelContext& ctx, uint32_t format) {
  const yav::bmp::RowWriter w = yav::bmp::rowWriterFor(depth, format, Alpha::Opaque);
  if (!w || !row || !place || count <= 0) return;
  w(row, static_cast<uint8_t*>(place), static_cast<size_t>(count),
    yav::bmp::byteStep(format, pixelStep), ctx);
}

PixelContext paletteContext(const uint8_t* palette) {
  PixelContext c;
  c.palette = palette;
  return c;
}

}  // namespace

// The palette is tested here because writeExported cannot tell a missing one from a depth that
// needs none. Indexes reach 1, so 8 palette bytes are read at most.
YAV_EXPORT void ZIRKI_BMP_Write1bitOutput(const uint8_t* row, void* place, int32_t count,
                                          int32_t pixelStep, const uint8_t* pPalette,
                                          uint32_t format) {
  if (pPalette) writeExported(1, row, place, count, pixelStep, paletteContext(pPalette), format);
}

// Indexes reach 15, so the palette must hold 64 bytes.
YAV_EXPORT void ZIRKI_BMP_Write4bitOutput(const uint8_t* row, void* place, int32_t count,
                                          int32_t pixelStep, const uint8_t* pPalette,
                                          uint32_t format) {
  if (pPalette) writeExported(4, row, place, count, pixelStep, paletteContext(pPalette), format);
}

// Indexes reach 255, so the palette must hold 1024 bytes.
YAV_EXPORT void ZIRKI_BMP_Write8bitOutput(const uint8_t* row, void* place, int32_t count,
                                          int32_t pixelStep, const uint8_t* pPalette,
                                          uint32_t format) {
  if (pPalette) writeExported(8, row, place, count, pixelStep, paletteContext(pPalette), format);
}

YAV_EXPORT void ZIRKI_BMP_Write16bitOutput(const uint8_t* row, void* place, int32_t count,
                                           int32_t pixelStep, uint32_t redMask, uint32_t greenMask,
                                           uint32_t blueMask, uint32_t redShift,
                                           uint32_t greenShift, uint32_t blueShift,
                                           uint32_t format) {
  // Shifts beyond a 32-bit word cannot come from the bit-field table.
  if (redShift > 16 || greenShift > 16 || blueShift > 16) return;
  // A shift of at most 16, plus the 3 that Sample<16> adds for blue, stays below 32, where
  // shifting a 32-bit value has no defined result.
  PixelContext c;
  c.redMask = redMask;
  c.greenMask = greenMask;
  c.blueMask = blueMask;
  c.redShift = redShift;
  c.greenShift = greenShift;
  c.blueShift = blueShift;
  writeExported(16, row, place, count, pixelStep, c, format);
}

YAV_EXPORT void ZIRKI_BMP_Write24bitOutput(const uint8_t* row, void* place, int32_t count,
                                           int32_t pixelStep, uint32_t format) {
  writeExported(24, row, place, count, pixelStep, PixelContext{}, format);
}

// The stored fourth byte does not reach the output: writeExported asks for Alpha::Opaque, so
// formats with alpha get 255.
YAV_EXPORT void ZIRKI_BMP_Write32bitOutput(const uint8_t* row, void* place, int32_t count,
                                           int32_t pixelStep, uint32_t format) {
  writeExported(32, row, place, count, pixelStep, PixelContext{}, format);
}

namespace {
// Refuses the same input as writeExported, for a line of sums. quartered must match the packer
// that made the line, since the words themselves do not tell the two layouts apart.
void writeLineExported(bool quartered, const uint32_t* line, void* place, int32_t count,
                       int32_t pixelStep, uint32_t format) {
  const yav::bmp::LineWriter w = yav::bmp::lineWriterFor(quartered, format, Alpha::Opaque);
  if (!w || !line || !place || count <= 0) return;
  w(line, static_cast<uint8_t*>(place), static_cast<size_t>(count),
    yav::bmp::byteStep(format, pixelStep));
}
}  // namespace

YAV_EXPORT void ZIRKI_BMP_WriteResizedOutput(const uint32_t* line, void* place, int32_t count,
                                             int32_t pixelStep, uint32_t format) {
  writeLineExported(false, line, place, count, pixelStep, format);
}

// Takes the byte-wise sums of 32-bit images. The alpha written is still 255, as writeLineExported
// fixes Alpha::Opaque.
YAV_EXPORT void ZIRKI_BMP_WriteResizedOutputWithAlpha(const uint32_t* line, void* place,
                                                      int32_t count, int32_t pixelStep,
                                                      uint32_t format) {
  writeLineExported(true, line, place, count, pixelStep, format);
}
