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

// The same for a sequential scan, whose tables no snapshot keeps: a block of this state's that
// `slot` already holds is rebuilt in place; any other slot gets a new block.
[[nodiscard]] Status prepareSequentialTable(DecoderInfo& state, bool isDc, int tableId,
                                            const ZIRKJ_DerivedTbl*& slot);

// The skip table of an AC table: for each 8-bit look-ahead, the chain of whole codes that lies
// inside it, as (positions << 16) | bits. Positions count r + 1 per coded value and 16 per
// ZRL; an end of block adds 0x80. Bits include the value bits of the chain's last code. An
// entry is 0 when the look-ahead does not begin with a code of at most 8 bits.
constexpr uint32_t kSkipEob = 0x80;
void buildSkipTable(const ZIRKJ_DerivedTbl& table, uint32_t out[256]);

// The skip table of AC table `tableId` for the current scan, whose derived table is `derived`;
// built again only when the id names another DHT table.
[[nodiscard]] Status prepareSkipTable(DecoderInfo& state, int tableId,
                                      const ZIRKJ_DerivedTbl& derived, const uint32_t*& slot);

// The wide skip table of an AC table, for the word-loading reader: for each 12-bit look-ahead,
// the chain of whole codes that begins it, as bits | (reach << 5), plus kWideSkipEob when the
// chain ends with an end of block. Codes are chained while they and their value bits lie inside
// the look-ahead; a last code whose value bits run past it is taken in when the chain stays
// within 25 bits. The chain's positions count r + 1 per coded value and 16 per ZRL, and it
// stops once they reach 64. Reach is those positions, plus one after an end of block, so that a
// chain that starts after `k` positions lies in its block when k + reach <= 63. A look-ahead
// that does not begin with a code of at most 12 bits has reach kWideSkipNone and no bits.
constexpr int kWideSkipBits = 12;
constexpr int kWideSkipMaxBits = 25;
constexpr uint16_t kWideSkipEob = 0x8000;
constexpr uint16_t kWideSkipNone = 0x7F;
void buildWideSkipTable(const ZIRKJ_DerivedTbl& table, uint16_t out[1 << kWideSkipBits]);

// The wide skip table of AC table `tableId` for the current scan, whose derived table is
// `derived`; built again only when the id names another DHT table.
[[nodiscard]] Status prepareWideSkipTable(DecoderInfo& state, int tableId,
                                          const ZIRKJ_DerivedTbl& derived, const uint16_t*& slot);

// The paired table of an AC table, for the word-loading reader: for each 11-bit look-ahead, up
// to two whole codes with their value bits, the first in the low 32 bits and the second in the
// high 32, each as bits | (advance << 8) | (r << 16) | (value << 20) with a 12-bit value. The
// bits of the low half are those of both codes, and those of the high half the first code's, so
// that a decoder which takes both drops them at once. A coded value lands r positions on and
// advances 1 past it; an end of block has r and value 0 and advances kPairEnd, which moves any
// position past 63. An entry is 0 when the look-ahead does not begin with a code other than ZRL
// that lies inside it with its value bits; a second half has advance, r and value 0, which
// passes nothing, when no such code follows inside it, and after an end of block.
constexpr int kPairEnd = 128;
constexpr int kPairBits = 11;
void buildPairTable(const ZIRKJ_DerivedTbl& table, uint64_t out[1 << kPairBits]);

// The paired table of block b's AC table `ac`, built on first use and kept while the state
// lives; nullptr for a scan of fewer than kPairMinBlocks blocks and when it cannot be allocated
// (the decoder then reads code by code).
constexpr uint64_t kPairMinBlocks = 2048;
const uint64_t* pairTableOf(DecoderInfo& state, int b, const ZIRKJ_DerivedTbl& ac);

}  // namespace yav::jpeg
