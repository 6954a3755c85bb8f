// Per-scan set-up.
#include "jpeg/decoder/entropy/scan_setup.h"

#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/state/setup.h"

namespace yav::jpeg {

namespace {

// Rounds up, so that a part-filled MCU at the edge still counts: 17 pixels over MCUs of 16 give
// (17 + 15) / 16 = 2. b must not be 0.
uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

}  // namespace

void layOutScan(DecoderInfo& s) {
  const bool interleaved = s.compsInScan > 1;
  if (interleaved) {
    s.mcusPerRow = ceilDiv(s.imageWidth, s.mcuWidth);
    s.mcuRows = ceilDiv(s.imageHeight, s.mcuHeight);
  } else {
    // With one component an MCU is a single block, so the grid is the component's own block count,
    // without the padding blocks that an interleaved scan codes to fill its MCUs.
    s.mcusPerRow = s.pScanComp[0]->widthInBlocks;
    s.mcuRows = s.pScanComp[0]->heightInBlocks;
  }
  for (int k = 0; k < s.compsInScan; ++k) {
    ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
    c.mcuBlocksWide = interleaved ? c.hSampFactor : 1;
    c.mcuBlocksHigh = interleaved ? c.vSampFactor : 1;
    c.mcuBlocks = c.mcuBlocksWide * c.mcuBlocksHigh;
    c.mcuSampleWidth = 8 * c.mcuBlocksWide;
    c.lastColWidth = interleaved ? (c.widthInBlocks % c.hSampFactor) : 1;
    // A remainder of 0 means that the last MCU is full: at a factor of 2, 5 blocks leave 1 in the
    // last column, while 4 leave 0, which becomes 2.
    if (c.lastColWidth == 0) c.lastColWidth = c.mcuBlocksWide;
    // Unlike the column count, this uses the sampling factor for a scan of one component too.
    c.lastRowHeight = c.heightInBlocks % c.vSampFactor;
    if (c.lastRowHeight == 0) c.lastRowHeight = c.vSampFactor;
  }
}

Status setupScan(DecoderInfo& s) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  // Predictors, bit buffer, EOB run and restart count belong to one scan and must not carry over
  // from the one before. The resets come ahead of the checks, so a refused scan has already lost
  // the old position.
  h.insufficientData = 0;
  h.bitBuf = 0;
  h.bitsLeft = 0;
  for (int32_t& dc : h.lastDcVal) dc = 0;
  h.restartsToGo = s.restartInterval;
  s.unreadMarker = 0;
  s.pMarkers->nextRestartNo = 0;
  s.eobRun = 0;
  const bool progressive = s.pMarkers->sofKind == kProgressive;
  // A DC refinement pass (Ss 0, Ah above 0) reads plain bits and no Huffman codes, so it gets no
  // DC table.
  const bool wantDc = !progressive || (s.Ss == 0 && s.Ah == 0);
  const bool wantAc = !progressive || s.Se > 0;
  if (s.compsInScan < 1 || s.compsInScan > kMaxComponents) return Status::Corrupt;
  if (progressive) {
    // T.81 G.1.1.1.1: DC scans may interleave, AC scans hold one component.
    if (s.Ss > s.Se || (s.Ss == 0 && s.Se != 0) || (s.Ss != 0 && s.compsInScan != 1) || s.Al > 13 ||
        (s.Ah != 0 && s.Ah != s.Al + 1))
      return Status::Corrupt;
  }
  // Counts up in the loops below and doubles as the index of the next free per-block slot, so it
  // has to start at 0 for each set-up.
  s.blocksInMcu = 0;
  const DecoderInfo* master = s.pTableMaster;
  const bool borrowed = master != nullptr && !progressive && master->pHuffState != nullptr &&
                        master->compsInScan == s.compsInScan &&
                        master->blocksInMcu <= kMaxBlocksInMcu;
  layOutScan(s);
  for (int k = 0; k < s.compsInScan; ++k) {
    ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
    if (const Status st = supplyScanQuantTable(s, c, s.compsInScan > 1 || !progressive); !ok(st))
      return st;
    // A borrowing state's blocks are its master's, in the same order: it takes their tables.
    const ZIRKJ_HuffDecState* lent = borrowed ? s.pTableMaster->pHuffState : nullptr;
    const ZIRKJ_DerivedTbl* dc = lent != nullptr ? lent->pBlkDcDerived[s.blocksInMcu] : nullptr;
    const ZIRKJ_DerivedTbl* ac = lent != nullptr ? lent->pBlkAcDerived[s.blocksInMcu] : nullptr;
    // A sequential scan keeps one derived table per class and id, rebuilt at every set-up;
    // a progressive one a new table per scan, which the scan's snapshots keep.
    if (wantDc && dc == nullptr) {
      const Status st =
          progressive ? prepareScanTable(s, true, c.dcTblNo, dc)
                      : prepareSequentialTable(s, true, c.dcTblNo, h.pDcDerived[c.dcTblNo & 3]);
      if (!ok(st)) return st;
      // The sequential builder leaves its table in the state's slot, from where it is read back;
      // the progressive one hands it over through dc.
      if (!progressive) dc = h.pDcDerived[c.dcTblNo & 3];
    }
    if (wantAc && ac == nullptr) {
      const Status st =
          progressive ? prepareScanTable(s, false, c.acTblNo, ac)
                      : prepareSequentialTable(s, false, c.acTblNo, h.pAcDerived[c.acTblNo & 3]);
      if (!ok(st)) return st;
      if (!progressive) ac = h.pAcDerived[c.acTblNo & 3];
    }
    const uint32_t* skip = nullptr;
    const uint16_t* wideSkip = nullptr;
    if (lent != nullptr && s.wantSkipTables) {
      skip = lent->pBlkAcSkip[s.blocksInMcu];
      wideSkip = s.pTableMaster->pBlkAcWideSkip[s.blocksInMcu];
    }
    // Lent skip tables are taken only as a pair; if either is absent, both are prepared here from
    // the AC table.
    if (skip != nullptr && wideSkip != nullptr) {
      h.pAcSkip[c.acTblNo & 3] = skip;
    } else if (!progressive && s.wantSkipTables && ac != nullptr) {
      Status st = prepareSkipTable(s, c.acTblNo, *ac, skip);
      if (ok(st)) st = prepareWideSkipTable(s, c.acTblNo, *ac, wideSkip);
      if (!ok(st)) return st;
      h.pAcSkip[c.acTblNo & 3] = skip;
    }
    // Checked before the slots are written: components of 2x2, 1x1 and 1x1 take 4 + 1 + 1 = 6 of
    // them.
    if (s.blocksInMcu + c.mcuBlocks > kMaxBlocksInMcu) return Status::Corrupt;
    // The ratios of the component's table, which decode mode 1 fills once the multipliers are
    // built (after a first scan's set-up).
    const ZIRKJ_QuantTbl* q = s.pQuantTbl[c.quantTblNo & 3];
    for (uint32_t b = 0; b < c.mcuBlocks; ++b) {
      h.pBlkDcDerived[s.blocksInMcu] = dc;
      h.pBlkAcDerived[s.blocksInMcu] = ac;
      h.pBlkAcSkip[s.blocksInMcu] = skip;
      s.pBlkAcWideSkip[s.blocksInMcu] = wideSkip;
      h.pBlkIDctMult[s.blocksInMcu] = c.pIDctMult;
      h.pBlkQuantRatio[s.blocksInMcu] = q != nullptr ? q->ratio : nullptr;
      // The component's place in the scan, not its index in the image.
      s.mcuMembership[s.blocksInMcu] = static_cast<uint32_t>(k);
      ++s.blocksInMcu;
    }
  }
  return Status::Ok;
}

}  // namespace yav::jpeg
