// The row-band iterator: a decode set up once and then taken a band of rows per call, either
// straight into the caller's buffer or into band buffers that carry context rows across band
// edges for consumers that filter across them.
//
// The iteration lives in the record's pDecodeState; it owns the decoding state, and the state
// owns its window on the stream, so ending the iteration releases everything at once.
#include "jpeg/decoder/control/iterator.h"

#include <cstring>
#include <memory>
#include <new>

#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

constexpr uint32_t kFlagBand = 0x1;
constexpr uint32_t kFlagRegionMap = 0x2;
// A driver call of one row writes at most one merged row group (two rows); the stage has room
// for four times that. The ring keeps the latest rows of a plane for the next band's context,
// which reaches at most five rows back.
constexpr uint32_t kStageRows = 8;
constexpr uint32_t kRingRows = 8;

// Scan counts after which a progressive preparation returns, so that a host thread stays
// responsive: more pauses for larger streams.
constexpr uint32_t kPausesSmall[] = {1, 4};
constexpr uint32_t kPausesMedium[] = {1, 2, 3, 10};
constexpr uint32_t kPausesLarge[] = {1, 2, 3, 5, 7, 10};
constexpr uint32_t kSmallStream = 4194304;
constexpr uint32_t kMediumStream = 10485760;

bool pausesAfter(uint32_t streamSize, uint32_t scanCount) {
  auto in = [scanCount](const auto& table) {
    for (const uint32_t n : table)
      if (n == scanCount) return true;
    return false;
  };
  if (streamSize <= kSmallStream) return in(kPausesSmall);
  if (streamSize <= kMediumStream) return in(kPausesMedium);
  return in(kPausesLarge);
}

// Packed pixels, or one plane of planar 4:2:0 output, as laid out in a band buffer.
struct BandPlane {
  size_t pitch = 0;     // bytes per row, in the band, the stage and the ring
  uint32_t above = 0;   // context rows above the band's own rows; as many repeat the last row
  uint8_t fill = 0;     // rows past the picture's end
  bool chroma = false;  // one row per two picture rows
  Buffer<uint8_t> stage;
  Buffer<uint8_t> ring;  // row r at r modulo kRingRows
};

struct Iteration {
  std::unique_ptr<DecoderInfo, StateDeleter> state;  // released once the image is done
  bool wantMap = false;                              // a band call asked for the region map
  bool mainImage = false;               // the state decodes the main image, not a thumbnail
  const DecoderInfo* mapped = nullptr;  // the map state built after the image, in pJpegInfo
  uint32_t rowsDone = 0;                // the decoded rows, once the state is gone
  ScanWalk walk;
  uint32_t prepStep = 0;
  bool ready = false;  // baseline, or the progressive preparation has ended
  bool cursorSet = false;
  int32_t width = 0, height = 0;  // the request the state was set up for
  // Band buffers, laid out on the first band call.
  bool bandsStarted = false;
  int32_t bandWidth = 0;
  uint32_t bandIndex = 0;
  uint32_t planeCount = 0;
  BandPlane planes[3];
};

Iteration* iterationOf(const DecInfo& record) {
  return static_cast<Iteration*>(decodeStateAs(record, ZIRK_DECODE_STATE_ITERATOR));
}

bool isPacked(uint32_t format) {
  const size_t bpp = bytesPerPixel(static_cast<int>(format));
  return format != ZIRK_FORMAT_YUV420P && (bpp == 2 || bpp == 4);
}

