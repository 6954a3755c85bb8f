// The map-building passes: one pass over a sequential scan's entropy data that records an
// entry every interval MCUs of every MCU row (and a preview of DC samples when asked), the
// second map-scan thread's records, the entries a decode saves while it builds its own map, and
// the pass over every progressive scan that fills one map per scan and block row.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "jpeg/decoder/state/markers.h"
#include "jpeg/decoder/state/region_map.h"

namespace yav::jpeg {

bool dataHasEnded(const DecoderInfo& s) {
  return s.pHuffState->insufficientData != 0 &&
         (s.restartInterval == 0 || s.unreadMarker == markers::kEoi);
}

bool saveScanEntry(DecoderInfo& s, RegionMap& m, uint32_t row, uint32_t x,
                   ZIRKJ_EntropySnapshot*& e) {
  e = nullptr;
  if (x % m.interval() != 0) return true;
  e = m.entryToFill(row, x);
  if (e == nullptr) return false;
  capturePosition(s, *e);
  return true;
}

bool restoreScanEntry(DecoderInfo& s, const RegionMap& m, uint32_t row, uint32_t x) {
  const ZIRKJ_EntropySnapshot* e = m.entry(row, x);
  if (e == nullptr || (e->flags & kEntryComplete) == 0) return false;
  return ok(applyPosition(s, *e));
}

namespace {

// Sampling factors are 1 to 4 (T.81): the DC rows of an iMCU row at 1/8.
constexpr uint32_t kMaxSampFactor = 4;

// Where the DC samples of an iMCU row at 1/8 go: per component maxVSampFactor rows of `across`
// samples.
struct DcSampleRows {
  uint8_t* const* rows[kMaxComponents] = {};
  uint32_t across = 0;
};

// The DC sample of every block of MCU x at 1/8, into those rows; a component with lower
// sampling covers several samples.
void previewMcu(DecoderInfo& s, const DcSampleRows& p, uint32_t x, uint32_t y) {
  const ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const uint32_t across = p.across;
  uint32_t b = 0;
  for (int k = 0; k < s.compsInScan; ++k) {
    const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
    const uint32_t dx = s.maxHSampFactor / c.hSampFactor, dy = s.maxVSampFactor / c.vSampFactor;
    const uint8_t* range = rangeCentre(s, c.index);
    // A scan of one component has one block per MCU: MCU x of row y is block (x, y).
    const uint32_t col0 = s.compsInScan > 1 ? x * s.maxHSampFactor : x * dx;
    const uint32_t row0 = s.compsInScan > 1 ? 0 : y * dy;
    for (uint32_t by = 0; by < c.mcuBlocksHigh; ++by)
      for (uint32_t bx = 0; bx < c.mcuBlocksWide; ++bx, ++b) {
        const uint32_t dc = static_cast<uint32_t>(ctl.block[b][0]);
        const uint8_t v = range[((dc * static_cast<uint32_t>(c.pIDctMult[0])) >> 3) & 1023];
        for (uint32_t r = 0; r < dy; ++r) {
          uint8_t* row = p.rows[c.index][row0 + by * dy + r];
          for (uint32_t i = 0; i < dx; ++i) {
            const uint32_t col = col0 + bx * dx + i;
            if (col < across) row[col] = v;
          }
        }
      }
  }
}

// Writes the preview rows of the iMCU row just scanned: every step-th sample of every
// step-th row, up to the preview's size.
void previewRows(DecoderInfo& s, ScanPreview& p) {
  const uint8_t* lines[kMaxComponents] = {};
  for (uint32_t r = 0; r < s.maxVSampFactor; ++r) {
    const uint32_t at = s.iMcuRow * s.maxVSampFactor + r;
    if (at % p.step != 0 || at / p.step >= p.height) continue;
    for (int c = 0; c < s.numComponents; ++c) {
      const uint8_t* row = p.rows[c].data() + size_t{r} * p.rowWidth;
      uint8_t* line = p.line[c].data();
      for (uint32_t j = 0; j < p.width; ++j) line[j] = row[size_t{j} * p.step];
      lines[c] = line;
    }
    p.writer(s, lines, 0, p.width);
  }
}

}  // namespace

void saveSequentialEntry(const DecoderInfo& s, ZIRKJ_EntropySnapshot& e, bool fast) {
  const uint8_t flags = e.flags;
  capturePosition(s, e);
  e.flags = static_cast<uint8_t>(flags | (fast ? kEntryFast : 0));
}

bool scanMcuIntoMap(DecoderInfo& s, int16_t* const* blocks, McuDecoder decode) {
  RegionMap& map = s.regionMap;
  if (map.state() != RegionMap::State::Building) return false;
  ZIRKJ_EntropySnapshot* e = nullptr;
  if (s.mcuCol % map.interval() == 0) {
    // The entry holds the state after the MCU's restart processing, which a restore then skips.
    if (!restartBeforeMcu(s)) return false;
    e = map.entryToFill(s.iMcuRow * scanRowsPerIMcuRow(s) + s.mcuRowInIMcu, s.mcuCol);
    if (e == nullptr) return false;
    saveSequentialEntry(s, *e, s.restartInterval == 0);
  }
  const bool done = blocks != nullptr ? decode(s, blocks) : skipSequentialMcu(s);
  if (done && e != nullptr) e->flags |= kEntryComplete;
  return done;
}

void startDecodedMapRow(DecoderInfo& s, uint32_t row) {
  if (dataHasEnded(s)) s.regionMap.shareRowsFrom(row);
}

bool saveDecodedMapEntry(DecoderInfo& s, uint32_t row, ZIRKJ_EntropySnapshot*& e) {
  e = nullptr;
  // The entry holds the state after the MCU's restart processing, which its decoder then finds
  // done; a restore skips it.
  if (!restartBeforeMcu(s)) return false;
  e = s.regionMap.entryToFill(row, s.mcuCol);
  if (e != nullptr) saveSequentialEntry(s, *e, s.restartInterval == 0);
  return true;
}

namespace {

// The map-building pass from the state's iMCU row to the scan's end, polling the cancel word
// and the check hook per row; the map is Ready after it, or Failed.
Status scanRowsIntoMap(DecoderInfo& s, ScanPreview* preview, const MapRowHook* hook) {
  RowResult r = s.iMcuRow < s.totalIMcuRows ? RowResult::More : RowResult::Done;
  while (r == RowResult::More) {
    Status st = checkProgress(s);
    if (ok(st) && hook != nullptr) st = hook->beforeRow(hook->context, s);
    if (ok(st)) {
      r = scanSingleIMcu(s, preview);
      if (r == RowResult::Fail) st = s.rowFailure;
      if (r == RowResult::McuError) st = Status::Corrupt;
    }
    if (!ok(st)) {
      s.regionMap.fail();
      return st;
    }
  }
  return s.regionMap.finish();
}

}  // namespace

Status finishDecodedMap(DecoderInfo& s) {
  if (!buildsMapWhileDecoding(s)) return Status::Corrupt;
  return scanRowsIntoMap(s, nullptr, nullptr);
}

bool recordPositionAhead(DecoderInfo& s) {
  const uint32_t n = __atomic_load_n(&s.scanRecCount, __ATOMIC_RELAXED);
  if (s.pScanSnapshots == nullptr || n >= s.scanRecCapacity) return false;
  if (!restartBeforeMcu(s)) return false;
  ZIRKJ_EntropySnapshot& e = s.pScanSnapshots[n];
  saveSequentialEntry(s, e, s.restartInterval == 0);
  if (!skipSequentialMcu(s)) return false;
  e.flags |= kEntryComplete;
  __atomic_store_n(&s.scanRecCount, n + 1, __ATOMIC_RELEASE);
  return n + 1 < s.scanRecCapacity;
}

bool hasScanRecords(const DecoderInfo& s, uint32_t choice) {
  if (s.pHuffState == nullptr || s.pStream == nullptr) return false;
  return choice == kScanRecordDc ? s.pDualScanOut != nullptr : s.pScanSnapshots != nullptr;
}

RowResult scanRowAhead(DecoderInfo& s, uint32_t choice) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  const uint32_t rowsPer = scanRowsPerIMcuRow(s);
  for (uint32_t y = 0; y < rowsPer; ++y) {
    s.mcuRowInIMcu = y;
    for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
      s.mcuCol = x;
      if (!(choice == kScanRecordDc ? recordDcAhead(s) : recordPositionAhead(s)))
        return RowResult::McuError;
    }
  }
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  if (s.pIMcuCtl != nullptr) setupIMcu(s);
  return RowResult::More;
}

