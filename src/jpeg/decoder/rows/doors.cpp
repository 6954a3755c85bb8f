// Exported doors of the row layer: the row decoders and drivers, their MCU decoders of maps
// and scans, the row loops, the scan snapshots and the two-part hand-off.
#include <cstdint>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/rows/handoff.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "jpeg/decoder/rows/scaled_rows.h"
#include "jpeg/decoder/rows/scan_records.h"
#include "jpeg/decoder/state/markers.h"
#include "runtime/export.h"

namespace yav::jpeg {

uint32_t rowCode(RowResult r) {
  switch (r) {
    case RowResult::More:
      return ZIRK_STATUS_ROW_MORE;
    case RowResult::Done:
      return ZIRK_STATUS_ROWS_DONE;
    case RowResult::McuError:
      return ZIRK_STATUS_MCU_ERROR;
    case RowResult::Fail:
      return ZIRK_STATUS_FAIL;
    default:
      return 0;
  }
}

bool stateReadyForRows(const ZIRKJ_DecoderInfo* s) {
  return s != nullptr && s->pMainBuf != nullptr && s->pIMcuCtl != nullptr;
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT void ZIRKJ_SetupiMcu(ZIRKJ_DecoderInfo* state) {
  if (state != nullptr) setupIMcu(*state);
}

namespace {

// The checks of the row decoder and driver doors: a state set up for rows, with a coefficient
// row where the decode is progressive.
template <RowDecoder Decode, bool kCoefficients>
uint32_t rowDecoderDoor(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr ||
      (kCoefficients && state->coefStore.empty()))
    return ZIRK_STATUS_FAIL;
  return rowCode(Decode(*state, compRows));
}

template <RowDriver Drive, bool kCoefficients>
int32_t rowDriverDoor(ZIRKJ_DecoderInfo* state, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (!stateReadyForRows(state) || rowCtr == nullptr || (kCoefficients && state->coefStore.empty()))
    return ZIRK_STATUS_FAIL;
  return static_cast<int32_t>(rowCode(Drive(*state, rowCtr, rowsAvail)));
}

}  // namespace

#define YAV_ROW_DECODER_DOOR(name, decode, coefficients)                    \
  YAV_EXPORT uint32_t name(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) { \
    return rowDecoderDoor<decode, coefficients>(state, compRows);           \
  }
#define YAV_ROW_DRIVER_DOOR(name, drive, coefficients)                           \
  YAV_EXPORT int32_t name(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr, \
                          uint32_t rowsAvail) {                                  \
    return rowDriverDoor<drive, coefficients>(state, rowCtr, rowsAvail);         \
  }

// Row decoders and drivers: whole, crop and region, sequential and progressive.
YAV_ROW_DECODER_DOOR(ZIRKJ_DecodeSingleiMcu, decodeSingleIMcu, false)
YAV_ROW_DECODER_DOOR(ZIRKJ_PartialDecodeSingleiMcu, partialDecodeSingleIMcu, false)
YAV_ROW_DECODER_DOOR(ZIRKJ_RegionDecodeSingleiMcu, regionDecodeSingleIMcu, false)
YAV_ROW_DECODER_DOOR(ZIRKJ_ProgDecodeSingleiMcu, progDecodeSingleIMcu, true)
YAV_ROW_DRIVER_DOOR(ZIRKJ_ProcessData, processData, false)
YAV_ROW_DRIVER_DOOR(ZIRKJ_ProcessDataPartial, processDataPartial, false)
YAV_ROW_DRIVER_DOOR(ZIRKJ_ProcessDataRegion, processDataRegion, false)
YAV_ROW_DRIVER_DOOR(ZIRKJ_ProgProcessData, progProcessData, true)

// floor(log2 |n|), and -1 for 0.
YAV_EXPORT int32_t ZIRKJ_LOGN(int32_t n) {
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int32_t log = -1;
  for (; m != 0; m >>= 1) ++log;
  return log;
}

YAV_EXPORT uint32_t ZIRKJ_ProgIDct(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->coefStore.empty())
    return ZIRK_STATUS_FAIL;
  if (state->iMcuRow >= state->totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  return rowCode(progIdct(*state, compRows));
}

YAV_EXPORT uint32_t ZIRKJ_ProgIDctPartial(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->coefStore.empty())
    return ZIRK_STATUS_FAIL;
  if (state->iMcuRow >= state->totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  return rowCode(progIdctPartial(*state, compRows));
}

// 0: decode the MCU; 1: the restart interval that it starts lies above the crop and was
// passed by its markers; 2: the MCU lies inside such an interval.
YAV_EXPORT int32_t ZIRKJ_SkipMcuUsingRST(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr || state->pHuffState == nullptr || state->pStream == nullptr) return 0;
  return skipMcuUsingRestarts(*state);
}

// The full-size row loop: the last driver's status once the rows up to `limit` are out (100 or
// 101), 201 on a failure, 6 when cancelled, 0 when no row was left.
YAV_EXPORT uint32_t ZIRKJ_Decode_Dualcore_1to1(DecInfo* record, ZIRKJ_OutputRequest*,
                                               ZIRKJ_DecoderInfo* state, int32_t limit) {
  if (!stateReadyForRows(state)) return ZIRK_STATUS_FAIL;
  const bool progressive = state->pMarkers->sofKind == kProgressive;
  // A progressive state decodes from the coefficient row that the walk over its scans makes.
  if (progressive && state->coefStore.empty()) return ZIRK_STATUS_FAIL;
  const RowDriver driver =
      progressive ? progProcessData : (state->window.crop ? processDataPartial : processData);
  return exportedRowLoop(record, *state, driver, limit);
}

