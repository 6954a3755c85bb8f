// Child records and the rectangle entries: a child reads its master's stream through a record
// of its own and decodes one rectangle of the picture.
#include <memory>
#include <new>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/control/map_scan.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/pixel_format.h"
#include "runtime/stream.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_stream.h"

namespace yav::jpeg {

namespace {

// A record over the master's stream source; null for a FILE stream, which cannot be reopened.
DecInfo* openLike(const DecInfo& master, uint32_t kind, void* source, uint32_t size) {
  const VELMZIRK_IO* io = master.pIO;
  switch (kind) {
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY:
    case ZIRK_IO_PATH:
    case ZIRK_IO_FILE:
      return VELMZIRK_CreateDecInfo(kind, source, size, master.outputFormat, master.option);
    case ZIRK_IO_CALLBACK:
      return VELMZIRK_CreateDecInfoWithStream(source, size, io->pRead, io->pSkip, io->pRewind,
                                              master.outputFormat, master.option);
    default:
      return nullptr;
  }
}

// Copies what a child shares with its master and registers it in the first free slot; with
// all slots taken it stays unregistered.
DecInfo* adopt(DecInfo& master, DecInfo* child) {
  if (child == nullptr) return nullptr;
  // Callbacks over one handle: the child's stream stands where the master's last read left it.
  if (child->pIO->kind == ZIRK_IO_CALLBACK && master.pIO->source == child->pIO->source)
    child->pIO->pos = master.pIO->pos;
  child->optionCopy = master.optionCopy;
  child->width = master.width;
  child->height = master.height;
  child->outWidth = master.outWidth;
  child->outHeight = master.outHeight;
  child->imageType = master.imageType;
  child->jpegOffset = master.jpegOffset;
  child->pMaster = &master;
  child->regionMode = 1;
  // A map's rectangles are named and stored unturned: the turn that the master's own decodes
  // took from the EXIF orientation is not theirs.
  if ((master.option & ZIRK_OPT_REGION_MAP) != 0 &&
      (master.option & ZIRK_OPT_EXIF_ORIENTATION) != 0)
    child->option &= ~uint32_t{ZIRK_OPT_ROTATE_MASK};
  child->childSlot = ZIRK_MAX_CHILDREN;
  if ((master.option & ZIRK_OPT_REGION_MAP) != 0 && master.pJpegInfo != nullptr)
    child->pJpegInfo = master.pJpegInfo;  // shared, never released through the child
  if (master.pRegionMapReady != nullptr && *master.pRegionMapReady != 0) {
    child->pRegionMapReady = static_cast<uint32_t*>(VELMZIRK_OsMalloc(sizeof(uint32_t)));
    if (child->pRegionMapReady == nullptr) {
      child->pJpegInfo = nullptr;
      VELMZIRK_DestroyDecInfo(child);
      return nullptr;
    }
    *child->pRegionMapReady = *master.pRegionMapReady;
  }
  VELMZIRK_OsThreadMutex_Lock(&master.mutex);
  for (uint32_t slot = 0; slot < ZIRK_MAX_CHILDREN; ++slot) {
    if (master.pChildren[slot] == nullptr) {
      master.pChildren[slot] = child;
      child->childSlot = slot;
      ++master.childCount;
      break;
    }
  }
  VELMZIRK_OsThreadMutex_Unlock(&master.mutex);
  return child;
}

const void* pathOf(const VELMZIRK_IO& io) {
  return io.pathCopy != nullptr ? static_cast<const void*>(io.pathCopy) : io.source;
}

}  // namespace

namespace {

constexpr uint32_t kPreviewSizes[] = {8, 16, 32, 64};

bool scanWritesPreview(uint32_t sampleSize) {
  for (const uint32_t p : kPreviewSizes)
    if (sampleSize == p) return true;
  return false;
}

// The preview of a sequential scan: width / s x height / s pixels of the record's format at
// the buffer's start, the preview's width as pitch.
Status preparePreview(DecoderInfo& s, const DecInfo& record, uint8_t* buffer, uint32_t sampleSize,
                      ScanPreview& p) {
  p.step = sampleSize / 8;
  p.width = s.imageWidth / sampleSize;
  p.height = s.imageHeight / sampleSize;
  p.rowWidth = previewRowWidth(s);
  p.writer = rowWriterFor(s.colorSpace, record.outputFormat);
  if (p.writer == nullptr) return Status::Unsupported;
  Status st = buildRangeTables(s, (record.option & ZIRK_OPT_NARROW_RANGE) != 0);
  if (ok(st)) st = buildMultipliers(s);
  if (!ok(st)) return st;
  for (int c = 0; c < s.numComponents; ++c) {
    p.rows[c] = Buffer<uint8_t>::allocateZeroed(size_t{p.rowWidth} * s.maxVSampFactor);
    p.line[c] = Buffer<uint8_t>::allocate(p.width != 0 ? p.width : 1);
    if (p.rows[c].empty() || p.line[c].empty()) return Status::OutOfMemory;
  }
  s.outputFormat = record.outputFormat;
  s.rowsWritten = 0;
  s.pOut = buffer;
  const size_t w = p.width, h = p.height;
  if (record.outputFormat == ZIRK_COLOR_YUV420) {
    s.planeStride = static_cast<ptrdiff_t>(w);
    s.pOutCb = buffer + w * h;
    s.pOutCr = s.pOutCb + ((w + 1) / 2) * ((h + 1) / 2);
  } else {
    const size_t bpp = bytesPerPixel(static_cast<int>(record.outputFormat));
    s.pixelStep = bpp == 4 ? 4 : 1;
    s.rowStep = static_cast<ptrdiff_t>(w * bpp);
  }
  return Status::Ok;
}

}  // namespace

namespace {

// A map that could not be set up or built leaves the reason in the last-error word; a cancel
// leaves the word as it was.
Status mapFailed(Status st) {
  if (st != Status::Cancelled) noteSetUpFailure(st);
  return st;
}

}  // namespace

Status buildRegionMap(DecInfo& record, uint8_t* previewBuffer, uint32_t previewSample,
                      bool* passFailed, const uint32_t* start) {
  if (passFailed != nullptr) *passFailed = false;
  const VELMZIRK_IO* io = record.pIO;
  // A FILE stream cannot be reopened for the rectangles.
  if (io == nullptr || io->kind == ZIRK_IO_FILE) return Status::Unsupported;
  releaseKeptJpegState(record);
  OwnedState state;
  // The rectangles read the data again: callbacks that may not rewind are kept as a copy.
  Status st = openRecordStateAt(record, start != nullptr ? *start : record.jpegOffset, state, true);
  if (!ok(st)) return mapFailed(st);
  DecoderInfo& s = *state;
  if (s.numComponents > 3) return Status::Unsupported;
  const bool progressive = s.pMarkers->sofKind == kProgressive;
  // A sequential rectangle decodes from the first scan, which must hold every component.
  if (!progressive && s.compsInScan != s.numComponents) return mapFailed(Status::Unsupported);
  s.pDecInfo = &record;
  s.pCheckFn = record.pCheckFn;
  s.pCancel = &record.cancel;
  s.wantSkipTables = !progressive;
  st = prepareComponents(s);
  if (ok(st) && !progressive) st = setupScan(s);
  const bool withPreview = previewBuffer != nullptr && !progressive;
  ScanPreview preview;
  if (ok(st) && withPreview) st = preparePreview(s, record, previewBuffer, previewSample, preview);
  if (ok(st)) {
    st = progressive            ? buildProgressiveMaps(s)
         : withPreview          ? buildSequentialMap(s, &preview)
         : scansOnTwoThreads(s) ? buildMapOnTwoThreads(s)
                                : buildSequentialMap(s);
    if (passFailed != nullptr)
      *passFailed = !ok(st) && st != Status::Cancelled && st != Status::OutOfMemory;
  }
  if (ok(st) && !progressive) st = prepareSharedTables(s);
  if (!ok(st)) return mapFailed(st);
  record.pJpegInfo = state.release();
  return Status::Ok;
}

namespace {

// Builds the map unless one was asked for before: a failed build is final.
Status createRegionMap(DecInfo& record, uint8_t* previewBuffer = nullptr,
                       uint32_t previewSample = 0) {
  if (record.pRegionMapReady != nullptr) return Status::Unsupported;
  record.pRegionMapReady = static_cast<uint32_t*>(VELMZIRK_OsMalloc(sizeof(uint32_t)));
  if (record.pRegionMapReady == nullptr) return Status::OutOfMemory;
  *record.pRegionMapReady = 0;
  record.regionMode = 0;
  const Status st = buildRegionMap(record, previewBuffer, previewSample);
  if (!ok(st)) return st;
  record.regionMode = 1;
  *record.pRegionMapReady = 1;
  return Status::Ok;
}

// The buffer a map pass writes its preview into: the caller's, when the record's preview sample
// size is one that the pass writes (the preview entry sets it); none otherwise.
uint8_t* previewTarget(const DecInfo& record, uint8_t* buffer) {
  return buffer != nullptr && scanWritesPreview(record.previewSample) ? buffer : nullptr;
}

bool mapReady(const DecInfo& record) {
  return record.pRegionMapReady != nullptr && *record.pRegionMapReady != 0 &&
         record.pJpegInfo != nullptr && hasFinishedMaps(*record.pJpegInfo);
}

}  // namespace

Status decodeMappedMaster(DecInfo& record, uint8_t* buffer, int32_t w, int32_t h) {
  if (record.pRegionMapReady == nullptr) {
    const Status st = createRegionMap(record);
    if (!ok(st)) return st;
  }
  if (!mapReady(record)) return Status::Unsupported;
  // The scan leaves regionMode set; only a rectangle of the record's own is decoded as one.
  const uint32_t mode = record.regionMode;
  record.regionMode = record.regionWidth != 0 && record.regionHeight != 0 ? 1 : 0;
  const Status st = decodeWithThumbnailChoice(record, buffer, w, h);
  record.regionMode = mode;
  return st;
}

DecInfo* createChild(DecInfo& master, int32_t x, int32_t y, uint32_t w, uint32_t h,
                     uint32_t sampleSize) {
  const VELMZIRK_IO* io = master.pIO;
  // A FILE stream cannot be opened a second time: its position is the master's.
  if (io == nullptr || io->kind == ZIRK_IO_FILE) return nullptr;
  void* source = io->kind == ZIRK_IO_PATH ? const_cast<void*>(pathOf(*io)) : io->source;
  DecInfo* child = adopt(master, openLike(master, io->kind, source, io->size));
  if (child == nullptr) return nullptr;
  child->sampleSize = sampleSize;
  child->regionX = x;
  child->regionY = y;
  child->regionWidth = w;
  child->regionHeight = h;
  return child;
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT int32_t ZIRKJ_CreateRegionMap(DecInfo* record, uint8_t* buffer) {
  if (record == nullptr || record->pIO == nullptr) return 0;
  const yav::Status st =
      createRegionMap(*record, previewTarget(*record, buffer), record->previewSample);
  if (st == yav::Status::OutOfMemory) yav::setLastError(ZIRK_ERR_NO_MEMORY);
  return yav::ok(st) ? 1 : 0;
}

// 200 with the map built and its state kept in pJpegInfo, 6 when cancelled, 0 when the pass
// over the data failed (the state is released), 201 when the scan could not be set up. The
// scan starts where the window's next unread byte lies (at the record's JPEG without a window)
// and writes the preview into the request's buffer.
YAV_EXPORT uint32_t ZIRKJ_ScanImage(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                    ZIRKJ_OutputRequest* request) {
  if (record == nullptr || record->pIO == nullptr) return ZIRK_STATUS_FAIL;
  if (window != nullptr && window->pIO != record->pIO) return ZIRK_STATUS_FAIL;
  bool passFailed = false;
  const uint32_t start = window != nullptr ? windowOffset(*window) : record->jpegOffset;
  uint8_t* preview = previewTarget(
      *record, request != nullptr ? static_cast<uint8_t*>(request->pBuffer) : nullptr);
  const yav::Status st =
      buildRegionMap(*record, preview, record->previewSample, &passFailed, &start);
  if (st == yav::Status::Cancelled) return ZIRK_STATUS_CANCELLED;
  if (yav::ok(st)) return ZIRK_STATUS_OK;
  return passFailed ? 0 : uint32_t{ZIRK_STATUS_FAIL};
}

// A state for the record's rectangle that reads the maps of its kept state; null without them.
YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_GetJpegRegionInfo(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                                      ZIRKJ_OutputRequest* request) {
  if (record == nullptr || record->pJpegInfo == nullptr || !hasFinishedMaps(*record->pJpegInfo))
    return nullptr;
  if ((record->option & ZIRK_OPT_REGION_MAP) == 0 || record->regionMode == 0) return nullptr;
  return ZIRKJ_Initialize(record, window, request);
}

YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_RegionPreInitialize(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                                        ZIRKJ_DecoderInfo* master) {
  if (master == nullptr || !hasFinishedMaps(*master)) return nullptr;
  return ZIRKJ_PreInitialize(record, window);
}

// Completes a region state for the record's rectangle over the maps of `master`, or releases
// it and answers null.
YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_RegionPostInitialize(DecInfo* record,
                                                         ZIRKJ_OutputRequest* request,
                                                         ZIRKJ_DecoderInfo* state) {
  if (record == nullptr || state == nullptr) return nullptr;
  ZIRKJ_DecoderInfo* done = ZIRKJ_PostInitialize(record, request, state);
  if (done == nullptr) destroyState(state);
  return done;
}

YAV_EXPORT ZIRKJ_DecoderInfo* ZIRKJ_RegionInitialize(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                                     ZIRKJ_OutputRequest* request,
                                                     ZIRKJ_DecoderInfo* master) {
  if (record == nullptr || master == nullptr || !hasFinishedMaps(*master)) return nullptr;
  // The maps are found through the record's kept state: the master's, for this call.
  ZIRKJ_DecoderInfo* kept = record->pJpegInfo;
  record->pJpegInfo = master;
  ZIRKJ_DecoderInfo* state = ZIRKJ_RegionPreInitialize(record, window, master);
  if (state != nullptr) state = ZIRKJ_RegionPostInitialize(record, request, state);
  record->pJpegInfo = kept;
  return state;
}

// Releases what a region state owns; what it reads of its master (map and, for a baseline
// image, tables) is never released with it.
YAV_EXPORT void ZIRKJ_RegionDeleteDecoderInfo(ZIRKJ_DecoderInfo* state) {
  ZIRKJ_DeleteDecoderInfo(state);
}

// The state's own sequential map, started empty for the current scan; null on failure.
YAV_EXPORT ZIRKJ_RegionMap* _createEntropyState(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr || state->mcusPerRow == 0 || state->mcuRows == 0) return nullptr;
  RegionMap& map = state->regionMap;
  const uint32_t interval = snapshotInterval(state->restartInterval, state->mcusPerRow);
  if (!yav::ok(map.start(state->mcuRows, state->mcusPerRow, interval))) return nullptr;
  return reinterpret_cast<ZIRKJ_RegionMap*>(&map);
}

YAV_EXPORT void _deleteEntropyState(ZIRKJ_DecoderInfo* state) {
  if (state != nullptr) state->regionMap.release();
}

YAV_EXPORT void _deleteEntropyStateForProg(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr) return;
  for (RegionMap& map : state->scanMaps) map.release();
  if (state->pScanMaps == state->scanMaps) state->pScanMaps = nullptr;
}

