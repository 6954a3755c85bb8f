// Entropy positions and the progressive scan walk.
#include "jpeg/decoder/entropy/scan_walk.h"

#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/state/markers.h"

namespace yav::jpeg {

void capturePosition(const DecoderInfo& s, ZIRKJ_EntropySnapshot& p) {
  const ZIRKJ_HuffDecState& h = *s.pHuffState;
  p.streamPos = s.pStream->position();
  p.bitBuf = h.bitBuf;
  p.bitsLeft = h.bitsLeft;
  for (int c = 0; c < 4; ++c) p.lastDcVal[c] = h.lastDcVal[c];
  p.restartsToGo = h.restartsToGo;
  p.insufficientData = h.insufficientData;
  p.eobRun = s.eobRun;
  p.unreadMarker = s.unreadMarker;
  p.nextRestartNo = s.pMarkers->nextRestartNo;
}

Status applyPosition(DecoderInfo& s, const ZIRKJ_EntropySnapshot& p) {
  const Status st = s.pStream->seek(p.streamPos);
  if (!ok(st)) return st;
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  h.bitBuf = p.bitBuf;
  h.bitsLeft = p.bitsLeft;
  for (int c = 0; c < 4; ++c) h.lastDcVal[c] = p.lastDcVal[c];
  h.restartsToGo = p.restartsToGo;
  h.insufficientData = p.insufficientData;
  s.eobRun = p.eobRun;
  s.unreadMarker = p.unreadMarker;
  s.pMarkers->nextRestartNo = p.nextRestartNo;
  return Status::Ok;
}

void selectScan(DecoderInfo& s, const ZIRKJ_ScanInfo& scan) {
  s.compsInScan = scan.compsInScan;
  for (int k = 0; k < scan.compsInScan; ++k) s.pScanComp[k] = &s.pCompInfo[scan.compIndex[k]];
  s.Ss = scan.Ss, s.Se = scan.Se, s.Ah = scan.Ah, s.Al = scan.Al;
  s.restartInterval = scan.restartInterval;
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  s.blocksInMcu = 0;
  for (int k = 0; k < scan.compsInScan; ++k) {
    const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
    const uint32_t n = scan.compsInScan > 1 ? c.hSampFactor * c.vSampFactor : 1;
    for (uint32_t b = 0; b < n; ++b) {
      h.pBlkDcDerived[s.blocksInMcu] = scan.dc[k];
      h.pBlkAcDerived[s.blocksInMcu] = scan.ac[k];
      // A DC scan of one component keeps its predictor in slot 0 of its own position.
      s.mcuMembership[s.blocksInMcu] = scan.compsInScan > 1 ? static_cast<uint32_t>(k) : 0;
      ++s.blocksInMcu;
    }
  }
}

Status enterScan(DecoderInfo& s, const ZIRKJ_ScanInfo& scan) {
  selectScan(s, scan);
  return applyPosition(s, scan.position);
}

void recordScan(DecoderInfo& s, ZIRKJ_ScanInfo& scan) {
  scan = ZIRKJ_ScanInfo{};
  scan.compsInScan = s.compsInScan;
  int b = 0;  // the first block of component k carries its tables
  for (int k = 0; k < s.compsInScan; ++k) {
    scan.compIndex[k] = s.pScanComp[k]->index;
    scan.dc[k] = s.pHuffState->pBlkDcDerived[b];
    scan.ac[k] = s.pHuffState->pBlkAcDerived[b];
    b += s.compsInScan > 1 ? s.pScanComp[k]->hSampFactor * s.pScanComp[k]->vSampFactor : 1;
  }
  scan.Ss = static_cast<uint8_t>(s.Ss), scan.Se = static_cast<uint8_t>(s.Se);
  scan.Ah = static_cast<uint8_t>(s.Ah), scan.Al = static_cast<uint8_t>(s.Al);
  scan.restartInterval = s.restartInterval;
  capturePosition(s, scan.position);
}

Status ScanWalk::step(DecoderInfo& s) {
  if (done_) return Status::Ok;
  Status st = setupScan(s);
  if (!ok(st)) return st;
  recordScan(s, s.scans[s.scanCount]);
  ++s.scanCount;
  if (s.scanCount == kMaxScans) {
    done_ = true;
    return Status::Ok;
  }
  // EOI, the end of the data or a damaged segment ends the walk with the scans so far; a
  // table that could not be stored fails the decode, as its scans would be lost.
  int marker = 0;
  st = parseNextMarker(s, marker);
  if (st == Status::OutOfMemory) return st;
  if (!ok(st)) done_ = true;
  return Status::Ok;
}

}  // namespace yav::jpeg