// The full-size MCU decoder: restart processing first; in a crop without a map, MCUs of whole
// restart intervals above the window are passed by their markers (1, nothing stored); in a
// state building its map, an entry column saves its entry before the MCU's first bit.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (state == nullptr || state->pHuffState == nullptr || state->pStream == nullptr ||
      blocks == nullptr)
    return 0;
  DecoderInfo& s = *state;
  if (!restartBeforeMcu(s)) return 0;
  const bool building = s.regionMap.state() == RegionMap::State::Building;
  if (s.restartInterval != 0 && !building && s.pRegionMap == nullptr && s.regionMapOpt == 0 &&
      skipMcuUsingRestarts(s) != 0)
    return 1;
  if (building) return scanMcuIntoMap(s, blocks, decodeSequentialMcu<Keep::All>) ? 1 : 0;
  return decodeSequentialMcu<Keep::All>(s, blocks) ? 1 : 0;
}

// One MCU of the map-building pass over the state's own map; while records of a second scan
// thread are handed over (scanThreadState 1), an entry column first looks for the main
// reader's position among them and merges them into the map from there. In a second scan
// thread (`secondThread` nonzero) the position before the MCU is appended to the state's
// records instead.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcuScan(ZIRKJ_DecoderInfo* state, int16_t**,
                                        uint32_t secondThread) {
  if (state == nullptr || state->pHuffState == nullptr) return 0;
  if (secondThread != 0)
    return hasScanRecords(*state, kScanRecordPositions) && recordPositionAhead(*state) ? 1 : 0;
  if (state->scanThreadState == 1) {
    if (!restartBeforeMcu(*state)) return 0;
    const RecordMerge merge = mergeHandedRecords(*state);
    if (merge != RecordMerge::None) return merge == RecordMerge::Merged ? 1 : 0;
  }
  return scanMcuIntoMap(*state, nullptr) ? 1 : 0;
}

YAV_EXPORT uint32_t ZIRKJ_DecodeMcuScanWithDec(ZIRKJ_DecoderInfo* state, int16_t** blocks,
                                               uint32_t secondThread) {
  if (state == nullptr || state->pHuffState == nullptr || blocks == nullptr || secondThread != 0)
    return 0;
  return scanMcuIntoMap(*state, blocks) ? 1 : 0;
}

namespace {

// A sequential MCU of a region decode, keeping the coefficients of K: at a snapshot column it
// starts from the map's entry.
template <Keep K>
uint32_t sequentialMcuFromMap(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (state == nullptr || state->pHuffState == nullptr || blocks == nullptr) return 0;
  return decodeMcuFromMap(*state, blocks, decodeSequentialMcu<K>) ? 1 : 0;
}

// A progressive MCU of the current scan row (map scanMapNumber, row iMcuRow, column mcuCol):
// recorded at entry columns into the map that the state is building, or restored there from a
// finished map, then decoded as the pass P does.
template <ProgressivePass P>
uint32_t progressiveMcuIntoMap(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (state == nullptr || state->pHuffState == nullptr || blocks == nullptr ||
      state->scanMapNumber >= static_cast<uint32_t>(kMaxScans))
    return 0;
  RegionMap& m = state->scanMaps[state->scanMapNumber];
  if (m.state() != RegionMap::State::Building) return 0;
  ZIRKJ_EntropySnapshot* e = nullptr;
  if (!saveScanEntry(*state, m, state->iMcuRow, state->mcuCol, e)) return 0;
  if (!decodeProgressiveMcu<P>(*state, blocks)) return 0;
  if (e != nullptr) e->flags |= kEntryComplete;
  return 1;
}

template <ProgressivePass P>
uint32_t progressiveMcuFromMap(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (state == nullptr || state->pHuffState == nullptr || blocks == nullptr ||
      state->pScanMaps == nullptr || state->scanMapNumber >= static_cast<uint32_t>(kMaxScans))
    return 0;
  const RegionMap& m = state->pScanMaps[state->scanMapNumber];
  if (m.state() != RegionMap::State::Ready) return 0;
  if (state->mcuCol % m.interval() == 0 &&
      !restoreScanEntry(*state, m, state->iMcuRow, state->mcuCol))
    return 0;
  return decodeProgressiveMcu<P>(*state, blocks) ? 1 : 0;
}

}  // namespace

// The MCU decoders of one signature, each one call of its family's helper.
#define YAV_MCU_DOOR(name, helper)                                       \
  YAV_EXPORT uint32_t name(ZIRKJ_DecoderInfo* state, int16_t** blocks) { \
    return helper(state, blocks);                                        \
  }

