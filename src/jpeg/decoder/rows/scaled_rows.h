// The reduced-size rows that the exported row decoders reach, beside the state's own road
// (decodeSingleIMcuResize): one MCU decoder for every MCU, DC averaging, point sampling below
// 1/8, and the rows of given argument lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/rows/image_rows.h"

namespace yav::jpeg {

// The rectangle states a row door serves: a region read from its map, or a crop.
enum class Rectangle { Region, Crop };

// The arguments of a crop or region row decoder: MCU decoders, kernel choice and the steps of
// the scale.
struct RowArguments {
  ZIRKJ_DecodeMcuProc decodeMcu, decodeMcuRegion;
  ZIRKJ_DctIndexProc indexFn;
  ZIRKJ_DctMethodProc methodFn;
  uint32_t denom, k;
  uint32_t rowStep;  // list entries from one MCU row of the iMCU row to the next
  uint32_t colStep;
  int32_t mask;
  uint32_t clearBytes;
};

// Where the blocks of a row decoder with an argument list go through: the given kernel
// choice, the state's first kernel pIDct[0], or each component's own kernel. Per component
// the state also chooses the MCU decoders, and the block sides are the component's.
enum class Kernels { Given, TableFirst, PerComponent };

// The reduced row of the state's scale (DC alone on the road of dcOnlyRoad), with per-component
// kernels the full decoder in the last column and the bottom rows.
RowResult reducedRow(DecoderInfo& s, uint8_t** const* compRows);
// One reduced row whose MCUs, the edges too, `decode` decodes.
RowResult reducedRowBy(DecoderInfo& s, uint8_t** const* compRows, McuDecoder decode);
// Whether the DC averaging drivers serve the scan: three interleaved components, luma 1x1, 2x1
// or 2x2 and chroma 1x1.
bool averagingLayout(const DecoderInfo& s);
// One sample per block position from the DC values of groups of groupCols x groupRows MCUs.
RowResult averagedDcRow(DecoderInfo& s, uint8_t** const* compRows, uint32_t groupCols,
                        uint32_t groupRows);
// The whole picture below 1/8 by point sampling: of 2^(shift - 3) iMCU rows the first is
// written.
RowResult sampledRow(DecoderInfo& s, uint8_t** const* compRows);
// A sequential rectangle below 1/8 by point sampling: a crop reads 2^(shift - 3) iMCU rows by
// `decodeMcu` and writes the first, a region reads and writes one iMCU row from its map; the
// window's left edge is kept from its AND with `mask`, and clearBytes of the blocks are cleared
// before each MCU.
RowResult sampledWindowRow(DecoderInfo& s, uint8_t** const* compRows, Rectangle kind, int32_t mask,
                           ZIRKJ_DecodeMcuProc decodeMcu, uint32_t clearBytes);
// The generic reduced row: `decodeMcu` decodes every MCU, and every block goes through
// methodFn(state, indexFn(lastCoefPos)) at `side` samples a side; clearBytes of the MCU's blocks
// are cleared before each MCU.
RowResult givenKernelRow(DecoderInfo& s, uint8_t** const* compRows, ZIRKJ_DecodeMcuProc decodeMcu,
                         ZIRKJ_DctIndexProc indexFn, ZIRKJ_DctMethodProc methodFn, uint32_t side,
                         size_t clearBytes);
// Whether two argument lists are the same.
bool sameArguments(const RowArguments& a, const RowArguments& b);
// The arguments with which the reduced road of the state's scale calls its row decoder; false
// at full size and below 1/8.
bool argumentsOfScale(const DecoderInfo& s, Rectangle kind, RowArguments& out);
// Whether the given steps keep every block inside the component rows of the state's scale.
bool stepsFitState(const DecoderInfo& s, const RowArguments& a);
// One rectangle row by the given arguments and kernels.
RowResult givenArgumentsRow(DecoderInfo& s, uint8_t** const* compRows, Rectangle kind,
                            const RowArguments& a, Kernels kernels);

}  // namespace yav::jpeg
