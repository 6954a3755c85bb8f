// Scaled iMCU-row decoding: reduced MCU decoders and kernels at 1/2, 3/8, 1/4 and 1/8, and
// DC-only drivers below 1/8 that turn DC values into samples without an inverse DCT.
#include <cstring>

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/idct/dc_only.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "jpeg/decoder/rows/scaled_rows.h"
#include "jpeg/decoder/state/output_records.h"

namespace yav::jpeg {

namespace {

// How the blocks of a component become samples.
enum class BlockRoad : uint8_t {
  Kernel,  // always through the kernel
  Flat,    // a block without stored AC values is one sample, else the kernel
  Sample,  // every block is one sample (the 1x1 kernel reads the DC alone)
};

// What transforming the blocks of one scan component needs, gathered once per MCU row.
struct ComponentTransform {
  ZIRKJ_IDctKernel* kernel;   // null: by each block's last position from pIDct
  ZIRKJ_IDctKernel* topLeft;  // the kernel's twin for blocks that end by zigzag position 9, or null
  BlockRoad road;
  const uint8_t* range;
  const int32_t* mult;
  uint8_t** rows;  // the MCU row's first block row: list entry h y
  uint32_t w, h, blocksWide, blocksHigh, lastWidth;
};

int gatherTransforms(const DecoderInfo& s, uint8_t** const* compRows, uint32_t y,
                     ComponentTransform* out) {
  for (int p = 0; p < s.compsInScan; ++p) {
    const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
    ComponentTransform& t = out[p];
    // Per-component kernels map every component through the standard table.
    t.range = s.perCompIdct != 0 ? s.pRangeLimit + 128 : rangeCentre(s, p);
    t.mult = c.pIDctMult;
    t.w = c.dctHScaledSize, t.h = c.dctVScaledSize;
    t.rows = compRows[c.index] + t.h * y;
    t.blocksWide = c.mcuBlocksWide, t.blocksHigh = c.mcuBlocksHigh, t.lastWidth = c.lastColWidth;
    t.kernel = s.perCompIdct != 0 ? s.pIDct[c.index & 3] : nullptr;
    t.topLeft = s.pIDctTopLeft[c.index & 3];
    const bool flat = s.idctFlatWhenDcOnly[c.index & 3];
    // Below 16 samples the test costs more than the kernel, unless every interior block is
    // DC-only, as at 1/8.
    const bool worth = t.w * t.h >= 16 || (s.scaleShift == 3 && s.scaleNum == 1);
    t.road = !flat                                         ? BlockRoad::Kernel
             : t.kernel != nullptr && t.w == 1 && t.h == 1 ? BlockRoad::Sample
             : worth                                       ? BlockRoad::Flat
                                                           : BlockRoad::Kernel;
  }
  return s.compsInScan;
}

// w x h samples of v from column col; w and h are 1, 2, 4 or 8.
inline void fillBlock(uint8_t** rows, uint32_t col, uint32_t w, uint32_t h, uint8_t v) {
  const uint64_t eight = 0x0101010101010101u * v;
  for (uint32_t r = 0; r < h; ++r) {
    uint8_t* out = rows[r] + col;
    switch (w) {
      case 8:
        std::memcpy(out, &eight, 8);
        break;
      case 4:
        std::memcpy(out, &eight, 4);
        break;
      case 2:
        std::memcpy(out, &eight, 2);
        break;
      default:
        *out = v;
    }
  }
}

// How one block of an MCU becomes samples: block `block` of the MCU goes through `road` into
// `rows` from column mcu x step + col, for the MCU at `mcu` MCUs from the first transformed.
// Laid out once per MCU row, so that each MCU is transformed block after block.
struct BlockPlace {
  ZIRKJ_IDctKernel* kernel;
  ZIRKJ_IDctKernel* topLeft;
  BlockRoad road;
  uint32_t block;
  const uint8_t* range;
  const int32_t* mult;
  uint8_t** rows;
  uint32_t step, col, w, h;
};

// The places of the blocks that an MCU of the row transforms, each component at its own block
// size; of the last MCU column only the blocks that the picture reaches. Block rows below the
// picture are transformed too: the lists have room for them.
int placeBlocks(const ComponentTransform* comps, int count, bool lastColumn, BlockPlace* out) {
  int n = 0;
  uint32_t b = 0;
  for (int p = 0; p < count; ++p) {
    const ComponentTransform& t = comps[p];
    const uint32_t width = lastColumn ? t.lastWidth : t.blocksWide;
    for (uint32_t r = 0; r < t.blocksHigh; ++r, b += t.blocksWide)
      for (uint32_t j = 0; j < width && b + j < kMaxBlocksInMcu; ++j)
        out[n++] = {t.kernel,         t.topLeft,          t.road,  b + j, t.range, t.mult,
                    t.rows + t.h * r, t.blocksWide * t.w, j * t.w, t.w,   t.h};
  }
  return n;
}

void transformScaled(const DecoderInfo& s, const BlockPlace* places, int count, uint32_t mcu) {
  const ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  for (int i = 0; i < count; ++i) {
    const BlockPlace& f = places[i];
    const int16_t* block = ctl.block[f.block];
    const uint32_t col = mcu * f.step + f.col;
    const int32_t last = s.lastCoefPos[f.block];
    if (f.road == BlockRoad::Sample) {
      f.rows[0][col] = dcOnlySample(f.range, block[0], f.mult[0]);
    } else if (f.road == BlockRoad::Kernel && f.kernel != nullptr) {
      f.kernel(f.range, f.mult, block, f.rows, col);
    } else if (f.road == BlockRoad::Flat && last == 0) {
      fillBlock(f.rows, col, f.w, f.h, dcOnlySample(f.range, block[0], f.mult[0]));
    } else if (f.topLeft != nullptr && static_cast<uint32_t>(last) <= kLastTopLeftSlot) {
      f.topLeft(f.range, f.mult, block, f.rows, col);
    } else {
      ZIRKJ_IDctKernel* const kernel =
          f.kernel != nullptr
              ? f.kernel
              : s.pIDct[last < kLastScaledSlot ? (last < 0 ? 0 : last) : kLastScaledSlot];
      kernel(f.range, f.mult, block, f.rows, col);
    }
  }
}

// One iMCU row: `interior` decodes the MCUs, `edge` those of the last column and the bottom
// rows; `clearCoefs` coefficients of each block are cleared before each MCU, except where an
// interior decoder that stores DC values alone follows itself. Only the MCUs
// that hold window columns are transformed; of a region each MCU row starts from its map. With
// kMap the state's own map takes the entries (see buildsMapWhileDecoding).
template <bool kMap = false>
RowResult scaledRow(DecoderInfo& s, uint8_t** const* compRows, McuDecoder interior, McuDecoder edge,
                    size_t clearCoefs) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  ctl.mcuCtr = 0;
  const bool bottom = int64_t{s.outputRow} > int64_t{s.scaledHeight} - s.mcuHeight;
  const McuSpan span = windowMcus(s);
  const bool sequential = s.pMarkers->sofKind != kProgressive;
  const bool dcOnly = interior == decodeSequentialMcu<Keep::Dc>;
  bool cleanButDc = false;  // every block holds nothing but its DC
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    s.mcuRowInIMcu = y;
    ComponentTransform comps[kMaxComponents];
    const int count = gatherTransforms(s, compRows, y, comps);
    BlockPlace places[kMaxBlocksInMcu], lastPlaces[kMaxBlocksInMcu];
    const int placed = placeBlocks(comps, count, false, places);
    const int lastPlaced = placeBlocks(comps, count, true, lastPlaces);
    uint32_t from = 0, to = s.mcusPerRow;
    if (s.pRegionMap != nullptr) {
      const uint32_t interval = s.pRegionMap->interval();
      from = span.first / interval * interval;
      to = span.end;
      const uint32_t rowsPer = s.compsInScan > 1 ? 1u : s.pScanComp[0]->vSampFactor;
      const ZIRKJ_EntropySnapshot* e = s.pRegionMap->entry(s.iMcuRow * rowsPer + y, from);
      if (e == nullptr || (e->flags & kEntryComplete) == 0) return fail(s, Status::Corrupt);
      const Status st = applyPosition(s, *e);
      if (!ok(st)) return fail(s, st);
    }
    if constexpr (kMap) startDecodedMapRow(s, decodedMapRow(s, s.iMcuRow, y));
    for (uint32_t x = from; x < to; ++x) {
      s.mcuCol = x;
      const bool wanted = x >= span.first && x < span.end;
      const McuDecoder decode = bottom || x + 1 == s.mcusPerRow ? edge : interior;
      // The interior decode overwrites every DC, except that of an MCU passed for lack of data.
      const bool clean = cleanButDc && decode == interior && s.pHuffState->insufficientData == 0;
      if (!clean && clearCoefs == 64) {
        // Whole blocks are cleared in one call: a store loop of its own per block costs more.
        std::memset(ctl.block, 0, sizeof(int16_t) * 64 * s.blocksInMcu);
      } else if (!clean) {
        for (int b = 0; b < s.blocksInMcu; ++b)
          std::memset(ctl.block[b], 0, sizeof(int16_t) * clearCoefs);
      }
      ZIRKJ_EntropySnapshot* entry = nullptr;
      bool decoded = true;
      if constexpr (kMap) decoded = beforeDecodedMapMcu(s, decodedMapRow(s, s.iMcuRow, y), entry);
      // Columns outside the window are passed, with the predictors kept right.
      if (decoded) decoded = wanted || !sequential ? decode(s, ctl.pBlock) : skipSequentialMcu(s);
      if constexpr (kMap) afterDecodedMapMcu(s, entry, decoded);
      if (!decoded) {
        const RowResult failed = onMcuFailure(s, TailMeasure::ScaledRows, y, x);
        if (failed != RowResult::None) return failed;
        clearFailedMcu(s);
      }
      cleanButDc = decoded && dcOnly && decode == interior;
      if (!wanted) continue;
      if (x + 1 == s.mcusPerRow)
        transformScaled(s, lastPlaces, lastPlaced, x - span.first);
      else
        transformScaled(s, places, placed, x - span.first);
    }
  }
  ++s.mcuRowCtr;
  return RowResult::More;
}