YAV_MCU_DOOR(ZIRKJ_DecodeMcuRegion, sequentialMcuFromMap<Keep::All>)
// The reduced decoders of region decodes.
YAV_MCU_DOOR(ZIRKJ_DecodeMcu_8to1Region, sequentialMcuFromMap<Keep::Dc>)
YAV_MCU_DOOR(ZIRKJ_DecodeMcu_4to1Region, sequentialMcuFromMap<Keep::Four>)
YAV_MCU_DOOR(ZIRKJ_DecodeMcu_2to1Region, sequentialMcuFromMap<Keep::Eighteen>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcu_DCScan, progressiveMcuIntoMap<ProgressivePass::DcFirst>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcu_ACScan, progressiveMcuIntoMap<ProgressivePass::AcFirst>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcuRefine_DCScan, progressiveMcuIntoMap<ProgressivePass::DcRefine>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcuRefine_ACScan, progressiveMcuIntoMap<ProgressivePass::AcRefine>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcu_DCRegion, progressiveMcuFromMap<ProgressivePass::DcFirst>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcu_ACRegion, progressiveMcuFromMap<ProgressivePass::AcFirst>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcuRefine_DCRegion, progressiveMcuFromMap<ProgressivePass::DcRefine>)
YAV_MCU_DOOR(ZIRKJ_ProgDecodeMcuRefine_ACRegion, progressiveMcuFromMap<ProgressivePass::AcRefine>)

namespace {

// Whether a scan door may run the pass that builds the state's own sequential map: on the main
// thread, with an MCU decoder of the one-thread scan (choice 1 belongs to the second thread).
bool buildsOwnMap(const ZIRKJ_DecoderInfo* state, uint32_t secondThread, uint32_t choice) {
  return stateReadyForRows(state) && secondThread == 0 && choice != kScanRecordDc &&
         state->regionMap.state() == RegionMap::State::Building;
}

// The second thread's MCU decoder of a choice: kScanRecordDc is its own, any other value
// records positions.
uint32_t aheadChoice(uint32_t choice) {
  return choice == kScanRecordDc ? kScanRecordDc : kScanRecordPositions;
}

}  // namespace

// One iMCU row of the map-building pass over the state's own map; in a second scan thread the
// records of the MCU decoder of `choice`, which needs a nonzero `secondThread`.
YAV_EXPORT uint32_t ZIRKJ_RegionDecodeSingleiMcuScan(ZIRKJ_DecoderInfo* state, int16_t**,
                                                     uint32_t secondThread, uint32_t choice) {
  if (state != nullptr && secondThread != 0) {
    if (!hasScanRecords(*state, aheadChoice(choice))) return ZIRK_STATUS_FAIL;
    return rowCode(scanRowAhead(*state, aheadChoice(choice)));
  }
  if (!buildsOwnMap(state, secondThread, choice)) return ZIRK_STATUS_FAIL;
  return rowCode(scanSingleIMcu(*state, nullptr));
}

// One iMCU row of the preview scan over the state's own map: the DC sample of every block at
// 1/8 into compRows, as previewRowWidth describes them. The scan runs on one thread.
YAV_EXPORT uint32_t ZIRKJ_RegionDecodeSingleiMcuScanWithDec(ZIRKJ_DecoderInfo* state,
                                                            uint8_t*** compRows,
                                                            uint32_t secondThread) {
  if (!buildsOwnMap(state, secondThread, 0) || compRows == nullptr) return ZIRK_STATUS_FAIL;
  return rowCode(scanSingleIMcuInto(*state, compRows));
}

// One step of the map-building pass: the check hook, then one iMCU row; one row reported.
YAV_EXPORT uint32_t ZIRKJ_ProcessDataScan(ZIRKJ_DecoderInfo* state, uint32_t* rowsOut,
                                          uint32_t secondThread, uint32_t choice) {
  if (rowsOut != nullptr) *rowsOut = 0;
  if (state != nullptr && secondThread != 0) {
    if (!hasScanRecords(*state, aheadChoice(choice))) return ZIRK_STATUS_FAIL;
    const RowResult r = scanAheadStep(*state, aheadChoice(choice));
    if (r == RowResult::McuError || r == RowResult::Fail) return ZIRK_STATUS_FAIL;
    if (rowsOut != nullptr) *rowsOut = 1;
    return rowCode(r);
  }
  if (!buildsOwnMap(state, secondThread, choice)) return ZIRK_STATUS_FAIL;
  if (!ok(checkProgress(*state))) return ZIRK_STATUS_FAIL;
  const RowResult r = scanSingleIMcu(*state, nullptr);
  if (r == RowResult::McuError || r == RowResult::Fail) return ZIRK_STATUS_FAIL;
  ++state->rowsWritten;
  if (rowsOut != nullptr) *rowsOut = 1;
  return rowCode(r);
}

YAV_EXPORT uint32_t ZIRKJ_ProgDecodeSingleiMcuScan(ZIRKJ_DecoderInfo* state) {
  if (!stateReadyForRows(state) || state->coefStore.empty()) return ZIRK_STATUS_FAIL;
  return rowCode(progScanSingleIMcu(*state));
}

YAV_EXPORT uint32_t ZIRKJ_ProgProcessDataScan(ZIRKJ_DecoderInfo* state) {
  if (!stateReadyForRows(state) || state->coefStore.empty()) return ZIRK_STATUS_FAIL;
  if (state->iMcuRow >= state->totalIMcuRows) return 0;
  if (!ok(checkProgress(*state))) return ZIRK_STATUS_FAIL;
  const RowResult r = progScanSingleIMcu(*state);
  if (r == RowResult::McuError || r == RowResult::Fail) return ZIRK_STATUS_FAIL;
  return rowCode(r);
}

