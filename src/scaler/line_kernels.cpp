// The line readers and writers of the RGB scalers, written once per format by templates.
// The vector forms use the compiler's 128-bit vector types; they lay pixels out as
// little-endian words, so other byte orders take the plain forms.
#include "scaler/line_kernels.h"

#include <bit>
#include <cstring>

namespace yav::scaler {
namespace {

using u32x4 = uint32_t __attribute__((vector_size(16)));
using u16x4 = uint16_t __attribute__((vector_size(8)));
using u16x16 = uint16_t __attribute__((vector_size(32)));
using u8x16 = uint8_t __attribute__((vector_size(16)));
using u8x4 = uint8_t __attribute__((vector_size(4)));

constexpr bool kVectorByteOrder = std::endian::native == std::endian::little;
// Four 32-bit working words fill one 16-byte register. The loops advance by this many pixels and
// leave up to three for the plain code.
constexpr int64_t kLanes = 4;

template <class F>
const uint8_t* pixelAt(const uint8_t* row, int64_t x) {
  return row + x * static_cast<ptrdiff_t>(F::kBytes);
}

template <class F>
uint8_t* pixelAt(uint8_t* row, int64_t x) {
  return row + x * static_cast<ptrdiff_t>(F::kBytes);
}

// The formats whose pixels a vector lane holds whole: RGB565 in 16 bits, and the 4-byte
// formats. RGB888 stays plain.
template <class F>
constexpr bool kHasVectorForm = kVectorByteOrder && (F::kBytes == 2 || F::kBytes == 4);

// Four pixels as 32-bit lanes.
template <class F>
u32x4 loadLanes(const uint8_t* p) {
  // Each 16-bit pixel is zero-extended to 32 bits, since its red has to move up to bit 20. The
  // memcpy calls let rows start at any alignment.
  if constexpr (F::kBytes == 2) {
    u16x4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, u32x4);
  } else {
    u32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}

// Gives the same words as F::widen, four at a time. An RGB565 pixel of 0xFFFF becomes red 248,
// green 252 and blue 248.
template <class F>
u32x4 widenLanes(u32x4 p) {
  if constexpr (F::kBytes == 2) {
    return ((p & 0xF800) >> 8) << 20 | ((p & 0x07E0) >> 3) << 10 | ((p << 3) & 0xFF);
  } else {
    // In a little-endian lane byte k of the pixel sits at bits 8k to 8k + 7. For Argb8888 red is
    // byte 1, so it is shifted down by 8; alpha is dropped.
    return ((p >> (8 * F::kRed)) & 0xFF) << 20 | ((p >> (8 * F::kGreen)) & 0xFF) << 10 |
           ((p >> (8 * F::kBlue)) & 0xFF);
  }
}

// Four pixels of 8-bit r, g, b lanes with alpha 255.
template <class F>
void storeLanes(uint8_t* p, u32x4 r, u32x4 g, u32x4 b) {
  if constexpr (F::kBytes == 2) {
    // The channels must already be at most 255, because nothing is masked here and a larger value
    // would spill into its neighbour. 255 in all three packs to 31, 63 and 31, which is 0xFFFF and
    // fits the narrowed lane.
    const u32x4 w = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    const u16x4 h = __builtin_convertvector(w, u16x4);
    std::memcpy(p, &h, sizeof h);
  } else {
    const u32x4 w =
        r << (8 * F::kRed) | g << (8 * F::kGreen) | b << (8 * F::kBlue) | 0xFFu << (8 * F::kAlpha);
    std::memcpy(p, &w, sizeof w);
  }
}

// ---- Readers ----------------------------------------------------------------------------

template <class F>
void widenPlain(const uint8_t* row, int64_t n, uint32_t* out) {
  for (int64_t x = 0; x < n; ++x) out[x] = F::widen(pixelAt<F>(row, x));
}

// The loop condition keeps every load inside the row: with n = 10 it handles pixels 0-3 and 4-7,
// and the plain form finishes the last two. For RGB888 the vector block is not compiled in, x
// stays 0 and the plain form does the whole row.
template <class F>
void widenVector(const uint8_t* row, int64_t n, uint32_t* out) {
  int64_t x = 0;
  if constexpr (kHasVectorForm<F>) {
    for (; x + kLanes <= n; x += kLanes) {
      const u32x4 w = widenLanes<F>(loadLanes<F>(pixelAt<F>(row, x)));
      std::memcpy(out + x, &w, sizeof w);
    }
  }
  widenPlain<F>(pixelAt<F>(row, x), n - x, out + x);
}

template <class F>
void widenPairPlain(const uint8_t* rowA, const uint8_t* rowB, int64_t n, uint32_t* out) {
  for (int64_t x = 0; x < n; ++x)
    out[x] = F::widen(pixelAt<F>(rowA, x)) + F::widen(pixelAt<F>(rowB, x));
}

template <class F>
void widenPairVector(const uint8_t* rowA, const uint8_t* rowB, int64_t n, uint32_t* out) {
  int64_t x = 0;
  if constexpr (kHasVectorForm<F>) {
    for (; x + kLanes <= n; x += kLanes) {
      // Whole words can be added because each field holds at most 255 + 255 = 510, below the 1024
      // that would carry into the next channel.
      const u32x4 w = widenLanes<F>(loadLanes<F>(pixelAt<F>(rowA, x))) +
                      widenLanes<F>(loadLanes<F>(pixelAt<F>(rowB, x)));
      std::memcpy(out + x, &w, sizeof w);
    }
  }
  widenPairPlain<F>(pixelAt<F>(rowA, x), pixelAt<F>(rowB, x), n - x, out + x);
}

// The initialisers follow the field order of SourceReader, so a field added or moved there must be
// matched here. The lambdas capture nothing, which lets them turn into plain function pointers.
template <class F>
constexpr SourceReader readerOf() {
  return {
      F::kBytes,
      widenVector<F>,
      widenPairVector<F>,
      [](const uint8_t* rowA, const uint8_t* rowB, TapStepper a, TapStepper b, int64_t n,
         uint32_t* out) {
        for (int64_t j = 0; j < n; ++j) {
          // Each stepper moves once per destination column and its result serves both rows; a
          // second next() for rowB would skip ahead. The steppers are passed by value, so the
          // caller's copies do not move. Four samples reach at most 1020, which still fits a
          // 10-bit field.
          const int64_t xa = a.next(), xb = b.next();
          out[j] = F::widen(pixelAt<F>(rowA, xa)) + F::widen(pixelAt<F>(rowA, xb)) +
                   F::widen(pixelAt<F>(rowB, xa)) + F::widen(pixelAt<F>(rowB, xb));
        }
      },
      [](const uint8_t* row, TapStepper tap, int64_t n, uint32_t* out) {
        for (int64_t j = 0; j < n; ++j) out[j] = F::widen(pixelAt<F>(row, tap.next()));
      },
      [](const uint8_t* row, int64_t n, uint32_t* out) {
        for (int64_t x = 0; x < n; ++x) {
          const uint8_t* p = pixelAt<F>(row, x);
          // Colours go through the same widening as in scaling, so a white RGB565 pixel reads as
          // 248, 252, 248 with alpha 255.
          const uint32_t v = F::widen(p);
          out[x] = rgbaWord(v >> 20 & 0xFF, v >> 10 & 0xFF, v & 0xFF, F::alpha(p));
        }
      },
  };
}

// This table and those below are indexed by formatSlot, so their order must stay RGB565, RGB888,
// ARGB, RGBA, BGRA. A wrong order would compile and read pixels in the wrong layout.
constexpr SourceReader kReaders[kFormatCount] = {readerOf<Rgb565>(), readerOf<Rgb888>(),
                                                 readerOf<Argb8888>(), readerOf<Rgba8888>(),
                                                 readerOf<Bgra8888>()};
constexpr RowWidener kPlainWideners[kFormatCount] = {widenPlain<Rgb565>, widenPlain<Rgb888>,
                                                     widenPlain<Argb8888>, widenPlain<Rgba8888>,
                                                     widenPlain<Bgra8888>};
constexpr RowPairWidener kPlainPairWideners[kFormatCount] = {
    widenPairPlain<Rgb565>, widenPairPlain<Rgb888>, widenPairPlain<Argb8888>,
    widenPairPlain<Rgba8888>, widenPairPlain<Bgra8888>};

// ---- Writers ----------------------------------------------------------------------------

template <class F>
void writeWordsAlongPath(const uint32_t* line, int64_t n, const Placement& place, int64_t row,
                         int shift) {
  // For a 4x3 image turned by 90 degrees the origin is 2, rowStep is -1 and colStep is the stride,
  // so row 0 starts at the right edge and runs down. After the last pixel the offset may lie
  // outside the image, but it is then only an integer.
  ptrdiff_t offset = place.origin + row * place.rowStep;
  for (int64_t j = 0; j < n; ++j, offset += place.colStep) {
    const uint32_t v = line[j];
    // Shifting by the field position plus `shift` divides the sum, and the mask removes bits of
    // the channel above. Red samples 10, 11, 12 and 14 sum to 47, and 47 >> 2 stores 11.
    F::store(place.at(offset), v >> (20 + shift) & 0xFF, v >> (10 + shift) & 0xFF,
             v >> shift & 0xFF, 255);
  }
}

template <class F>
void writeWordsInRow(const uint32_t* line, int64_t n, const Placement& place, int64_t row,
                     int shift) {
  // Only the row start comes from the placement. Columns are then taken as adjacent pixels and
  // colStep is not read.
  uint8_t* out = place.at(place.origin + row * place.rowStep);
  int64_t j = 0;
  if constexpr (kHasVectorForm<F>) {
    for (; j + kLanes <= n; j += kLanes) {
      u32x4 v;
      std::memcpy(&v, line + j, sizeof v);
      storeLanes<F>(pixelAt<F>(out, j), v >> (20 + shift) & 0xFF, v >> (10 + shift) & 0xFF,
                    v >> shift & 0xFF);
    }
  }
  for (; j < n; ++j) {
    const uint32_t v = line[j];
    F::store(pixelAt<F>(out, j), v >> (20 + shift) & 0xFF, v >> (10 + shift) & 0xFF,
             v >> shift & 0xFF, 255);
  }
}

template <class F>
void writeRgba(const uint32_t* line, int64_t n, const Placement& place, int64_t row,
               int64_t firstCol) {
  // line[0] belongs to column firstCol, not column 0, so a row can be written in separate pieces.
  ptrdiff_t offset = place.origin + row * place.rowStep + firstCol * place.colStep;
  for (int64_t j = 0; j < n; ++j, offset += place.colStep) {
    const uint32_t v = line[j];
    F::store(place.at(offset), v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24);
  }
}

constexpr WordWriter kPathWriters[kFormatCount] = {
    writeWordsAlongPath<Rgb565>, writeWordsAlongPath<Rgb888>, writeWordsAlongPath<Argb8888>,
    writeWordsAlongPath<Rgba8888>, writeWordsAlongPath<Bgra8888>};
constexpr WordWriter kRowWriters[kFormatCount] = {
    writeWordsInRow<Rgb565>, writeWordsInRow<Rgb888>, writeWordsInRow<Argb8888>,
    writeWordsInRow<Rgba8888>, writeWordsInRow<Bgra8888>};
constexpr RgbaWriter kRgbaWriters[kFormatCount] = {writeRgba<Rgb565>, writeRgba<Rgb888>,
                                                   writeRgba<Argb8888>, writeRgba<Rgba8888>,
                                                   writeRgba<Bgra8888>};

// ---- Byte-wise shrinking between pixels of one format ----------------------------------

void sumRowsPlain(const uint8_t* rowA, const uint8_t* rowB, int64_t bytes, uint16_t* out) {
  for (int64_t k = 0; k < bytes; ++k) out[k] = static_cast<uint16_t>(rowA[k] + rowB[k]);
}

// Sixteen bytes widen to sixteen 16-bit sums, as 255 + 255 = 510 does not fit a byte. Every byte
// has its own lane, so byte order plays no part. `out` needs one uint16_t per source byte.
void sumRowsVector(const uint8_t* rowA, const uint8_t* rowB, int64_t bytes, uint16_t* out) {
  int64_t k = 0;
  for (; k + 16 <= bytes; k += 16) {
    u8x16 a, b;
    std::memcpy(&a, rowA + k, sizeof a);
    std::memcpy(&b, rowB + k, sizeof b);
    const u16x16 sum = __builtin_convertvector(a, u16x16) + __builtin_convertvector(b, u16x16);
    std::memcpy(out + k, &sum, sizeof sum);
  }
  sumRowsPlain(rowA + k, rowB + k, bytes - k, out + k);
}

void averageTapsPlain(const uint16_t* sums, const uint32_t* taps, int64_t n, int alphaByte,
                      uint8_t* out) {
  for (int64_t j = 0; j < n; ++j) {
    // Taps are pixel indices, times 4 for the channel sums. The cast makes the product size_t, so
    // a large tap does not wrap at 32 bits.
    const uint16_t* a = sums + 4 * static_cast<size_t>(taps[2 * j]);
    const uint16_t* b = sums + 4 * static_cast<size_t>(taps[2 * j + 1]);
    for (int k = 0; k < 4; ++k)
      out[4 * j + k] = k == alphaByte ? 255 : static_cast<uint8_t>((a[k] + b[k]) >> 2);
  }
}

// Sums of four samples of 255 fit the 16-bit lanes.
void averageTapsVector(const uint16_t* sums, const uint32_t* taps, int64_t n, int alphaByte,
                       uint8_t* out) {
  u8x4 alpha = {0, 0, 0, 0};
  // alphaByte must be 0 to 3, as it indexes a four-byte vector.
  alpha[alphaByte] = 255;
  for (int64_t j = 0; j < n; ++j) {
    u16x4 a, b;
    std::memcpy(&a, sums + 4 * static_cast<size_t>(taps[2 * j]), sizeof a);
    std::memcpy(&b, sums + 4 * static_cast<size_t>(taps[2 * j + 1]), sizeof b);
    // OR with 255 sets the alpha byte whatever its average was, and OR with 0 leaves the colours
    // alone. Sums of 300 and 301 give 601 >> 2 = 150.
    const u8x4 pixel = __builtin_convertvector((a + b) >> 2, u8x4) | alpha;
    std::memcpy(out + 4 * j, &pixel, sizeof pixel);
  }
}

constexpr SameFormatShrink kSameFormatShrinkPlain = {sumRowsPlain, averageTapsPlain};
constexpr SameFormatShrink kSameFormatShrinkVector = {sumRowsVector, averageTapsVector};

}  // namespace

const SameFormatShrink& sameFormatShrink() { return kSameFormatShrinkVector; }
const SameFormatShrink& plainSameFormatShrink() { return kSameFormatShrinkPlain; }

// The slot is not checked in these accessors; a -1 from formatSlot has to be refused before the
// call.
const SourceReader& sourceReader(int slot) { return kReaders[slot]; }
WordWriter pathWordWriter(int slot) { return kPathWriters[slot]; }
WordWriter rowWordWriter(int slot) { return kRowWriters[slot]; }
RgbaWriter rgbaWriter(int slot) { return kRgbaWriters[slot]; }
RowWidener plainRowWidener(int slot) { return kPlainWideners[slot]; }
RowPairWidener plainRowPairWidener(int slot) { return kPlainPairWideners[slot]; }

}  // namespace yav::scaler