McuDecoder reducedDecoder(const DecoderInfo& s) {
  if (s.scaleNum == 3) return decodeSequentialMcu<Keep::Eight>;
  switch (reducedKeep(s.scaleShift)) {
    case Keep::Eighteen:
      return decodeSequentialMcu<Keep::Eighteen>;
    case Keep::Four:
      return decodeSequentialMcu<Keep::Four>;
    default:
      return decodeSequentialMcu<Keep::Dc>;
  }
}

}  // namespace

RowResult reducedRow(DecoderInfo& s, uint8_t** const* compRows) {
  if (dcOnlyRoad(s)) {
    const McuDecoder dc = decodeProgressiveMcu<ProgressivePass::DcFirst>;
    return scaledRow(s, compRows, dc, dc, 1);
  }
  const McuDecoder reduced = reducedDecoder(s);
  // Per-component kernels read the whole depth of the last column and the bottom rows.
  const McuDecoder edge = s.perCompIdct != 0 ? decodeSequentialMcu<Keep::All> : reduced;
  if (buildsMapWhileDecoding(s)) return scaledRow<true>(s, compRows, reduced, edge, 64);
  return scaledRow(s, compRows, reduced, edge, 64);
}

namespace {

// The sample of a DC value v: floor(v x q0 / 8) through the range table, m0 being the
// AAN-scaled DC multiplier q0 x 4096.
inline uint8_t dcSample(const uint8_t* centre, int32_t v, int32_t m0) {
  const int32_t x =
      static_cast<int32_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(m0)) >> 15;
  return centre[x & 1023];
}