// The decoding state of the image (or thumbnail) that starts at `start`, set up for a w x h
// request whose cursor is pointed at the first band call, kept as the record's iteration.
Status startAt(DecInfo& record, uint32_t start, int32_t w, int32_t h, bool skipTables) {
  OwnedState state;
  Status st = openRecordStateAt(record, start, state);
  if (!ok(st)) return st;
  DecodeRequest request = requestFor(record, nullptr, w, h);
  request.cursorLater = true;
  if (skipTables) request.option |= ZIRK_OPT_SKIP_TABLES;
  storeCancel(record, 0);
  DecodeResult result;
  RowWriter writer = nullptr;
  st = setUpDecode(*state, request, result, writer);
  if (!ok(st)) return st;
  record.width = static_cast<uint32_t>(result.imageWidth);
  record.height = static_cast<uint32_t>(result.imageHeight);
  record.outWidth = static_cast<uint32_t>(result.outputWidth);
  record.outHeight = static_cast<uint32_t>(result.outputHeight);
  state->regionMapOpt = 0;
  void* itBlock = VELMZIRK_OsMalloc(sizeof(Iteration));
  if (itBlock == nullptr) return Status::OutOfMemory;
  Iteration* it = new (itBlock) Iteration{};
  it->width = w, it->height = h;
  if (state->pMarkers->sofKind != kProgressive) {
    state->outputRow = 0;
    state->iMcuRow = 0;
    setupIMcu(*state);
    it->ready = true;
  }
  it->state = std::move(state);
  setDecodeState(record, ZIRK_DECODE_STATE_ITERATOR, it);
  return Status::Ok;
}

// The main image or the EXIF thumbnail, chosen as the whole-image decode chooses. A thumbnail
// turned against its main image is decoded whole into `buffer` and turned: no iteration is
// left for band calls then.
Status initIteration(DecInfo& record, uint8_t* buffer, int32_t w, int32_t h) {
  endIteration(record);  // a repeated set-up ends the earlier iteration
  applyExifOrientation(record);
  ThumbnailPlan plan;
  Status st = planThumbnail(record, w, h, plan);
  if (!ok(st)) return st;
  const uint32_t choice = record.option & ZIRK_OPT_THUMB_MASK;
  if (plan.choice == Choice::Thumbnail && record.regionMode == 0) {
    record.decodeMode = ZIRK_MODE_THUMBNAIL;
    record.width = plan.width;
    record.height = plan.height;
    if (choice == ZIRK_OPT_THUMB_AUTO_ROTATE) {
      const bool mainPortrait = plan.mainWidth < plan.mainHeight;
      const bool across =
          (mainPortrait && plan.width > plan.height) || (!mainPortrait && plan.width < plan.height);
      if (across) {
        if (buffer == nullptr) return Status::InvalidArgument;
        st = decodeRecordAt(record, plan.offset, buffer, h, w);
        record.decodeMode = ZIRK_MODE_DEFAULT;
        if (!ok(st)) return st;
        return ZIRKJ_RotateImage90(buffer, h, w, static_cast<int>(record.outputFormat)) == 1
                   ? Status::Ok
                   : Status::Unsupported;
      }
    }
    st = startAt(record, plan.offset, w, h, false);
    if (ok(st) || st == Status::Cancelled || st == Status::Stopped) return st;
    record.decodeMode = ZIRK_MODE_DEFAULT;
    if (choice != ZIRK_OPT_THUMB_AUTO && choice != ZIRK_OPT_THUMB_ONLY) return st;
  }
  if (plan.mainWidth != 0) {
    record.width = plan.mainWidth;
    record.height = plan.mainHeight;
    if (plan.mainWidth <= kSmallFrameSide || plan.mainHeight <= kSmallFrameSide)
      record.decodeMode = ZIRK_MODE_DEFAULT;
  }
  st = startAt(record, record.jpegOffset, w, h, true);
  if (Iteration* it = iterationOf(record); ok(st) && it != nullptr) it->mainImage = true;
  return st;
}

// A preparation step that failed ends the iteration and names the failure in the last-error
// word, as the whole-image decode does for the same steps.
int32_t prepareFailed(DecInfo& record, Status st) {
  endIteration(record);
  noteSetUpFailure(st);
  return ZIRK_ITER_FAIL;
}

