// iMCU-row decoding at full size, sequential and progressive, and the context-row driver.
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
#include "jpeg/decoder/rows/scan_records.h"
#include "jpeg/decoder/state/markers.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"

namespace yav::jpeg {

namespace {

// An MCU that fails this far above the picture's end fails the decode; nearer to the end it
// decodes as zero coefficients, so that files cut in their last rows still show.
constexpr uint32_t kTolerableTailRows = 15;

// Row groups of the context protocol: 7 go out once a row is decoded; the eighth waits until
// the next row is in the other list, where it is group 9.
constexpr uint32_t kGroupsAtOnce = 7;
constexpr uint32_t kPostponedGroup = 9;
constexpr uint32_t kPostponedEnd = 10;
enum ContextState : uint8_t { kPrepare = 0, kEmit = 1, kPostponed = 2 };

uint32_t mcusAcross(const DecoderInfo& s) {
  return (static_cast<uint32_t>(s.imageWidth) + s.mcuWidth - 1) / s.mcuWidth;
}

const uint8_t* rangeCentre(const DecoderInfo& s, int scanPosition) {
  return (scanPosition == 0 ? s.pRangeLimit : s.pRangeLimitChroma) + 128;
}

// Polled once per iMCU row.
Status checkProgress(DecoderInfo& s) {
  if (s.pCancel != nullptr && __atomic_load_n(s.pCancel, __ATOMIC_RELAXED) != 0)
    return Status::Cancelled;
  if (s.pCheckFn != nullptr && s.pCheckFn(s.pDecInfo, s.rowsWritten) == 0) return Status::Stopped;
  return Status::Ok;
}

bool inTolerableTail(const DecoderInfo& s) {
  return s.imageHeight - s.iMcuRow * s.mcuHeight <= kTolerableTailRows;
}

RowResult fail(DecoderInfo& s, Status why) {
  s.rowFailure = why;
  return RowResult::Fail;
}

// The last real sample row is repeated by pointer below the picture's end.
void bottomEdge(DecoderInfo& s) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  uint8_t** const* lists = m.pXList[m.whichList];
  for (int c = s.numComponents - 1; c >= 0; --c) {
    const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    const uint32_t v = k.vSampFactor;
    uint32_t left = k.downsampledHeight % (8 * v);
    if (left == 0) left = 8 * v;
    for (uint32_t i = left; i < left + 2 * v; ++i) lists[c][i] = lists[c][left - 1];
  }
  // Row groups are maxVSampFactor picture rows: those that hold rows of this last iMCU row.
  const uint32_t rows = s.imageHeight - (s.totalIMcuRows - 1) * s.mcuHeight;
  m.rowGroupsAvail = (rows + s.maxVSampFactor - 1) / s.maxVSampFactor;
}

// After the first row, the entries around each list name the rows above and below.
void wrapAround(DecoderInfo& s) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  for (int c = 0; c < s.numComponents; ++c) {
    const int32_t v = s.pCompInfo[c].vSampFactor;
    for (int32_t i = v - 1; i >= 0; --i) {
      for (uint8_t** list : {m.pXList[0][c], m.pXList[1][c]}) {
        list[i - v] = list[9 * v + i];
        list[10 * v + i] = list[i];
      }
    }
  }
}

// Scaled rows need no context: each row's groups go out as soon as it is decoded. On the last
// row only the groups that hold picture rows do (counted in full-size groups).
void lastScaledGroups(DecoderInfo& s) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  if (s.scaleShift > 3 || m.iMcuRowCtr < s.totalIMcuRows) return;
  const uint32_t rows = s.imageHeight - (s.totalIMcuRows - 1) * s.mcuHeight;
  m.rowGroupsAvail = (rows + s.maxVSampFactor - 1) / s.maxVSampFactor;
}

template <RowDecoder Decode, bool kContext = true, StepKind kStep = StepKind::Output>
RowResult contextDriver(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  RowResult r = RowResult::None;
  if (m.bufferFull == 0) {
    const Status st = checkProgress(s);
    if (!ok(st)) return fail(s, st);
    r = Decode(s, m.pXList[m.whichList]);
    if (r == RowResult::McuError) return fail(s, Status::Corrupt);
    if (r == RowResult::Fail) return r;
    m.bufferFull = 1;
    ++m.iMcuRowCtr;
    if constexpr (!kContext) {
      m.rowGroupCtr = 0;
      m.rowGroupsAvail = kGroupsAtOnce;
      lastScaledGroups(s);
    }
  }
  if constexpr (!kContext) {
    const uint32_t before = *rowCtr, groupBefore = m.rowGroupCtr;
    outputStep(s, kStep, rowCtr, rowsAvail);
    const bool stuck = *rowCtr == before && m.rowGroupCtr == groupBefore;
    if (m.rowGroupCtr < m.rowGroupsAvail && !stuck) return RowResult::None;
    m.whichList ^= 1;
    m.bufferFull = 0;
    return r;
  }
  if (m.contextState == kPostponed) {
    outputStep(s, StepKind::Output, rowCtr, rowsAvail);
    if (m.rowGroupCtr < m.rowGroupsAvail) return RowResult::None;
    m.contextState = kPrepare;
    if (rowsAvail <= *rowCtr) return RowResult::None;
  }
  if (m.contextState == kPrepare) {
    m.rowGroupCtr = 0;
    m.rowGroupsAvail = kGroupsAtOnce;
    if (m.iMcuRowCtr == s.totalIMcuRows) bottomEdge(s);
    m.contextState = kEmit;
  }
  const uint32_t before = *rowCtr, groupBefore = m.rowGroupCtr;
  outputStep(s, StepKind::Output, rowCtr, rowsAvail);
  // A step that makes no progress (every row written) ends the row.
  const bool stuck = *rowCtr == before && m.rowGroupCtr == groupBefore;
  if (m.rowGroupCtr < m.rowGroupsAvail && !stuck) return RowResult::None;
  if (m.iMcuRowCtr == s.window.firstIMcuRow + 1) wrapAround(s);
  m.whichList ^= 1;
  m.bufferFull = 0;
  m.rowGroupCtr = kPostponedGroup;
  m.rowGroupsAvail = kPostponedEnd;
  m.contextState = kPostponed;
  return r;
}