// The pass of ZIRKJ_ScanImage from the record's JPEG, with the preview into `buffer`; the
// preview's size follows from the record's preview sample size, not from width and height.
YAV_EXPORT int32_t ZIRKJ_ScanJPEG4Region(DecInfo* record, uint8_t* buffer, int32_t /*width*/,
                                         int32_t /*height*/) {
  yav::setLastError(ZIRK_ERR_NONE);
  if (record == nullptr || record->pIO == nullptr) return 0;
  const yav::Status st =
      buildRegionMap(*record, previewTarget(*record, buffer), record->previewSample);
  if (st == yav::Status::OutOfMemory) yav::setLastError(ZIRK_ERR_NO_MEMORY);
  return yav::ok(st) ? 1 : 0;
}

// Builds the map and writes a preview at 1/sampleSize: while scanning for baseline images at
// 8, 16, 32 and 64, else by a decode first (at the rounded size, or exactly width / s x
// height / s for other multiples of 8).
YAV_EXPORT int32_t VELMZIRK_ScanHuffmanInfoWithDec(DecInfo* record, uint8_t* buffer,
                                                   uint32_t sampleSize) {
  yav::setLastError(ZIRK_ERR_NONE);
  if (record == nullptr || sampleSize == 0 || record->pIO == nullptr) return 0;
  if ((record->option & ZIRK_OPT_REGION_MAP) == 0 || record->pRegionMapReady != nullptr) return 0;
  VELMZIRK_ImageInfo info{};
  if (VELMZIRK_Parser(record, &info) != ZIRK_IMAGE_JPEG || info.width == 0 || info.height == 0)
    return 0;
  record->previewSample = sampleSize;
  yav::Status st = yav::Status::Ok;
  if (buffer != nullptr && scanWritesPreview(sampleSize) && info.progressive == 0) {
    st = createRegionMap(*record, buffer, sampleSize);
  } else {
    const uint32_t s = sampleSize;
    const bool exact = s % 8 == 0;
    const uint32_t w = exact ? info.width / s : (info.width + s / 2) / s;
    const uint32_t h = exact ? info.height / s : (info.height + s / 2) / s;
    const uint32_t option = record->option;
    record->option = 0;
    record->previewSample = 0;
    if (buffer != nullptr) {
      if (w == 0 || h == 0 ||
          VELMZIRK_DecodeJPEG(record, buffer, static_cast<int32_t>(w), static_cast<int32_t>(h)) !=
              1)
        st = yav::Status::Unsupported;
    }
    record->option = option;
    if (yav::ok(st)) st = createRegionMap(*record);
  }
  record->previewSample = 0;
  if (st == yav::Status::OutOfMemory) yav::setLastError(ZIRK_ERR_NO_MEMORY);
  return yav::ok(st) ? 1 : 0;
}