// The DC values of MCU mcuCol into the controller's blocks, by `given` when not null: None
// when decoded. A failure ends the row: Done in the tolerated tail, else McuError with the row
// to be resumed at MCU `resumeAt` (Fail on an input error). With kMap the state's own map
// takes the entries of the MCU row that mcuRowCtr and mcuRowInIMcu name.
template <bool kMap = false>
RowResult decodeDcMcu(DecoderInfo& s, uint32_t resumeAt, ZIRKJ_DecodeMcuProc given = nullptr) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  // An MCU passed over for lack of data leaves no DC behind.
  if (s.pHuffState->insufficientData != 0)
    for (int b = 0; b < s.blocksInMcu; ++b) ctl.block[b][0] = 0;
  ZIRKJ_EntropySnapshot* entry = nullptr;
  bool decoded = true;
  if constexpr (kMap)
    decoded = beforeDecodedMapMcu(s, decodedMapRow(s, s.mcuRowCtr, s.mcuRowInIMcu), entry);
  if (decoded)
    decoded = given != nullptr ? given(&s, ctl.pBlock) != 0
                               : decodeSequentialMcu<Keep::Dc>(s, ctl.pBlock);
  if constexpr (kMap) afterDecodedMapMcu(s, entry, decoded);
  if (decoded) return RowResult::None;
  const RowResult failed = onMcuFailure(s, TailMeasure::ScaledRows, 0, resumeAt);
  if (failed == RowResult::Fail) return failed;
  ++s.mcuRowCtr;
  return failed == RowResult::None ? RowResult::Done : failed;
}

// What a point-sampled row keeps: the whole picture, or the samples of a rectangle, which land
// at column - colStart[p] of scan position p while below rightLimit[p]. A crop reads every MCU,
// and only parses the rows above the window; a region reads one iMCU row a call, each MCU row
// from the map entry at MCU column `from` up to `to`.
struct SampledWindow {
  bool region = false;
  uint32_t from = 0, to = UINT32_MAX;
  uint32_t top = 0, bottom = UINT32_MAX;  // rows of the window at the state's scale
  uint32_t colStart[kMaxComponents] = {};
  uint32_t rightLimit[kMaxComponents] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
  ZIRKJ_DecodeMcuProc decodeMcu = nullptr;  // the crop's MCU decoder; null: the DC decoder
  size_t clearBytes = 0;                    // block bytes cleared before each MCU
};