// Transforms the blocks of MCU (x, y) of the iMCU row into the lists, the window's first MCU
// column `first` at sample column 0. Inlined into each instantiation of the MCU loop, as into
// the one loop it serves most.
[[gnu::always_inline]] inline void transformMcu(DecoderInfo& s, uint8_t** const* compRows,
                                                uint32_t x, uint32_t y, uint32_t first) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const bool lastRow = s.iMcuRow + 1 >= s.totalIMcuRows;
  uint32_t b = 0;
  for (int p = 0; p < s.compsInScan; ++p) {
    const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
    const uint32_t width = x + 1 == s.mcusPerRow ? c.lastColWidth : c.mcuBlocksWide;
    for (uint32_t r = 0; r < c.mcuBlocksHigh; ++r, b += c.mcuBlocksWide) {
      if ((lastRow && r + y >= c.lastRowHeight) || width == 0) continue;
      uint8_t** rows = compRows[c.index] + 8 * (y + r);
      for (uint32_t k = 0; k < width; ++k) {
        const int32_t last = s.lastCoefPos[b + k];
        s.pIDct[last < 28 ? last : 28](rangeCentre(s, p), c.pIDctMult, ctl.pBlock[b + k], rows,
                                       (x - first) * c.mcuSampleWidth + 8 * k);
      }
    }
  }
}

}  // namespace

uint32_t snapshotsBefore(const DecoderInfo& s, uint32_t k) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < k && j < s.scanCount; ++j) {
    const ZIRKJ_ScanInfo& scan = s.scans[j];
    n += scan.compsInScan > 1 ? 1 : s.pCompInfo[scan.compIndex[0]].vSampFactor;
  }
  return n;
}

// One scan's MCUs of the current iMCU row of the progressive coefficient buffer. While the
// state builds its maps, every MCU row records an entry every interval MCUs in map
// `number` + row; a region decode starts each MCU row at the entry at or left of the
// window's first column and stops after its last.
namespace {

// No data comes back once it has run out without a restart marker to follow: every later
// position of the scan is the same, so the map rows from here on can share one row.
bool dataHasEnded(const DecoderInfo& s) {
  return s.pHuffState->insufficientData != 0 &&
         (s.restartInterval == 0 || s.unreadMarker == markers::kEoi);
}

// Records the entry of MCU x of map row `row` when x is an entry column (e is then that entry,
// else null); false when the map has no room for it.
bool saveScanEntry(DecoderInfo& s, RegionMap& m, uint32_t row, uint32_t x,
                   ZIRKJ_EntropySnapshot*& e) {
  e = nullptr;
  if (x % m.interval() != 0) return true;
  e = m.entryToFill(row, x);
  if (e == nullptr) return false;
  capturePosition(s, *e);
  return true;
}

// Restores the position of entry column x of map row `row`; false without a complete entry.
bool restoreScanEntry(DecoderInfo& s, const RegionMap& m, uint32_t row, uint32_t x) {
  const ZIRKJ_EntropySnapshot* e = m.entry(row, x);
  if (e == nullptr || (e->flags & kEntryComplete) == 0) return false;
  return ok(applyPosition(s, *e));
}

bool decodeScanRow(DecoderInfo& s, const ZIRKJ_ScanInfo& scan, uint32_t number) {
  const uint32_t across = mcusAcross(s);
  const McuDecoder decode = progressiveDecoderFor(s);
  const McuRowDecoder decodeRow = progressiveRowDecoderFor(s);
  // Scans past the last map number have no maps: maps are only built when every scan has one.
  const bool building = number < static_cast<uint32_t>(kMaxScans) &&
                        s.scanMaps[number].state() == RegionMap::State::Building;
  const RegionMap* reading = building ? nullptr : s.pScanMaps;
  const ZIRKJ_OutputWindow& w = s.window;
  auto block = [&](int c, uint32_t by, uint32_t bx) {
    return s.coefStore.data() + s.coefOffset[c] +
           (size_t{by} * across * s.pCompInfo[c].hSampFactor + bx) * 64;
  };
  // Runs MCUs from..to-1 of map row `row`; `place` fills the blocks of MCU x.
  auto run = [&](uint32_t map, uint32_t from, uint32_t to, auto place) {
    int16_t* blocks[kMaxBlocksInMcu];
    RegionMap* filling = building ? &s.scanMaps[map] : nullptr;
    if (reading != nullptr) {
      const RegionMap& m = reading[map];
      from = from / m.interval() * m.interval();
      if (!restoreScanEntry(s, m, s.iMcuRow, from)) return false;
    }
    s.scanMapNumber = map;
    if (filling == nullptr) {
      // Without a map to fill, the MCUs are decoded in one call.
      if (from >= to) return true;
      place(from, blocks);
      uint32_t done = 0;
      const bool good = decodeRow(s, blocks, to - from, done);
      s.mcuCol = from + (done < to - from ? done : to - from - 1);
      return good;
    }
    if (dataHasEnded(s)) filling->shareRowsFrom(s.iMcuRow);
    for (uint32_t x = from; x < to; ++x) {
      place(x, blocks);
      s.mcuCol = x;
      ZIRKJ_EntropySnapshot* e = nullptr;
      if (!saveScanEntry(s, *filling, s.iMcuRow, x, e)) return false;
      if (!decode(s, blocks)) return false;
      if (e != nullptr) e->flags |= kEntryComplete;
    }
    return true;
  };
  if (scan.compsInScan > 1) {
    uint32_t from = 0, to = across;
    if (reading != nullptr) {
      // MCUs of the frame at the decode's scale that hold the window's columns.
      const uint32_t unit =
          std::max<uint32_t>(1, (uint32_t{s.mcuWidth} * s.scaleNum) >> s.scaleShift);
      from = w.originX / unit;
      const uint32_t end = (w.x0 + w.width + unit - 1) / unit;
      to = end < across ? end : across;
    }
    return run(number, from, to, [&](uint32_t x, int16_t** blocks) {
      int b = 0;
      for (int k = 0; k < scan.compsInScan; ++k) {
        const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
        for (uint32_t by = 0; by < c.vSampFactor; ++by)
          for (uint32_t bx = 0; bx < c.hSampFactor; ++bx)
            blocks[b++] = block(c.index, by, x * c.hSampFactor + bx);
      }
    });
  }
  const ZIRKJ_ComponentInfo& c = *s.pScanComp[0];
  uint32_t from = 0, to = c.widthInBlocks;
  if (reading != nullptr) {
    const uint32_t side = std::max<uint32_t>(1, 8u >> s.scaleShift);
    from = w.firstCol[c.index] / side;
    const uint32_t end = (w.firstCol[c.index] + w.cols[c.index] + side - 1) / side;
    to = end < to ? end : to;
  }
  for (uint32_t by = 0; by < c.vSampFactor; ++by) {
    if (s.iMcuRow * c.vSampFactor + by >= c.heightInBlocks) break;
    if (!run(number + by, from, to,
             [&](uint32_t x, int16_t** blocks) { blocks[0] = block(c.index, by, x); }))
      return false;
  }
  return true;
}

}  // namespace

