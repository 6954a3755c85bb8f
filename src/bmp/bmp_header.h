// The BMP file layout as the decoder reads it: the first 54 bytes, the palette's place and
// entries, the 16-bit bit fields, the row stride, and the placement of the image in the
// output. Pure functions over bytes; the set-ups feed them from the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/status.h"

namespace yav::bmp {

inline constexpr size_t kHeaderBytes = 54;
inline constexpr size_t kFileHeaderBytes = 14;
inline constexpr size_t kPaletteEntries = 256;
inline constexpr size_t kPaletteTableBytes = kPaletteEntries * 4;
inline constexpr size_t kMaskBytes = 12;  // red, green and blue masks after a 40-byte header
inline constexpr uint32_t kMaskOffset = 54;

// The decoding paths differ in the header sizes and compressions they take.
enum class Rules { Whole, TwoStep, Band };

enum class RowCoding { Plain, Rle8, Rle4 };

struct Layout {
  int32_t width = 0;
  int32_t height = 0;  // absolute
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t dataOffset = 0;
  uint32_t compression = 0;
  uint8_t headerSize = 0;  // low byte of biSize
  bool core = false;       // 12-byte header: 16-bit sizes, 3-byte palette entries
  size_t stride = 0;       // bytes of one stored row, a multiple of 4
};

// Bytes of one stored row: (bits * width + 7) / 8 rounded up to a multiple of 4, in 64 bits.
constexpr uint64_t rowStride(uint64_t bits, uint64_t width) {
  return ((bits * width + 7) / 8 + 3) & ~uint64_t{3};
}

// Reads the layout from the first 54 bytes. Whole and Band take headers of 12, 40 and 56
// to 64 bytes; TwoStep reads every header other than 12 bytes with the info layout.
// Refuses a missing "BM", a height of INT_MIN and a stride above INT32_MAX.
Status readLayout(const uint8_t* header, Rules rules, Layout& out);

// Checks sizes and compression for a path; sets what the rows hold. Whole and TwoStep
// need a height of at least 1, Band passes 0.
Status checkLayout(const Layout& layout, Rules rules, RowCoding& coding);

// Depths the row decoders know.
constexpr bool knownDepth(unsigned depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

struct PaletteSpan {
  uint32_t offset = 0;    // file offset of the first entry
  size_t entryBytes = 4;  // 3 under the core header
  size_t count = 0;       // entries to read, at most 2^bitCount
  size_t bytes() const { return entryBytes * count; }
};

// Where the palette of a 1-, 4- or 8-bit image lies: from the end of the header to the
// pixel data. Whole keeps 13 entries for an info header whose pixel data begins inside it.
Status paletteSpan(const Layout& layout, Rules rules, PaletteSpan& out);

// Fills the 256-entry table (blue, green, red, 0) from the stored entries; the rest stays
// zero, so an index past the stored count is black.
void fillPalette(const uint8_t* stored, const PaletteSpan& span, uint8_t* table);

struct BitFields {
  uint32_t mask[3] = {0, 0, 0};  // red, green, blue
  uint32_t shift[3] = {0, 0, 0};
};

// 16-bit images: masks is null for compression 0 (5-5-5); otherwise the 12 stored bytes,
// which must be a 5-6-5, 4-4-4 or 5-5-5 layout.
Status bitFields(const uint8_t* masks, BitFields& out);
inline bool needsMasks(const Layout& l) { return l.bitCount == 16 && l.compression != 0; }

// Size of the image in the output, before rotation.
struct Fit {
  int32_t width = 0;
  int32_t height = 0;
  bool noScale = false;
  bool empty() const { return width < 1 || height < 1; }
};

// Fit keeps the aspect ratio and never enlarges; exact stretches to the target (tw, th),
// given in the image's own orientation.
Fit fitImage(int64_t W, int64_t H, int64_t tw, int64_t th, bool exact);

}  // namespace yav::bmp