// Below 1/8 by point sampling: of every P = 2^t iMCU rows the first is written, and t of every
// t + 1 MCU columns, one sample per block. The whole picture (Windowed false) needs none of
// the window's tests in its loops.
template <bool Windowed, bool kMap = false>
RowResult more16Row(DecoderInfo& s, uint8_t** const* compRows, const SampledWindow& win) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const uint32_t t = s.scaleShift - 3;
  if (uint64_t{s.outputRow} >= win.bottom) return RowResult::Done;
  // A call writes one row of blocks: maxVSampFactor rows of the picture at this scale.
  const bool above = uint64_t{s.outputRow} + s.maxVSampFactor <= win.top;
  if (above && win.region) return RowResult::More;
  const uint32_t rowsRead = win.region ? 1u : 1u << t;
  const uint32_t to = win.to < s.mcusPerRow ? win.to : s.mcusPerRow;
  for (uint32_t pass = 0; pass < rowsRead && s.mcuRowCtr < s.totalIMcuRows; ++pass) {
    ctl.mcuCtr = win.from;
    for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
      s.mcuRowInIMcu = y;
      if (win.region) {
        const uint32_t rowsPer = s.compsInScan > 1 ? 1u : s.pScanComp[0]->vSampFactor;
        const ZIRKJ_EntropySnapshot* e = s.pRegionMap->entry(s.mcuRowCtr * rowsPer + y, win.from);
        if (e == nullptr || (e->flags & kEntryComplete) == 0) return fail(s, Status::Corrupt);
        const Status st = applyPosition(s, *e);
        if (!ok(st)) return fail(s, st);
      }
      if constexpr (kMap) startDecodedMapRow(s, decodedMapRow(s, s.mcuRowCtr, y));
      // The phase of MCU column x is x mod (t + 1) whichever column the row starts at.
      uint32_t phase = win.from % (t + 1);
      for (uint32_t x = win.from; x < to; ++x) {
        s.mcuCol = x;
        if (Windowed && !above && win.clearBytes != 0) std::memset(ctl.block, 0, win.clearBytes);
        // Rows above the window are only parsed.
        const RowResult failed = decodeDcMcu<kMap>(s, x,
                                                   !Windowed ? nullptr
                                                   : above   ? ZIRKJ_SkipMcu
                                                             : win.decodeMcu);
        if (failed != RowResult::None) return failed;
        if (pass != 0 || above) continue;
        if (phase == t) {
          phase = 0;
          continue;
        }
        ++phase;
        uint32_t b = 0;
        for (int p = 0; p < s.compsInScan; ++p) {
          const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
          const uint32_t width = x + 1 == s.mcusPerRow ? c.lastColWidth : c.mcuBlocksWide;
          const uint32_t first = (x * c.mcuSampleWidth) >> (t + 3);
          const int32_t m0 = c.pIDctMult[0];
          const uint32_t start = win.colStart[p], limit = win.rightLimit[p];
          for (uint32_t r = 0; r < c.mcuBlocksHigh; ++r, b += c.mcuBlocksWide) {
            uint8_t* row = compRows[c.index][y + r];
            for (uint32_t j = 0; j < width; ++j) {
              const uint32_t col = first + j;
              if (!Windowed || (col >= start && col < limit))
                row[col - start] = dcSample(rangeCentre(s, p), ctl.block[b + j][0], m0);
            }
          }
        }
      }
    }
    ++s.mcuRowCtr;
  }
  return RowResult::More;
}

}  // namespace

// Whether the DC averaging drivers serve the scan: three interleaved components, luma 1x1, 2x1
// or 2x2 and chroma 1x1.
bool averagingLayout(const DecoderInfo& s) {
  if (s.compsInScan != 3 || s.numComponents != 3 || s.pMarkers->sofKind != kBaseline) return false;
  const ZIRKJ_ComponentInfo& y = *s.pScanComp[0];
  for (int p = 1; p < 3; ++p)
    if (s.pScanComp[p]->hSampFactor != 1 || s.pScanComp[p]->vSampFactor != 1) return false;
  return (y.hSampFactor == 1 && y.vSampFactor == 1) || (y.hSampFactor == 2 && y.vSampFactor <= 2);
}