namespace {

// The transform of a progressive region's iMCU row (the window's columns) at a scale shift
// from `lowest` to `highest`; a state at another scale is refused with 201.
uint32_t regionProgIdctAt(ZIRKJ_DecoderInfo* state, uint8_t*** compRows, uint32_t lowest,
                          uint32_t highest) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->coefStore.empty())
    return ZIRK_STATUS_FAIL;
  if (state->scaleShift < lowest || state->scaleShift > highest) return ZIRK_STATUS_FAIL;
  if (state->iMcuRow >= state->totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  return rowCode(progIdctPartial(*state, compRows));
}

}  // namespace

// At sample sizes 1, 2, 4 and 8.
YAV_EXPORT uint32_t ZIRKJ_RegionProgIDct(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  return regionProgIdctAt(state, compRows, 0, 3);
}

// Below 1/8 a rectangle is decoded at 1/8 and resampled by the crop converters.
YAV_EXPORT uint32_t ZIRKJ_RegionProgIDctMore16(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  return regionProgIdctAt(state, compRows, 3, 3);
}

// The crop row loop of a baseline image of up to three components.
YAV_EXPORT uint32_t ZIRKJ_Decode_Dualcore_Nto1(DecInfo* record, ZIRKJ_OutputRequest*,
                                               ZIRKJ_DecoderInfo* state, int32_t limit,
                                               int32_t resize) {
  if (!stateReadyForRows(state) || state->numComponents > 3 ||
      state->pMarkers->sofKind != kBaseline)
    return ZIRK_STATUS_FAIL;
  const RowDriver driver = resize != 0 ? processDataResize : processDataPartial;
  return exportedRowLoop(record, *state, driver, limit);
}

// Records the current scan in the state's next snapshot slot (null when all are taken).
YAV_EXPORT void ZIRKJ_SetupScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo** out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (state == nullptr || state->pStream == nullptr || state->scanCount >= kMaxScans) return;
  recordScan(*state, state->scans[state->scanCount]);
  *out = &state->scans[state->scanCount++];
}

YAV_EXPORT void ZIRKJ_SaveScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo* snapshot) {
  if (state != nullptr && snapshot != nullptr && state->pStream != nullptr)
    capturePosition(*state, snapshot->position);
}

// Makes the snapshot's scan current at its position, with its MCU grid; negative when the
// stream cannot get there.
YAV_EXPORT int32_t ZIRKJ_LoadScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo* snapshot) {
  if (state == nullptr || snapshot == nullptr || state->pStream == nullptr) return -1;
  if (!yav::ok(enterScan(*state, *snapshot))) return -1;
  layOutScan(*state);
  setupIMcu(*state);
  return 0;
}

YAV_EXPORT uint32_t ZIRKJ_GetSnapshotNumber(ZIRKJ_DecoderInfo* state, int32_t k) {
  if (state == nullptr || k < 1) return 0;
  return snapshotsBefore(*state, static_cast<uint32_t>(k));
}

YAV_EXPORT uint32_t ZIRKJ_GetCurrentSnapshotNumber(ZIRKJ_DecoderInfo* state) {
  return state != nullptr ? snapshotsBefore(*state, state->scanCount) : 0;
}

// Source pixels across one MCU of the current scan: the frame's MCU width, except in a
// non-interleaved scan of a region state of a three-component image halved both ways, where
// an MCU is one block (8 pixels of luma, 16 of chroma).
YAV_EXPORT int32_t ZIRKJ_GetMcuSampleWidth(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr) return 0;
  const ZIRKJ_DecoderInfo& s = *state;
  const bool region = s.pRegionMap != nullptr || s.pScanMaps != nullptr;
  if (region && s.numComponents == 3 && s.maxVSampFactor != 1 && s.maxHSampFactor == 2 &&
      s.blocksInMcu == 1 && s.mcusPerRow != 0 && s.mcuWidth != 0)
    return static_cast<int32_t>(mcusAcross(s) * s.mcuWidth / s.mcusPerRow);
  return s.mcuWidth;
}

// Reduced-size rows.

namespace {

// One reduced row by a given MCU decoder, for the exported members; iMcuRow is the caller's.
uint32_t memberRow(ZIRKJ_DecoderInfo* state, uint8_t*** compRows, McuDecoder decode,
                   uint32_t needShift) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->scaleShift != needShift)
    return ZIRK_STATUS_FAIL;
  return rowCode(reducedRowBy(*state, compRows, decode));
}

// The luma shapes the per-layout DC doors accept (chroma is 1x1 in each).
enum class DcLayout { Yuv444, Yuv422H2V1, Yuv420 };

bool lumaHasLayout(const ZIRKJ_ComponentInfo& luma, DcLayout layout) {
  switch (layout) {
    case DcLayout::Yuv444:
      return luma.hSampFactor == 1;
    case DcLayout::Yuv422H2V1:
      return luma.mcuBlocks == 2;
    case DcLayout::Yuv420:
      return luma.mcuBlocks == 4;
  }
  return false;
}

// A per-layout DC door: one sample per block position from groups of groupSide x groupSide
// MCUs (2 at 1/16, 1 at 1/8) when the scan has the door's layout.
uint32_t dcLayoutRow(ZIRKJ_DecoderInfo* state, uint8_t*** compRows, DcLayout layout,
                     uint32_t groupSide) {
  if (!stateReadyForRows(state) || compRows == nullptr || !averagingLayout(*state) ||
      !lumaHasLayout(*state->pScanComp[0], layout))
    return ZIRK_STATUS_FAIL;
  return rowCode(averagedDcRow(*state, compRows, groupSide, groupSide));
}

