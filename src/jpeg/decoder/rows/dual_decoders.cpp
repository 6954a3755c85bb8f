// The dual MCU decoders of the two-thread map machinery: two that look for the point where
// the main pass meets the records of a second scan thread, and a full-size decoder that saves
// map entries. None is installed by a row decoder; they are reached through their doors.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/region_map.h"

namespace yav::jpeg {
namespace {

void abandonSearch(DecoderInfo& s, uint32_t cursor) {
  s.scanRecCursor = cursor;
  s.scanThreadState = 0;
  s.scanSynced = 0;
}

// At a snapshot column while a search is wanted: passes the records that lie before the main
// reader's position and notes the first whose reader state equals it. Records at the same
// byte with more bits held lie earlier in the data. The cursor is tested against the count
// before every read of a record.
void searchRecords(DecoderInfo& s) {
  if (s.scanThreadState != 1 || s.pDualScanRecords == nullptr) return;
  if (s.mcuCol % snapshotInterval(s.restartInterval, s.mcusPerRow) != 0) return;
  const ZIRKJ_DualScanRecord* rec = s.pDualScanRecords;
  const ZIRKJ_HuffDecState& h = *s.pHuffState;
  const uint32_t pos = s.pStream->position();
  uint32_t i = s.scanRecCursor;
  while (i < s.scanRecCount && rec[i].streamPos < pos) ++i;
  if (i >= s.scanRecCount) return abandonSearch(s, i);
  s.scanRecCursor = i;
  if (rec[i].streamPos != pos) return;  // the records lie ahead: try the next column
  while (rec[i].bitsLeft > h.bitsLeft) {
    if (++i >= s.scanRecCount) return abandonSearch(s, i);
    s.scanRecCursor = i;
    if (rec[i].streamPos != pos) return;
  }
  if (rec[i].bitsLeft != h.bitsLeft || rec[i].bitBuf != h.bitBuf) return;
  // Too close to the end of the records to be of use.
  if (int64_t{i} + s.mcusPerRow >= int64_t{s.scanRecCount} - 4) return abandonSearch(s, i);
  s.scanSynced = 1;
  s.scanThreadState = 0;
  s.rstDiff = static_cast<int16_t>(h.restartsToGo) - static_cast<int16_t>(rec[i].restartsToGo);
  s.scanRecCursor = i + 2;
}

// Runs `decode` on one MCU, saving its map entry first at a snapshot column of a map being
// built and marking it complete after; `search` runs between the save and the decode.
template <class Decode>
bool withMapEntry(DecoderInfo& s, bool alwaysFast, bool search, Decode decode) {
  RegionMap& map = s.regionMap;
  ZIRKJ_EntropySnapshot* e = nullptr;
  if (map.state() == RegionMap::State::Building && s.mcuCol % map.interval() == 0) {
    e = map.entryToFill(s.iMcuRow * scanRowsPerIMcuRow(s) + s.mcuRowInIMcu, s.mcuCol);
    if (e == nullptr) return false;
    saveSequentialEntry(s, *e, alwaysFast || s.restartInterval == 0);
  }
  if (search) searchRecords(s);
  if (!decode()) return false;
  if (e != nullptr) e->flags |= kEntryComplete;
  return true;
}

}  // namespace

bool recordDcAhead(DecoderInfo& s) {
  if (s.pDualScanOut == nullptr || s.dualScanWritten >= s.dualScanCapacity) return false;
  if (s.blocksInMcu < 1 || s.blocksInMcu > 10) return false;
  ZIRKJ_DualScanRecord& r = s.pDualScanOut[s.dualScanWritten];
  std::memset(&r, 0, sizeof r);
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  if (h.insufficientData == 0) {
    int32_t level[4];
    for (int c = 0; c < 4; ++c) level[c] = h.lastDcVal[c];
    alignas(16) int16_t store[10][64];
    std::memset(store, 0, sizeof store);
    int16_t* blocks[10];
    for (int b = 0; b < 10; ++b) blocks[b] = store[b];
    if (!decodeSequentialMcu<Keep::All>(s, blocks)) return false;
    for (int b = 0; b < s.blocksInMcu; ++b) {
      int32_t& last = level[s.mcuMembership[b] & 3];
      r.dcDiff[b] = static_cast<int16_t>(store[b][0] - last);
      last = store[b][0];
    }
  }
  --h.restartsToGo;
  r.streamPos = s.pStream->position();
  r.unreadMarker = s.unreadMarker;
  r.bitBuf = h.bitBuf;
  r.bytesLeft =
      static_cast<uint16_t>(s.pStream->available() < 0xFFFF ? s.pStream->available() : 0xFFFF);
  r.restartsToGo = static_cast<uint16_t>(h.restartsToGo);
  r.nextRestartNo = s.pMarkers->nextRestartNo;
  r.bitsLeft = static_cast<int8_t>(h.bitsLeft);
  r.flags = static_cast<uint8_t>(h.insufficientData | 6);
  return ++s.dualScanWritten < s.dualScanCapacity;
}

bool skipMcuDual(DecoderInfo& s) {
  searchRecords(s);
  return skipSequentialMcu(s);
}

bool dcLevelsDual(DecoderInfo& s, int16_t** blocks) {
  return withMapEntry(s, true, true, [&] { return skipSequentialMcuKeepingDc(s, blocks); });
}

bool fullMcuDual(DecoderInfo& s, int16_t** blocks) {
  // Restart processing first: the map entry and the run of empty blocks follow it.
  if (!restartBeforeMcu(s)) return false;
  const int blocksInMcu = s.blocksInMcu;
  const int empty = static_cast<int>(s.eobRun < uint32_t(blocksInMcu) ? s.eobRun : blocksInMcu);
  return withMapEntry(s, false, false, [&] {
    // The ratio form for its band and empty blocks, with unit ratios: the values are stored as
    // decoded.
    const int32_t* const* held = s.pHuffState->pBlkQuantRatio;
    const int32_t* ratios[kMaxBlocksInMcu];
    std::copy(held, held + kMaxBlocksInMcu, ratios);
    std::fill(s.pHuffState->pBlkQuantRatio, s.pHuffState->pBlkQuantRatio + kMaxBlocksInMcu,
              nullptr);
    const bool done = decodeSequentialMcu<Keep::All, Form::Ratio>(s, blocks);
    std::copy(ratios, ratios + kMaxBlocksInMcu, s.pHuffState->pBlkQuantRatio);
    if (!done) return false;
    // An MCU passed for lack of data holds no levels.
    if (s.Al == 0 || s.pHuffState->insufficientData != 0) return true;
    for (int b = empty; b < blocksInMcu; ++b)
      blocks[b][0] = static_cast<int16_t>(static_cast<uint32_t>(blocks[b][0]) << s.Al);
    return true;
  });
}

}  // namespace yav::jpeg
