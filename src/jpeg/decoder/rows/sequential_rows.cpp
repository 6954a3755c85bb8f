// Sequential iMCU rows at full size: whole, crop (rows above it passed, by restart markers
// where they can be), region (each MCU row from its map entry) and skipped rows, and the
// damaged-tail rule of every row decoder.
#include <cstdint>
#include <cstring>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/rows/handoff.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "jpeg/decoder/state/region_map.h"

namespace yav::jpeg {

RowResult onMcuFailure(DecoderInfo& s, TailMeasure measure) {
  if (s.inputFailed) return fail(s, Status::IoError);
  const bool inTail =
      measure == TailMeasure::FullSizeRows
          ? s.imageHeight - s.iMcuRow * s.mcuHeight <= kTolerableTailRows
          : int64_t{s.scaledHeight} - int64_t{s.outputRow} <= int64_t{kTolerableTailRows};
  return inTail ? RowResult::None : RowResult::McuError;
}

RowResult onMcuFailure(DecoderInfo& s, TailMeasure measure, uint32_t y, uint32_t x) {
  const RowResult r = onMcuFailure(s, measure);
  if (r == RowResult::McuError) s.pIMcuCtl->mcuVertOffset = y, s.pIMcuCtl->mcuCtr = x;
  return r;
}

namespace {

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
        s.pIDct[last < kLastFullSizeSlot ? last : kLastFullSizeSlot](
            rangeCentre(s, p), c.pIDctMult, ctl.pBlock[b + k], rows,
            (x - first) * c.mcuSampleWidth + 8 * k);
      }
    }
  }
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
      const RowResult failed = onMcuFailure(s, TailMeasure::FullSizeRows, y, x);
      if (failed != RowResult::None) return failed;
      clearFailedMcu(s);
    }
    if (wanted) transformMcu(s, compRows, x, y, span.first);
  }
  return RowResult::None;
}

}  // namespace

RowResult countSequentialRow(DecoderInfo& s) {
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  setupIMcu(s);
  return RowResult::More;
}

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
      const RowResult failed = onMcuFailure(s, TailMeasure::FullSizeRows, y, x);
      return failed == RowResult::None ? RowResult::Done : failed;  // the last rows are given up
    }
  }
  return countSequentialRow(s);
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
      const RowResult failed = onMcuFailure(s, TailMeasure::FullSizeRows);
      if (failed == RowResult::Fail) return Status::IoError;
      if (failed == RowResult::McuError) return Status::Corrupt;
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

void startRowsAt(DecoderInfo& s, uint32_t k) {
  s.iMcuRow = k;
  s.mcuRowCtr = k;
  s.outputRow = (k * uint32_t{s.mcuHeight} * s.scaleNum) >> s.scaleShift;
  s.pMainBuf->iMcuRowCtr = k;
  const uint32_t h = static_cast<uint32_t>(s.srcHeight);
  s.pUpsampler->rowsToGo = s.outputRow < h ? h - s.outputRow : 0;
  setupIMcu(s);
}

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
        const RowResult failed = onMcuFailure(s, TailMeasure::FullSizeRows, y, x);
        if (failed != RowResult::None) return failed;
      }
    return countSequentialRow(s);
  }
  return decodeSingleIMcu(s, compRows);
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

}  // namespace yav::jpeg