// The scale shifts a door serves, and whether it wants per-component kernels.
struct DoorScale {
  uint32_t firstShift, lastShift;
  bool perComponent;
};
// The 1/2 region decoder is also entry 0 of the region table, which serves full size.
constexpr DoorScale kHalfOrFull{0, 1, false}, kQuarter{2, 2, false}, kEighth{3, 3, false};
constexpr DoorScale kReduced{1, 3, false}, kPerComponent{1, 3, true};

// One reduced row of a rectangle state, by the row decoder that its own decode runs: the MCU
// decoders and kernels follow the state's scale and kernels. iMcuRow is the caller's.
// Progressive rectangles are transformed from their coefficient rows, not here.
uint32_t rectangleRow(ZIRKJ_DecoderInfo* state, uint8_t*** compRows, Rectangle kind,
                      DoorScale scale) {
  if (!stateReadyForRows(state) || compRows == nullptr) return ZIRK_STATUS_FAIL;
  const DecoderInfo& s = *state;
  const bool served = kind == Rectangle::Region ? s.pRegionMap != nullptr : s.window.crop;
  if (!served || s.pMarkers->sofKind == kProgressive || s.scaleShift < scale.firstShift ||
      s.scaleShift > scale.lastShift || (scale.perComponent && s.perCompIdct == 0))
    return ZIRK_STATUS_FAIL;
  if (s.iMcuRow >= s.totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  if (s.scaleShift == 0) {
    // The full-size region row, which counts its row itself: the count stays the caller's.
    const uint32_t at = state->iMcuRow;
    const RowResult r = regionDecodeSingleIMcu(*state, compRows);
    if (state->iMcuRow == at) return rowCode(r);
    state->iMcuRow = at;
    return ZIRK_STATUS_ROW_MORE;
  }
  return rowCode(reducedRow(*state, compRows));
}

// One point-sampled row of a sequential rectangle state below 1/8: a crop reads 2^(shift - 3)
// iMCU rows by `decodeMcu` and writes the first, a region reads and writes one iMCU row from
// its map. clearBytes of the blocks are cleared before each MCU. iMcuRow is the caller's.
uint32_t sampledRectangleRow(ZIRKJ_DecoderInfo* state, uint8_t*** compRows, Rectangle kind,
                             int32_t mask, ZIRKJ_DecodeMcuProc decodeMcu, uint32_t clearBytes) {
  if (!stateReadyForRows(state) || compRows == nullptr) return ZIRK_STATUS_FAIL;
  DecoderInfo& s = *state;
  const bool served = kind == Rectangle::Region ? s.pRegionMap != nullptr : s.window.crop;
  if (!served || s.pMarkers->sofKind == kProgressive || s.scaleShift < 4 || s.scaleShift > 6 ||
      s.compsInScan < 1 || s.mcuWidth == 0)
    return ZIRK_STATUS_FAIL;
  if (s.iMcuRow >= s.totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  return rowCode(sampledWindowRow(s, compRows, kind, mask, decodeMcu, clearBytes));
}

// A crop form's row shift past 3, as a step that no state's rows fit.
constexpr uint32_t kRefusedRowStep = 16;

// What a row decoder with an argument list does with arguments other than its road's: follow
// them with the given kernel choice, with pIDct[0], or with the components' own kernels (which
// read the mask and whether k is 3 alone).
enum class OtherArguments { Follow, FollowWithTableKernel, FollowPerComponent };

// A row decoder with an argument list, which refuses null arguments. With the arguments of
// the state's own road it runs that road; other ones it follows as given, on a sequential
// rectangle state whose rows hold their samples, or refuses.
uint32_t argumentRow(ZIRKJ_DecoderInfo* state, uint8_t*** compRows, Rectangle kind, DoorScale scale,
                     const RowArguments& given, OtherArguments other) {
  if (given.decodeMcu == nullptr || given.decodeMcuRegion == nullptr || given.indexFn == nullptr ||
      given.methodFn == nullptr || !stateReadyForRows(state))
    return ZIRK_STATUS_FAIL;
  DecoderInfo& s = *state;
  RowArguments want{};
  const bool roads = argumentsOfScale(s, kind, want) && sameArguments(given, want);
  const bool ownScale = s.scaleShift >= scale.firstShift && s.scaleShift <= scale.lastShift;
  const bool perComponent = other == OtherArguments::FollowPerComponent;
  if (roads && (ownScale || perComponent)) return rectangleRow(state, compRows, kind, scale);
  const bool served = kind == Rectangle::Region ? s.pRegionMap != nullptr : s.window.crop;
  // The components' own kernels write blocks of their own sides.
  const bool fits = perComponent ? s.perCompIdct != 0 : stepsFitState(s, given);
  if (compRows == nullptr || !served || s.pMarkers->sofKind == kProgressive || s.scaleShift < 1 ||
      s.scaleShift > 3 || s.compsInScan < 1 || !fits)
    return ZIRK_STATUS_FAIL;
  if (s.iMcuRow >= s.totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  const Kernels kernels = perComponent                                     ? Kernels::PerComponent
                          : other == OtherArguments::FollowWithTableKernel ? Kernels::TableFirst
                                                                           : Kernels::Given;
  return rowCode(givenArgumentsRow(s, compRows, kind, given, kernels));
}

}  // namespace

// The row decoders of one signature, each one call of its family's helper.
#define YAV_ROW_DOOR(name, helper, ...)                                     \
  YAV_EXPORT uint32_t name(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) { \
    return helper(state, compRows, __VA_ARGS__);                            \
  }

// Of progressive images only the 1/8 road that reads the first scan alone runs here; their other
// rows are transformed from coefficient rows.
YAV_EXPORT uint32_t ZIRKJ_DecodeSingleiMcu_resize(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr ||
      (state->pMarkers->sofKind == kProgressive && !dcOnlyRoad(*state)))
    return ZIRK_STATUS_FAIL;
  return rowCode(decodeSingleIMcuResize(*state, compRows));
}
// The reduced row decoders of a crop and of a region: the same decoder, which reads the
// state's window and, for a region, its map; rectangles are decoded down to 1/8. Progressive
// rectangles are transformed from coefficient rows, which these never read.
YAV_EXPORT uint32_t ZIRKJ_PartialDecodeSingleiMcu_resize(ZIRKJ_DecoderInfo* state,
                                                         uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || !state->window.crop ||
      state->scaleShift > 3 || state->pMarkers->sofKind == kProgressive)
    return ZIRK_STATUS_FAIL;
  return rowCode(decodeSingleIMcuResize(*state, compRows));
}
YAV_EXPORT uint32_t ZIRKJ_RegionDecodeSingleiMcu_resize(ZIRKJ_DecoderInfo* state,
                                                        uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->pRegionMap == nullptr ||
      state->scaleShift > 3)
    return ZIRK_STATUS_FAIL;
  return rowCode(decodeSingleIMcuResize(*state, compRows));
}
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize2to1, memberRow, decodeSequentialMcu<Keep::Eighteen>, 1)
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize4to1, memberRow, decodeSequentialMcu<Keep::Four>, 2)
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize8to1, memberRow, decodeSequentialMcu<Keep::Dc>, 3)
// Per-component kernels: the reduced decoder inside, the full one in the last column and the
// bottom rows.
YAV_EXPORT uint32_t ZIRKJ_DecompressOnepass(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->perCompIdct == 0)
    return ZIRK_STATUS_FAIL;
  return rowCode(reducedRow(*state, compRows));
}
// Below 1/8: reads 2^(shift - 3) iMCU rows and writes one.
YAV_EXPORT uint32_t ZIRKJ_DecodeSingleiMcuResizeMore16(ZIRKJ_DecoderInfo* state,
                                                       uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->scaleShift < 4 ||
      state->scaleShift > 6)
    return ZIRK_STATUS_FAIL;
  return rowCode(sampledRow(*state, compRows));
}

