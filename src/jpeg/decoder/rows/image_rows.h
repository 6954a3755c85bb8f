// The iMCU-row layer, as control/ sees it: entropy -> inverse DCT -> main buffer -> output
// stage. Its files hold one job each: the drivers and the row loop, sequential, progressive and
// scaled rows, the map-building passes, and the exported doors.
//
// A row decoder fills one iMCU row of the main buffer's current row lists; a row driver
// decides when a new row must be decoded and hands its row groups to the output stage, one
// step per call; the row loop calls a driver until the rows wanted are out.
#pragma once

#include <atomic>
#include <cstdint>

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/output/pixel_writers.h"
#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Results of the row decoders and drivers.
enum class RowResult : uint8_t {
  None,      // a driver call that produced rows (or none) without finishing a decode
  More,      // an iMCU row was decoded and more remain
  Done,      // the last iMCU row was decoded
  McuError,  // an MCU failed to decode above the picture's tolerated tail
  Fail,      // the decode ends; the state's rowFailure says why
};

using RowDecoder = RowResult (*)(DecoderInfo& s, uint8_t** const* compRows);
using RowDriver = RowResult (*)(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);

// Prepares the iMCU controller for the row iMcuRow.
void setupIMcu(DecoderInfo& s);

// Decodes and transforms one sequential iMCU row into the lists of compRows.
RowResult decodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows);
// Decodes one iMCU row of every progressive scan and transforms it.
RowResult progDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows);
// Transforms the progressive coefficient row into the lists of compRows, at the kernel of the
// scale, and counts the row.
RowResult progIdct(DecoderInfo& s, uint8_t** const* compRows);
// As progIdct, but only the columns of the decoder record's crop, from its left edge rounded
// down to a whole MCU pair; rows far above the crop are counted untransformed.
RowResult progIdctPartial(DecoderInfo& s, uint8_t** const* compRows);

// Counts a progressive iMCU row: Done after the last one.
RowResult countCoefRow(DecoderInfo& s);

// The sequential row decoder of a crop: rows above the window are passed without output,
// rows below it are not decoded.
RowResult partialDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows);

// The first and past-the-last MCU columns of the current scan that hold window columns.
struct McuSpan {
  uint32_t first = 0, end = 0;
};
McuSpan windowMcus(const DecoderInfo& s);

// In a crop without a map: 0 to decode the current MCU, 1 when it starts a restart interval
// that ends above the window (passed by its markers), 2 when it lies inside one.
int skipMcuUsingRestarts(DecoderInfo& s);

// The sequential row decoder of a region: every MCU row starts from the map entry at or left of
// the window's first column and ends at its last; rows below the window are not decoded.
RowResult regionDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows);

// A preview written while a sequential map is built: one DC sample of every block at 1/8,
// every step-th of them across and down, width x height pixels through `writer`.
struct ScanPreview {
  uint32_t step = 1;
  uint32_t width = 0, height = 0;
  uint32_t rowWidth = 0;                 // samples of a row at 1/8: MCUs x maxHSampFactor
  Buffer<uint8_t> rows[kMaxComponents];  // maxVSampFactor rows of rowWidth per component
  Buffer<uint8_t> line[kMaxComponents];  // width samples
  RowWriter writer = nullptr;
};

// One iMCU row of the map-building pass: entropy only, an entry at every interval-th MCU, and
// the preview's rows when there is one.
RowResult scanSingleIMcu(DecoderInfo& s, ScanPreview* preview);
// As scanSingleIMcu with a preview, but the DC samples at 1/8 stay in compRows: per component
// maxVSampFactor rows of previewRowWidth samples; nothing is written out.
RowResult scanSingleIMcuInto(DecoderInfo& s, uint8_t** const* compRows);
// Samples of a row of DC samples at 1/8: MCUs x maxHSampFactor (one per MCU in a scan of one
// component).
uint32_t previewRowWidth(const DecoderInfo& s);

// Fills the state's own region map from the current (sequential) scan, polling the cancel word
// and the check hook per iMCU row; the map is Ready on success and Failed otherwise.
// `beforeRow`, when given, runs before each iMCU row is scanned and may move the scan on.
struct MapRowHook {
  Status (*beforeRow)(void* context, DecoderInfo& s) = nullptr;
  void* context = nullptr;
};
[[nodiscard]] Status buildSequentialMap(DecoderInfo& s, ScanPreview* preview = nullptr,
                                        const MapRowHook* hook = nullptr);

// Whether the map-building pass without a preview passes restart intervals unread where no
// entry needs their bits (see passIntervalInWindow), and the intervals so passed. Tests turn
// it off to compare with a pass that decodes every MCU.
struct IntervalPassing {
  bool on = true;
  std::atomic<uint32_t> passed{0};
};
IntervalPassing& intervalPassing();

