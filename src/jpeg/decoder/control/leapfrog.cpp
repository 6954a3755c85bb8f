// The leapfrog decode: two threads over one baseline image take its iMCU rows in turn. A
// thread that finds the next row free decodes it; one that finds it taken passes over its
// entropy data, which is much faster, and so arrives first at the row after; one that has
// fallen further behind jumps to the position that the other published after its latest
// row. Each row is decoded by exactly one thread, which writes it straight into the shared
// output buffer, so the threads write disjoint rows. Exact scales only.
#include <cstdint>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/rows/handoff.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "runtime/export.h"
#include "runtime/record_link.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

constexpr uint32_t kRowFree = 0;
constexpr uint32_t kRowTaken = 1;

// The destination cursor at the start of the current iMCU row, from the buffer's start: the
// rows above it were written by one thread or the other.
void cursorAtRow(DecoderInfo& s, uint8_t* base) {
  const int32_t rows = static_cast<int32_t>(s.outputRow) < s.convHeight
                           ? static_cast<int32_t>(s.outputRow)
                           : s.convHeight;
  s.rowsWritten = rows;
  s.pOut = base + s.outOffsets.first[0];
  if (s.outputFormat == ZIRK_FORMAT_YUV420P) {
    const ptrdiff_t chroma = (s.planeStride + 1) >> 1;
    s.pOut += ptrdiff_t{rows} * s.planeStride;
    s.pOutCb = base + s.outOffsets.first[1] + ptrdiff_t{rows / 2} * chroma;
    s.pOutCr = base + s.outOffsets.first[2] + ptrdiff_t{rows / 2} * chroma;
  } else {
    s.pOut += ptrdiff_t{rows} * s.rowStep;
  }
}

void publish(const DecoderInfo& s, DecInfo& m, int32_t count) {
  publishPosition(s, m);
  m.handoffCount = count;
  m.handoffOutputRow = s.outputRow;
  m.handoffMcuRowCtr = s.mcuRowCtr;
  m.handoffOutPtr = s.pOut;
}

// Takes over the other thread's published position; every counter follows from its row.
Status adopt(DecoderInfo& s, const DecInfo& m, uint8_t* base) {
  const Status st = adoptPosition(s, m);
  if (!ok(st)) return st;
  s.iMcuRow = m.handoffRow;
  s.mcuRowCtr = m.handoffRow;
  standAtIMcuRow(s, s.iMcuRow);
  if (s.iMcuRow < s.totalIMcuRows) setupIMcu(s);
  cursorAtRow(s, base);
  return Status::Ok;
}

void runThread(ZIRKJ_DualDecodeParam& p) {
  DecoderInfo& s = *p.pState;
  DecInfo& m = *p.pMaster;
  if (s.pMarkers == nullptr || s.pMainBuf == nullptr || s.pMarkers->sofKind != kBaseline) return;
  if (s.exactScale == 0 || s.rowsWritten != 0 || s.pOut == nullptr) return;
  uint8_t* const base = s.pOut - s.outOffsets.first[0];
  s.skipOutput = 0;
  int32_t count = 0;  // iMCU rows this thread has handled: decoded, passed over or jumped
  const uint32_t end = windowEnd(s);
  enum class Action : uint8_t { Decode, Pass, Jumped, Stop };
  for (;;) {
    if (s.outputRow >= end || s.iMcuRow >= s.totalIMcuRows || cancelRequested(m)) return;
    Action action = Action::Stop;
    {
      MasterLock lock(m);
      uint32_t& entry = p.pRowStatus[s.outputRow];
      if (entry == kRowFree) {
        entry = kRowTaken;
        action = Action::Decode;
      } else if (entry == kRowTaken) {
        if (count >= m.handoffCount) {
          action = Action::Pass;  // the other thread is decoding this very row
        } else if (ok(adopt(s, m, base))) {
          count = m.handoffCount;  // it is further on: jump to its latest publication
          action = Action::Jumped;
        }
      }
    }
    if (action == Action::Stop) return;
    if (action == Action::Jumped) continue;
    const RowResult r = leapfrogRow(s, action == Action::Pass);
    ++count;
    if (action == Action::Decode) {
      MasterLock lock(m);
      publish(s, m, count);
    }
    if (r == RowResult::Done || r == RowResult::Fail) return;
  }
}

// A row decoder's status; a row that produced nothing counts as a failure here.
uint32_t rowStatusCode(RowResult r) {
  return r == RowResult::None ? uint32_t{ZIRK_STATUS_FAIL} : rowCode(r);
}

bool readyForRows(const ZIRKJ_DecoderInfo* s) {
  return stateReadyForRows(s) && s->pMarkers != nullptr && s->pMarkers->sofKind == kBaseline;
}

}  // namespace
}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT void* dualdecode_jpeg(void* block) {
  auto* p = static_cast<ZIRKJ_DualDecodeParam*>(block);
  if (p != nullptr && p->pMaster != nullptr && p->pState != nullptr && p->pRowStatus != nullptr)
    runThread(*p);
  return nullptr;
}

// One whole iMCU row: decoded and written, or passed over (skip). The rows are counted in the
// state; *rowCtr is left at 0.
YAV_EXPORT uint32_t ZIRKJ_ProcessMCU(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                     uint32_t, uint32_t skip) {
  if (rowCtr != nullptr) *rowCtr = 0;
  if (!readyForRows(state)) return ZIRK_STATUS_FAIL;
  return rowStatusCode(leapfrogRow(*state, skip != 0));
}

YAV_EXPORT uint32_t ZIRKJ_ProcessDataMCU_resize(ZIRKJ_DecoderInfo* state, uint8_t** outRows,
                                                uint32_t* rowCtr, uint32_t rowsAvail,
                                                uint32_t skip) {
  return ZIRKJ_ProcessMCU(state, outRows, rowCtr, rowsAvail, skip);
}

YAV_EXPORT uint32_t ZIRKJ_SkipSingleiMcu(ZIRKJ_DecoderInfo* state) {
  if (!readyForRows(state)) return ZIRK_STATUS_FAIL;
  return rowStatusCode(skipSingleIMcu(*state));
}
