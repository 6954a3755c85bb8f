#include "jpeg/decoder/rows/scan_records.h"

#include <algorithm>

#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/region_map.h"

namespace yav::jpeg {

RecordSearch findRecord(const ZIRKJ_EntropySnapshot* rec, uint32_t count,
                        const ZIRKJ_EntropySnapshot& here, uint32_t& cursor) {
  uint32_t i = cursor;
  while (i < count && (rec[i].streamPos < here.streamPos ||
                       (rec[i].streamPos == here.streamPos && rec[i].bitsLeft > here.bitsLeft)))
    ++i;
  cursor = i;
  if (i >= count) return RecordSearch::RunOut;
  const ZIRKJ_EntropySnapshot& r = rec[i];
  return r.streamPos == here.streamPos && r.bitsLeft == here.bitsLeft && r.bitBuf == here.bitBuf
             ? RecordSearch::Found
             : RecordSearch::Ahead;
}

RecordCorrection correctionTo(const ZIRKJ_EntropySnapshot& here,
                              const ZIRKJ_EntropySnapshot& record) {
  RecordCorrection c{};
  for (int k = 0; k < 4; ++k) c.dc[k] = here.lastDcVal[k] - record.lastDcVal[k];
  c.restarts = static_cast<int32_t>(here.restartsToGo) - static_cast<int32_t>(record.restartsToGo);
  c.restartNo = static_cast<uint8_t>((here.nextRestartNo - record.nextRestartNo) & 7);
  return c;
}

void correct(ZIRKJ_EntropySnapshot& e, const RecordCorrection& c) {
  for (int k = 0; k < 4; ++k) e.lastDcVal[k] += c.dc[k];
  e.restartsToGo = static_cast<uint16_t>(e.restartsToGo + static_cast<uint32_t>(c.restarts));
  e.nextRestartNo = static_cast<uint8_t>((e.nextRestartNo + c.restartNo) & 7);
}

namespace {

void abandonSearch(DecoderInfo& s) {
  s.scanThreadState = 0;
  s.scanSynced = 0;
}

}  // namespace

RecordMerge mergeHandedRecords(DecoderInfo& s) {
  RegionMap& map = s.regionMap;
  ZIRKJ_EntropySnapshot* rec = s.pScanSnapshots;
  if (s.scanThreadState != 1 || rec == nullptr || s.pStream == nullptr ||
      map.state() != RegionMap::State::Building || s.mcuCol % map.interval() != 0)
    return RecordMerge::None;
  const uint32_t count = s.scanRecCount;
  ZIRKJ_EntropySnapshot here;
  capturePosition(s, here);
  uint32_t cursor = s.scanRecCursor;
  const RecordSearch found = findRecord(rec, count, here, cursor);
  s.scanRecCursor = cursor;
  if (found == RecordSearch::RunOut) abandonSearch(s);
  if (found != RecordSearch::Found) return RecordMerge::None;
  const uint32_t perRow = s.mcusPerRow;
  // Too close to the end of the records to be of use.
  if (uint64_t{cursor} + perRow + kRecordsPastARow >= count) {
    abandonSearch(s);
    return RecordMerge::None;
  }
  const RecordCorrection c = correctionTo(here, rec[cursor]);
  s.scanSynced = 1;
  s.scanThreadState = 0;
  s.rstDiff = c.restarts;
  for (int k = 0; k < 4; ++k) s.dcOffset[k] = c.dc[k];

  // Records run on from MCU to MCU across rows; entry columns are every interval-th of a row.
  const uint32_t interval = map.interval();
  const uint32_t rowsPer = scanRowsPerIMcuRow(s);
  uint32_t row = s.iMcuRow * rowsPer + s.mcuRowInIMcu;
  uint32_t x = s.mcuCol;
  for (;;) {
    // An entry is filled only when the record after its MCU is there too.
    for (; x < perRow && uint64_t{cursor} + 1 < count; x += interval, cursor += interval) {
      ZIRKJ_EntropySnapshot* e = map.entryToFill(row, x);
      if (e == nullptr) return RecordMerge::Failed;
      *e = rec[cursor];
      correct(*e, c);
      e->flags |= kEntryComplete;
    }
    // One more row needs its records and the one after them; the records end with the scan, so
    // the last row always ends the merge.
    if (uint64_t{count} - 1 <= uint64_t{perRow} + cursor || row + 1 >= map.rows()) break;
    cursor -= (interval - perRow % interval) % interval;  // to column 0 of the next row
    ++row;
    x = 0;
  }
  // The record after the MCU of the last entry filled: the main reader goes on from there.
  const uint32_t last = x - interval;
  // Its corrected predictors are written back into it.
  ZIRKJ_EntropySnapshot& after = rec[cursor - interval + 1];
  ZIRKJ_EntropySnapshot position = after;
  correct(position, c);
  std::copy(position.lastDcVal, position.lastDcVal + 4, after.lastDcVal);
  if (!ok(applyPosition(s, position))) return RecordMerge::Failed;
  const uint32_t iMcuRow = row / rowsPer;
  const bool newIMcuRow = iMcuRow != s.iMcuRow;
  s.iMcuRow = iMcuRow;
  s.mcuRowCtr = iMcuRow;
  s.mcuRowInIMcu = row % rowsPer;
  s.mcuCol = last;
  if (newIMcuRow && s.pIMcuCtl != nullptr) setupIMcu(s);
  s.scanRecCursor = cursor;
  s.scanSynced = 2;
  return RecordMerge::Merged;
}

}  // namespace yav::jpeg
