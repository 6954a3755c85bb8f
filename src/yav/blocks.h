// The block partition every YAV stream kind shares, the walk over it in
// stream order, and little-endian access to RGB565 samples at any alignment.
#ifndef YAV_YAV_BLOCKS_H_
#define YAV_YAV_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yav {

inline constexpr int kBlockSide = 4;
inline constexpr uint32_t kMaxSide = 65535;  // sides are 16-bit header fields

inline uint16_t load16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void store16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t load32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void store32le(uint8_t* p, uint32_t v) {
  store16le(p, static_cast<uint16_t>(v));
  store16le(p + 2, static_cast<uint16_t>(v >> 16));
}

// Width x height image cut into blocks: the first column of blocks is c0
// wide and the first strip r0 high (1 to 4), all others 4.
struct Geometry {
  int width = 0;
  int height = 0;
  int c0 = 0;
  int r0 = 0;
};

// Sides must be at least 1.
inline Geometry geometryOf(int width, int height) {
  const int c = width % kBlockSide;
  const int r = height % kBlockSide;
  return Geometry{width, height, c == 0 ? kBlockSide : c, r == 0 ? kBlockSide : r};
}

inline size_t blockCount(int width, int height) {
  return static_cast<size_t>((width + kBlockSide - 1) / kBlockSide) *
         static_cast<size_t>((height + kBlockSide - 1) / kBlockSide);
}

enum class BlockKind { First, FirstStrip, FirstColumn, Interior };

struct Block {
  BlockKind kind;
  int x0;
  int y0;
  int width;
  int height;
};

// Visits every block in stream order: the first block, the first strip left
// to right, the first column top to bottom, then the interior strip by strip.
// Stops at the first visit that returns false, and returns that.
template <class Visit>
bool walkBlocks(const Geometry& g, Visit&& visit) {
  if (!visit(Block{BlockKind::First, 0, 0, g.c0, g.r0})) return false;
  for (int x0 = g.c0; x0 < g.width; x0 += kBlockSide)
    if (!visit(Block{BlockKind::FirstStrip, x0, 0, kBlockSide, g.r0})) return false;
  for (int y0 = g.r0; y0 < g.height; y0 += kBlockSide)
    if (!visit(Block{BlockKind::FirstColumn, 0, y0, g.c0, kBlockSide})) return false;
  for (int y0 = g.r0; y0 < g.height; y0 += kBlockSide)
    for (int x0 = g.c0; x0 < g.width; x0 += kBlockSide)
      if (!visit(Block{BlockKind::Interior, x0, y0, kBlockSide, kBlockSide})) return false;
  return true;
}

// How interior blocks are coded and decoded: Fast takes the path written for
// a 4 x 4 block whose neighbours lie inside the image, Plain the one that
// serves every block. Both give the same bytes; tests compare them.
enum class InteriorPath { Fast, Plain };

// Block modes as coded in 2 bits.
enum Mode : unsigned { kModeLeft = 0, kModeAbove = 1, kModeAboveLeft = 2, kModeFill = 3 };

// Predictor offsets (dx, dy) of the modes left, above and above-left.
inline constexpr int kPredictorDx[3] = {-1, 0, -1};
inline constexpr int kPredictorDy[3] = {0, -1, -1};

// RGB565 samples of an image or of a window into one; stride in samples.
template <class Byte>
struct SampleGrid {
  Byte* base;
  ptrdiff_t stride;

  Byte* at(int x, int y) const { return base + 2 * (static_cast<ptrdiff_t>(y) * stride + x); }
  uint16_t get(int x, int y) const { return load16le(at(x, y)); }
  void set(int x, int y, uint16_t v) const { store16le(at(x, y), v); }
};

}  // namespace yav

#endif  // YAV_YAV_BLOCKS_H_