uint64_t iMcuRowTop(const DecoderInfo& s) {
  return (uint64_t{s.iMcuRow} * s.mcuHeight * s.scaleNum) >> s.scaleShift;
}

McuSpan windowMcus(const DecoderInfo& s) {
  const ZIRKJ_OutputWindow& w = s.window;
  // Picture columns of one MCU at the decode's scale: a scan of one component has one block
  // per MCU.
  uint32_t unit = s.mcuWidth;
  if (s.compsInScan == 1 && s.pScanComp[0] != nullptr && s.pScanComp[0]->hSampFactor != 0)
    unit = 8u * s.maxHSampFactor / s.pScanComp[0]->hSampFactor;
  unit = (unit * s.scaleNum) >> s.scaleShift;
  if (unit == 0) unit = 1;
  McuSpan span;
  span.first = w.originX / unit;
  const uint64_t end = (uint64_t{w.x0} + w.width + unit - 1) / unit;
  span.end = end < s.mcusPerRow ? static_cast<uint32_t>(end) : s.mcusPerRow;
  if (w.width == 0) span.first = 0, span.end = s.mcusPerRow;
  if (span.first > span.end) span.first = span.end;
  return span;
}

void setupIMcu(DecoderInfo& s) {
  s.pIMcuCtl = &s.iMcuCtlStore;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  for (int b = 0; b < kMaxBlocksInMcu; ++b) ctl.pBlock[b] = ctl.block[b];
  if (s.compsInScan > 1) {
    ctl.mcuRowsPerIMcuRow = 1;
  } else if (s.pScanComp[0] != nullptr) {
    const ZIRKJ_ComponentInfo& c = *s.pScanComp[0];
    ctl.mcuRowsPerIMcuRow = s.iMcuRow + 1 < s.totalIMcuRows ? c.vSampFactor : c.lastRowHeight;
  }
  ctl.mcuCtr = 0;
  ctl.mcuVertOffset = 0;
}

namespace {

// MCUs from..to-1 of MCU row y of the iMCU row: those in the window's span are decoded and
// transformed, the others passed with the predictors kept right. None when all went. With
// kMap the state's own map takes the entries (see buildsMapWhileDecoding).
template <bool kMap>
RowResult decodeMcuRun(DecoderInfo& s, uint8_t** const* compRows, uint32_t y, uint32_t from,
                       uint32_t to, const McuSpan& span) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  s.mcuRowInIMcu = y;
  if constexpr (kMap) startDecodedMapRow(s, decodedMapRow(s, s.iMcuRow, y));
  for (uint32_t x = from; x < to; ++x) {
    s.mcuCol = x;
    const bool wanted = x >= span.first && x < span.end;
    auto decodeMcu = [&] {
      if (!wanted) return skipSequentialMcu(s);
      std::memset(ctl.block, 0, sizeof(int16_t) * 64 * s.blocksInMcu);
      return decodeSequentialMcu<Keep::All>(s, ctl.pBlock);
    };
    bool decoded;
    if constexpr (kMap) {
      ZIRKJ_EntropySnapshot* entry = nullptr;
      decoded = beforeDecodedMapMcu(s, decodedMapRow(s, s.iMcuRow, y), entry) && decodeMcu();
      afterDecodedMapMcu(s, entry, decoded);
    } else {
      decoded = decodeMcu();
    }
    if (!decoded) {
      if (s.inputFailed) return fail(s, Status::IoError);
      if (!inTolerableTail(s)) {
        ctl.mcuVertOffset = y, ctl.mcuCtr = x;
        return RowResult::McuError;
      }
      std::memset(ctl.block, 0, sizeof ctl.block);
      for (int32_t& p : s.lastCoefPos) p = 0;
    }
    if (wanted) transformMcu(s, compRows, x, y, span.first);
  }
  return RowResult::None;
}