RowResult scanAheadStep(DecoderInfo& s, uint32_t choice) {
  const Status st = checkProgress(s);
  if (!ok(st)) return fail(s, st);
  const RowResult r = scanRowAhead(s, choice);
  ++s.rowsWritten;
  return r;
}

namespace {

// A failed MCU of the map-building pass: the scan is final.
RowResult mcuFailed(DecoderInfo& s) {
  return s.inputFailed ? fail(s, Status::IoError) : RowResult::McuError;
}

// The MCUs from s.mcuCol to the end of its restart interval passed unread when none of them
// but the first is an entry column, the interval ends in this MCU row and its marker lies in
// the window; their count, or 0 when they must be decoded. Tried once an interval: at its
// first MCU or at its last entry column. False when the interval's restart processing fails.
bool passInterval(DecoderInfo& s, uint32_t interval, uint32_t& passed) {
  passed = 0;
  if (!restartBeforeMcu(s)) return false;
  const uint32_t x = s.mcuCol;
  const uint32_t left = s.pHuffState->restartsToGo;
  if (x % interval != 0 && left != s.restartInterval) return true;
  const uint64_t end = uint64_t{x} + left;
  const uint64_t nextEntry = (uint64_t{x} / interval + 1) * interval;
  if (end <= nextEntry && end <= s.mcusPerRow) passed = passIntervalInWindow(s);
  return true;
}

// The MCUs of one iMCU row of the map-building pass, with the DC sample of every block into
// `dc` when given; None when all went.
RowResult scanMcus(DecoderInfo& s, const DcSampleRows* dc) {
  RegionMap& map = s.regionMap;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const uint32_t interval = map.interval();
  const uint32_t rowsPer = scanRowsPerIMcuRow(s);
  const bool passing = dc == nullptr && s.restartInterval != 0 && intervalPassing().on;
  uint32_t intervalsPassed = 0;
  for (uint32_t y = 0; y < ctl.mcuRowsPerIMcuRow; ++y) {
    const uint32_t row = s.iMcuRow * rowsPer + y;
    if (dataHasEnded(s)) map.shareRowsFrom(row);
    s.mcuRowInIMcu = y;
    for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
      s.mcuCol = x;
      ZIRKJ_EntropySnapshot* e = nullptr;
      if (x % interval == 0) {
        if (!restartBeforeMcu(s)) return mcuFailed(s);
        e = map.entryToFill(row, x);
        if (e == nullptr) return fail(s, Status::OutOfMemory);
        saveSequentialEntry(s, *e, s.restartInterval == 0);
      }
      uint32_t passed = 0;
      if (passing && !passInterval(s, interval, passed)) return mcuFailed(s);
      bool decoded = true;
      if (passed != 0) {
        x += passed - 1;
        s.mcuCol = x;
        ++intervalsPassed;
      } else if (dc != nullptr) {
        std::memset(ctl.block, 0, sizeof(int16_t) * 64 * s.blocksInMcu);
        decoded = decodeSequentialMcu<Keep::All>(s, ctl.pBlock);
        if (decoded) previewMcu(s, *dc, x, y);
      } else {
        decoded = skipSequentialMcu(s);
      }
      if (!decoded) return mcuFailed(s);
      if (e != nullptr) e->flags |= kEntryComplete;
    }
  }
  if (intervalsPassed != 0)
    intervalPassing().passed.fetch_add(intervalsPassed, std::memory_order_relaxed);
  return RowResult::None;
}

}  // namespace

