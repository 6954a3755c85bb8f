// The one check of a split decode's request: the one-thread set-up of the whole crop.
#include "jpeg/decoder/control/split_request.h"

#include <algorithm>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/control/entries.h"

namespace yav::jpeg {

Status checkSplitCrop(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height,
                      uint32_t sampleSize, ClippedCrop& clipped) {
  if (record.regionMode == 0 || buffer == nullptr) return Status::InvalidArgument;
  OwnedState state;
  Status st = openRecordStateAt(record, record.jpegOffset, state);
  if (!ok(st)) return st;
  DecodeRequest request = requestFor(record, buffer, width, height);
  request.sampleSize = sampleSize;
  st = findRegionMaps(record, request);
  if (!ok(st)) return st;
  DecodeResult result;
  RowWriter writer = nullptr;
  st = setUpDecode(*state, request, result, writer);
  if (!ok(st)) return st;
  // As the set-up clipped it, before a resampled crop widened its window to the source span.
  const int64_t pw = state->convWidth, ph = state->convHeight;
  clipped.width = static_cast<uint32_t>(std::min<int64_t>(request.cropWidth, pw - request.cropX));
  clipped.height = static_cast<uint32_t>(std::min<int64_t>(request.cropHeight, ph - request.cropY));
  return Status::Ok;
}

}  // namespace yav::jpeg