RowResult countSequentialRow(DecoderInfo& s) {
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  setupIMcu(s);
  return RowResult::More;
}

}  // namespace

uint32_t scanRowsPerIMcuRow(const DecoderInfo& s) {
  return s.compsInScan > 1 || s.pScanComp[0] == nullptr ? 1u : s.pScanComp[0]->vSampFactor;
}

RowResult decodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.scaleShift != 0) return decodeSingleIMcuResize(s, compRows);
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuCtr = 0;
  const McuSpan span = windowMcus(s);
  const bool mapping = buildsMapWhileDecoding(s);
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    const RowResult r = mapping ? decodeMcuRun<true>(s, compRows, y, 0, s.mcusPerRow, span)
                                : decodeMcuRun<false>(s, compRows, y, 0, s.mcusPerRow, span);
    if (r != RowResult::None) return r;
  }
  return countSequentialRow(s);
}

RowResult regionDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  if (iMcuRowTop(s) >= uint64_t{s.window.y0} + s.window.height) return RowResult::Done;
  if (s.pRegionMap == nullptr) return fail(s, Status::Unsupported);
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuCtr = 0;
  const McuSpan span = windowMcus(s);
  const uint32_t interval = s.pRegionMap->interval();
  // Each MCU row starts at the entry at or left of the window's first column.
  const uint32_t c0 = span.first / interval * interval;
  const uint32_t rowsPer = scanRowsPerIMcuRow(s);
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    const ZIRKJ_EntropySnapshot* e = s.pRegionMap->entry(s.iMcuRow * rowsPer + y, c0);
    if (e == nullptr || (e->flags & kEntryComplete) == 0) return fail(s, Status::Corrupt);
    const Status st = applyPosition(s, *e);
    if (!ok(st)) return fail(s, st);
    const RowResult r = decodeMcuRun<false>(s, compRows, y, c0, span.end, span);
    if (r != RowResult::None) return r;
  }
  return countSequentialRow(s);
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

bool decodeMcuFromMap(DecoderInfo& s, int16_t* const* blocks, McuDecoder decode) {
  const RegionMap* map = s.pRegionMap;
  if (map == nullptr) return false;
  if (s.mcuCol % map->interval() == 0) {
    const ZIRKJ_EntropySnapshot* e =
        map->entry(s.iMcuRow * scanRowsPerIMcuRow(s) + s.mcuRowInIMcu, s.mcuCol);
    if (e == nullptr || (e->flags & kEntryComplete) == 0) return false;
    if (!ok(applyPosition(s, *e))) return false;
  }
  return decode(s, blocks);
}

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

namespace {

// Whether a scan gives nothing that the decode's kernels read: at 1/8 they read DC alone, so an
// AC scan is passed by the walk but never decoded, unless its map is being built.
bool scanUnread(const DecoderInfo& s, const ZIRKJ_ScanInfo& scan) {
  return s.scaleShift >= 3 && scan.Ss > 0 && s.pScanMaps != s.scanMaps;
}

// Decodes one iMCU row of every scan into the coefficient buffer; None when it is there.
RowResult progDecodeScans(DecoderInfo& s) {
  std::memset(s.coefStore.data(), 0, s.coefStore.bytes());
  for (uint32_t n = 0, number = 0; n < s.scanCount; ++n) {
    ZIRKJ_ScanInfo& scan = s.scans[n];
    if (scanUnread(s, scan)) {
      number += scan.compsInScan > 1 ? 1 : s.pCompInfo[scan.compIndex[0]].vSampFactor;
      continue;
    }
    // A region restores each MCU row from its map instead of the scan's own position.
    Status st = Status::Ok;
    if (s.pScanMaps != nullptr && s.pScanMaps != s.scanMaps)
      selectScan(s, scan);
    else
      st = enterScan(s, scan);
    if (!ok(st)) return fail(s, st);
    const uint32_t first = number;
    number += scan.compsInScan > 1 ? 1 : s.pCompInfo[scan.compIndex[0]].vSampFactor;
    if (!decodeScanRow(s, scan, first)) {
      if (s.pScanMaps != nullptr && s.pScanMaps != s.scanMaps) return fail(s, Status::Corrupt);
      if (s.inputFailed) return fail(s, Status::IoError);
      if (!inTolerableTail(s)) return RowResult::McuError;
      s.pHuffState->insufficientData = 1;  // the rest of this scan has no data
    }
    capturePosition(s, scan.position);
  }
  return RowResult::None;
}

}  // namespace