// 1 when ready, 4 when another call is needed, 0 on failure (the iteration is ended).
int32_t prepareIteration(DecInfo& record, int32_t w, int32_t h) {
  Iteration* it = iterationOf(record);
  if (it == nullptr) {
    // The iterator decodes the main image; the caller's option word is left as it was. The
    // set-up reports in the last-error word as VELMZIRK_InitJPEGIter does.
    const uint32_t saved = record.option;
    record.option = (saved & ~uint32_t{ZIRK_OPT_THUMB_MASK}) | ZIRK_OPT_THUMB_NONE;
    setLastError(ZIRK_ERR_NONE);
    const Status st = initIteration(record, nullptr, w, h);
    record.option = saved;
    if (st == Status::OutOfMemory) setLastError(ZIRK_ERR_NO_MEMORY);
    it = iterationOf(record);
    if (!ok(st) || it == nullptr) return ZIRK_ITER_FAIL;
    it->prepStep = 0;
  }
  if (it->ready) return ZIRK_ITER_DONE;
  DecoderInfo& s = *it->state;
  if (dcOnlyRoad(s)) {
    // Only the first scan is read, as a sequential one.
    if (const Status st = setupScan(s); !ok(st)) return prepareFailed(record, st);
    s.outputRow = 0;
    s.iMcuRow = 0;
    setupIMcu(s);
    it->ready = true;
    return ZIRK_ITER_DONE;
  }
  if (it->prepStep == 0) {
    if (const Status st = makeCoefficientRow(s); !ok(st)) return prepareFailed(record, st);
    it->prepStep = 1;
    return ZIRK_ITER_MORE;
  }
  const uint32_t streamSize = record.pIO != nullptr ? record.pIO->size : 0;
  while (!it->walk.done() && !scaledScansComplete(s)) {
    if (const Status st = it->walk.step(s); !ok(st)) return prepareFailed(record, st);
    if (!it->walk.done() && !scaledScansComplete(s) && pausesAfter(streamSize, s.scanCount)) {
      ++it->prepStep;
      return ZIRK_ITER_MORE;
    }
  }
  // Tables defined between scans count: the multipliers follow the last definitions.
  if (const Status st = buildMultipliers(s); !ok(st)) return prepareFailed(record, st);
  s.outputRow = 0;
  s.iMcuRow = 0;
  setupIMcu(s);
  it->ready = true;
  ++it->prepStep;
  return ZIRK_ITER_DONE;
}

enum class Pump : uint8_t { Going, Finished, Failed, Cancelled };

// The driver of the whole-image decode for the state's frame and scale; a progressive image
// at 1/8 from DC alone reads its first scan as a sequential one.
RowDriver driverFor(const DecoderInfo& s) {
  const bool scaled = s.scaleShift != 0;
  if (s.pMarkers->sofKind != kProgressive || dcOnlyRoad(s))
    return scaled ? processDataResize : processData;
  return scaled ? progProcessDataResize : progProcessData;
}

// One driver call of one row.
Pump pump(DecoderInfo& s) {
  const uint32_t end = windowEnd(s);
  if (s.outputRow >= end) return Pump::Finished;
  RowResult last = RowResult::None;
  switch (rowStep<StallRule::RowsWrittenRowHeld>(s, driverFor(s), s.pCancel, end, last)) {
    case RowStep::Going:
      return Pump::Going;
    case RowStep::Cancelled:
      return Pump::Cancelled;
    case RowStep::Failed:
      return s.rowFailure == Status::Cancelled ? Pump::Cancelled : Pump::Failed;
    default:
      return Pump::Finished;
  }
}

// Band calls need a finished preparation; bands cannot be turned or enlarged.
bool mayDecode(const Iteration& it, bool bands) {
  if (!it.ready || it.state == nullptr) return false;
  const DecoderInfo& s = *it.state;
  if (bands && (s.rotation != 0 || s.convWidth > s.srcWidth || s.convHeight > s.srcHeight))
    return false;
  return true;
}

