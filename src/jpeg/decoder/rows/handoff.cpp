// The hand-off services of the two-part whole-image decode.
#include "jpeg/decoder/rows/handoff.h"

#include "jpeg/decoder/entropy/scan_walk.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jpeg {
namespace {

// Picture rows that the state has passed, decoded or not.
uint64_t rowsPassed(const DecoderInfo& s) {
  if (s.srcHeight <= 0 || s.convHeight == s.srcHeight) return s.outputRow;
  return uint64_t{s.outputRow} * static_cast<uint32_t>(s.convHeight) /
         static_cast<uint32_t>(s.srcHeight);
}

// The row of the DCT-scaled image that picture row `row` is taken from.
uint64_t sourceRow(const DecoderInfo& s, uint32_t row) {
  if (s.convHeight <= 0 || s.convHeight == s.srcHeight) return row;
  return uint64_t{row} * static_cast<uint32_t>(s.srcHeight) / static_cast<uint32_t>(s.convHeight);
}

// Rows of the DCT-scaled image in one iMCU row.
uint32_t rowsPerIMcuRow(const DecoderInfo& s) {
  const uint32_t rows = static_cast<uint32_t>(s.mcuHeight) >> s.scaleShift;
  return rows != 0 ? rows : 1;
}

}  // namespace

void publishPosition(const DecoderInfo& s, DecInfo& m) {
  ZIRKJ_EntropySnapshot p;
  capturePosition(s, p);
  const uint32_t left = static_cast<uint32_t>(s.pStream->available());
  m.handoffRow = s.iMcuRow;
  // The position just after the bytes the window holds, and how many of those are unread.
  m.handoffStreamPos = p.streamPos + left;
  m.handoffWindowLeft = left;
  m.handoffEntropy[0] = p.insufficientData;
  m.handoffEntropy[1] = p.bitBuf;
  m.handoffEntropy[2] = static_cast<uint32_t>(p.bitsLeft);
  for (int c = 0; c < 4; ++c) m.handoffEntropy[3 + c] = static_cast<uint32_t>(p.lastDcVal[c]);
  m.handoffEntropy[7] = p.restartsToGo;
  m.handoffUnreadMarker = p.unreadMarker;
  m.handoffNextRestartNo = p.nextRestartNo;
}

Status adoptPosition(DecoderInfo& s, const DecInfo& m) {
  if (m.handoffWindowLeft > m.handoffStreamPos) return Status::Corrupt;
  ZIRKJ_EntropySnapshot p;
  capturePosition(s, p);
  p.streamPos = m.handoffStreamPos - m.handoffWindowLeft;
  p.insufficientData = static_cast<uint8_t>(m.handoffEntropy[0]);
  p.bitBuf = m.handoffEntropy[1];
  p.bitsLeft = static_cast<int32_t>(m.handoffEntropy[2]);
  for (int c = 0; c < 4; ++c) p.lastDcVal[c] = static_cast<int32_t>(m.handoffEntropy[3 + c]);
  p.restartsToGo = m.handoffEntropy[7];
  p.unreadMarker = m.handoffUnreadMarker;
  p.nextRestartNo = static_cast<uint8_t>(m.handoffNextRestartNo);
  p.eobRun = 0;
  return applyPosition(s, p);
}

Claim checkOtherThread(DecoderInfo& s) {
  DecInfo* c = s.pDecInfo;
  if (c == nullptr || c->pMaster == nullptr || c->pPeer == nullptr) return Claim::Nothing;
  DecInfo& m = *c->pMaster;
  if (c->threadRole == ZIRK_ROLE_FIRST) {
    const auto t = static_cast<int32_t>(0.6 * s.totalIMcuRows - 1.0);
    if (t >= 0 && s.iMcuRow < static_cast<uint32_t>(t)) return Claim::Nothing;
    // Rows at or beyond the split that were passed unwritten cannot be had back.
    const uint64_t split = uint64_t{static_cast<uint32_t>(c->regionY)} + c->regionHeight;
    if (rowsPassed(s) > split) return Claim::Nothing;
    MasterLock lock(m);
    if (c->pPeer->handoffState != ZIRK_HANDOFF_NONE) return Claim::Nothing;
    c->pPeer->handoffState = ZIRK_HANDOFF_TAKEN;
    c->regionHeight =
        static_cast<uint32_t>(m.regionY + static_cast<int64_t>(m.regionHeight) - c->regionY);
    return Claim::TookOver;
  }
  if (c->threadRole == ZIRK_ROLE_SECOND) {
    MasterLock lock(m);
    if (c->handoffState == ZIRK_HANDOFF_TAKEN) return Claim::PartTaken;
    if (c->handoffState == ZIRK_HANDOFF_NONE) c->handoffState = ZIRK_HANDOFF_CLAIMED;
    return Claim::Nothing;
  }
  return Claim::Nothing;
}

Handoff lookUpOtherThread(DecoderInfo& s) {
  DecInfo* c = s.pDecInfo;
  if (c == nullptr || c->pMaster == nullptr || c->pPeer == nullptr || s.pStream == nullptr ||
      s.pHuffState == nullptr || s.pMarkers == nullptr)
    return Handoff::Fail;
  DecInfo& m = *c->pMaster;
  if (c->threadRole == ZIRK_ROLE_FIRST) {
    const uint32_t firstNeeded = static_cast<uint32_t>(
        sourceRow(s, static_cast<uint32_t>(c->pPeer->regionY)) / rowsPerIMcuRow(s));
    MasterLock lock(m);
    if (c->pPeer->handoffState != ZIRK_HANDOFF_NONE) return Handoff::NotPublished;
    if (s.iMcuRow + 1 >= s.totalIMcuRows / 2) return Handoff::Fail;
    // A position inside a restart interval is not handed over: a part there starts by marker
    // jumps. Nor is one below the first row that the second part needs, which it would pass
    // over unread.
    if (s.restartInterval != 0 || s.iMcuRow > firstNeeded) return Handoff::Fail;
    publishPosition(s, m);
    return Handoff::Published;
  }
  if (c->threadRole == ZIRK_ROLE_SECOND) {
    MasterLock lock(m);
    if (m.handoffRow == 0) return Handoff::NotPublished;
    if (m.handoffRow != s.iMcuRow)
      return s.iMcuRow < m.handoffRow ? Handoff::Behind : Handoff::Past;
    return ok(adoptPosition(s, m)) ? Handoff::Adopted : Handoff::Fail;
  }
  return Handoff::Fail;
}

}  // namespace yav::jpeg
