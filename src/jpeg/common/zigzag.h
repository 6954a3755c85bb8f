// The zigzag order of a block's 64 coefficients (T.81 figure A.6), shared by the decoder and
// the encoder, and the table that turns a mask of nonzero coefficients from natural into
// zigzag order.
#pragma once

#include <cstdint>

namespace yav {

// The natural (row-major) index of zigzag position k (0..63): the block's anti-diagonals,
// walked alternately up and down.
constexpr uint8_t naturalIndexAt(int k) {
  for (int d = 0, z = 0; d < 15; ++d)
    for (int i = 0; i < 8; ++i) {
      const int row = d % 2 == 0 ? (d < 8 ? d - i : 7 - i) : (d < 8 ? i : d - 7 + i);
      const int col = d - row;
      if (row < 0 || row > 7 || col < 0 || col > 7) continue;
      if (z++ == k) return static_cast<uint8_t>(8 * row + col);
    }
  return 63;
}

// Entry k: naturalIndexAt(k). Entries 64..79 hold 63, so that a damaged run that reaches past
// the block's end stays inside it. Defined out of line: with its values in view the compiler
// lays out the progressive refinement loop less well.
extern const uint8_t kNaturalOrder[80];

// Bit z of entry [r][b] is set when zigzag position z is natural position 8r + c for a bit c
// of b: eight look-ups turn a mask in natural order into one in zigzag order.
struct ZigzagMasks {
  uint64_t byRow[8][256];
};

constexpr ZigzagMasks makeZigzagMasks() {
  ZigzagMasks m{};
  uint8_t zigzagOf[64] = {};
  for (int k = 0; k < 64; ++k) zigzagOf[naturalIndexAt(k)] = static_cast<uint8_t>(k);
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 8; ++c)
        if ((b >> c) & 1) m.byRow[r][b] |= uint64_t{1} << zigzagOf[8 * r + c];
  return m;
}

// In view of its users: their loops read it on every block.
constexpr ZigzagMasks kZigzagMasks = makeZigzagMasks();

}  // namespace yav
