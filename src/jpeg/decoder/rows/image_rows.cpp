// Progressive iMCU rows, the map-building passes and the exported doors of the row layer.
#include "jpeg/decoder/rows/image_rows.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/rows/handoff.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "jpeg/decoder/rows/scan_records.h"
#include "jpeg/decoder/state/markers.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"

namespace yav::jpeg {

// One scan's MCUs of the current iMCU row of the progressive coefficient buffer. While the
// state builds its maps, every MCU row records an entry every interval MCUs in map
// `number` + row; a region decode starts each MCU row at the entry at or left of the
// window's first column and stops after its last.

}  // namespace yav::jpeg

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