RowResult progDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  const RowResult r = progDecodeScans(s);
  if (r != RowResult::None) return r;
  return s.window.crop ? progIdctPartial(s, compRows) : progIdct(s, compRows);
}

namespace {

// Transforms the blocks of each component that hold the window's decoded columns, block j of a
// row at sample column j x side - firstCol.
void transformCoefRow(DecoderInfo& s, uint8_t** const* compRows) {
  ZIRKJ_IDctKernel* const kernel = s.pCoefRowIdct;
  if (s.scaleShift >= 4 || kernel == nullptr) return;
  const uint32_t side = 8u >> s.scaleShift;
  const uint32_t across = mcusAcross(s);
  const ZIRKJ_OutputWindow& w = s.window;
  for (int c = 0; c < s.numComponents; ++c) {
    const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    const uint32_t perRow = across * k.hSampFactor;
    const uint32_t firstBlock = w.firstCol[c] / side;
    const uint32_t endBlock = (w.firstCol[c] + w.cols[c] + side - 1) / side;
    const uint32_t end = w.crop && endBlock < perRow ? endBlock : perRow;
    for (uint32_t by = 0; by < k.vSampFactor; ++by) {
      const int16_t* coef = s.coefStore.data() + s.coefOffset[c] + size_t{by} * perRow * 64;
      for (uint32_t bx = firstBlock; bx < end; ++bx)
        kernel(rangeCentre(s, c), k.pIDctMult, coef + size_t{bx} * 64, compRows[c] + by * side,
               bx * side - w.firstCol[c]);
    }
  }
}

}  // namespace

RowResult countCoefRow(DecoderInfo& s) {
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuRowsPerIMcuRow = 1;
  ctl.mcuCtr = 0;
  ctl.mcuVertOffset = 0;
  return RowResult::More;
}

RowResult progIdct(DecoderInfo& s, uint8_t** const* compRows) {
  transformCoefRow(s, compRows);
  return countCoefRow(s);
}

RowResult progIdctPartial(DecoderInfo& s, uint8_t** const* compRows) {
  const ZIRKJ_OutputWindow& w = s.window;
  // Rows below the window are not wanted; rows above it are counted untransformed.
  if (iMcuRowTop(s) >= uint64_t{w.y0} + w.height) return RowResult::Done;
  if (s.iMcuRow >= w.firstIMcuRow) transformCoefRow(s, compRows);
  return countCoefRow(s);
}

RowResult skipSingleIMcu(DecoderInfo& s) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  const DecInfo* d = s.pDecInfo;
  // Every wanted row lies behind: the crop's end, or the picture's.
  const uint64_t wantedEnd = d != nullptr && d->regionMode != 0
                                 ? uint64_t{static_cast<uint32_t>(d->regionY)} + d->regionHeight
                                 : static_cast<uint64_t>(s.convHeight);
  const uint64_t reached = s.srcHeight > 0
                               ? uint64_t{s.outputRow} * static_cast<uint32_t>(s.convHeight) /
                                     static_cast<uint32_t>(s.srcHeight)
                               : 0;
  if (reached > wantedEnd) return RowResult::Done;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuCtr = 0;
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    s.mcuRowInIMcu = y;
    for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
      s.mcuCol = x;
      if (skipSequentialMcu(s)) continue;
      if (s.inputFailed) return fail(s, Status::IoError);
      if (inTolerableTail(s)) return RowResult::Done;  // the last rows are given up
      ctl.mcuVertOffset = y, ctl.mcuCtr = x;
      return RowResult::McuError;
    }
  }
  return countSequentialRow(s);
}

namespace {

// Moves the destination cursor past `rows` rows that another decode writes.
void passOutputRows(DecoderInfo& s, uint32_t rows) {
  const int32_t left = s.convHeight - s.rowsWritten;
  const int32_t n = static_cast<int32_t>(rows) < left ? static_cast<int32_t>(rows) : left;
  if (n <= 0) return;
  if (s.outputFormat == ZIRK_FORMAT_YUV420P) {
    const ptrdiff_t chroma = (s.planeStride + 1) >> 1;
    s.pOut += ptrdiff_t{n} * s.planeStride;
    // Chroma rows go with the even rows.
    const ptrdiff_t chromaRows = (s.rowsWritten + n + 1) / 2 - (s.rowsWritten + 1) / 2;
    s.pOutCb += chromaRows * chroma;
    s.pOutCr += chromaRows * chroma;
  } else {
    s.pOut += ptrdiff_t{n} * s.rowStep;
  }
  s.rowsWritten += n;
}

}  // namespace

