// Progressive iMCU rows: every scan's share of a row decoded into the coefficient row, from
// the scan's kept position or, in a region, from its maps; then transformed at the scale's
// kernel. The scan walk that records the scans, and the reduced decode's test of when it may
// stop.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/last_error.h"

namespace yav::jpeg {

uint32_t snapshotsBefore(const DecoderInfo& s, uint32_t k) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < k && j < s.scanCount; ++j) {
    const ZIRKJ_ScanInfo& scan = s.scans[j];
    n += scan.compsInScan > 1 ? 1 : s.pCompInfo[scan.compIndex[0]].vSampFactor;
  }
  return n;
}

namespace {

// One scan's MCUs of the current iMCU row of the progressive coefficient buffer. While the
// state builds its maps, every MCU row records an entry every interval MCUs in map
// `number` + row; a region decode starts each MCU row at the entry at or left of the
// window's first column and stops after its last.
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

// Whether a scan gives nothing that the decode's kernels read: at 1/8 they read DC alone, so an
// AC scan is passed by the walk but never decoded, unless its map is being built.
bool scanUnread(const DecoderInfo& s, const ZIRKJ_ScanInfo& scan) {
  return s.scaleShift >= 3 && scan.Ss > 0 && s.pScanMaps != s.scanMaps;
}

}  // namespace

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
      const RowResult failed = onMcuFailure(s, TailMeasure::FullSizeRows);
      if (failed != RowResult::None) return failed;
      s.pHuffState->insufficientData = 1;  // the rest of this scan has no data
    }
    capturePosition(s, scan.position);
  }
  return RowResult::None;
}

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

namespace {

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
  const uint64_t needed =
      spectralBits(0, static_cast<uint32_t>(cutOffOf(reducedKeep(s.scaleShift))));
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

}  // namespace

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

Status decodeFirstScanAlone(DecoderInfo& s) {
  const Status st = setupScan(s);
  if (!ok(st)) return st;
  return decodeSequentialImage(s);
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
