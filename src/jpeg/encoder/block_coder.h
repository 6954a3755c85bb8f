// Huffman coding of MCUs with restart markers, and the per-MCU-row step that fetches,
// transforms and codes one MCU row.
#pragma once

#include <cstdint>

#include "jpeg/encoder/context.h"

namespace yav::enc {

// Worst case of one block with the standard tables: 22 bits of DC, 62 AC symbols of at most
// 26 bits and an EOB, plus 7 pending bits, every byte stuffed.
inline constexpr uint32_t kBlockReserve = 2 * ((22 + 62 * 26 + 16 + 7 + 7) / 8 + 1);
// A restart marker: one completed byte, its stuffing and the two marker bytes. The last
// byte of a stream needs no more.
inline constexpr uint32_t kRestartReserve = 4;

// Codes one MCU of blocksInMcu blocks, with the restart marker that precedes it. False when
// the destination fails. Coefficient 63 of every block is set to 0 and never coded.
[[nodiscard]] bool encodeMcu(EncoderContext& ctx, int16_t* const* blocks);
// The same, a coefficient and a byte at a time: the twin that the fast coder must equal.
[[nodiscard]] bool encodeMcuPlain(EncoderContext& ctx, int16_t* const* blocks);

// What the coder needs of a natural-order block: each coefficient clamped to the AC range.
struct BlockTerms {
  alignas(16) int16_t value[64];
};

// Fills terms and returns the mask of the nonzero AC coefficients that are coded: bit k
// for zigzag position k, 1..62. From vector lanes, and plainly.
uint64_t prepareBlock(const int16_t* block, BlockTerms& terms);
uint64_t prepareBlockPlain(const int16_t* block, BlockTerms& terms);

// Completes the pending bits to a byte with 1-bits and writes it.
[[nodiscard]] bool finishCompression(EncoderContext& ctx);

// Codes the rest of the current MCU row from the sample rows; false when an MCU fails (the
// position within the row stays in the coefficient controller).
[[nodiscard]] bool compressData(EncoderContext& ctx, uint8_t** const rows[3]);

// Fetches the next MCU row with the fetcher of the input format, then codes it. False when
// coding fails or the fetcher cannot serve the context's component layout.
[[nodiscard]] bool processImageData(EncoderContext& ctx);

// Advances nextRow past the MCU row just coded (low 16 bits, as the context stores it).
inline uint32_t advanceNextRow(OlkJpegEncInfo& info) {
  info.nextRow = static_cast<uint16_t>(info.nextRow + 8u * info.maxVSamp);
  return info.nextRow;
}

}  // namespace yav::enc