namespace {

// One sample per block position from the DC values of a group of groupCols x groupRows MCUs
// (the MCU columns 2p, 2p + 1 of two iMCU rows at 1/16; one MCU at 1/8). Each member adds its
// DC as a term (d + 2) >> 2 of a group of four, (d + 1) >> 1 of two, d alone; luma block j of
// the group goes to row j / h, column g h + j % h, and chroma to column g of row 0.
template <bool kMap = false>
RowResult averagedRow(DecoderInfo& s, uint8_t** const* compRows, uint32_t groupCols,
                      uint32_t groupRows) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const ZIRKJ_ComponentInfo& luma = *s.pScanComp[0];
  const uint32_t lumaBlocks = luma.mcuBlocks;
  const uint32_t values = lumaBlocks + 2;
  const uint32_t groups = (s.mcusPerRow + groupCols - 1) / groupCols;
  OutputStore& o = s.outputStore;
  if (o.dcSums.size() < size_t{groups} * values) {
    o.dcSums = Buffer<int32_t>::allocate(size_t{groups} * values);
    if (o.dcSums.empty()) return fail(s, Status::OutOfMemory);
  }
  std::memset(o.dcSums.data(), 0, sizeof(int32_t) * groups * values);
  const uint32_t left = s.totalIMcuRows - s.mcuRowCtr;
  const uint32_t rows = left < groupRows ? left : groupRows;
  for (uint32_t row = 0; row < rows; ++row) {
    ctl.mcuCtr = 0;
    s.mcuRowInIMcu = 0;
    if constexpr (kMap) startDecodedMapRow(s, decodedMapRow(s, s.mcuRowCtr, 0));
    for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
      s.mcuCol = x;
      const RowResult failed = decodeDcMcu<kMap>(s, x / groupCols);
      if (failed != RowResult::None) return failed;
      const uint32_t g = x / groupCols;
      const uint32_t cols = g * groupCols + groupCols <= s.mcusPerRow ? groupCols : 1;
      const uint32_t members = cols * rows;
      int32_t* sum = o.dcSums.data() + size_t{g} * values;
      for (uint32_t b = 0; b < values && b < static_cast<uint32_t>(s.blocksInMcu); ++b) {
        const int32_t d = ctl.block[b][0];
        sum[b] += members == 4 ? (d + 2) >> 2 : members == 2 ? (d + 1) >> 1 : d;
      }
    }
    ++s.mcuRowCtr;
  }
  for (uint32_t g = 0; g < groups; ++g) {
    const int32_t* sum = o.dcSums.data() + size_t{g} * values;
    for (uint32_t b = 0; b < lumaBlocks; ++b)
      compRows[luma.index][b / luma.hSampFactor][g * luma.hSampFactor + b % luma.hSampFactor] =
          dcSample(rangeCentre(s, 0), sum[b], luma.pIDctMult[0]);
    for (int p = 1; p < 3; ++p) {
      const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
      compRows[c.index][0][g] =
          dcSample(rangeCentre(s, p), sum[lumaBlocks + p - 1], c.pIDctMult[0]);
    }
  }
  return RowResult::More;
}

}  // namespace

bool dcOnlyRoad(const DecoderInfo& s) {
  return s.pMarkers->sofKind == kProgressive && s.scaleShift == 3 && s.scaleNum == 1 &&
         s.numComponents > 1 && s.firstScanComps == -1 && s.firstScanFinalDc && !s.window.crop;
}

RowResult decodeSingleIMcuResize(DecoderInfo& s, uint8_t** const* compRows) {
  if (s.scaleShift == 0) return fail(s, Status::InvalidArgument);
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  const bool small = s.scaleShift > 3;
  RowResult r;
  // A decode that fills its own map takes the loops that save its entries.
  const bool map = buildsMapWhileDecoding(s);
  if (!small)
    r = reducedRow(s, compRows);
  else if (s.scaleShift == 4 && averagingLayout(s))
    r = map ? averagedRow<true>(s, compRows, 2, 2) : averagedRow(s, compRows, 2, 2);
  else
    r = map ? more16Row<false, true>(s, compRows, SampledWindow{})
            : more16Row<false>(s, compRows, SampledWindow{});
  if (r != RowResult::More) return r;
  // Below 1/8 a call reads several iMCU rows: count what it really read.
  if (small)
    s.iMcuRow = s.mcuRowCtr;
  else
    ++s.iMcuRow;
  if (s.iMcuRow >= s.totalIMcuRows) return RowResult::Done;
  setupIMcu(s);
  return RowResult::More;
}

RowResult reducedRowBy(DecoderInfo& s, uint8_t** const* compRows, McuDecoder decode) {
  return scaledRow(s, compRows, decode, decode, 64);
}

RowResult averagedDcRow(DecoderInfo& s, uint8_t** const* compRows, uint32_t groupCols,
                        uint32_t groupRows) {
  return averagedRow(s, compRows, groupCols, groupRows);
}

RowResult sampledRow(DecoderInfo& s, uint8_t** const* compRows) {
  return more16Row<false>(s, compRows, SampledWindow{});
}

