// The row drivers and the one row loop: a driver decides when a new iMCU row must be decoded
// and hands its row groups to the output stage, one step per call; the loop calls a driver
// until the rows wanted are out.
#include <cstdint>

#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/row_rules.h"
#include "runtime/record_link.h"
#include "yavcoder/yav_base.h"

namespace yav::jpeg {

Status checkProgress(DecoderInfo& s) {
  if (cancelRequested(s.pCancel)) return Status::Cancelled;
  if (s.pCheckFn != nullptr && s.pCheckFn(s.pDecInfo, s.rowsWritten) == 0) return Status::Stopped;
  return Status::Ok;
}

namespace {

// Row groups of the context protocol: 7 go out once a row is decoded; the eighth waits until
// the next row is in the other list, where it is group 9.
constexpr uint32_t kGroupsAtOnce = 7;
constexpr uint32_t kPostponedGroup = 9;
constexpr uint32_t kPostponedEnd = 10;
enum ContextState : uint8_t { kPrepare = 0, kEmit = 1, kPostponed = 2 };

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

// The start of every driver call: when the main buffer is free (`decoded` then true), the
// poll, then the next iMCU row decoded into the current list, which is then full. None when
// the buffer was full; Fail when the row or the poll failed.
template <RowDecoder Decode>
RowResult fillBuffer(DecoderInfo& s, bool& decoded) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  decoded = m.bufferFull == 0;
  if (!decoded) return RowResult::None;
  const Status st = checkProgress(s);
  if (!ok(st)) return fail(s, st);
  const RowResult r = Decode(s, m.pXList[m.whichList]);
  if (r == RowResult::McuError) return fail(s, Status::Corrupt);
  if (r == RowResult::Fail) return r;
  m.bufferFull = 1;
  ++m.iMcuRowCtr;
  return r;
}

// One step of the output stage over the current row's groups: whether the row is out, its
// groups all given or a step that made no progress (every row written).
bool stepEndsRow(DecoderInfo& s, StepKind kind, uint32_t* rowCtr, uint32_t rowsAvail) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  const uint32_t before = *rowCtr, groupBefore = m.rowGroupCtr;
  outputStep(s, kind, rowCtr, rowsAvail);
  const bool stuck = *rowCtr == before && m.rowGroupCtr == groupBefore;
  return m.rowGroupCtr >= m.rowGroupsAvail || stuck;
}

// The context-row driver of full-size rows: the upsamplers read a row above and below each
// row group, so the last group of a row goes out only once the next row is decoded into the
// other list.
template <RowDecoder Decode>
RowResult contextDriver(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  bool decoded = false;
  const RowResult r = fillBuffer<Decode>(s, decoded);
  if (r == RowResult::Fail) return r;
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
  if (!stepEndsRow(s, StepKind::Output, rowCtr, rowsAvail)) return RowResult::None;
  if (m.iMcuRowCtr == s.window.firstIMcuRow + 1) wrapAround(s);
  m.whichList ^= 1;
  m.bufferFull = 0;
  m.rowGroupCtr = kPostponedGroup;
  m.rowGroupsAvail = kPostponedEnd;
  m.contextState = kPostponed;
  return r;
}

// The driver without context, of scaled rows: a row's groups go out, by steps of kStep, as
// soon as it is decoded.
template <RowDecoder Decode, StepKind kStep = StepKind::Output>
RowResult directDriver(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  bool decoded = false;
  const RowResult r = fillBuffer<Decode>(s, decoded);
  if (r == RowResult::Fail) return r;
  if (decoded) {
    m.rowGroupCtr = 0;
    m.rowGroupsAvail = kGroupsAtOnce;
    lastScaledGroups(s);
  }
  if (!stepEndsRow(s, kStep, rowCtr, rowsAvail)) return RowResult::None;
  m.whichList ^= 1;
  m.bufferFull = 0;
  return r;
}