uint32_t previewRowWidth(const DecoderInfo& s) {
  return s.mcusPerRow * (s.compsInScan > 1 ? s.maxHSampFactor : 1u);
}

RowResult scanSingleIMcu(DecoderInfo& s, ScanPreview* preview) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  DcSampleRows dc;
  uint8_t* rows[kMaxComponents][kMaxSampFactor] = {};
  if (preview != nullptr) {
    dc.across = preview->rowWidth;
    for (int c = 0; c < s.numComponents; ++c) {
      for (uint32_t r = 0; r < s.maxVSampFactor && r < kMaxSampFactor; ++r)
        rows[c][r] = preview->rows[c].data() + size_t{r} * preview->rowWidth;
      dc.rows[c] = rows[c];
    }
  }
  const RowResult r = scanMcus(s, preview != nullptr ? &dc : nullptr);
  if (r != RowResult::None) return r;
  if (preview != nullptr) previewRows(s, *preview);
  return countSequentialRow(s);
}

RowResult scanSingleIMcuInto(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  DcSampleRows dc;
  dc.across = previewRowWidth(s);
  for (int c = 0; c < s.numComponents; ++c) dc.rows[c] = compRows[c];
  const RowResult r = scanMcus(s, &dc);
  if (r != RowResult::None) return r;
  return countSequentialRow(s);
}