RowResult leapfrogRow(DecoderInfo& s, bool pass) {
  // Exact DCT scales down to 1/8, where one iMCU row gives one row of output groups.
  if (s.exactScale == 0 || s.scaleShift > 3 || s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  const uint32_t row = s.iMcuRow;
  // The scaled driver polls the hook itself.
  if (pass || s.scaleShift == 0) {
    const Status st = checkProgress(s);
    if (!ok(st)) return fail(s, st);
  }
  if (pass) {
    const uint32_t before = s.outputRow;
    const RowResult r = skipSingleIMcu(s);
    if (r == RowResult::McuError) return fail(s, Status::Corrupt);
    if (r == RowResult::Fail) return r;
    standAtIMcuRow(s, s.iMcuRow);
    passOutputRows(s, s.outputRow - before);
    return r;
  }
  if (s.scaleShift != 0) {
    // The scaled driver hands a row's groups out as soon as it is decoded: call it until the
    // row is out.
    do {
      uint32_t rows = 0;
      const RowResult r = processDataResize(s, &rows, 1);
      s.outputRow += rows;
      if (r == RowResult::Fail) return r;
    } while (m.bufferFull != 0);
    return s.iMcuRow >= s.totalIMcuRows ? RowResult::Done : RowResult::More;
  }
  m.whichList = 0;
  const RowResult r = decodeSingleIMcu(s, m.pXList[0]);
  if (r == RowResult::McuError) return fail(s, Status::Corrupt);
  if (r == RowResult::Fail) return r;
  // Every row group at once: none waits for a row that the other thread may decode.
  uint32_t groups = kGroupsAtOnce + 1;
  if (row + 1 == s.totalIMcuRows) {
    bottomEdge(s);
    groups = m.rowGroupsAvail;
  }
  emitIMcuRow(s, StepKind::Output, groups);
  m.bufferFull = 0;
  return r;
}

// A reduced state goes to the scaled drivers: the full-size ones would write 8 x 8 blocks into
// rows laid out for smaller ones.
RowResult processData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.scaleShift != 0) return processDataResize(s, rowCtr, rowsAvail);
  return contextDriver<decodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult progProcessData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.scaleShift != 0) return progProcessDataResize(s, rowCtr, rowsAvail);
  return contextDriver<progDecodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult processDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<decodeSingleIMcuResize, false>(s, rowCtr, rowsAvail);
}

RowResult progProcessDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<progDecodeSingleIMcu, false>(s, rowCtr, rowsAvail);
}

RowResult processDataSkipRow(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.scaleShift != 0)
    return contextDriver<decodeSingleIMcuResize, false, StepKind::Skip>(s, rowCtr, rowsAvail);
  return contextDriver<decodeSingleIMcu, false, StepKind::Skip>(s, rowCtr, rowsAvail);
}

Status runRowLoop(DecoderInfo& s, RowDriver driver, uint32_t limit) {
  // A limit at the window's end follows the window, which grows when the first part of a split
  // takes over the rest of the picture.
  const bool toWindowEnd = limit == windowEnd(s);
  while (s.outputRow < windowEnd(s)) {
    if (toWindowEnd) limit = windowEnd(s);
    if (s.pCancel != nullptr && __atomic_load_n(s.pCancel, __ATOMIC_RELAXED) != 0)
      return Status::Cancelled;
    uint32_t rows = 0;
    const uint32_t before = s.outputRow;
    const RowResult r = driver(s, &rows, 1);
    s.outputRow += rows;
    if (r == RowResult::Fail) return s.rowFailure;
    if (r == RowResult::Done || s.outputRow >= limit) return Status::Ok;
    // A driver that neither produced rows nor decoded a row has nothing more to give.
    if (rows == 0 && r == RowResult::None && s.outputRow == before && s.pMainBuf->bufferFull &&
        s.rowsWritten >= s.totalOutRows)
      return Status::Ok;
  }
  return Status::Ok;
}

namespace {

// The last zigzag position that the reduced decoders of a scale take into account.
uint32_t reducedCutOff(uint32_t scaleShift) {
  switch (scaleShift) {
    case 1:
      return 18;
    case 2:
      return 4;
    default:
      return 0;
  }
}

// Zigzag positions first..last as bits.
uint64_t spectralBits(uint32_t first, uint32_t last) {
  if (first > last || first > 63) return 0;
  if (last > 63) last = 63;
  const uint64_t upToLast = last == 63 ? ~uint64_t{0} : (uint64_t{1} << (last + 1)) - 1;
  return upToLast & ~((uint64_t{1} << first) - 1);
}

}  // namespace

bool scaledScansComplete(const DecoderInfo& s) {
  if (s.scaleShift == 0) return false;
  const uint64_t needed = spectralBits(0, reducedCutOff(s.scaleShift));
  // Per component, the coefficients that a scan has given their final bits (T.81 G.1.1.1.2:
  // a scan of point transform Al 0 leaves no bit below it to refine).
  uint64_t final[kMaxComponents] = {};
  for (uint32_t n = 0; n < s.scanCount; ++n) {
    const ZIRKJ_ScanInfo& scan = s.scans[n];
    if (scan.Al != 0) continue;
    const uint64_t bits = spectralBits(scan.Ss, scan.Se);
    for (int k = 0; k < scan.compsInScan; ++k) final[scan.compIndex[k] & 3] |= bits;
  }
  for (int c = 0; c < s.numComponents; ++c)
    if ((final[c] & needed) != needed) return false;
  return true;
}

Status makeCoefficientRow(DecoderInfo& s) {
  // One iMCU row of coefficients for every component: v block rows of `across` x h blocks.
  const uint32_t across = mcusAcross(s);
  s.coefOffset[0] = 0;
  for (int c = 0; c < s.numComponents; ++c) {
    size_t blocks = 0;
    if (!checkedMul(across, size_t{s.pCompInfo[c].hSampFactor} * s.pCompInfo[c].vSampFactor,
                    blocks))
      return Status::OutOfMemory;
    s.coefOffset[c + 1] = s.coefOffset[c] + blocks * 64;
  }
  s.coefStore = Buffer<int16_t>::allocate(s.coefOffset[s.numComponents]);
  return s.coefStore.empty() ? Status::OutOfMemory : Status::Ok;
}