// 1/16 by averaging DC values over 2 x 2 MCUs, per chroma layout.
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize16_YUV444, dcLayoutRow, DcLayout::Yuv444, 2)
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize16_YUV422H2V1, dcLayoutRow, DcLayout::Yuv422H2V1, 2)
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize16_YUV420, dcLayoutRow, DcLayout::Yuv420, 2)
// 1/8 from DC values, one sample per block, per chroma layout (the multipliers installed at 1/8
// are plain: the samples follow the DC formula of the 1/16 drivers only with AAN-scaled ones).
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize8to1_YUV444, dcLayoutRow, DcLayout::Yuv444, 1)
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize8to1_YUV422H2V1, dcLayoutRow, DcLayout::Yuv422H2V1, 1)
YAV_ROW_DOOR(ZIRKJ_DecodeSingleiMcuResize8to1_YUV420, dcLayoutRow, DcLayout::Yuv420, 1)

// The generic reduced row: `decodeMcu` decodes, and every block goes through
// method(state, index(lastCoefPos)) at k samples a side; clearBytes of the MCU's blocks are
// cleared before each MCU (from the first block on). The region decoder, denominator, row and
// column steps and mask are those of the state's scale here.
YAV_EXPORT uint32_t ZIRKJ_DecodeSingleiMcuResizeNto1(
    ZIRKJ_DecoderInfo* state, uint8_t*** compRows, ZIRKJ_DecodeMcuProc decodeMcu,
    ZIRKJ_DecodeMcuProc /*decodeMcuRegion*/, ZIRKJ_DctIndexProc indexFn,
    ZIRKJ_DctMethodProc methodFn, int32_t /*denom*/, int32_t k, int32_t /*rowsPerMcuRow*/,
    int32_t /*colStep*/, int32_t /*mask*/, int32_t clearBytes) {
  if (!stateReadyForRows(state) || compRows == nullptr || decodeMcu == nullptr ||
      indexFn == nullptr || methodFn == nullptr || k < 1 || k > 8 || clearBytes < 0)
    return ZIRK_STATUS_FAIL;
  return rowCode(givenKernelRow(*state, compRows, decodeMcu, indexFn, methodFn,
                                static_cast<uint32_t>(k), static_cast<size_t>(clearBytes)));
}

// The row decoders of rectangles. The library's own rectangles below 1/8 are decoded at 1/8 and
// resampled by the crop converters.
YAV_ROW_DOOR(ZIRKJ_RegionDecodeSingleiMcuResize2to1, rectangleRow, Rectangle::Region, kHalfOrFull)
YAV_ROW_DOOR(ZIRKJ_RegionDecodeSingleiMcuResize4to1, rectangleRow, Rectangle::Region, kQuarter)
YAV_ROW_DOOR(ZIRKJ_RegionDecodeSingleiMcuResize8to1, rectangleRow, Rectangle::Region, kEighth)
// Below 1/8 by point sampling, one iMCU row a call; the window's left edge is kept from a
// multiple of 2.
YAV_ROW_DOOR(ZIRKJ_RegionDecodeSingleiMcuResizeMore16, sampledRectangleRow, Rectangle::Region, -2,
             nullptr, 0)