// The map that the decode filled becomes the record's, as the map-building pass leaves a map:
// the rows below the picture's window are scanned for it, the state gets the tables that the
// rectangles borrow and is kept in pJpegInfo as the map's master. A map that cannot be finished
// leaves the record as a failed pass does.
void keepDecodedMap(DecInfo& record, Iteration& it) {
  if (record.pJpegInfo == it.state.get()) record.pJpegInfo = nullptr;
  record.pRegionMapReady = static_cast<uint32_t*>(VELMZIRK_OsMalloc(sizeof(uint32_t)));
  if (record.pRegionMapReady == nullptr) {
    setLastError(ZIRK_ERR_NO_MEMORY);
    it.state.reset();
    return;
  }
  *record.pRegionMapReady = 0;
  record.regionMode = 0;
  releaseKeptJpegState(record);
  DecoderInfo& s = *it.state;
  Status st = finishDecodedMap(s);
  if (ok(st)) st = prepareSharedTables(s);
  if (!ok(st)) {
    if (st != Status::Cancelled) noteSetUpFailure(st);
    it.state.reset();
    return;
  }
  // The band buffers are the caller's: the master writes nothing.
  s.pOut = s.pOutCb = s.pOutCr = nullptr;
  record.pJpegInfo = it.state.release();
  it.mapped = record.pJpegInfo;
  record.regionMode = 1;
  *record.pRegionMapReady = 1;
}

// The image is done. With a region map asked for, the map is kept in pJpegInfo for region
// decodes: the one that the decode filled, or else one built by a scan of the image's entropy
// data. The finished iteration stays until it is ended, so that its end can tell a mapped
// image from one cut short.
int32_t finishIteration(DecInfo& record) {
  Iteration* it = iterationOf(record);
  if (it == nullptr || !it->wantMap) {
    endIteration(record);
    return ZIRK_ITER_DONE;
  }
  it->rowsDone = it->state->outputRow;
  if (it->state->regionMap.state() != RegionMap::State::Empty) {
    keepDecodedMap(record, *it);
    return ZIRK_ITER_DONE;
  }
  it->state.reset();
  if (ZIRKJ_CreateRegionMap(&record, nullptr) == 1) it->mapped = record.pJpegInfo;
  return ZIRK_ITER_DONE;
}

// Whether the decode of the iteration can fill the map as it goes: from its first row, of the
// main image, where the map-building pass would build one (not over a FILE stream, not after
// an earlier request).
bool mapsWhileDecoding(const DecInfo& record, const Iteration& it) {
  const DecoderInfo& s = *it.state;
  return it.mainImage && s.iMcuRow == 0 && s.rowsWritten == 0 && s.compsInScan == s.numComponents &&
         record.pRegionMapReady == nullptr && record.pIO != nullptr &&
         record.pIO->kind != ZIRK_IO_FILE;
}

// Flags bit 1 asks for a region map of a baseline image of at most three components; asked
// before the first row, the decode fills it.
void noteMapWish(const DecInfo& record, Iteration& it, uint32_t flags) {
  DecoderInfo& s = *it.state;
  if ((flags & kFlagRegionMap) == 0 || s.pMarkers->sofKind != kBaseline || s.numComponents > 3 ||
      it.wantMap)
    return;
  it.wantMap = true;
  if (!mapsWhileDecoding(record, it)) return;
  if (!ok(s.regionMap.start(s.mcuRows, s.mcusPerRow,
                            snapshotInterval(s.restartInterval, s.mcusPerRow))))
    s.regionMap.release();  // the scan after the image tries again
}

int32_t failIteration(DecInfo& record, int32_t result) {
  endIteration(record);
  return result;
}

// Points the cursor at a band of w x h pixels: the picture's column offset is kept, its rows
// start at the band's first row. False when the band's rows are not the state's rows.
bool pointAtBand(DecoderInfo& s, uint8_t* buffer, int32_t w, int32_t h, int32_t rows) {
  if (rows > h) return false;
  if (s.outputFormat == ZIRK_FORMAT_YUV420P) {
    if (s.planeStride != w) return false;
    const ptrdiff_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const ptrdiff_t column = s.outOffsets.column;
    s.pOut = buffer + column;
    s.pOutCb = buffer + ptrdiff_t{w} * h + column / 2;
    s.pOutCr = buffer + ptrdiff_t{w} * h + cw * ch + column / 2;
    return true;
  }
  if (isPacked(s.outputFormat) &&
      s.rowStep !=
          ptrdiff_t{w} * static_cast<ptrdiff_t>(bytesPerPixel(static_cast<int>(s.outputFormat))))
    return false;
  s.pOut = buffer + s.outOffsets.column;
  return true;
}

