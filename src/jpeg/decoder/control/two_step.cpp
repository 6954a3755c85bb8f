// The two-step decode: the header and output size first, the pixels second. Between the two
// calls the record keeps the decoding state, which owns its window over the record's stream,
// so that releasing the record's kept state ends an abandoned decode without a leak.
#include <memory>

#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/control/iterator.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/geometry.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"

namespace yav {

int32_t releaseKeptJpegState(DecInfo& record) {
  // A state handed over by an iteration is released with the iteration, which clears both.
  if (jpeg::isIterationState(record, record.pJpegInfo)) {
    jpeg::endIteration(record);
    return 1;
  }
  jpeg::destroyState(record.pJpegInfo);
  record.pJpegInfo = nullptr;
  return 1;
}

namespace jpeg {
namespace {

int32_t sampledSide(uint32_t side, int32_t sampleSize) {
  const int32_t n = static_cast<int32_t>((side + static_cast<uint32_t>(sampleSize) - 1) /
                                         static_cast<uint32_t>(sampleSize));
  return n > 0 ? n : 1;
}

Status prepare(DecInfo& record, int32_t sampleSize) {
  releaseKeptJpegState(record);  // a repeated first step ends the earlier one
  OwnedState state;
  const Status st = openRecordStateAt(record, record.jpegOffset, state);
  if (!ok(st)) return st;
  record.width = state->imageWidth;
  record.height = state->imageHeight;
  state->reqWidth = sampledSide(state->imageWidth, sampleSize);
  state->reqHeight = sampledSide(state->imageHeight, sampleSize);
  record.outWidth = static_cast<uint32_t>(state->reqWidth);
  record.outHeight = static_cast<uint32_t>(state->reqHeight);
  storeCancel(record, 0);
  record.pJpegInfo = state.release();
  return Status::Ok;
}

}  // namespace
}  // namespace jpeg
}  // namespace yav

using yav::Status;

YAV_EXPORT int32_t VELMZIRK_SkiaInitializeJPEG(DecInfo* record, int32_t sampleSize) {
  yav::setLastError(ZIRK_ERR_NONE);
  if (record == nullptr || record->pIO == nullptr || sampleSize < 1) return 0;
  const Status st = yav::jpeg::prepare(*record, sampleSize);
  if (!yav::ok(st)) yav::jpeg::noteSetUpFailure(st);
  return yav::ok(st) ? 1 : 0;
}

YAV_EXPORT int32_t VELMZIRK_SkiaDecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t sampleSize) {
  if (record == nullptr || record->pJpegInfo == nullptr) return 0;
  std::unique_ptr<ZIRKJ_DecoderInfo, yav::jpeg::StateDeleter> state(record->pJpegInfo);
  record->pJpegInfo = nullptr;
  if (sampleSize < 1) return 0;
  const int32_t w = static_cast<int32_t>(record->outWidth);
  const int32_t h = static_cast<int32_t>(record->outHeight);
  yav::jpeg::DecodeRequest request = yav::jpeg::requestFor(*record, buffer, w, h);
  // The announced size, ceil(side / s), is produced exactly: the picture is resampled to it
  // from the scale that covers it.
  request.sampleSize = 0;
  if (sampleSize > 1)
    request.option = (request.option & ~yav::jpeg::kOptFitMask) | yav::jpeg::kOptFitExact;
  request.planeWidth = request.planeHeight = 0;
  if (state->imageWidth <= yav::jpeg::kSmallFrameSide ||
      state->imageHeight <= yav::jpeg::kSmallFrameSide) {
    request.decodeMode = ZIRK_MODE_DEFAULT;
    record->decodeMode = ZIRK_MODE_DEFAULT;
  }
  yav::jpeg::DecodeResult result;
  yav::jpeg::RowWriter writer = nullptr;
  Status st = yav::jpeg::setUpDecode(*state, request, result, writer);
  if (yav::ok(st)) st = yav::jpeg::runDecode(*state);
  if (st == Status::Cancelled) return ZIRK_STATUS_CANCELLED;
  // A sequential image that broke in its lower half counts as decoded.
  if (st == Status::Corrupt && state->pMarkers->sofKind == yav::jpeg::kBaseline &&
      state->outputRow >= static_cast<uint32_t>(state->srcHeight) / 2)
    return 1;
  if (!yav::ok(st)) yav::setLastError(ZIRK_ERR_INIT);
  return yav::ok(st) ? 1 : 0;
}

YAV_EXPORT int32_t ZIRKJ_DestroyJpegInfo(DecInfo* record) {
  if (record == nullptr) return 1;
  return yav::releaseKeptJpegState(*record);
}