YAV_ROW_DOOR(ZIRKJ_RegionDecompressOnepass, rectangleRow, Rectangle::Region, kPerComponent)
// The row decoders with argument lists run their state's road with the arguments of its scale
// (those with which the road calls them), follow other ones and refuse null ones.
YAV_EXPORT uint32_t ZIRKJ_RegionDecodeSingleiMcuResizeNto1(
    ZIRKJ_DecoderInfo* state, uint8_t*** compRows, ZIRKJ_DecodeMcuProc decodeMcu,
    ZIRKJ_DecodeMcuProc decodeMcuRegion, ZIRKJ_DctIndexProc indexFn, ZIRKJ_DctMethodProc methodFn,
    int32_t denom, int32_t k, int32_t rowsPerMcuRow, int32_t colStep, int32_t mask,
    int32_t clearBytes) {
  const RowArguments given{decodeMcu,
                           decodeMcuRegion,
                           indexFn,
                           methodFn,
                           static_cast<uint32_t>(denom),
                           static_cast<uint32_t>(k),
                           static_cast<uint32_t>(rowsPerMcuRow),
                           static_cast<uint32_t>(colStep),
                           mask,
                           static_cast<uint32_t>(clearBytes)};
  return argumentRow(state, compRows, Rectangle::Region, kReduced, given, OtherArguments::Follow);
}

#define YAV_CROP_ROW_DOOR(name, scale, other)                                                  \
  YAV_EXPORT uint32_t name(ZIRKJ_DecoderInfo* state, uint8_t*** compRows,                      \
                           ZIRKJ_DecodeMcuProc decodeMcu, ZIRKJ_DecodeMcuProc decodeMcuRegion, \
                           ZIRKJ_DctIndexProc indexFn, ZIRKJ_DctMethodProc methodFn,           \
                           uint32_t denom, uint32_t k, uint32_t rowShift, uint32_t colStep,    \
                           int32_t mask, uint32_t clearBytes) {                                \
    return argumentRow(                                                                        \
        state, compRows, Rectangle::Crop, scale,                                               \
        {decodeMcu, decodeMcuRegion, indexFn, methodFn, denom, k,                              \
         rowShift <= 3 ? 1u << rowShift : kRefusedRowStep, colStep, mask, clearBytes},         \
        other);                                                                                \
  }
YAV_CROP_ROW_DOOR(ZIRKJ_PartialDecodeSingleiMcuResizeNto1, kReduced, OtherArguments::Follow)
YAV_CROP_ROW_DOOR(ZIRKJ_PartialDecodeSingleiMcuResize8to1, kEighth,
                  OtherArguments::FollowWithTableKernel)
// Below 1/8 by point sampling: samples come from DC values, so of its arguments this decoder
// uses decodeMcu, the mask and clearBytes; it refuses null MCU decoders.
YAV_EXPORT uint32_t ZIRKJ_PartialDecodeSingleiMcuResizeMore16(
    ZIRKJ_DecoderInfo* state, uint8_t*** compRows, ZIRKJ_DecodeMcuProc decodeMcu,
    ZIRKJ_DecodeMcuProc decodeMcuRegion, ZIRKJ_DctIndexProc, ZIRKJ_DctMethodProc, uint32_t,
    uint32_t, uint32_t, uint32_t, int32_t mask, uint32_t clearBytes) {
  if (decodeMcu == nullptr || decodeMcuRegion == nullptr) return ZIRK_STATUS_FAIL;
  return sampledRectangleRow(state, compRows, Rectangle::Crop, mask, decodeMcu, clearBytes);
}
// Per-component kernels: the state's own MCU decoders and each component's kernel, so of its
// arguments this decoder follows the mask and whether k is 3; it refuses null ones.
YAV_CROP_ROW_DOOR(ZIRKJ_PartialDecompressOnepass, kPerComponent, OtherArguments::FollowPerComponent)

// The region row decoders by scale shift, 0 to 6. Nothing inside reads it: a state's own scale
// chooses its decoder.
YAV_BEGIN_EXPORTED_DATA
ZIRKJ_DecodeIMcuRowProc const pRegionDecodingResize[7] = {
    ZIRKJ_RegionDecodeSingleiMcuResize2to1,   ZIRKJ_RegionDecodeSingleiMcuResize2to1,
    ZIRKJ_RegionDecodeSingleiMcuResize4to1,   ZIRKJ_RegionDecodeSingleiMcuResize8to1,
    ZIRKJ_RegionDecodeSingleiMcuResizeMore16, ZIRKJ_RegionDecodeSingleiMcuResizeMore16,
    ZIRKJ_RegionDecodeSingleiMcuResizeMore16};
YAV_END_EXPORTED_DATA

