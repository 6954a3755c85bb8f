// What the files of rows/ share and control/ does not see: how a row fails, the damaged-tail
// rule, the per-row poll, and the functions that one file of the layer calls in another.
#pragma once

#include <cstdint>
#include <cstring>

#include "jpeg/decoder/rows/image_rows.h"

namespace yav::jpeg {

// Ends a row with `why`, which the state keeps in rowFailure for the loop that called it.
inline RowResult fail(DecoderInfo& s, Status why) {
  s.rowFailure = why;
  return RowResult::Fail;
}

// The damaged-tail rule (rows/sequential_rows.cpp). An MCU that fails to decode within the
// picture's last kTolerableTailRows rows decodes as zero coefficients, so that files cut in
// their last rows still show; above them it fails the decode, as corrupt data.
constexpr uint32_t kTolerableTailRows = 15;
// How a row decoder measures the rows left below a failed MCU: in full-size picture rows from
// the top of its iMCU row, or in rows at the state's scale below the next output row.
enum class TailMeasure : uint8_t { FullSizeRows, ScaledRows };
// What a failed MCU makes of its row: Fail (rowFailure IoError) when the input failed,
// McuError above the tolerated tail, None within it, where the caller goes on as its row
// allows. With (y, x), a McuError also records that the row resumes at MCU x of MCU row y.
// Cold: the MCU loops that call it keep their registers for the MCUs that decode.
[[gnu::cold]] RowResult onMcuFailure(DecoderInfo& s, TailMeasure measure);
[[gnu::cold]] RowResult onMcuFailure(DecoderInfo& s, TailMeasure measure, uint32_t y, uint32_t x);
// A tolerated MCU whose blocks are transformed: zero coefficients, each block's last position 0.
inline void clearFailedMcu(DecoderInfo& s) {
  std::memset(s.pIMcuCtl->block, 0, sizeof s.pIMcuCtl->block);
  for (int32_t& p : s.lastCoefPos) p = 0;
}

// The poll of every iMCU row: the cancel word, then the check hook with the rows written.
[[nodiscard]] Status checkProgress(DecoderInfo& s);

// Counts a finished sequential iMCU row and prepares the next: Done after the last one.
RowResult countSequentialRow(DecoderInfo& s);
// Row decoding and output begin at iMCU row k.
void startRowsAt(DecoderInfo& s, uint32_t k);
// The first picture row of the current iMCU row at the decode's scale.
uint64_t iMcuRowTop(const DecoderInfo& s);

// Decodes one iMCU row of every progressive scan into the coefficient row
// (rows/progressive_rows.cpp); None when it is there.
RowResult progDecodeScans(DecoderInfo& s);
// The road of dcOnlyRoad: only the first scan is read, as a sequential one.
[[nodiscard]] Status decodeFirstScanAlone(DecoderInfo& s);

// Of the map-building passes (rows/map_pass.cpp): no data comes back once it has run out
// without a restart marker to follow, so every later position of the scan is the same and the
// map rows from here on can share one row.
bool dataHasEnded(const DecoderInfo& s);
// Records the entry of MCU x of map row `row` when x is an entry column (e is then that entry,
// else null); false when the map has no room for it.
bool saveScanEntry(DecoderInfo& s, RegionMap& m, uint32_t row, uint32_t x,
                   ZIRKJ_EntropySnapshot*& e);
// Restores the position of entry column x of map row `row`; false without a complete entry.
bool restoreScanEntry(DecoderInfo& s, const RegionMap& m, uint32_t row, uint32_t x);

// MCUs across the frame, of the frame's own MCU width.
inline uint32_t mcusAcross(const DecoderInfo& s) {
  return (static_cast<uint32_t>(s.imageWidth) + s.mcuWidth - 1) / s.mcuWidth;
}

// The centre of the range table of scan position 0 (luma) or of the others.
inline const uint8_t* rangeCentre(const DecoderInfo& s, int scanPosition) {
  return (scanPosition == 0 ? s.pRangeLimit : s.pRangeLimitChroma) + 128;
}

}  // namespace yav::jpeg
