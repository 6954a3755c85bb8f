// The exported whole-image decode entry and its window over the record's stream.
#include <cstdio>
#include <new>

#include "jpeg/common/tiff_tags.h"
#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/front/dec_info.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/stream.h"
#include "runtime/window.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jpeg {

namespace {

int32_t readStream(void* context, uint8_t* destination, uint32_t count) {
  return VELMZIRK_Read_IO(static_cast<VELMZIRK_IO*>(context), destination,
                          static_cast<int32_t>(count));
}

bool seekStream(void* context, uint32_t position) {
  return seekStreamTo(*static_cast<VELMZIRK_IO*>(context), position);
}

// A callback stream's resident copy becomes the stream's own memory: the record frees it, and
// every later window over the stream (a rectangle's, say) reads it instead of the callbacks.
bool adoptCopy(void* context, uint8_t* copy, uint32_t size, uint32_t fetched) {
  VELMZIRK_IO& io = *static_cast<VELMZIRK_IO*>(context);
  if (io.kind != ZIRK_IO_CALLBACK || size == 0) return false;
  becomeOwnedMemory(io, copy, size, fetched);
  return true;
}

}  // namespace

// Opens `window` on the record's stream at the JPEG's offset: memory in place, anything else
// through the stream's own reads.
Status openRecordWindow(DecInfo& record, InputWindow& window) {
  return openRecordWindowAt(record, record.jpegOffset, window);
}

Status openRecordWindowAt(DecInfo& record, uint32_t start, InputWindow& window) {
  if (record.pIO == nullptr) return Status::InvalidArgument;
  return openStreamWindowAt(*record.pIO, start, window);
}

Status openStreamWindowAt(VELMZIRK_IO& stream, uint32_t start, InputWindow& window) {
  VELMZIRK_IO* io = &stream;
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
  source.size = io->size;
  if (io->kind == ZIRK_IO_CALLBACK) {
    // The caller's callbacks may not rewind: nothing is read twice.
    source.forwardOnly = true;
    source.adopt = adoptCopy;
  }
  return window.openSource(source, start);
}

Status openRecordStateAt(DecInfo& record, uint32_t start, OwnedState& state, bool keepCallbacks) {
  if (record.pIO == nullptr) return Status::InvalidArgument;
  return openStreamStateAt(*record.pIO, start, state, &record, keepCallbacks);
}

Status openStreamStateAt(VELMZIRK_IO& stream, uint32_t start, OwnedState& state, DecInfo* owner,
                         bool keepCallbacks) {
  void* block = VELMZIRK_OsMalloc(sizeof(DecoderInfo));
  if (block == nullptr) return Status::OutOfMemory;
  state.reset(new (block) DecoderInfo{});
  state->pDecInfo = owner;
  Status st = openStreamWindowAt(stream, start, state->ownWindow);
  if (ok(st) && keepCallbacks && stream.kind == ZIRK_IO_CALLBACK)
    st = state->ownWindow.makeResident();
  if (!ok(st)) return st;
  DecoderInfo* parsed = nullptr;
  return createStateOver(*state, parsed);
}

bool hasFinishedMaps(const DecoderInfo& s) {
  if (s.regionMap.state() == RegionMap::State::Ready) return true;
  return s.pScanMaps == s.scanMaps && s.scanCount != 0 &&
         s.scanMaps[0].state() == RegionMap::State::Ready;
}

Status findRegionMaps(const DecInfo& record, DecodeRequest& request) {
  if (!request.crop || (record.option & ZIRK_OPT_REGION_MAP) == 0) return Status::Ok;
  // With the map option a rectangle comes from the finished maps, or not at all.
  const DecoderInfo* kept = record.pJpegInfo;
  if (kept == nullptr || !hasFinishedMaps(*kept)) return Status::Unsupported;
  request.mapped = kept;
  return Status::Ok;
}