namespace {

// The restart interval that starts at MCU i of the scan (in scan order) ends before MCU
// `target`: a crop can pass it by its markers. Not in a scan of one component that has
// several block rows per iMCU row, whose MCU order does not follow the rows.
bool intervalEndsBefore(const DecoderInfo& s, uint64_t i, uint64_t target) {
  const uint32_t ri = s.restartInterval;
  if (ri == 0 || scanRowsPerIMcuRow(s) > 1) return false;
  return i + (ri - i % ri) <= target;
}

// MCUs of the scan before the window's first iMCU row.
uint64_t mcusAboveWindow(const DecoderInfo& s) {
  return uint64_t{s.window.firstIMcuRow} * scanRowsPerIMcuRow(s) * s.mcusPerRow;
}

// The sequential rows above a crop: entropy passed, whole restart intervals by their markers.
Status passSequentialRows(DecoderInfo& s) {
  const uint64_t target = mcusAboveWindow(s);
  const uint64_t perIMcuRow = uint64_t{scanRowsPerIMcuRow(s)} * s.mcusPerRow;
  const bool secondPart = s.pDecInfo != nullptr && s.pDecInfo->threadRole == ZIRK_ROLE_SECOND;
  // Whether rows were passed unread: the stream then stands behind them until a published
  // position is adopted.
  bool unread = false;
  for (uint64_t i = 0; i < target;) {
    if (i % perIMcuRow == 0) {
      s.iMcuRow = static_cast<uint32_t>(i / perIMcuRow);
      const Status st = checkProgress(s);
      if (!ok(st)) return st;
      if (secondPart) {
        // Rows above the first part's published one are not read at all; at it, its position
        // is adopted.
        const Handoff h = lookUpOtherThread(s);
        if (h == Handoff::Behind) {
          unread = true;
          i += perIMcuRow;
          continue;
        }
        if (h == Handoff::Fail || (unread && h != Handoff::Adopted)) return Status::IoError;
        unread = false;
      }
    }
    if (s.restartInterval != 0 && i % s.restartInterval == 0 && intervalEndsBefore(s, i, target)) {
      if (!jumpRestartInterval(s)) return s.inputFailed ? Status::IoError : Status::Corrupt;
      i += s.restartInterval;
      continue;
    }
    s.mcuCol = static_cast<uint32_t>(i % s.mcusPerRow);
    if (!skipSequentialMcu(s)) {
      if (s.inputFailed) return Status::IoError;
      if (!inTolerableTail(s)) return Status::Corrupt;
    }
    ++i;
  }
  if (unread) {
    // The last rows above the window were passed unread because the first part had published
    // a later row: that row is the window's first, and its position is where reading resumes.
    s.iMcuRow = static_cast<uint32_t>(target / perIMcuRow);
    if (lookUpOtherThread(s) != Handoff::Adopted) return Status::IoError;
  }
  return Status::Ok;
}

// The progressive rows above a crop: every scan's share decoded, nothing transformed.
Status passProgressiveRows(DecoderInfo& s) {
  while (s.iMcuRow < s.window.firstIMcuRow) {
    Status st = checkProgress(s);
    if (!ok(st)) return st;
    const RowResult r = progDecodeScans(s);
    if (r == RowResult::McuError) return Status::Corrupt;
    if (r == RowResult::Fail) return s.rowFailure;
    countCoefRow(s);
  }
  return Status::Ok;
}

// Row decoding and output begin at iMCU row k.
void startRowsAt(DecoderInfo& s, uint32_t k) {
  s.iMcuRow = k;
  s.mcuRowCtr = k;
  s.outputRow = (k * uint32_t{s.mcuHeight} * s.scaleNum) >> s.scaleShift;
  s.pMainBuf->iMcuRowCtr = k;
  const uint32_t h = static_cast<uint32_t>(s.srcHeight);
  s.pUpsampler->rowsToGo = s.outputRow < h ? h - s.outputRow : 0;
  setupIMcu(s);
}

// The window of a first part that took over: down to its record's crop, which now reaches the
// end of the split's rows.
void growWindowToRecord(DecoderInfo& s) {
  const DecInfo& d = *s.pDecInfo;
  const uint64_t end = uint64_t{static_cast<uint32_t>(d.regionY)} + d.regionHeight;
  const uint64_t limit = s.convHeight > 0 ? static_cast<uint64_t>(s.convHeight) : 0;
  const uint64_t bottom = end < limit ? end : limit;
  if (bottom > s.window.y0) s.window.height = static_cast<uint32_t>(bottom - s.window.y0);
}

}  // namespace

RowResult partialDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows) {
  // The first part of a split may take over the rest of the picture; its window grows.
  const bool firstPart = s.pDecInfo != nullptr && s.pDecInfo->threadRole == ZIRK_ROLE_FIRST;
  if (firstPart && checkOtherThread(s) == Claim::TookOver) growWindowToRecord(s);
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  if (iMcuRowTop(s) >= uint64_t{s.window.y0} + s.window.height) return RowResult::Done;
  if (firstPart) (void)lookUpOtherThread(s);  // publishes while the second part may use it
  if (s.iMcuRow < s.window.firstIMcuRow) {
    // A row above the window: its entropy data is passed, nothing is transformed.
    ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
    for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y)
      for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
        s.mcuCol = x;
        if (skipSequentialMcu(s)) continue;
        if (s.inputFailed) return fail(s, Status::IoError);
        if (!inTolerableTail(s)) {
          ctl.mcuVertOffset = y, ctl.mcuCtr = x;
          return RowResult::McuError;
        }
      }
    return countSequentialRow(s);
  }
  return decodeSingleIMcu(s, compRows);
}