int32_t decodeIteration(DecInfo& record, uint8_t* buffer, int32_t w, int32_t h, uint32_t flags,
                        int32_t rows) {
  Iteration* it = iterationOf(record);
  if (it == nullptr) return ZIRK_ITER_FAIL;
  // An odd budget ends the iteration.
  if (buffer == nullptr || rows < 1 || (rows & 1) != 0) return failIteration(record, 0);
  const bool bands = (flags & kFlagBand) != 0;
  if (!mayDecode(*it, bands)) return failIteration(record, 0);
  noteMapWish(record, *it, flags);
  DecoderInfo& s = *it->state;
  if (bands) {
    if (!pointAtBand(s, buffer, w, h, rows)) return failIteration(record, 0);
  } else if (!it->cursorSet) {
    // The buffer is the whole picture's, laid out as the request of the set-up; its size
    // places the planes of planar output and is read for nothing else.
    const bool planar = s.outputFormat == ZIRK_FORMAT_YUV420P;
    if ((planar && (w != it->width || h != it->height)) || s.rowsWritten != 0)
      return failIteration(record, 0);
    pointCursor(s, buffer);
    it->cursorSet = true;
  }
  const int32_t start = s.rowsWritten;
  for (;;) {
    switch (pump(s)) {
      case Pump::Going:
        if (s.rowsWritten - start >= rows) return ZIRK_ITER_MORE;
        break;
      case Pump::Finished:
        return finishIteration(record);
      case Pump::Failed:
        return failIteration(record, ZIRK_ITER_FAIL);
      case Pump::Cancelled:
        return failIteration(record, ZIRK_STATUS_CANCELLED);
    }
  }
}

// ---- bands with context rows

// Lays the band planes out for bands w pixels wide; false when the format's rows do not have
// the band's pitch or memory runs out. Formats that store nothing have no plane.
bool layOutBands(Iteration& it, int32_t w) {
  DecoderInfo& s = *it.state;
  it.bandsStarted = true;
  it.bandWidth = w;
  it.planeCount = 0;
  const uint32_t format = s.outputFormat;
  if (format == ZIRK_FORMAT_YUV420P) {
    if (s.planeStride != w) return false;
    it.planeCount = 3;
    it.planes[0].pitch = static_cast<size_t>(w);
    it.planes[0].above = 2;
    it.planes[0].fill = 0;
    for (int p = 1; p < 3; ++p) {
      it.planes[p].pitch = static_cast<size_t>(w + 1) / 2;
      it.planes[p].above = 1;
      it.planes[p].fill = 128;
      it.planes[p].chroma = true;
    }
  } else if (isPacked(format)) {
    const size_t pitch = static_cast<size_t>(w) * bytesPerPixel(static_cast<int>(format));
    if (s.rowStep != static_cast<ptrdiff_t>(pitch)) return false;
    it.planeCount = 1;
    it.planes[0].pitch = pitch;
    it.planes[0].above = 1;
    it.planes[0].fill = 0;
  }
  for (uint32_t p = 0; p < it.planeCount; ++p) {
    BandPlane& plane = it.planes[p];
    const size_t stageRows = plane.chroma ? kStageRows / 2 + 1 : kStageRows;
    size_t stageBytes = 0, ringBytes = 0;
    if (!checkedMul(plane.pitch, stageRows, stageBytes) ||
        !checkedMul(plane.pitch, size_t{kRingRows}, ringBytes))
      return false;
    plane.stage = Buffer<uint8_t>::allocate(stageBytes);
    plane.ring = Buffer<uint8_t>::allocate(ringBytes);
    if (plane.stage.empty() || plane.ring.empty()) return false;
  }
  return true;
}

// Where band n stands in one plane: its first row's picture row, its row count, its start in
// the band buffer, and how many of the plane's rows exist.
struct PlaneBand {
  int64_t first = 0;
  int64_t rows = 0;
  uint8_t* base = nullptr;
};