DecodeRequest requestFor(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height) {
  DecodeRequest request;
  request.buffer = buffer;
  request.width = width;
  request.height = height;
  request.format = record.outputFormat;
  request.option = record.option;
  request.sampleSize = record.sampleSize;
  request.decodeMode = record.decodeMode;
  request.recordWidth = static_cast<int32_t>(record.width);
  request.recordHeight = static_cast<int32_t>(record.height);
  request.planeWidth = static_cast<int32_t>(record.regionWidth);
  request.planeHeight = static_cast<int32_t>(record.regionHeight);
  if (record.regionMode != 0) {
    request.crop = true;
    request.cropX = record.regionX;
    request.cropY = record.regionY;
    request.cropWidth = record.regionWidth;
    request.cropHeight = record.regionHeight;
  }
  request.cancel = &record.cancel;
  request.record = &record;
  request.check = record.pCheckFn;
  return request;
}

Status decodeRecordAt(DecInfo& record, uint32_t start, uint8_t* buffer, int32_t width,
                      int32_t height) {
  InputWindow window;
  Status st = openRecordWindowAt(record, start, window);
  if (!ok(st)) return st;
  DecodeRequest request = requestFor(record, buffer, width, height);
  st = findRegionMaps(record, request);
  if (!ok(st)) {
    setLastError(ZIRK_ERR_INIT);  // a rectangle with the map option needs a finished map
    return st;
  }
  // A child's cancel word is its caller's to set: only a record of its own starts afresh.
  if (record.pMaster == nullptr) storeCancel(record, 0);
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

Status decodeRecord(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height) {
  return decodeRecordAt(record, record.jpegOffset, buffer, width, height);
}

namespace {

Status preParse(DecInfo& record, uint32_t offset, ZIRKJ_FileHeaderInfo& info) {
  OwnedWindow window(record.pIO);
  if (!window.valid()) return Status::OutOfMemory;
  if (!window.startAt(offset)) return Status::IoError;
  info = ZIRKJ_FileHeaderInfo{};
  return ZIRKJ_ParseFileHeader(&window.window(), 8, &info) == ZIRK_STATUS_OK ? Status::Ok
                                                                             : Status::Corrupt;
}

}  // namespace

// Whether to decode the EXIF thumbnail instead of the main image, by the option word's choice.
// A rectangle names pixels of the main image: it keeps the main image and its sample size.
Status planThumbnail(DecInfo& record, int32_t width, int32_t height, ThumbnailPlan& plan) {
  const uint32_t choice = record.option & ZIRK_OPT_THUMB_MASK;
  if (choice == ZIRK_OPT_THUMB_NONE) return Status::Ok;
  ZIRKJ_FileHeaderInfo info;
  Status st = preParse(record, record.jpegOffset, info);
  if (!ok(st)) return st;
  if (choice != ZIRK_OPT_THUMB_ONLY) {
    plan.mainWidth = info.frameWidth;
    plan.mainHeight = info.frameHeight;
  }
  if (record.regionMode != 0) return Status::Ok;
  const ZIRKJ_ExifThumbInfo& t = info.thumb;
  const uint64_t end = uint64_t{t.dataOffset} + t.length;
  const bool usable = t.present != 0 && t.dataOffset != 0 && end < record.pIO->size;
  const uint32_t s = record.sampleSize;
  if (choice == ZIRK_OPT_THUMB_ONLY) {
    if (usable &&
        (t.compression == tiff::kCompressionOldJpeg || t.compression == tiff::kCompressionJpeg)) {
      plan.choice = Choice::Thumbnail;
      plan.width = s != 0 ? record.width / s : t.width;
      plan.height = s != 0 ? record.height / s : t.height;
      if (s != 0) record.sampleSize = 1;
    }
  } else {
    if (!usable || t.compression == tiff::kCompressionNone) return Status::Ok;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (t.compression == tiff::kCompressionJpeg) {
      if (t.width > w && t.height > h) plan.choice = Choice::Thumbnail;
      plan.width = t.width, plan.height = t.height;
    } else if (t.compression == tiff::kCompressionOldJpeg) {
      ZIRKJ_FileHeaderInfo own;
      if (!ok(preParse(record, t.dataOffset, own))) return Status::Ok;
      const uint32_t tw = own.frameWidth, th = own.frameHeight;
      const uint32_t needW = s != 0 ? record.width / s : w, needH = s != 0 ? record.height / s : h;
      if (tw != 0 && th != 0 && tw >= needW && th >= needH) {
        plan.choice = Choice::Thumbnail;
        plan.width = s != 0 ? needW : tw;
        plan.height = s != 0 ? needH : th;
        if (s != 0) record.sampleSize = 1;
      }
    }
  }
  plan.offset = t.dataOffset;
  return Status::Ok;
}

namespace {

Status decodeMain(DecInfo& record, const ThumbnailPlan& plan, uint8_t* buffer, int32_t w,
                  int32_t h) {
  record.width = plan.mainWidth;
  record.height = plan.mainHeight;
  if (plan.mainWidth <= kSmallFrameSide || plan.mainHeight <= kSmallFrameSide)
    record.decodeMode = ZIRK_MODE_DEFAULT;
  return decodeRecord(record, buffer, w, h);
}

}  // namespace

Status decodeWithThumbnailChoice(DecInfo& record, uint8_t* buffer, int32_t w, int32_t h) {
  ThumbnailPlan plan;
  Status st = planThumbnail(record, w, h, plan);
  if (!ok(st)) return st;
  if (plan.choice == Choice::Main) return decodeMain(record, plan, buffer, w, h);
  record.decodeMode = ZIRK_MODE_THUMBNAIL;
  record.width = plan.width;
  record.height = plan.height;
  if ((record.option & ZIRK_OPT_THUMB_MASK) == ZIRK_OPT_THUMB_AUTO_ROTATE) {
    // A thumbnail turned against its main image is decoded turned back, then turned.
    const bool mainPortrait = plan.mainWidth < plan.mainHeight;
    const bool thumbLandscape = plan.width > plan.height, thumbPortrait = plan.width < plan.height;
    const bool across = (mainPortrait && thumbLandscape) || (!mainPortrait && thumbPortrait);
    st = decodeRecordAt(record, plan.offset, buffer, across ? h : w, across ? w : h);
    record.decodeMode = ZIRK_MODE_DEFAULT;
    if (!ok(st) || !across) return st;
    return ZIRKJ_RotateImage90(buffer, h, w, static_cast<int>(record.outputFormat)) == 1
               ? Status::Ok
               : Status::Unsupported;
  }
  st = decodeRecordAt(record, plan.offset, buffer, w, h);
  // A cancel and a stop of the check hook are final.
  if (ok(st) || st == Status::Cancelled || st == Status::Stopped) return st;
  record.decodeMode = ZIRK_MODE_DEFAULT;
  return decodeRecord(record, buffer, w, h);
}

namespace {

// A rectangle decoded from a region map: a child of a mapped master, or a mapped record's own
// rectangle. Its coordinates name the unturned picture, and so does its output.
bool rectangleOfAMap(const DecInfo& record) {
  if ((record.option & ZIRK_OPT_REGION_MAP) == 0) return false;
  if (record.pMaster != nullptr) return record.regionMode != 0;
  return record.regionWidth != 0 && record.regionHeight != 0;
}

}  // namespace

// With the EXIF orientation option, orientations 6, 8 and 3 add a quarter, three quarters and
// a half turn to the record's option word. Rectangles of a map are not turned.
void applyExifOrientation(DecInfo& record) {
  if ((record.option & ZIRK_OPT_EXIF_ORIENTATION) == 0 || rectangleOfAMap(record)) return;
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
  const yav::Status st = (record->option & ZIRK_OPT_REGION_MAP) != 0 && record->pMaster == nullptr
                             ? yav::jpeg::decodeMappedMaster(*record, buffer, width, height)
                             : yav::jpeg::decodeWithThumbnailChoice(*record, buffer, width, height);
  if (st == yav::Status::OutOfMemory) yav::setLastError(ZIRK_ERR_NO_MEMORY);
  return yav::ok(st) ? 1 : 0;
}