RowResult processDataPartial(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<partialDecodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult processDataRegion(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<regionDecodeSingleIMcu>(s, rowCtr, rowsAvail);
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

int skipMcuUsingRestarts(DecoderInfo& s) {
  if (!s.window.crop || s.restartInterval == 0) return 0;
  const uint64_t target = mcusAboveWindow(s);
  const uint64_t i =
      (uint64_t{s.iMcuRow} * scanRowsPerIMcuRow(s) + s.mcuRowInIMcu) * s.mcusPerRow + s.mcuCol;
  if (i >= target || !intervalEndsBefore(s, i, target)) return 0;
  if (i % s.restartInterval != 0) return 2;
  return jumpRestartInterval(s) ? 1 : 0;
}

Status startProgressive(DecoderInfo& s) {
  ScanWalk walk;
  Status st = Status::Ok;
  while (ok(st) && !walk.done() && !scaledScansComplete(s)) st = walk.step(s);
  // A later scan that cannot be set up is a set-up failure of the decode.
  if (!ok(st) && st != Status::OutOfMemory) setLastError(ZIRK_ERR_INIT);
  if (!ok(st)) return st;
  // Tables defined between scans count: the multipliers follow the last definitions.
  st = buildMultipliers(s);
  if (!ok(st)) return st;
  return makeCoefficientRow(s);
}

Status decodeSequentialImage(DecoderInfo& s) {
  s.outputRow = 0;
  s.iMcuRow = 0;
  setupIMcu(s);
  if (!s.window.crop)
    return runRowLoop(s, s.scaleShift != 0 ? processDataResize : processData, windowEnd(s));
  if (s.pRegionMap != nullptr) {
    // The map must be of this scan: the same rows and entry spacing.
    const RegionMap& map = *s.pRegionMap;
    if (map.state() != RegionMap::State::Ready || map.rows() != s.mcuRows ||
        map.interval() != snapshotInterval(s.restartInterval, s.mcusPerRow))
      return Status::Unsupported;
    startRowsAt(s, s.window.firstIMcuRow);
    return runRowLoop(s, s.scaleShift != 0 ? processDataResize : processDataRegion, windowEnd(s));
  }
  const DecInfo* d = s.pDecInfo;
  const uint32_t role = d != nullptr ? d->threadRole : uint32_t{ZIRK_ROLE_NONE};
  // The second part of a split claims its rows, unless the first has taken them over.
  if (role == ZIRK_ROLE_SECOND && checkOtherThread(s) == Claim::PartTaken) return Status::Ok;
  const Status st = passSequentialRows(s);
  if (!ok(st)) return st;
  startRowsAt(s, s.window.firstIMcuRow);
  if (s.scaleShift != 0) return runRowLoop(s, processDataResize, windowEnd(s));
  // A first part's window may grow at a take-over: its rows end where its decoder says.
  const uint32_t limit =
      role == ZIRK_ROLE_FIRST ? static_cast<uint32_t>(s.srcHeight) : windowEnd(s);
  return runRowLoop(s, processDataPartial, limit);
}

namespace {

// The road of dcOnlyRoad: only the first scan is read, as a sequential one.
Status decodeFirstScanAlone(DecoderInfo& s) {
  const Status st = setupScan(s);
  if (!ok(st)) return st;
  return decodeSequentialImage(s);
}

}  // namespace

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

Status adoptScans(DecoderInfo& s, const DecoderInfo& master) {
  if (master.scanCount == 0 || master.pScanMaps == nullptr) return Status::Unsupported;
  // The scans a decode at this scale reads: those its own walk would have recorded.
  s.scanCount = 0;
  while (s.scanCount < master.scanCount && !scaledScansComplete(s)) {
    s.scans[s.scanCount] = master.scans[s.scanCount];
    ++s.scanCount;
  }
  // The master's tables as the walk left them: those defined between scans count.
  for (int i = 0; i < 4; ++i)
    if (master.pQuantTbl[i] != nullptr) s.pQuantTbl[i] = master.pQuantTbl[i];
  s.pScanMaps = master.pScanMaps;
  Status st = buildMultipliers(s);
  if (!ok(st)) return st;
  return makeCoefficientRow(s);
}

Status decodeProgressiveImage(DecoderInfo& s) {
  if (s.window.crop && s.pMasterScans != nullptr) {
    Status st = adoptScans(s, *s.pMasterScans);
    if (!ok(st)) return st;
    startRowsAt(s, s.window.firstIMcuRow);
    return runRowLoop(s, s.scaleShift != 0 ? progProcessDataResize : progProcessData, windowEnd(s));
  }
  if (dcOnlyRoad(s)) return decodeFirstScanAlone(s);
  Status st = startProgressive(s);
  if (!ok(st)) return st;
  s.outputRow = 0;
  s.iMcuRow = 0;
  setupIMcu(s);
  if (!s.window.crop)
    return runRowLoop(s, s.scaleShift != 0 ? progProcessDataResize : progProcessData, windowEnd(s));
  st = passProgressiveRows(s);
  if (!ok(st)) return st;
  startRowsAt(s, s.window.firstIMcuRow);
  return runRowLoop(s, s.scaleShift != 0 ? progProcessDataResize : progProcessData, windowEnd(s));
}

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