int64_t doneRows(const BandPlane& plane, int64_t lumaRows) {
  return plane.chroma ? (lumaRows + 1) / 2 : lumaRows;
}

uint8_t* ringRow(BandPlane& plane, int64_t r) {
  return plane.ring.data() + static_cast<size_t>(r % kRingRows) * plane.pitch;
}

void putRow(BandPlane& plane, const PlaneBand& band, int64_t r, const uint8_t* from) {
  std::memcpy(ringRow(plane, r), from, plane.pitch);
  if (r >= band.first && r < band.first + band.rows)
    std::memcpy(band.base + static_cast<size_t>(r - band.first) * plane.pitch, from, plane.pitch);
}

// Moves the rows of one driver call (picture rows before..after-1) from the stages into the
// rings and the band.
void takeStagedRows(Iteration& it, const PlaneBand* bands, int64_t before, int64_t after) {
  for (uint32_t p = 0; p < it.planeCount; ++p) {
    BandPlane& plane = it.planes[p];
    int64_t k = 0;
    for (int64_t r = before; r < after; ++r) {
      if (plane.chroma) {
        if ((r & 1) != 0) continue;  // chroma comes with the even rows
        putRow(plane, bands[p], r / 2, plane.stage.data() + static_cast<size_t>(k++) * plane.pitch);
      } else {
        putRow(plane, bands[p], r,
               plane.stage.data() + static_cast<size_t>(r - before) * plane.pitch);
      }
    }
  }
}

void pointAtStages(Iteration& it) {
  DecoderInfo& s = *it.state;
  if (it.planeCount == 0) return;
  const ptrdiff_t column = s.outOffsets.column;
  s.pOut = it.planes[0].stage.data() + column;
  if (it.planeCount == 3) {
    s.pOutCb = it.planes[1].stage.data() + column / 2;
    s.pOutCr = it.planes[2].stage.data() + column / 2;
  }
}

// Row j of band n is picture row n x rows + j - above (chroma: n x rows / 2 + j - 1); rows
// above the picture repeat its first row, and `above` rows below it its last; rows past those
// hold the plane's fill value.
int32_t decodeBandWithContext(DecInfo& record, uint8_t* band, int32_t w, uint32_t flags,
                              int32_t rows) {
  Iteration* it = iterationOf(record);
  if (it == nullptr) return ZIRK_ITER_FAIL;
  if ((flags & kFlagBand) == 0 || band == nullptr || rows < 1 || w < 1)
    return failIteration(record, 0);
  if (!mayDecode(*it, true)) return failIteration(record, 0);
  noteMapWish(record, *it, flags);
  if (!it->bandsStarted) {
    if (!layOutBands(*it, w)) return failIteration(record, 0);
  } else if (w != it->bandWidth) {
    return failIteration(record, 0);
  }
  DecoderInfo& s = *it->state;
  const int64_t n = it->bandIndex;
  const int64_t height = s.convHeight;
  PlaneBand bands[3];
  uint8_t* base = band;
  int64_t target = 0;  // picture rows that this band needs decoded
  for (uint32_t p = 0; p < it->planeCount; ++p) {
    const BandPlane& plane = it->planes[p];
    PlaneBand& b = bands[p];
    if (plane.chroma) {
      b.first = n * rows / 2 - 1;
      b.rows = (rows + 3) / 2 + 1;
      target = std::max(target, 2 * (b.first + b.rows - 1) + 1);
    } else {
      b.first = n * rows - plane.above;
      b.rows = rows + 2 * plane.above;
      target = std::max(target, b.first + b.rows);
    }
    b.base = base;
    base += static_cast<size_t>(b.rows) * plane.pitch;
  }
  if (it->planeCount == 0) target = (n + 1) * rows + 1;
  target = std::min(target, height);
  // Rows that the previous band decoded ahead come from the rings.
  for (uint32_t p = 0; p < it->planeCount; ++p) {
    BandPlane& plane = it->planes[p];
    const int64_t done = doneRows(plane, s.rowsWritten);
    for (int64_t r = std::max<int64_t>(bands[p].first, 0); r < done; ++r) {
      if (r >= bands[p].first + bands[p].rows) break;
      if (r < done - kRingRows) continue;  // cannot happen: the ring reaches further back
      std::memcpy(bands[p].base + static_cast<size_t>(r - bands[p].first) * plane.pitch,
                  ringRow(plane, r), plane.pitch);
    }
  }
  bool failed = false, ended = false;
  while (s.rowsWritten < target) {
    pointAtStages(*it);
    const int64_t before = s.rowsWritten;
    const Pump r = pump(s);
    takeStagedRows(*it, bands, before, s.rowsWritten);
    if (r == Pump::Cancelled) return failIteration(record, ZIRK_STATUS_CANCELLED);
    if (r == Pump::Failed) {
      if (s.rowsWritten == 0) return failIteration(record, ZIRK_ITER_FAIL);
      failed = true;
      break;
    }
    if (r == Pump::Finished) {
      ended = s.rowsWritten < target;
      break;
    }
  }
  const bool last = (n + 1) * rows >= height || failed || ended;
  for (uint32_t p = 0; p < it->planeCount; ++p) {
    const BandPlane& plane = it->planes[p];
    const PlaneBand& b = bands[p];
    const int64_t all = plane.chroma ? (height + 1) / 2 : height;
    const int64_t total = last ? std::min(all, doneRows(plane, s.rowsWritten)) : all;
    auto rowAt = [&](int64_t r) { return b.base + static_cast<size_t>(r - b.first) * plane.pitch; };
    for (int64_t r = b.first; r < b.first + b.rows; ++r) {
      if (r < 0) {
        std::memcpy(rowAt(r), rowAt(0), plane.pitch);
      } else if (r >= total) {
        if (r < total + plane.above && total - 1 >= b.first)
          std::memcpy(rowAt(r), rowAt(total - 1), plane.pitch);
        else
          std::memset(rowAt(r), plane.fill, plane.pitch);
      }
    }
  }
  ++it->bandIndex;
  if (failed) return failIteration(record, ZIRK_ITER_FAIL);
  if (last) return finishIteration(record);
  return ZIRK_ITER_MORE;
}

}  // namespace

