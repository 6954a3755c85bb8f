// iMCU-row decoding at full size, sequential and progressive, and the context-row driver.
#include "jpeg/decoder/rows/image_rows.h"

#include <cstring>
#include <initializer_list>

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"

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
  if (s.pCheckFn != nullptr && s.pCheckFn(s.pDecInfo, s.rowsWritten) == 0) return Status::Cancelled;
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
  if (m.iMcuRowCtr == 1) wrapAround(s);
  m.whichList ^= 1;
  m.bufferFull = 0;
  m.rowGroupCtr = kPostponedGroup;
  m.rowGroupsAvail = kPostponedEnd;
  m.contextState = kPostponed;
  return r;
}

// Transforms the blocks of MCU (x, y) of the iMCU row into the lists.
void transformMcu(DecoderInfo& s, uint8_t** const* compRows, uint32_t x, uint32_t y) {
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
                                       x * c.mcuSampleWidth + 8 * k);
      }
    }
  }
}

// One scan's MCUs of the current iMCU row of the progressive coefficient buffer.
bool decodeScanRow(DecoderInfo& s, const ZIRKJ_ScanInfo& scan) {
  const uint32_t across = mcusAcross(s);
  const McuDecoder decode = progressiveDecoderFor(s);
  auto block = [&](int c, uint32_t by, uint32_t bx) {
    return s.coefStore.data() + s.coefOffset[c] +
           (size_t{by} * across * s.pCompInfo[c].hSampFactor + bx) * 64;
  };
  int16_t* blocks[kMaxBlocksInMcu];
  if (scan.compsInScan > 1) {
    for (uint32_t x = 0; x < across; ++x) {
      int b = 0;
      for (int k = 0; k < scan.compsInScan; ++k) {
        const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
        for (uint32_t by = 0; by < c.vSampFactor; ++by)
          for (uint32_t bx = 0; bx < c.hSampFactor; ++bx)
            blocks[b++] = block(c.index, by, x * c.hSampFactor + bx);
      }
      s.mcuCol = x;
      if (!decode(s, blocks)) return false;
    }
    return true;
  }
  const ZIRKJ_ComponentInfo& c = *s.pScanComp[0];
  for (uint32_t by = 0; by < c.vSampFactor; ++by) {
    if (s.iMcuRow * c.vSampFactor + by >= c.heightInBlocks) break;
    for (uint32_t bx = 0; bx < c.widthInBlocks; ++bx) {
      blocks[0] = block(c.index, by, bx);
      s.mcuCol = bx;
      if (!decode(s, blocks)) return false;
    }
  }
  return true;
}

}  // namespace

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

RowResult decodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuCtr = 0;
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    s.mcuRowInIMcu = y;
    for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
      s.mcuCol = x;
      std::memset(ctl.block, 0, sizeof(int16_t) * 64 * s.blocksInMcu);
      if (!decodeSequentialMcu<Keep::All>(s, ctl.pBlock)) {
        if (s.inputFailed) return fail(s, Status::IoError);
        if (!inTolerableTail(s)) {
          ctl.mcuVertOffset = y, ctl.mcuCtr = x;
          return RowResult::McuError;
        }
        std::memset(ctl.block, 0, sizeof ctl.block);
        for (int32_t& p : s.lastCoefPos) p = 0;
      }
      transformMcu(s, compRows, x, y);
    }
  }
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  setupIMcu(s);
  return RowResult::More;
}

RowResult progDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  std::memset(s.coefStore.data(), 0, s.coefStore.bytes());
  for (uint32_t n = 0; n < s.scanCount; ++n) {
    ZIRKJ_ScanInfo& scan = s.scans[n];
    const Status st = enterScan(s, scan);
    if (!ok(st)) return fail(s, st);
    if (!decodeScanRow(s, scan)) {
      if (s.inputFailed) return fail(s, Status::IoError);
      if (!inTolerableTail(s)) return RowResult::McuError;
      s.pHuffState->insufficientData = 1;  // the rest of this scan has no data
    }
    capturePosition(s, scan.position);
  }
  return progIdct(s, compRows);
}