namespace {

// The window of a rectangle state below 1/8 as a point-sampled row keeps it: the first column
// kept is the window's left edge AND mask, in the first scan component's samples, and each
// component's share of it; a region's MCU rows start at the map entry at or left of the
// window and end past the MCUs that write its samples.
SampledWindow sampledRectangle(const DecoderInfo& s, Rectangle kind, int32_t mask) {
  const ZIRKJ_OutputWindow& w = s.window;
  SampledWindow win;
  win.region = kind == Rectangle::Region;
  win.top = w.y0;
  const uint64_t bottom = uint64_t{w.y0} + w.height;
  win.bottom = bottom < UINT32_MAX ? static_cast<uint32_t>(bottom) : UINT32_MAX;
  const uint32_t origin = static_cast<uint32_t>(static_cast<int32_t>(w.x0) & mask);
  const uint64_t right = uint64_t{w.x0} + w.width;
  const uint32_t firstWide = s.pScanComp[0]->mcuBlocksWide;
  for (int p = 0; p < s.compsInScan; ++p) {
    const uint32_t wide = s.pScanComp[p]->mcuBlocksWide;
    win.colStart[p] = static_cast<uint32_t>(uint64_t{wide} * origin / firstWide);
    const uint64_t limit = (right * wide + firstWide - 1) / firstWide;
    win.rightLimit[p] = limit < UINT32_MAX ? static_cast<uint32_t>(limit) : UINT32_MAX;
  }
  if (win.region) {
    // MCU x writes the samples from (x mcuSampleWidth) >> shift of each component, and later
    // MCUs overwrite earlier ones: the row reads from the MCU at the first kept sample of each
    // component, at the entry at or left of it, to the last MCU that starts left of a limit.
    uint64_t from = UINT32_MAX, to = 0;
    for (int p = 0; p < s.compsInScan; ++p) {
      const uint64_t width =
          s.pScanComp[p]->mcuSampleWidth != 0 ? s.pScanComp[p]->mcuSampleWidth : 1;
      const uint64_t first = (uint64_t{win.colStart[p]} << s.scaleShift) / width;
      const uint64_t end = ((uint64_t{win.rightLimit[p]} << s.scaleShift) + width - 1) / width;
      from = first < from ? first : from;
      to = end > to ? end : to;
    }
    const uint32_t interval = s.pRegionMap->interval();
    win.to = to < s.mcusPerRow ? static_cast<uint32_t>(to) : s.mcusPerRow;
    win.from = from < win.to ? static_cast<uint32_t>(from) / interval * interval : win.to;
  }
  return win;
}

}  // namespace

RowResult sampledWindowRow(DecoderInfo& s, uint8_t** const* compRows, Rectangle kind, int32_t mask,
                           ZIRKJ_DecodeMcuProc decodeMcu, uint32_t clearBytes) {
  SampledWindow win = sampledRectangle(s, kind, mask);
  win.decodeMcu = decodeMcu;
  const size_t most = sizeof s.pIMcuCtl->block;
  win.clearBytes = clearBytes < most ? clearBytes : most;
  return more16Row<true>(s, compRows, win);
}

RowResult givenKernelRow(DecoderInfo& s, uint8_t** const* compRows, ZIRKJ_DecodeMcuProc decodeMcu,
                         ZIRKJ_DctIndexProc indexFn, ZIRKJ_DctMethodProc methodFn, uint32_t side,
                         size_t clearBytes) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const size_t clear = clearBytes < sizeof ctl.block ? clearBytes : sizeof ctl.block;
  ctl.mcuCtr = 0;
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    s.mcuRowInIMcu = y;
    for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
      s.mcuCol = x;
      std::memset(ctl.block, 0, clear);
      if (decodeMcu(&s, ctl.pBlock) == 0) {
        const RowResult failed = onMcuFailure(s, TailMeasure::ScaledRows, y, x);
        if (failed != RowResult::None) return failed;
        std::memset(ctl.block, 0, sizeof ctl.block);
      }
      uint32_t b = 0;
      for (int p = 0; p < s.compsInScan; ++p) {
        const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
        const uint32_t width = x + 1 == s.mcusPerRow ? c.lastColWidth : c.mcuBlocksWide;
        for (uint32_t r = 0; r < c.mcuBlocksHigh; ++r, b += c.mcuBlocksWide) {
          uint8_t** rows = compRows[c.index] + side * (y + r);
          for (uint32_t j = 0; j < width; ++j) {
            ZIRKJ_IDctKernel* const kernel = methodFn(&s, indexFn(s.lastCoefPos[b + j]));
            if (kernel != nullptr)
              kernel(rangeCentre(s, p), c.pIDctMult, ctl.pBlock[b + j], rows,
                     (x * c.mcuBlocksWide + j) * side);
          }
        }
      }
    }
  }
  ++s.mcuRowCtr;
  return RowResult::More;
}