IntervalPassing& intervalPassing() {
  static IntervalPassing passing;
  return passing;
}

Status buildSequentialMap(DecoderInfo& s, ScanPreview* preview, const MapRowHook* hook) {
  if (s.compsInScan != s.numComponents && s.compsInScan != 1) return Status::Unsupported;
  const uint32_t interval = snapshotInterval(s.restartInterval, s.mcusPerRow);
  Status st = s.regionMap.start(s.mcuRows, s.mcusPerRow, interval);
  if (!ok(st)) return st;
  s.iMcuRow = 0;
  s.mcuRowCtr = 0;
  setupIMcu(s);
  return scanRowsIntoMap(s, preview, hook);
}

Status buildProgressiveMaps(DecoderInfo& s) {
  if (dcOnlyRoad(s)) return decodeFirstScanAlone(s);
  Status st = startProgressive(s);
  if (!ok(st)) return st;
  st = startProgressiveMaps(s);
  if (!ok(st)) return st;
  s.iMcuRow = 0;
  s.mcuRowCtr = 0;
  setupIMcu(s);
  for (RowResult r = RowResult::More; r == RowResult::More;) {
    st = checkProgress(s);
    if (!ok(st)) return st;
    r = progDecodeScans(s);
    if (r == RowResult::McuError) return Status::Corrupt;
    if (r == RowResult::Fail) return s.rowFailure;
    r = countCoefRow(s);
  }
  return finishProgressiveMaps(s);
}

Status finishProgressiveMaps(DecoderInfo& s) {
  for (RegionMap& m : s.scanMaps) {
    if (m.state() == RegionMap::State::Empty) continue;
    const Status st = m.finish();
    if (!ok(st)) return st;
  }
  return Status::Ok;
}

Status startProgressiveMaps(DecoderInfo& s) {
  // Every map needs its own number: no more than the scans that can be kept.
  if (snapshotsBefore(s, s.scanCount) > static_cast<uint32_t>(kMaxScans))
    return Status::Unsupported;
  const uint32_t across = mcusAcross(s);
  for (uint32_t k = 0, number = 0; k < s.scanCount; ++k) {
    const ZIRKJ_ScanInfo& scan = s.scans[k];
    const ZIRKJ_ComponentInfo& c = s.pCompInfo[scan.compIndex[0]];
    Status st = Status::Ok;
    if (scan.compsInScan > 1) {
      st = s.scanMaps[number++].start(s.totalIMcuRows, across, kDefaultSnapshotInterval);
    } else {
      // Block row y of an iMCU row exists in the iMCU rows that reach it. A picture shorter
      // than one MCU has no second block row: its map number stays empty, and unread.
      for (uint32_t y = 0; y < c.vSampFactor && ok(st); ++y) {
        const uint32_t rows = (c.heightInBlocks - y + c.vSampFactor - 1) / c.vSampFactor;
        RegionMap& map = s.scanMaps[number++];
        if (rows != 0) st = map.start(rows, c.widthInBlocks, kDefaultSnapshotInterval);
      }
    }
    if (!ok(st)) return st;
  }
  s.pScanMaps = s.scanMaps;
  return Status::Ok;
}

RowResult progScanSingleIMcu(DecoderInfo& s) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  if (s.pScanMaps != s.scanMaps) return fail(s, Status::Unsupported);
  const RowResult r = progDecodeScans(s);
  if (r != RowResult::None) return r;
  return countCoefRow(s);
}

}  // namespace yav::jpeg
