// The exported whole-image decode entry and its window over the record's stream.
#include <cstdio>

#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/front/dec_info.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/stream.h"
#include "yavcoder/yav_decoder.h"

namespace yav::jpeg {

namespace {

int32_t readStream(void* context, uint8_t* destination, uint32_t count) {
  return VELMZIRK_Read_IO(static_cast<VELMZIRK_IO*>(context), destination,
                          static_cast<int32_t>(count));
}

bool seekStream(void* context, uint32_t position) {
  return seekStreamTo(*static_cast<VELMZIRK_IO*>(context), position);
}

}  // namespace

// Opens `window` on the record's stream at the JPEG's offset: memory in place, anything else
// through the stream's own reads.
Status openRecordWindow(DecInfo& record, InputWindow& window) {
  VELMZIRK_IO* io = record.pIO;
  if (io == nullptr) return Status::InvalidArgument;
  const uint32_t start = record.jpegOffset;
  if (isMemoryKind(io->kind)) {
    if (io->source == nullptr || start > io->size) return Status::Truncated;
    window.openMemory(static_cast<const uint8_t*>(io->source), io->size);
    return window.seek(start);
  }
  if (!seekStreamTo(*io, start)) return Status::IoError;
  InputSource source;
  source.context = io;
  source.read = readStream;
  source.seek = seekStream;
  source.size = io->size != 0 ? io->size : kMaxStreamSize;
  return window.openSource(source, start);
}

DecodeRequest requestFor(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height) {
  DecodeRequest request;
  request.buffer = buffer;
  request.width = width;
  request.height = height;
  request.format = record.outputFormat;
  request.option = record.option;
  request.sampleSize = record.sampleSize;
  // Decode modes act only on large images; without a pre-parsed size none is known.
  request.decodeMode = 0;
  request.planeWidth = static_cast<int32_t>(record.regionWidth);
  request.planeHeight = static_cast<int32_t>(record.regionHeight);
  request.cancel = &record.cancel;
  request.record = &record;
  request.check = record.pCheckFn;
  return request;
}

Status decodeRecord(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height) {
  InputWindow window;
  Status st = openRecordWindow(record, window);
  if (!ok(st)) return st;
  const DecodeRequest request = requestFor(record, buffer, width, height);
  storeCancel(record, 0);
  DecodeResult result;
  st = decodeImage(window, request, result);
  if (result.imageWidth != 0) {
    record.width = static_cast<uint32_t>(result.imageWidth);
    record.height = static_cast<uint32_t>(result.imageHeight);
    record.outWidth = static_cast<uint32_t>(result.outputWidth);
    record.outHeight = static_cast<uint32_t>(result.outputHeight);
  }
  return st;
}

// With the EXIF orientation option, orientations 6, 8 and 3 add a quarter, three quarters and
// a half turn to the record's option word.
void applyExifOrientation(DecInfo& record) {
  if ((record.option & ZIRK_OPT_EXIF_ORIENTATION) == 0) return;
  ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfo(&record);
  if (info == nullptr) return;
  switch (info->orientation) {
    case 6:
      record.option |= ZIRK_OPT_ROTATE_90;
      break;
    case 8:
      record.option |= ZIRK_OPT_ROTATE_270;
      break;
    case 3:
      record.option |= ZIRK_OPT_ROTATE_180;
      break;
    default:
      break;
  }
  ZIRKJ_DestroyExifInfo(info);
}

}  // namespace yav::jpeg

YAV_EXPORT int32_t VELMZIRK_DecodeJPEG(DecInfo* record, uint8_t* buffer, int32_t width,
                                       int32_t height) {
  yav::setLastError(ZIRK_ERR_NONE);
  if (record == nullptr || record->pIO == nullptr || buffer == nullptr) return 0;
  if (width < 1 || height < 1) return 0;
  yav::jpeg::applyExifOrientation(*record);
  const yav::Status st = yav::jpeg::decodeRecord(*record, buffer, width, height);
  if (st == yav::Status::OutOfMemory) yav::setLastError(ZIRK_ERR_NO_MEMORY);
  return yav::ok(st) ? 1 : 0;
}