bool sameArguments(const RowArguments& a, const RowArguments& b) {
  return a.decodeMcu == b.decodeMcu && a.decodeMcuRegion == b.decodeMcuRegion &&
         a.indexFn == b.indexFn && a.methodFn == b.methodFn && a.denom == b.denom && a.k == b.k &&
         a.rowStep == b.rowStep && a.colStep == b.colStep && a.mask == b.mask &&
         a.clearBytes == b.clearBytes;
}

// The arguments that describe the reduced road of the state's scale, with which the crop road
// calls its row decoder; a region reads the first MCU of each row with the map's twin. False
// at full size and below 1/8.
bool argumentsOfScale(const DecoderInfo& s, Rectangle kind, RowArguments& out) {
  const uint32_t blocks = static_cast<uint32_t>(s.blocksInMcu) * 128;
  const bool region = kind == Rectangle::Region;
  if (s.scaleShift == 1) {
    out = {ZIRKJ_DecodeMcu_2to1,
           region ? ZIRKJ_DecodeMcu_2to1Region : ZIRKJ_DecodeMcu_2to1,
           ZIRKJ_GetDctMethodIndex,
           ZIRKJ_GetDctMethod2to1,
           8,
           4,
           4,
           4,
           -8,
           blocks};
  } else if (s.scaleShift == 2) {
    out = {ZIRKJ_DecodeMcu_4to1,
           region ? ZIRKJ_DecodeMcu_4to1Region : ZIRKJ_DecodeMcu_4to1,
           ZIRKJ_GetDctMethodIndexFirst,
           ZIRKJ_GetDctMethod4to1,
           8,
           2,
           2,
           2,
           -4,
           blocks};
  } else if (s.scaleShift == 3 && s.scaleNum == 3) {
    out = {ZIRKJ_DecodeMcu_8to3,
           ZIRKJ_DecodeMcu_8to3,
           ZIRKJ_GetDctMethodIndexFirst,
           ZIRKJ_GetDctMethod8to3,
           8,
           3,
           2,
           3,
           -2,
           blocks};
  } else if (s.scaleShift == 3) {
    out = {ZIRKJ_DecodeMcu_8to1,
           ZIRKJ_DecodeMcu_8to1Region,
           ZIRKJ_GetDctMethodIndexFirst,
           ZIRKJ_GetDctMethod8to1,
           8,
           1,
           2,
           1,
           -2,
           0};
  } else {
    return false;
  }
  // The region form takes the generic decoder's rows per MCU row, which on the region road
  // are k.
  if (region) out.rowStep = out.k;
  return true;
}

// Whether the given steps keep every block inside the component rows of the state's scale:
// k samples a side and colStep apart within the state's block side, MCU rows rowStep apart
// within the iMCU row's rows, and the denominator that the steps are reckoned in.
bool stepsFitState(const DecoderInfo& s, const RowArguments& a) {
  if (a.denom != 8 || a.k < 1 || a.colStep < 1 || a.rowStep > 8) return false;
  const uint32_t rowsPer = s.pIMcuCtl->mcuRowsPerIMcuRow;
  for (int p = 0; p < s.compsInScan; ++p) {
    const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
    const uint32_t side = c.dctHScaledSize < c.dctVScaledSize ? c.dctHScaledSize : c.dctVScaledSize;
    if (a.k > side || a.colStep > side) return false;
    const uint64_t lastRow =
        uint64_t{rowsPer - 1} * a.rowStep + uint64_t{a.colStep} * (c.mcuBlocksHigh - 1) + a.k;
    if (lastRow > uint64_t{side} * c.mcuBlocksHigh * rowsPer) return false;
  }
  return true;
}