YAV_EXPORT int32_t VELMZIRK_ScanHuffmanInfo(DecInfo* record) {
  yav::setLastError(ZIRK_ERR_NONE);
  if (record == nullptr || record->pIO == nullptr) return 0;
  if ((record->option & ZIRK_OPT_REGION_MAP) == 0 || record->pRegionMapReady != nullptr) return 0;
  return ZIRKJ_CreateRegionMap(record, nullptr);
}

YAV_EXPORT DecInfo* ZIRKJ_CreateTemporaryDecInfo(DecInfo* master, int32_t x, int32_t y, uint32_t w,
                                                 uint32_t h, uint32_t sampleSize) {
  if (master == nullptr) return nullptr;
  return createChild(*master, x, y, w, h, sampleSize);
}

YAV_EXPORT DecInfo* ZIRKJ_CreateTemporaryDecInfoWithIIO(DecInfo* master, uint32_t kind,
                                                        void* source, uint32_t size) {
  if (master == nullptr || master->pIO == nullptr) return nullptr;
  return adopt(*master, openLike(*master, kind, source, size));
}

YAV_EXPORT DecInfo* VELMZIRK_CreateRegionDecoderInstance(DecInfo* master, int32_t x, int32_t y,
                                                         uint32_t w, uint32_t h,
                                                         uint32_t sampleSize) {
  return ZIRKJ_CreateTemporaryDecInfo(master, x, y, w, h, sampleSize);
}

