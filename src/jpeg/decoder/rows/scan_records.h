// The records of a second map-scan thread as the main pass takes them over: finding the record
// that stands where the main reader stands, and correcting a record for the predictors and
// restart count that the second thread started from.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

enum class RecordSearch : uint8_t {
  Ahead,   // the records from the cursor on lie ahead of the main reader: try again later
  Found,   // the record at the cursor equals the main reader's position
  RunOut,  // every record lies behind the main reader
};

// Searches records [cursor, count) for `here`: records at an earlier byte, or at the same byte
// with more bits held, lie behind it and are passed. The cursor ends on the record where the
// search stopped (count when they ran out).
RecordSearch findRecord(const ZIRKJ_EntropySnapshot* records, uint32_t count,
                        const ZIRKJ_EntropySnapshot& here, uint32_t& cursor);

// What turns a second thread's record into the main pass's position at the same point: the
// thread started with other predictors, and differential DC coding keeps that error constant.
struct RecordCorrection {
  int32_t dc[4];
  int32_t restarts;
  uint8_t restartNo;  // added to the RSTn number expected next, modulo 8
};
RecordCorrection correctionTo(const ZIRKJ_EntropySnapshot& here,
                              const ZIRKJ_EntropySnapshot& record);
// The restart count wraps at 16 bits, as the second thread's count does.
void correct(ZIRKJ_EntropySnapshot& e, const RecordCorrection& c);

}  // namespace yav::jpeg