// One rectangle row by the given arguments. A crop decodes every MCU of the row with
// decodeMcu (rows above the window are only parsed); a region starts each MCU row at the map
// entry at or left of the window, with decodeMcuRegion, and ends it at right x denom / k. Each
// block of the window goes through methodFn(state, indexFn(lastCoefPos)), or pIDct[0]: k
// samples a side, block j of MCU x at column k x mcuSampleWidth x x / denom + colStep x j,
// block row r of MCU row y at list entry rowStep x y + colStep x r, less the column origin
// (regionX AND mask, in the first component's units). Kept are the columns from that origin to
// the window's right sample edge at whole MCUs. Per component, the reduced decoder reads the
// MCUs (the full one those of the last column and the bottom rows), every component keeps
// from the same origin, MCU row y starts at list entry 4 y, and the blocks have the
// component's sides.
RowResult givenArgumentsRow(DecoderInfo& s, uint8_t** const* compRows, Rectangle kind,
                            const RowArguments& a, Kernels kernels) {
  ZIRKJ_iMcuController& ctl = *s.pIMcuCtl;
  const ZIRKJ_OutputWindow& w = s.window;
  if (uint64_t{s.outputRow} >= uint64_t{w.y0} + w.height) return RowResult::Done;
  const bool above = s.iMcuRow < w.firstIMcuRow;
  const bool region = kind == Rectangle::Region;
  if (above && region) return RowResult::More;
  const bool perComponent = kernels == Kernels::PerComponent;
  const uint32_t base = a.k == 3 && !perComponent ? w.x0 * 3 / a.denom : w.x0;
  const uint32_t origin = static_cast<uint32_t>(static_cast<int32_t>(base) & a.mask);
  const bool bottom = int64_t{s.outputRow} > int64_t{s.scaledHeight} - s.mcuHeight;
  uint32_t from = 0, to = s.mcusPerRow;
  if (region) {
    const uint32_t interval = s.pRegionMap->interval();
    const uint32_t d = a.denom / a.k;
    from = (w.x0 / s.mcuWidth * d / interval) * interval;
    const uint64_t right = (uint64_t{w.x0} + w.width) * a.denom / a.k;
    const uint64_t end = (right + s.mcuWidth - 1) / s.mcuWidth;
    to = end < s.mcusPerRow ? static_cast<uint32_t>(end) : s.mcusPerRow;
  }
  const size_t wholeBlocks = sizeof(int16_t) * 64 * static_cast<size_t>(s.blocksInMcu);
  const size_t asked = perComponent ? wholeBlocks : a.clearBytes;
  const size_t clear = asked < sizeof ctl.block ? asked : sizeof ctl.block;
  ctl.mcuCtr = from;
  for (uint32_t y = ctl.mcuVertOffset; y < ctl.mcuRowsPerIMcuRow; ++y) {
    s.mcuRowInIMcu = y;
    for (uint32_t x = from; x < to; ++x) {
      s.mcuCol = x;
      std::memset(ctl.block, 0, clear);
      bool decoded;
      if (above)
        decoded = skipSequentialMcu(s);
      else if (perComponent)
        decoded = (bottom || x + 1 == s.mcusPerRow ? decodeSequentialMcu<Keep::All>
                                                   : reducedDecoder(s))(s, ctl.pBlock);
      else
        decoded = (region && x == from ? a.decodeMcuRegion : a.decodeMcu)(&s, ctl.pBlock) != 0;
      if (!decoded) {
        const RowResult failed = onMcuFailure(s, TailMeasure::ScaledRows, region ? y : 0, x);
        if (failed != RowResult::None) return failed;
        clearFailedMcu(s);
      }
      if (above) continue;
      uint32_t b = 0;
      for (int p = 0; p < s.compsInScan; ++p) {
        const ZIRKJ_ComponentInfo& c = *s.pScanComp[p];
        const uint32_t firstWide = s.pScanComp[0]->mcuBlocksWide;
        const uint32_t colStart =
            perComponent && a.k != 3 ? origin : c.mcuBlocksWide * origin / firstWide;
        const uint32_t rightLimit = w.firstCol[c.index & 3] + w.cols[c.index & 3];
        const uint32_t width = x + 1 == s.mcusPerRow ? c.lastColWidth : c.mcuBlocksWide;
        const uint32_t colStep = perComponent ? c.dctHScaledSize : a.colStep;
        const uint32_t first =
            perComponent ? c.mcuBlocksWide * colStep * x : a.k * c.mcuSampleWidth * x / a.denom;
        const uint32_t rowStep = perComponent ? 4 : a.rowStep;
        const uint32_t blockRows = perComponent ? c.dctVScaledSize : a.colStep;
        for (uint32_t r = 0; r < c.mcuBlocksHigh; ++r, b += c.mcuBlocksWide) {
          uint8_t** rows = compRows[c.index] + rowStep * y + blockRows * r;
          for (uint32_t j = 0; j < width; ++j) {
            const uint32_t col = first + colStep * j;
            if (col < colStart || col >= rightLimit) continue;
            ZIRKJ_IDctKernel* const kernel = kernels == Kernels::PerComponent ? s.pIDct[c.index & 3]
                                             : kernels == Kernels::TableFirst
                                                 ? s.pIDct[0]
                                                 : a.methodFn(&s, a.indexFn(s.lastCoefPos[b + j]));
            if (kernel != nullptr)
              kernel(s.perCompIdct != 0 ? s.pRangeLimit + 128 : rangeCentre(s, p), c.pIDctMult,
                     ctl.pBlock[b + j], rows, col - colStart);
          }
        }
      }
    }
  }
  ++s.mcuRowCtr;
  return RowResult::More;
}

}  // namespace yav::jpeg
