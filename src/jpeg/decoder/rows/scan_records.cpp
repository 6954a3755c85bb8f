#include "jpeg/decoder/rows/scan_records.h"

namespace yav::jpeg {

RecordSearch findRecord(const ZIRKJ_EntropySnapshot* rec, uint32_t count,
                        const ZIRKJ_EntropySnapshot& here, uint32_t& cursor) {
  uint32_t i = cursor;
  while (i < count && (rec[i].streamPos < here.streamPos ||
                       (rec[i].streamPos == here.streamPos && rec[i].bitsLeft > here.bitsLeft)))
    ++i;
  cursor = i;
  if (i >= count) return RecordSearch::RunOut;
  const ZIRKJ_EntropySnapshot& r = rec[i];
  return r.streamPos == here.streamPos && r.bitsLeft == here.bitsLeft && r.bitBuf == here.bitBuf
             ? RecordSearch::Found
             : RecordSearch::Ahead;
}

RecordCorrection correctionTo(const ZIRKJ_EntropySnapshot& here,
                              const ZIRKJ_EntropySnapshot& record) {
  RecordCorrection c{};
  for (int k = 0; k < 4; ++k) c.dc[k] = here.lastDcVal[k] - record.lastDcVal[k];
  c.restarts = static_cast<int32_t>(here.restartsToGo) - static_cast<int32_t>(record.restartsToGo);
  c.restartNo = static_cast<uint8_t>((here.nextRestartNo - record.nextRestartNo) & 7);
  return c;
}

void correct(ZIRKJ_EntropySnapshot& e, const RecordCorrection& c) {
  for (int k = 0; k < 4; ++k) e.lastDcVal[k] += c.dc[k];
  e.restartsToGo = static_cast<uint16_t>(e.restartsToGo + static_cast<uint32_t>(c.restarts));
  e.nextRestartNo = static_cast<uint8_t>((e.nextRestartNo + c.restartNo) & 7);
}

}  // namespace yav::jpeg