YAV_EXPORT int32_t ZIRKJ_GetDctMethodIndex(int32_t lastPos) {
  return lastPos < kLastScaledSlot ? lastPos : kLastScaledSlot;
}
YAV_EXPORT int32_t ZIRKJ_GetDctMethodIndexFirst(int32_t) { return 0; }
YAV_EXPORT ZIRKJ_IDctProc ZIRKJ_GetDctMethod8to1(ZIRKJ_DecoderInfo*, int32_t) {
  return ZIRKJ_DoIdct_1x1;
}
YAV_EXPORT ZIRKJ_IDctProc ZIRKJ_GetDctMethod4to1(ZIRKJ_DecoderInfo*, int32_t) {
  return ZIRKJ_DoIdct_2x2;
}
YAV_EXPORT ZIRKJ_IDctProc ZIRKJ_GetDctMethod2to1(ZIRKJ_DecoderInfo*, int32_t) {
  return ZIRKJ_DoIdct_4x4;
}
YAV_EXPORT ZIRKJ_IDctProc ZIRKJ_GetDctMethod8to3(ZIRKJ_DecoderInfo*, int32_t) {
  return ZIRKJ_DoIdct_8to3;
}

YAV_EXPORT int32_t ZIRKJ_ProcessData_resize(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                            uint32_t rowsAvail) {
  if (!stateReadyForRows(state) || rowCtr == nullptr || state->scaleShift == 0)
    return ZIRK_STATUS_FAIL;
  return static_cast<int32_t>(rowCode(processDataResize(*state, rowCtr, rowsAvail)));
}

YAV_EXPORT int32_t ZIRKJ_ProcessDataSkipRow(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                            uint32_t rowsAvail) {
  if (!stateReadyForRows(state) || rowCtr == nullptr) return ZIRK_STATUS_FAIL;
  return static_cast<int32_t>(rowCode(processDataSkipRow(*state, rowCtr, rowsAvail)));
}

YAV_EXPORT int32_t ZIRKJ_ProgProcessData_resize(ZIRKJ_DecoderInfo* state, uint8_t**,
                                                uint32_t* rowCtr, uint32_t rowsAvail) {
  if (!stateReadyForRows(state) || rowCtr == nullptr || state->coefStore.empty() ||
      state->scaleShift == 0)
    return ZIRK_STATUS_FAIL;
  return static_cast<int32_t>(rowCode(progProcessDataResize(*state, rowCtr, rowsAvail)));
}

YAV_EXPORT uint32_t ZIRKJ_Decode_Dualcore_Nowait(DecInfo* record, ZIRKJ_OutputRequest*,
                                                 ZIRKJ_DecoderInfo* state, int32_t limit,
                                                 int32_t resize) {
  if (!stateReadyForRows(state) || state->pMarkers->sofKind != kBaseline) return 0;
  if (resize != 0 && state->scaleShift == 0) return ZIRK_STATUS_FAIL;
  return exportedRowLoop(record, *state, resize != 0 ? processDataResize : processData, limit);
}

YAV_EXPORT uint32_t ZIRKJ_Decode_Dualcore_8to1(DecInfo* record, ZIRKJ_OutputRequest*,
                                               ZIRKJ_DecoderInfo* state, int32_t limit) {
  if (!stateReadyForRows(state)) return 0;
  if (state->numComponents > 3) return ZIRK_STATUS_FAIL;
  if (state->pMarkers->sofKind != kBaseline) return 0;
  if (state->scaleShift == 0) return ZIRK_STATUS_FAIL;
  return exportedRowLoop(record, *state, processDataResize, limit);
}

// The dual MCU decoders.
namespace {

bool usable(const ZIRKJ_DecoderInfo* state) {
  return state != nullptr && state->pHuffState != nullptr && state->pStream != nullptr;
}

}  // namespace

// The search, then the MCU passed over as ZIRKJ_SkipMcuDual passes it.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_skip_dual(ZIRKJ_DecoderInfo* state, int16_t** /*blocks*/) {
  if (!usable(state)) return 0;
  return skipMcuDual(*state) ? 1 : 0;
}

// The DC levels of a 1/8 decode, unchecked, with the AC data passed over; a saved entry is
// marked fast whatever the restart interval.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_8to1_dual(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (!usable(state) || blocks == nullptr) return 0;
  return dcLevelsDual(*state, blocks) ? 1 : 0;
}

// A full-size MCU within the scan's band, a pending run of empty blocks honoured and the DC
// level scaled by the point transform.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_1to1_dual(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (!usable(state) || blocks == nullptr) return 0;
  return fullMcuDual(*state, blocks) ? 1 : 0;
}

// The two-part hand-off.
YAV_EXPORT uint32_t ZIRKJ_CheckOtherThreadStatus(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr) return ZIRK_STATUS_FAIL;
  switch (checkOtherThread(*state)) {
    case Claim::TookOver:
      return ZIRK_STATUS_OK;
    case Claim::PartTaken:
      return ZIRK_STATUS_ROWS_DONE;
    default:
      return ZIRK_STATUS_FAIL;
  }
}

YAV_EXPORT uint32_t ZIRKJ_LookUpOtherThread(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr) return ZIRK_STATUS_FAIL;
  switch (lookUpOtherThread(*state)) {
    case Handoff::Published:
      return ZIRK_STATUS_PUBLISHED;
    case Handoff::NotPublished:
      return ZIRK_STATUS_NOT_PUBLISHED;
    case Handoff::Behind:
      return ZIRK_STATUS_BEHIND;
    case Handoff::Adopted:
      return ZIRK_STATUS_ADOPTED;
    case Handoff::Past:
      return ZIRK_STATUS_PAST;
    default:
      return ZIRK_STATUS_FAIL;
  }
}

// Kept for callers that mark the middle of a split decode; there is nothing to do.
YAV_EXPORT void SetMidPoint() {}