// Moves the destination cursor past `rows` rows that another decode writes.
void passOutputRows(DecoderInfo& s, uint32_t rows) {
  const int32_t left = s.convHeight - s.rowsWritten;
  const int32_t n = static_cast<int32_t>(rows) < left ? static_cast<int32_t>(rows) : left;
  if (n <= 0) return;
  if (s.outputFormat == ZIRK_FORMAT_YUV420P) {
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

// A reduced state goes to the scaled drivers: the full-size ones would write 8 x 8 blocks into
// rows laid out for smaller ones.
RowResult processData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.scaleShift != 0) return processDataResize(s, rowCtr, rowsAvail);
  return contextDriver<decodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult progProcessData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.scaleShift != 0) return progProcessDataResize(s, rowCtr, rowsAvail);
  return contextDriver<progDecodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult processDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return directDriver<decodeSingleIMcuResize>(s, rowCtr, rowsAvail);
}

RowResult progProcessDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return directDriver<progDecodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult processDataSkipRow(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.scaleShift != 0)
    return directDriver<decodeSingleIMcuResize, StepKind::Skip>(s, rowCtr, rowsAvail);
  return directDriver<decodeSingleIMcu, StepKind::Skip>(s, rowCtr, rowsAvail);
}

RowResult processDataPartial(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<partialDecodeSingleIMcu>(s, rowCtr, rowsAvail);
}

RowResult processDataRegion(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail) {
  return contextDriver<regionDecodeSingleIMcu>(s, rowCtr, rowsAvail);
}

template <StallRule kStall>
RowStep rowStep(DecoderInfo& s, RowDriver driver, const uint32_t* cancel, int64_t limit,
                RowResult& last) {
  if (cancelRequested(cancel)) return RowStep::Cancelled;
  uint32_t rows = 0;
  last = driver(s, &rows, 1);
  s.outputRow += rows;
  if (last == RowResult::Fail || last == RowResult::McuError) return RowStep::Failed;
  if (last == RowResult::Done || int64_t{s.outputRow} >= limit) return RowStep::Finished;
  // A driver that neither produced rows nor decoded a row has nothing more to give.
  const bool waiting = kStall == StallRule::RowsWrittenRowHeld ? s.pMainBuf->bufferFull != 0 : true;
  if (rows == 0 && last == RowResult::None && waiting && s.rowsWritten >= s.totalOutRows)
    return RowStep::Finished;
  return RowStep::Going;
}

template RowStep rowStep<StallRule::RowsWritten>(DecoderInfo&, RowDriver, const uint32_t*, int64_t,
                                                 RowResult&);
template RowStep rowStep<StallRule::RowsWrittenRowHeld>(DecoderInfo&, RowDriver, const uint32_t*,
                                                        int64_t, RowResult&);

namespace {

// The row loop: driver steps until outputRow reaches `limit` or the window's end. With
// `followWindow` the limit is the window's end as it stands before each step.
template <StallRule kStall>
RowStep rowLoop(DecoderInfo& s, RowDriver driver, const uint32_t* cancel, int64_t limit,
                bool followWindow, RowResult& last) {
  while (s.outputRow < windowEnd(s)) {
    if (followWindow) limit = windowEnd(s);
    const RowStep step = rowStep<kStall>(s, driver, cancel, limit, last);
    if (step != RowStep::Going) return step;
  }
  return RowStep::Finished;
}

}  // namespace

Status runRowLoop(DecoderInfo& s, RowDriver driver, uint32_t limit) {
  // A limit at the window's end follows the window, which grows when the first part of a split
  // takes over the rest of the picture.
  RowResult last = RowResult::None;
  switch (rowLoop<StallRule::RowsWrittenRowHeld>(s, driver, s.pCancel, limit, limit == windowEnd(s),
                                                 last)) {
    case RowStep::Cancelled:
      return Status::Cancelled;
    case RowStep::Failed:
      return s.rowFailure;
    default:
      return Status::Ok;
  }
}

uint32_t exportedRowLoop(DecInfo* record, DecoderInfo& s, RowDriver driver, int32_t limit) {
  if (s.outputRow >= windowEnd(s)) return 0;
  const uint32_t* cancel = record != nullptr ? &record->cancel : s.pCancel;
  RowResult last = RowResult::None;
  switch (rowLoop<StallRule::RowsWritten>(s, driver, cancel, limit, false, last)) {
    case RowStep::Cancelled:
      return ZIRK_STATUS_CANCELLED;
    case RowStep::Failed:
      return ZIRK_STATUS_FAIL;
    default:
      return last == RowResult::None ? uint32_t{ZIRK_STATUS_ROW_MORE} : rowCode(last);
  }
}

}  // namespace yav::jpeg