// Passes over one sequential iMCU row without storing anything: the predictors and the
// restart count stay exact. Done when the wanted rows lie behind or the data gives out in
// the picture's last rows.
RowResult skipSingleIMcu(DecoderInfo& s);
// One iMCU row of a decode that two threads take in turn: decoded and emitted whole, or (pass)
// passed over with the output stage standing after it and nothing stored. Exact scales only:
// otherwise Done at once.
RowResult leapfrogRow(DecoderInfo& s, bool pass);

// One scaled iMCU row (1/2 to 1/64, by the state's scale) into the lists of compRows; below
// 1/8 one call may read several iMCU rows to write one.
RowResult decodeSingleIMcuResize(DecoderInfo& s, uint8_t** const* compRows);

// The context-row drivers over the sequential and progressive row decoders, and their scaled
// forms, which hand each row's groups out as soon as it is decoded.
RowResult processData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult processDataPartial(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult processDataRegion(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult progProcessData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult processDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult progProcessDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
// Decodes as processDataResize (or at full size) and counts the rows without writing them.
RowResult processDataSkipRow(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);

// Whether the scans recorded so far give everything a reduced decode uses: every coefficient of
// each component up to the scale's cut-off (zigzag 18 at 1/2, 4 at 1/4, DC alone at 1/8) has
// had its last refinement (a scan with Al 0). A scan walk stops there, since no later scan can
// change those coefficients; later scans are left out.
bool scaledScansComplete(const DecoderInfo& s);

// Whether a progressive image at 1/8 is decoded from its first scan alone: several components,
// all in a first scan that holds only DC at full precision (no DC refinement can follow).
bool dcOnlyRoad(const DecoderInfo& s);

// The exported status of a row result (0 for None), and whether a state is set up for rows.
uint32_t rowCode(RowResult r);
bool stateReadyForRows(const DecoderInfo* s);

// One past the last source row that is written: the end of the output window.
inline uint32_t windowEnd(const DecoderInfo& s) { return s.window.y0 + s.window.height; }

// The row loop (rows/row_drivers.cpp) calls a driver one row at a time, polling the cancel
// word before every call, until outputRow reaches a limit or the window's end, the driver is
// done or fails, or a call that produced nothing shows that nothing is left (its stall rule).
enum class RowStep : uint8_t {
  Going,      // the limit is not reached
  Finished,   // the limit or the window's end reached, the driver done, or nothing left
  Cancelled,  // the cancel word was set before the call
  Failed,     // the driver failed (Fail or McuError); the state's rowFailure says why
};
// When a driver call that produced no rows and decoded no row ends the loop.
enum class StallRule : uint8_t {
  RowsWritten,         // every output row is written
  RowsWrittenRowHeld,  // that, and the main buffer still holds a decoded row
};
// One step of the loop: a poll of `cancel` (null: none), then one driver call; `last` is the
// call's result.
template <StallRule kStall>
RowStep rowStep(DecoderInfo& s, RowDriver driver, const uint32_t* cancel, int64_t limit,
                RowResult& last);
// The loop of the library's decodes, over the state's cancel word. A limit at the window's end
// follows the window as it grows.
[[nodiscard]] Status runRowLoop(DecoderInfo& s, RowDriver driver, uint32_t limit);
// The loop of the exported row loops, polling the record's cancel word (the state's, without
// a record). Answers the last driver's status (100 or 101), 201, 6 when cancelled, or 0 when
// no row was left to produce.
uint32_t exportedRowLoop(DecInfo* record, DecoderInfo& s, RowDriver driver, int32_t limit);

// Walks the scans of a progressive image, taking one snapshot per scan, and makes the
// coefficient buffer of one iMCU row.
[[nodiscard]] Status startProgressive(DecoderInfo& s);
// The coefficient buffer of one iMCU row alone.
[[nodiscard]] Status makeCoefficientRow(DecoderInfo& s);

// Snapshot numbers of the scans before scan k: one for an interleaved scan, and one per block
// row of its component in an iMCU row for a scan of one component.
uint32_t snapshotsBefore(const DecoderInfo& s, uint32_t k);

// One sequential MCU of a region: at an entry column the position is restored from the map
// first. False on an input error or a missing entry.
[[nodiscard]] bool decodeMcuFromMap(DecoderInfo& s, int16_t* const* blocks,
                                    McuDecoder decode = decodeSequentialMcu<Keep::All>);
// One sequential MCU of the map-building pass: at an entry column the position is recorded
// first and the entry marked complete after. Blocks null: entropy only; else `decode` fills
// them (by default the DC levels alone, in coefficient 0).
[[nodiscard]] bool scanMcuIntoMap(DecoderInfo& s, int16_t* const* blocks,
                                  McuDecoder decode = skipSequentialMcuKeepingDc);
// The MCUs of a second map-scan thread, over a state that needs no output stage and no map:
// choice kScanRecordPositions appends the position before every MCU (after its restart
// processing) to pScanSnapshots, choice kScanRecordDc a ZIRKJ_DualScanRecord after every MCU to
// pDualScanOut. False on an input error, or once the record just written filled the array.
constexpr uint32_t kScanRecordPositions = 0;
constexpr uint32_t kScanRecordDc = 1;
[[nodiscard]] bool recordPositionAhead(DecoderInfo& s);
[[nodiscard]] bool recordDcAhead(DecoderInfo& s);
// The dual MCU decoders of the two-thread map machinery (rows/dual_decoders.cpp): the search
// for the main pass's position among a second scan thread's records, then the MCU passed over;
// the DC levels of a 1/8 decode with the AC data passed over, a saved entry marked fast
// whatever the restart interval; a full-size MCU within the scan's band, a pending run of
// empty blocks honoured and the DC level scaled by the point transform.
[[nodiscard]] bool skipMcuDual(DecoderInfo& s);
[[nodiscard]] bool dcLevelsDual(DecoderInfo& s, int16_t** blocks);
[[nodiscard]] bool fullMcuDual(DecoderInfo& s, int16_t** blocks);
// Whether the state holds the record array that `choice` writes.
bool hasScanRecords(const DecoderInfo& s, uint32_t choice);
// One iMCU row of those MCUs; McuError when an MCU answered false.
RowResult scanRowAhead(DecoderInfo& s, uint32_t choice);
// The check hook, then one such row counted in rowsWritten.
RowResult scanAheadStep(DecoderInfo& s, uint32_t choice);
// Writes the entry `e` of the MCU about to be decoded from the state before its first bit;
// flag bits of an earlier pass stay, and `fast` adds kEntryFast.
void saveSequentialEntry(const DecoderInfo& s, ZIRKJ_EntropySnapshot& e, bool fast);
// Map rows per iMCU row of the current scan: the block rows of a one-component scan.
uint32_t scanRowsPerIMcuRow(const DecoderInfo& s);

// A decode whose state builds its own map (the row-band iterator's) saves the entries as the
// map-building pass does: the row loops that serve it call these around every MCU while
// buildsMapWhileDecoding holds. An MCU that fails fails the map, as it fails that pass.
inline bool buildsMapWhileDecoding(const DecoderInfo& s) {
  return s.regionMap.state() == RegionMap::State::Building;
}
// The map row of MCU row y of iMCU row `iMcuRow`.
inline uint32_t decodedMapRow(const DecoderInfo& s, uint32_t iMcuRow, uint32_t y) {
  return iMcuRow * scanRowsPerIMcuRow(s) + y;
}
// At the start of map row `row`.
void startDecodedMapRow(DecoderInfo& s, uint32_t row);
// At an entry column of a building map: the MCU's restart processing, then its entry `e` in
// map row `row` saved (null once the map has failed). False when that restart processing
// fails: the MCU has failed then, as its decoder would have.
[[nodiscard]] bool saveDecodedMapEntry(DecoderInfo& s, uint32_t row, ZIRKJ_EntropySnapshot*& e);
// Before MCU s.mcuCol of map row `row`: saveDecodedMapEntry at an entry column, nothing
// elsewhere (`e` null).
[[nodiscard]] inline bool beforeDecodedMapMcu(DecoderInfo& s, uint32_t row,
                                              ZIRKJ_EntropySnapshot*& e) {
  e = nullptr;
  const RegionMap& map = s.regionMap;
  if (map.state() != RegionMap::State::Building || s.mcuCol % map.interval() != 0) return true;
  return saveDecodedMapEntry(s, row, e);
}
// After it: its entry complete, or the map failed with the MCU.
inline void afterDecodedMapMcu(DecoderInfo& s, ZIRKJ_EntropySnapshot* e, bool decoded) {
  if (!decoded)
    s.regionMap.fail();
  else if (e != nullptr)
    e->flags |= kEntryComplete;
}
// The rows that the decode did not reach (below its window) passed by the map-building pass,
// then the map finished: Ok when it is Ready.
[[nodiscard]] Status finishDecodedMap(DecoderInfo& s);

// The progressive maps of the recorded scans, started; finished once every row is in.
[[nodiscard]] Status startProgressiveMaps(DecoderInfo& s);
[[nodiscard]] Status finishProgressiveMaps(DecoderInfo& s);
// One iMCU row of the progressive map-building pass: every scan decoded, nothing output.
RowResult progScanSingleIMcu(DecoderInfo& s);

// Walks the scans of a progressive image and fills one map per snapshot number in one pass
// over every iMCU row, polling the cancel word and the check hook per row.
[[nodiscard]] Status buildProgressiveMaps(DecoderInfo& s);

// Decodes the whole image whose stages are set up.
[[nodiscard]] Status decodeSequentialImage(DecoderInfo& s);
[[nodiscard]] Status decodeProgressiveImage(DecoderInfo& s);

}  // namespace yav::jpeg