namespace {

// Columns of each component that a crop transforms: blocks at startX[c] <= x < endX, written
// at x - startX[c].
struct CropColumns {
  uint32_t startX[kMaxComponents];
  uint32_t endX;
};

void transformCoefRow(DecoderInfo& s, uint8_t** const* compRows, const CropColumns* crop) {
  using Kernel = void (*)(const uint8_t*, const int32_t*, const int16_t*, uint8_t**, uint32_t);
  static constexpr Kernel kByShift[] = {idctIslow, idct4x4, idct2x2, idct1x1};
  if (s.scaleShift >= 4) return;
  const Kernel kernel = fastestTwin(kByShift[s.scaleShift], s.pRangeLimitChroma == s.pRangeLimit);
  const uint32_t side = 8u >> s.scaleShift;
  const uint32_t across = mcusAcross(s);
  for (int c = 0; c < s.numComponents; ++c) {
    const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    const int16_t* coef = s.coefStore.data() + s.coefOffset[c];
    const uint32_t first = crop != nullptr ? crop->startX[c] : 0;
    for (uint32_t by = 0; by < k.vSampFactor; ++by)
      for (uint32_t bx = 0; bx < across * k.hSampFactor; ++bx, coef += 64) {
        const uint32_t x = bx * side;
        if (crop != nullptr && (x < first || x >= crop->endX)) continue;
        kernel(rangeCentre(s, c), k.pIDctMult, coef, compRows[c] + by * side, x - first);
      }
  }
}

RowResult countCoefRow(DecoderInfo& s) {
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuRowsPerIMcuRow = 1;
  ctl.mcuCtr = 0;
  ctl.mcuVertOffset = 0;
  return RowResult::More;
}

}  // namespace

RowResult progIdct(DecoderInfo& s, uint8_t** const* compRows) {
  transformCoefRow(s, compRows, nullptr);
  return countCoefRow(s);
}

