// Per-scan set-up: the scan's geometry, its tables and the block layout of its MCU.
#pragma once

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Geometry, tables and block layout of the current scan: blocksInMcu, mcusPerRow, per-block
// tables and predictors. Progressive scans build only the tables their pass reads.
[[nodiscard]] Status setupScan(DecoderInfo& s);

// The MCU grid of the current scan: mcusPerRow, mcuRows and each scan component's blocks in an
// MCU (its MCU fields and last-column and last-row counts).
void layOutScan(DecoderInfo& s);

}  // namespace yav::jpeg