namespace {

// After a child's decode over its master's callback handle, the master's stream stands where the
// child left the handle. A child that copied the whole stream (a progressive image) hands the
// copy to its master, which then owns it as its own memory and lends it to later children.
void settleSharedHandle(DecInfo& child, void* handle) {
  DecInfo* master = child.pMaster;
  VELMZIRK_IO* io = child.pIO;
  if (master == nullptr || master->pIO == nullptr || io == nullptr) return;
  VELMZIRK_IO& shared = *master->pIO;
  if (shared.kind != ZIRK_IO_CALLBACK || shared.source != handle) return;
  if (io->kind == ZIRK_IO_CALLBACK) {
    shared.pos = io->pos;
    return;
  }
  // The child then borrows what its master owns.
  if (io->kind == ZIRK_IO_OWNED_MEMORY)
    yav::becomeOwnedMemory(shared, io->source, io->size, io->pos);
}

}  // namespace

// The child's kept state is its master's: it is let go before the child can be destroyed.
YAV_EXPORT int32_t VELMZIRK_DecodeRegionBase(DecInfo* record, uint8_t* buffer, int32_t width,
                                             int32_t height) {
  if (record == nullptr) return 0;
  void* handle = record->pIO != nullptr && record->pIO->kind == ZIRK_IO_CALLBACK
                     ? record->pIO->source
                     : nullptr;
  const int32_t result = VELMZIRK_DecodeJPEG(record, buffer, width, height);
  record->pJpegInfo = nullptr;
  if (handle != nullptr) settleSharedHandle(*record, handle);
  return result;
}

YAV_EXPORT int32_t VELMZIRK_DecodeRegion(DecInfo* master, uint8_t* buffer, int32_t width,
                                         int32_t height, int32_t x, int32_t y, uint32_t w,
                                         uint32_t h, uint32_t sampleSize) {
  DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(master, x, y, w, h, sampleSize);
  if (child == nullptr) return 0;
  const int32_t result = VELMZIRK_DecodeRegionBase(child, buffer, width, height);
  VELMZIRK_DestroyDecInfo(child);
  return result;
}