RowResult progIdctPartial(DecoderInfo& s, uint8_t** const* compRows) {
  const DecInfo& d = *s.pDecInfo;
  const uint64_t cropEnd = uint64_t{static_cast<uint32_t>(d.regionY)} + d.regionHeight;
  const uint64_t reached = s.srcHeight > 0
                               ? uint64_t{s.outputRow} * static_cast<uint32_t>(s.convHeight) /
                                     static_cast<uint32_t>(s.srcHeight)
                               : 0;
  if (cropEnd < reached) return RowResult::Done;
  const int64_t mcuH = s.mcuHeight;
  int64_t startRow = (int64_t{d.regionY} - mcuH) / mcuH * mcuH;
  if (startRow < 0) startRow = 0;
  if (int64_t{s.outputRow} >= startRow) {
    CropColumns crop{};
    const uint32_t x = d.regionX > 0 ? static_cast<uint32_t>(d.regionX) : 0;
    const uint32_t a = s.maxHSampFactor == 2 ? x & ~63u : x & ~31u;
    const uint32_t wide0 = s.pCompInfo[0].hSampFactor;
    for (int c = 0; c < s.numComponents; ++c)
      crop.startX[c] = wide0 != 0 ? s.pCompInfo[c].hSampFactor * a / wide0 : 0;
    const uint64_t end = uint64_t{x} + d.regionWidth;
    crop.endX = end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
    transformCoefRow(s, compRows, &crop);
  }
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
  ++s.mcuRowCtr;
  if (++s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  setupIMcu(s);
  return RowResult::More;
}

namespace {

// Moves the destination cursor past `rows` rows that another decode writes.
void passOutputRows(DecoderInfo& s, uint32_t rows) {
  const int32_t left = s.convHeight - s.rowsWritten;
  const int32_t n = static_cast<int32_t>(rows) < left ? static_cast<int32_t>(rows) : left;
  if (n <= 0) return;
  if (s.outputFormat == kFormatPlanar420) {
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

RowResult processData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<decodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult progProcessData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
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
  const uint32_t end = windowEnd(s);
  while (s.outputRow < end) {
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

// Whether the scans recorded so far give everything the scaled output uses: at 1/2 and 1/4 a
// scan reaching past coefficient 18 or 4 of each component, at 1/8 the first DC scan of each.
// Later scans are then left out.
bool scaledScansComplete(const DecoderInfo& s) {
  if (s.scaleShift == 0) return false;
  bool marked[kMaxComponents] = {};
  for (uint32_t n = 0; n < s.scanCount; ++n) {
    const ZIRKJ_ScanInfo& scan = s.scans[n];
    bool marks = false;
    if (s.scaleShift == 1) marks = scan.Se > 18;
    if (s.scaleShift == 2) marks = scan.Se > 4;
    if (s.scaleShift >= 3) marks = scan.Ss == 0 && scan.Ah == 0;
    if (!marks) continue;
    for (int k = 0; k < scan.compsInScan; ++k) marked[scan.compIndex[k] & 3] = true;
  }
  for (int c = 0; c < s.numComponents; ++c)
    if (!marked[c]) return false;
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

Status startProgressive(DecoderInfo& s) {
  ScanWalk walk;
  Status st = Status::Ok;
  while (ok(st) && !walk.done() && !scaledScansComplete(s)) st = walk.step(s);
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
  return runRowLoop(s, s.scaleShift != 0 ? processDataResize : processData, windowEnd(s));
}

Status decodeProgressiveImage(DecoderInfo& s) {
  if (dcOnlyRoad(s)) {
    // Only the first scan is read, as a sequential one.
    const Status st = setupScan(s);
    if (!ok(st)) return st;
    return decodeSequentialImage(s);
  }
  const Status st = startProgressive(s);
  if (!ok(st)) return st;
  s.outputRow = 0;
  s.iMcuRow = 0;
  setupIMcu(s);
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

YAV_EXPORT uint32_t ZIRKJ_DecodeSingleiMcu(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr) return ZIRK_STATUS_FAIL;
  return rowCode(decodeSingleIMcu(*state, compRows));
}

YAV_EXPORT uint32_t ZIRKJ_ProgDecodeSingleiMcu(ZIRKJ_DecoderInfo* state, uint8_t*** compRows) {
  if (!stateReadyForRows(state) || compRows == nullptr || state->coefStore.empty())
    return ZIRK_STATUS_FAIL;
  return rowCode(progDecodeSingleIMcu(*state, compRows));
}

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
  if (!stateReadyForRows(state) || compRows == nullptr || state->coefStore.empty() ||
      state->pDecInfo == nullptr)
    return ZIRK_STATUS_FAIL;
  if (state->iMcuRow >= state->totalIMcuRows) return ZIRK_STATUS_ROWS_DONE;
  return rowCode(progIdctPartial(*state, compRows));
}

YAV_EXPORT int32_t ZIRKJ_ProcessData(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                     uint32_t rowsAvail) {
  if (!stateReadyForRows(state) || rowCtr == nullptr) return ZIRK_STATUS_FAIL;
  return static_cast<int32_t>(rowCode(processData(*state, rowCtr, rowsAvail)));
}

YAV_EXPORT int32_t ZIRKJ_ProgProcessData(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                         uint32_t rowsAvail) {
  if (!stateReadyForRows(state) || rowCtr == nullptr || state->coefStore.empty())
    return ZIRK_STATUS_FAIL;
  return static_cast<int32_t>(rowCode(progProcessData(*state, rowCtr, rowsAvail)));
}

// The full-size row loop: 200 when the rows up to `limit` are out, 6 when cancelled.
YAV_EXPORT uint32_t ZIRKJ_Decode_Dualcore_1to1(DecInfo*, ZIRKJ_OutputRequest*,
                                               ZIRKJ_DecoderInfo* state, int32_t limit) {
  if (!stateReadyForRows(state)) return ZIRK_STATUS_FAIL;
  if (state->outputRow >= windowEnd(*state)) return 0;
  const RowDriver driver = state->pMarkers->sofKind == kProgressive ? progProcessData : processData;
  const yav::Status st = runRowLoop(*state, driver, limit < 0 ? 0 : static_cast<uint32_t>(limit));
  if (st == yav::Status::Cancelled) return ZIRK_STATUS_CANCELLED;
  return yav::ok(st) ? ZIRK_STATUS_OK : ZIRK_STATUS_FAIL;
}

namespace {

// Snapshot numbers of the scans before scan k: one for an interleaved scan, and one per block
// row of its component in an iMCU row for a scan of one component.
uint32_t snapshotsBefore(const ZIRKJ_DecoderInfo& s, uint32_t k) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < k && j < s.scanCount; ++j) {
    const ZIRKJ_ScanInfo& scan = s.scans[j];
    n += scan.compsInScan > 1 ? 1 : s.pCompInfo[scan.compIndex[0]].vSampFactor;
  }
  return n;
}

}  // namespace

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

// Makes the snapshot's scan current at its position; negative when the stream cannot get there.
YAV_EXPORT int32_t ZIRKJ_LoadScanInfo(ZIRKJ_DecoderInfo* state, ZIRKJ_ScanInfo* snapshot) {
  if (state == nullptr || snapshot == nullptr || state->pStream == nullptr) return -1;
  if (!yav::ok(enterScan(*state, *snapshot))) return -1;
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

// Source pixels across one MCU of the current scan.
YAV_EXPORT int32_t ZIRKJ_GetMcuSampleWidth(ZIRKJ_DecoderInfo* state) {
  return state != nullptr ? state->mcuWidth : 0;
}
