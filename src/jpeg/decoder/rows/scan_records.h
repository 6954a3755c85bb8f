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

// A match is of use only with a row of records after it and this many more, so that the
// merge fills at least one row and the main reader resumes from a record.
constexpr uint32_t kRecordsPastARow = 4;

enum class RecordMerge : uint8_t {
  None,    // the MCU is parsed by the main pass
  Merged,  // the map holds the records' entries; the state stands after the MCU at mcuCol
  Failed,  // the map or the stream failed
};

// The main pass's side of ZIRKJ_DecodeMcuScan, at an MCU whose restart processing is done.
// While scanThreadState is 1, at an entry column of the map being built, it searches the
// handed-over records pScanSnapshots[scanRecCursor, scanRecCount) for the main reader's
// position; the search is abandoned (scanThreadState 0) when they run out or when a match
// leaves mcusPerRow + 4 records or fewer after it. A match fills the entries of this row from
// mcuCol on and of the rows after it, as far as one more row's records reach, with the
// corrected records (rstDiff and dcOffset); the state then stands after the MCU of the last
// entry filled, with mcuCol and the row counters there and scanSynced 2, and its row decoder
// goes on at mcuCol + 1.
RecordMerge mergeHandedRecords(DecoderInfo& s);

}  // namespace yav::jpeg
