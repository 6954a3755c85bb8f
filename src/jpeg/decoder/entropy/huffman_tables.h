// Derived Huffman tables: canonical codes (ITU-T T.81 Annex C) with an 8-bit look-ahead.
#pragma once

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

constexpr int32_t kLongCode = 0x900;  // look-ahead entry of a code longer than 8 bits

// Builds `out` from `table`. Fails on counts that overflow the code space, more than 256
// symbols, and DC symbols of 16 or more.
[[nodiscard]] Status buildDerivedTable(const ZIRKJ_HuffTbl& table, bool isDc,
                                       ZIRKJ_DerivedTbl& out);

// The derived table of a DHT table for a scan, in a new block that later scans never overwrite,
// so that scan snapshots keep the tables they were taken with. Fails when the DHT table is
// missing or the state's 120 table blocks are used up.
[[nodiscard]] Status prepareScanTable(DecoderInfo& state, bool isDc, int tableId,
                                      const ZIRKJ_DerivedTbl*& slot);

}  // namespace yav::jpeg