int32_t iterationRowsWritten(const DecInfo& record) {
  const Iteration* it = iterationOf(record);
  if (it == nullptr) return 0;
  return it->state != nullptr ? it->state->rowsWritten : static_cast<int32_t>(it->rowsDone);
}

bool isIterationState(const DecInfo& record, const ZIRKJ_DecoderInfo* state) {
  const Iteration* it = iterationOf(record);
  return it != nullptr && state != nullptr && it->state.get() == state;
}

bool endIteration(DecInfo& record) {
  Iteration* it = iterationOf(record);
  if (it == nullptr) return false;
  if (record.pJpegInfo == it->state.get()) record.pJpegInfo = nullptr;
  setDecodeState(record, ZIRK_DECODE_STATE_ITERATOR, nullptr);
  it->~Iteration();
  VELMZIRK_OsFree(it);
  return true;
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT int32_t VELMZIRK_InitJPEGIter(DecInfo* record, uint8_t* buffer, int32_t width,
                                         int32_t height) {
  yav::setLastError(ZIRK_ERR_NONE);
  if (record == nullptr || record->pIO == nullptr || width < 1 || height < 1) return 0;
  const yav::Status st = initIteration(*record, buffer, width, height);
  if (st == yav::Status::OutOfMemory) yav::setLastError(ZIRK_ERR_NO_MEMORY);
  if (!yav::ok(st)) endIteration(*record);
  return yav::ok(st) ? 1 : 0;
}

YAV_EXPORT int32_t VELMZIRK_PrepareJPEGIter(DecInfo* record, int32_t width, int32_t height) {
  if (record == nullptr || record->pIO == nullptr || width < 1 || height < 1) return 0;
  return prepareIteration(*record, width, height);
}

YAV_EXPORT int32_t VELMZIRK_DecodeJPEGIter(DecInfo* record, uint8_t* buffer, int32_t width,
                                           int32_t height, uint32_t flags, int32_t rows) {
  if (record == nullptr) return 0;
  return decodeIteration(*record, buffer, width, height, flags, rows);
}

YAV_EXPORT int32_t VELMZIRK_DecodeJPEGIter4HVB(DecInfo* record, uint8_t* band, int32_t width,
                                               int32_t, uint32_t flags, int32_t rows) {
  if (record == nullptr) return 0;
  return decodeBandWithContext(*record, band, width, flags, rows);
}

// 1 when a finished image had its region map built, 4 when cut short or finished without
// one, 3 when there was nothing to end.
YAV_EXPORT int32_t VELMZIRK_AbortJPEGIter(DecInfo* record) {
  if (record == nullptr) return ZIRK_ITER_NOTHING;
  const Iteration* it = iterationOf(*record);
  if (it == nullptr) return ZIRK_ITER_NOTHING;
  const DecoderInfo* mapped = it->mapped;
  endIteration(*record);
  if (mapped == nullptr) return ZIRK_ITER_MORE;
  // The map built after the image goes with the iteration, unless it was let go already.
  if (record->pJpegInfo == mapped) yav::releaseKeptJpegState(*record);
  VELMZIRK_OsFree(record->pRegionMapReady);
  record->pRegionMapReady = nullptr;
  return ZIRK_ITER_DONE;
}

YAV_EXPORT int32_t VELMZIRK_GetCurOutputRow(DecInfo* record) {
  if (record == nullptr) return 0;
  const Iteration* it = iterationOf(*record);
  if (it == nullptr) return 0;
  return static_cast<int32_t>(it->state != nullptr ? it->state->outputRow : it->rowsDone);
}

// Sets an iteration up from where `window` stands on the record's stream; 200 or 201. The
// request's buffer is not used: band calls name their buffers.
YAV_EXPORT uint32_t ZIRKJ_DecodeImageIterInit(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                              ZIRKJ_OutputRequest* request) {
  if (record == nullptr || window == nullptr || request == nullptr) return ZIRK_STATUS_FAIL;
  if (request->width < 1 || request->height < 1) return ZIRK_STATUS_FAIL;
  endIteration(*record);
  const uint32_t start = window->pIO != nullptr && window->pIO->pos >= window->left
                             ? window->pIO->pos - window->left
                             : 0;
  if (!yav::ok(startAt(*record, start, request->width, request->height, false)))
    return ZIRK_STATUS_FAIL;
  request->imageWidth = record->width;
  request->imageHeight = record->height;
  return ZIRK_STATUS_OK;
}

YAV_EXPORT int32_t ZIRKJ_JPEGDecIterInit(DecInfo* record, ZIRKJ_StreamBuffer* window,
                                         uint8_t* buffer, int32_t width, int32_t height) {
  ZIRKJ_OutputRequest request{0, 0, buffer, width, height};
  return ZIRKJ_DecodeImageIterInit(record, window, &request) == ZIRK_STATUS_OK ? 1 : 0;
}

// The whole progressive preparation in one call: 200, or 201 after the state's iteration (or,
// for a state of no iteration, its parts) is released.
YAV_EXPORT uint32_t ZIRKJ_JPEGDecIterInitProg(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr || state->pMarkers == nullptr) return ZIRK_STATUS_FAIL;
  DecInfo* record = state->pDecInfo;
  Iteration* it =
      record != nullptr && isIterationState(*record, state) ? iterationOf(*record) : nullptr;
  if (it != nullptr) {
    int32_t r = ZIRK_ITER_MORE;
    while (r == ZIRK_ITER_MORE) r = prepareIteration(*record, it->width, it->height);
    return r == ZIRK_ITER_DONE ? ZIRK_STATUS_OK : ZIRK_STATUS_FAIL;
  }
  if (yav::ok(startProgressive(*state))) {
    state->outputRow = 0;
    state->iMcuRow = 0;
    setupIMcu(*state);
    return ZIRK_STATUS_OK;
  }
  ZIRKJ_DeleteDecoderInfo(state);
  return ZIRK_STATUS_FAIL;
}
