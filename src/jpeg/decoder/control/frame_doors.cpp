// Exported doors of the set-up chain: create the state over a parse window, complete it for an
// output request, and decode.
#include <memory>
#include <new>

#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {

// Builds a decoder state from a parse window in two stages, then can run its row loop. The pre
// stage finds the stream offset of the window's next unread byte (position 4096 with 96 bytes left
// gives 4000), opens a window owned by the new state there and parses the header. The post stage
// fits that state to an output request and copies the resulting sizes into the request and the
// record. The combined calls chain both stages and release the state when one fails.
uint32_t windowOffset(const ZIRKJ_StreamBuffer& w) {
  return w.pIO != nullptr && w.pIO->pos >= w.left ? w.pIO->pos - w.left : 0;
}

namespace {

// A state with its own window over the record's stream, from where `window` stands.
DecoderInfo* preInitialize(DecInfo& record, ZIRKJ_StreamBuffer& window) {
  void* block = VELMZIRK_OsMalloc(sizeof(DecoderInfo));
  if (block == nullptr) {
    setLastError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  std::unique_ptr<DecoderInfo, StateDeleter> state(new (block) DecoderInfo{});
  if (!ok(openRecordWindowAt(record, windowOffset(window), state->ownWindow))) return nullptr;
  // A rectangle over a baseline map reads the map state's tables.
  DecodeRequest probe = requestFor(record, nullptr, 1, 1);
  // The 1 x 1 size is a placeholder, since the lookup depends only on the record's crop and
  // options. A missing map is not an error yet: postInitialize repeats the lookup and fails there.
  // The tables and the record must be set before createStateOver parses the header.
  if (ok(findRegionMaps(record, probe))) state->pTableMaster = tableMasterFor(probe.mapped);
  DecoderInfo* out = nullptr;
  state->pDecInfo = &record;
  if (!ok(createStateOver(*state, out))) return nullptr;
  // Only a cancel raised after this point can stop the decode.
  storeCancel(record, 0);
  return state.release();
}

Status postInitialize(DecInfo& record, ZIRKJ_OutputRequest& request, DecoderInfo& state) {
  DecodeRequest r =
      requestFor(record, static_cast<uint8_t*>(request.pBuffer), request.width, request.height);
  Status st = findRegionMaps(record, r);
  if (!ok(st)) return st;
  DecodeResult result;
  RowWriter writer = nullptr;
  st = setUpDecode(state, r, result, writer);
  if (!ok(st)) return st;
  // The maps stay owned by the record's kept state, which must outlive this one.
  attachRegionMaps(state, r);
  request.imageWidth = static_cast<uint32_t>(result.imageWidth);
  request.imageHeight = static_cast<uint32_t>(result.imageHeight);
  record.outWidth = static_cast<uint32_t>(result.outputWidth);
  record.outHeight = static_cast<uint32_t>(result.outputHeight);
  // Written last because requestFor reads the record's previous size.
  record.width = static_cast<uint32_t>(result.imageWidth);
  record.height = static_cast<uint32_t>(result.imageHeight);
  return Status::Ok;
}

uint32_t stageResult(Status st) {
  if (st == Status::Cancelled) return ZIRK_STATUS_CANCELLED;
  return ok(st) ? uint32_t{ZIRK_STATUS_OK} : uint32_t{ZIRK_STATUS_FAIL};
}

}  // namespace
}  // namespace yav::jpeg

using yav::jpeg::DecoderInfo;
using yav::jpeg::StateDeleter;

YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_PreInitialize(DecInfo* record, ZIRKJ_StreamBuffer* window) {
  if (record == nullptr || window == nullptr) return nullptr;
  return yav::jpeg::preInitialize(*record, *window);
}

YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_PostInitialize(DecInfo* record, ZIRKJ_OutputRequest* request,
                                                   ZIRKJ_DecoderInfo* state) {
  if (record == nullptr || request == nullptr || state == nullptr) return nullptr;
  // On failure the state is not freed here and remains the caller's.
  return yav::ok(yav::jpeg::postInitialize(*record, *request, *state)) ? state : nullptr;
}

YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_Initialize(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                               ZIRKJ_OutputRequest* request) {
  if (record == nullptr || window == nullptr || request == nullptr) return nullptr;
  // Provisional: a successful post stage replaces it with the real output width.
  record->outWidth = static_cast<uint32_t>(request->width);
  std::unique_ptr<DecoderInfo, StateDeleter> state(ZIRKJ_PreInitialize(record, window));
  if (state == nullptr) return nullptr;
  if (ZIRKJ_PostInitialize(record, request, state.get()) == nullptr) return nullptr;
  return state.release();
}

YAV_EXPORT uint32_t ZIRKJ_DecodeImage(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                      ZIRKJ_OutputRequest* request) {
  std::unique_ptr<DecoderInfo, StateDeleter> state(ZIRKJ_Initialize(record, window, request));
  if (state == nullptr) {
    // Also reached for null arguments, and replaces a no-memory code set by the pre stage.
    yav::setLastError(ZIRK_ERR_INIT);
    return ZIRK_STATUS_FAIL;
  }
  return yav::jpeg::stageResult(yav::jpeg::runDecode(*state));
}

YAV_EXPORT int32_t ZIRKJ_DecodeFrame(DecInfo* record, ZIRKJ_StreamBuffer* window, uint8_t* buffer,
                                     int32_t width, int32_t height) {
  ZIRKJ_OutputRequest request{0, 0, buffer, width, height};
  // A cancelled decode returns 0, just as a failed one does.
  return ZIRKJ_DecodeImage(record, window, &request) == ZIRK_STATUS_OK ? 1 : 0;
}
