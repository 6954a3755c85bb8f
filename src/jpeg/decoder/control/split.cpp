// The whole-image decode of one baseline JPEG split over threads. Every part is a crop of the
// same output, decoded through a child record of its own over a stream of its own, and writes
// its rows straight into the caller's buffer; nothing is merged afterwards.
//
// Without restart markers two parts: the calling thread decodes the top one and hands its
// entropy position to the second thread, which would otherwise have to read everything above
// its part (the hand-off services). With restart markers up to five bands, each of which passes
// the rows above it by marker jumps.
#include <cstdint>
#include <memory>

#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/control/split_request.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/front/exif.h"
#include "jpeg/decoder/state/geometry.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/log.h"
#include "runtime/pixel_format.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

// Outputs with a side at most this long are decoded on one thread: setting up children and
// threads would cost more than it saves.
constexpr int32_t kMinSplitSide = 256;
constexpr float kFirstShare = 0.6f;         // the first part starts at once and is the larger
constexpr float kFirstShareRestart = 0.5f;  // a second part that starts by marker jumps
constexpr uint32_t kSplitRowMultiple = 16;
constexpr uint32_t kMaxBands = 5;

struct RecordDeleter {
  void operator()(DecInfo* r) const { VELMZIRK_DestroyDecInfo(r); }
};
using Child = std::unique_ptr<DecInfo, RecordDeleter>;

// A part's thread block and its decode's result, read after the join.
struct Part {
  ZIRKJ_ThreadParam param{};
  int32_t result = 0;
  pthread_t thread{};
  bool started = false;
};

int32_t decodePart(const ZIRKJ_ThreadParam& p) {
  DecInfo* r = p.pRecord;
  return VELMZIRK_DecodeJPEG(r, p.pOutput, static_cast<int32_t>(r->outWidth),
                             static_cast<int32_t>(r->outHeight));
}

void* runPart(void* arg) {
  Part& part = *static_cast<Part*>(arg);
  part.result = decodePart(part.param);
  return nullptr;
}

// The caller's crop fields, put back after a split that set them.
struct SavedCrop {
  uint32_t regionMode, regionWidth, regionHeight, sampleSize;
  int32_t regionX, regionY;
};

SavedCrop saveCrop(const DecInfo& r) {
  return SavedCrop{r.regionMode, r.regionWidth, r.regionHeight, r.sampleSize, r.regionX, r.regionY};
}

void restoreCrop(DecInfo& r, const SavedCrop& c) {
  r.regionMode = c.regionMode, r.regionWidth = c.regionWidth, r.regionHeight = c.regionHeight;
  r.sampleSize = c.sampleSize, r.regionX = c.regionX, r.regionY = c.regionY;
}

// What a split does with a request that it does not divide: the record's own crop back, and
// the one-thread decode of it.
int32_t decodeOnOneThread(DecInfo& r, const SavedCrop& c, uint8_t* out, int32_t w, int32_t h) {
  restoreCrop(r, c);
  return VELMZIRK_DecodeJPEG(&r, out, w, h);
}

// Stops every part: the master and its children (under the master's lock, under which
// children join and leave it).
void cancelAll(DecInfo& master) {
  VELMZIRK_OsThreadMutex_Lock(&master.mutex);
  for (DecInfo* child : master.pChildren)
    if (child != nullptr) storeCancel(*child, ZIRK_STATUS_CANCELLED);
  VELMZIRK_OsThreadMutex_Unlock(&master.mutex);
  storeCancel(master, ZIRK_STATUS_CANCELLED);
}

bool exifTurns(DecInfo& record) {
  if ((record.option & ZIRK_OPT_EXIF_ORIENTATION) == 0) return false;
  ZIRKJ_ExifInfo* exif = ZIRKJ_CreatExifInfo(&record);
  if (exif == nullptr) return false;
  const uint32_t o = exif->orientation;
  ZIRKJ_DestroyExifInfo(exif);
  return o == 3 || o == 6 || o == 8;
}

// Parts may only be split where each is a plain rectangle of rows: packed output, not turned,
// that the picture fills exactly (no letterbox, no enlargement, no fill crop), and no region
// map to build. Anything else would make parts overlap or overrun.
bool splittable(DecInfo& record, int32_t w, int32_t h, uint32_t s, const VELMZIRK_ImageInfo& info) {
  const uint32_t format = record.outputFormat;
  const size_t bpp = bytesPerPixel(static_cast<int>(format));
  if (format == 2 || (bpp != 2 && bpp != 4)) return false;
  if ((record.option & (ZIRK_OPT_ROTATE_MASK | ZIRK_OPT_REGION_MAP)) != 0) return false;
  if (exifTurns(record)) return false;
  GeometryInput in;
  in.imageWidth = info.width;
  in.imageHeight = info.height;
  in.requestWidth = w;
  in.requestHeight = h;
  in.option = record.option;
  in.sampleSize = s;
  in.recordWidth = static_cast<int32_t>(record.width);
  in.recordHeight = static_cast<int32_t>(record.height);
  in.multiComponent = true;
  Geometry g;
  if (!ok(computeGeometry(in, g))) return false;
  const bool fills = g.convWidth == w && g.convHeight == h && g.rotation == 0;
  const bool whole = g.srcX == 0 && g.srcY == 0 &&
                     g.srcWidth == static_cast<int32_t>(g.scaledWidth) &&
                     g.srcHeight == static_cast<int32_t>(g.scaledHeight);
  const bool reduced = g.convWidth <= static_cast<int32_t>(g.scaledWidth) &&
                       g.convHeight <= static_cast<int32_t>(g.scaledHeight);
  if (!fills || !whole || !reduced) return false;
  // Parts are crops, which are decoded at the exact DCT scales down to 1/8.
  if (!g.exactScale || g.scaleNum == 3 || g.scaleShift > 3) return false;
  // The thumbnail choice of a whole decode stays a whole decode.
  ThumbnailPlan plan;
  const uint32_t sample = record.sampleSize;
  const bool planned = ok(planThumbnail(record, w, h, plan));
  record.sampleSize = sample;
  return planned && plan.choice == Choice::Main;
}

// The splits log their failure sites under their exported names, without a line end.
void logSplit(const char* name, int point) { logInfo(kStatTag, "[%s:%d]", name, point); }

enum class Start : uint8_t { Split, OneThread, Refuse };

// What every split checks first; fills the image's facts.
// `fileChildren`: a split that tries to make its children over a FILE stream (and fails there).
Start commonStart(DecInfo* record, uint8_t* out, int32_t w, int32_t h, uint32_t s,
                  VELMZIRK_ImageInfo& info, bool fileChildren) {
  if (record == nullptr || out == nullptr || record->pIO == nullptr) return Start::Refuse;
  // Not a JPEG: nothing to split, and nothing to decode.
  if (VELMZIRK_Parser(record, &info) != 1) return Start::Refuse;
  if (h <= kMinSplitSide || w <= kMinSplitSide || info.progressive != 0) return Start::OneThread;
  switch (record->pIO->kind) {
    case ZIRK_IO_CALLBACK:  // every child would read through the one caller handle
      return Start::OneThread;
    case ZIRK_IO_FILE:  // a caller's FILE cannot be read at two positions
      if (!fileChildren) return Start::Refuse;
      break;
    default:
      break;
  }
  if (!splittable(*record, w, h, s, info)) return Start::OneThread;
  return Start::Split;
}

// The log site of a child that cannot be made: its path did not open again, or no record could
// be made over the reopened path or over the master's memory. Read right after the failed make.
int childFailurePoint(const DecInfo& master, int pathNotOpened, int overPath, int overMemory) {
  if (master.pIO->kind != ZIRK_IO_PATH) return overMemory;
  return lastError() == ZIRK_ERR_OPEN ? pathNotOpened : overPath;
}

// Child records over streams of their own (a path is opened again; memory is read in place),
// each a crop of rows [y, y + rows) of the master's rectangle. Its buffer is `roomRows` rows of
// the rectangle's width from its first row: its own rows, and no more.
Child makeChild(DecInfo& master, uint32_t y, uint32_t rows, uint32_t roomRows, uint32_t s) {
  Child child(ZIRKJ_CreateTemporaryDecInfo(&master, master.regionX,
                                           master.regionY + static_cast<int32_t>(y),
                                           master.regionWidth, rows, s));
  if (child == nullptr) return child;
  child->outWidth = master.regionWidth;
  child->outHeight = roomRows;
  child->dualChild = 1;
  return child;
}

// Where row y of the master's rectangle starts in the buffer.
ptrdiff_t rowOffset(const DecInfo& r, uint32_t y) {
  return static_cast<ptrdiff_t>(y) * r.regionWidth *
         static_cast<ptrdiff_t>(bytesPerPixel(static_cast<int>(r.outputFormat)));
}

// A master without a crop gets one over the whole output for the children to divide.
void cropWhole(DecInfo& r, int32_t w, int32_t h, uint32_t s) {
  if (r.regionMode != 0) return;
  r.regionMode = 1;
  r.regionX = 0, r.regionY = 0;
  r.regionWidth = static_cast<uint32_t>(w);
  r.regionHeight = static_cast<uint32_t>(h);
  r.sampleSize = s;
}

// The master's crop as the parts will decode it, checked once as the one-thread decode checks
// it; 0 rows where that decode would refuse it. Only rows inside the picture are divided.
uint32_t checkedRows(DecInfo& master, uint8_t* out, int32_t w, int32_t h, uint32_t s) {
  ClippedCrop clipped;
  return ok(checkSplitCrop(master, out, w, h, s, clipped)) ? clipped.height : 0;
}

int32_t decodeTwoParts(DecInfo& master, uint8_t* out, int32_t w, int32_t h, uint32_t s,
                       const VELMZIRK_ImageInfo& info) {
  const SavedCrop saved = saveCrop(master);
  cropWhole(master, w, h, s);
  const uint32_t rows = checkedRows(master, out, w, h, s);
  if (rows == 0) {
    return decodeOnOneThread(master, saved, out, w, h);
  }
  const float share = info.restartInterval != 0 ? kFirstShareRestart : kFirstShare;
  const auto x = static_cast<uint32_t>(static_cast<float>(rows) * share);
  const uint32_t split = x - x % kSplitRowMultiple;
  if (split == 0) {  // too few rows in the picture for two parts
    return decodeOnOneThread(master, saved, out, w, h);
  }
  uint8_t* out2 = out + rowOffset(master, split);
  master.threadRole = ZIRK_ROLE_NONE;
  VELMZIRK_OsThreadMutex_Lock(&master.mutex);
  master.handoffRow = 0;  // nothing of an earlier split is published
  VELMZIRK_OsThreadMutex_Unlock(&master.mutex);
  // The first part may take over the rest: its room reaches to the end of the rectangle.
  Child first = makeChild(master, 0, split, rows, s);
  int point = first == nullptr ? childFailurePoint(master, 2918, 2927, 2971) : 0;
  Child second;
  if (point == 0) {
    second = makeChild(master, split, rows - split, rows - split, s);
    if (second == nullptr) point = childFailurePoint(master, 2918, 2927, 2971);
  }
  if (point != 0) {
    logSplit("VELMZIRK_PDecodeJPEG_No_RST", point);
    restoreCrop(master, saved);
    return 0;
  }
  first->peerOutputOffset = out - out2;
  first->handoffState = ZIRK_HANDOFF_NONE;
  first->threadRole = ZIRK_ROLE_FIRST;
  first->pPeer = second.get();
  second->peerOutputOffset = out2 - out;
  second->handoffState = ZIRK_HANDOFF_NONE;
  second->threadRole = ZIRK_ROLE_SECOND;
  second->pPeer = first.get();
  Part top, bottom;
  set_parameter(&top.param, first.get(), out, 0, 0, w, static_cast<int32_t>(split),
                static_cast<int32_t>(s), 0);
  set_parameter(&bottom.param, second.get(), out2, 0, static_cast<int32_t>(split), w,
                static_cast<int32_t>(rows - split), static_cast<int32_t>(s), 1);
  bottom.started = VELMZIRK_OsThreadCreate(runPart, &bottom, &bottom.thread) == 1;
  if (!bottom.started) cancelAll(master);
  // The top part is decoded here whether or not the thread started; a cancel stops it soon.
  top.result = decodePart(top.param);
  VELMZIRK_OsSleep(1);
  if (bottom.started) VELMZIRK_OsThreadWait(bottom.thread);
  // A part taken over by the first thread counts as done.
  VELMZIRK_OsThreadMutex_Lock(&master.mutex);
  const bool bottomTaken = second->handoffState == ZIRK_HANDOFF_TAKEN;
  VELMZIRK_OsThreadMutex_Unlock(&master.mutex);
  const bool done = bottom.started && top.result == 1 && (bottom.result == 1 || bottomTaken);
  first.reset();
  second.reset();
  restoreCrop(master, saved);
  return done ? 1 : 0;
}

int32_t decodeBands(DecInfo& master, uint8_t* out, int32_t w, int32_t h, uint32_t s,
                    const VELMZIRK_ImageInfo& info) {
  const SavedCrop saved = saveCrop(master);
  cropWhole(master, w, h, s);
  const uint32_t rows = checkedRows(master, out, w, h, s);
  if (rows == 0) {
    return decodeOnOneThread(master, saved, out, w, h);
  }
  const uint32_t m = 8 * (info.maxVSamp != 0 ? info.maxVSamp : 1);
  const uint32_t q = rows / 4;
  uint32_t band = q + (m - q % m) % m;
  if (band < m) band = m;
  if (info.restartInterval != 0) {
    // Every band starts where a row end and a restart boundary coincide.
    const uint32_t mcuWidth = 8 * (info.maxHSamp != 0 ? info.maxHSamp : 1);
    const auto across = static_cast<int32_t>((info.width + mcuWidth - 1) / mcuWidth);
    const int32_t lcm = LCM(across, static_cast<int32_t>(info.restartInterval));
    const uint32_t k = across > 0 && lcm > 0 ? static_cast<uint32_t>(lcm / across) : 1;
    if ((band / m) % k != 0) band += (k - (band / m) % k) * m;
  }
  const uint32_t count = (rows + band - 1) / band;
  if (count > kMaxBands) {
    return decodeOnOneThread(master, saved, out, w, h);
  }
  Child children[kMaxBands];
  Part parts[kMaxBands];
  bool made = true;
  for (uint32_t i = 0; i < count && made; ++i) {
    const uint32_t y = i * band;
    const uint32_t n = rows - y < band ? rows - y : band;
    children[i] = makeChild(master, y, n, n, s);
    if (children[i] == nullptr) {
      // A band over memory that cannot be made goes unlogged.
      const int point = childFailurePoint(master, 2611, 2619, 0);
      if (point != 0) logSplit("VELMZIRK_PDecodeJPEG_RST", point);
      made = false;
      break;
    }
    set_parameter(&parts[i].param, children[i].get(), out + rowOffset(master, y), 0,
                  static_cast<int32_t>(y), w, static_cast<int32_t>(n), static_cast<int32_t>(s), 0);
  }
  bool done = made;
  for (uint32_t i = 0; i < count && done; ++i) {
    parts[i].started = VELMZIRK_OsThreadCreate(runPart, &parts[i], &parts[i].thread) == 1;
    if (!parts[i].started) {
      cancelAll(master);
      VELMZIRK_OsSleep(1);
      done = false;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (parts[i].started) VELMZIRK_OsThreadWait(parts[i].thread);
    done = done && parts[i].result == 1;
  }
  for (Child& c : children) c.reset();
  restoreCrop(master, saved);
  return done ? 1 : 0;
}

using SplitDecode = int32_t (*)(DecInfo&, uint8_t*, int32_t, int32_t, uint32_t,
                                const VELMZIRK_ImageInfo&);

// A split door: the common checks, then `split`, or the one-thread decode where no split serves.
int32_t splitDoor(DecInfo* record, uint8_t* out, int32_t w, int32_t h, uint32_t s,
                  SplitDecode split) {
  VELMZIRK_ImageInfo info{};
  switch (commonStart(record, out, w, h, s, info, split == decodeTwoParts)) {
    case Start::Refuse:
      return 0;
    case Start::OneThread:
      return VELMZIRK_DecodeJPEG(record, out, w, h);
    case Start::Split:
      break;
  }
  return split(*record, out, w, h, s, info);
}

}  // namespace
}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT void set_parameter(ZIRKJ_ThreadParam* block, DecInfo* record, uint8_t* output, int32_t x,
                              int32_t y, int32_t w, int32_t h, int32_t sampleSize,
                              int32_t threadIndex) {
  if (block == nullptr) {
    YAV_LOG_SITE(1538);
    return;
  }
  if (record == nullptr) {
    YAV_LOG_SITE(1544);
    return;
  }
  if (output == nullptr) {
    YAV_LOG_SITE(1550);
    return;
  }
  *block = ZIRKJ_ThreadParam{record, output, x, y, w,          h, static_cast<uint32_t>(sampleSize),
                             x,      y,      w, h, threadIndex};
}

// A part's thread: its exit value is the decode's result, 1 or 0.
YAV_EXPORT void* decode_jpeg(void* arg) {
  const auto* block = static_cast<const ZIRKJ_ThreadParam*>(arg);
  const int point = block == nullptr            ? 1587
                    : block->pRecord == nullptr ? 1593
                    : block->sampleSize == 0    ? 1599
                    : block->pOutput == nullptr ? 1605
                    : static_cast<int32_t>(block->pRecord->outHeight) <= 0 ||
                            static_cast<int32_t>(block->pRecord->outWidth) <= 0
                        ? 1616
                        : 0;
  if (point != 0) {
    YAV_LOG_SITE(point);
    return nullptr;
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(decodePart(*block)));
}

YAV_EXPORT int32_t VELMZIRK_PDecodeJPEG_No_RST(DecInfo* record, uint8_t* out, int32_t width,
                                               int32_t height, uint32_t sampleSize) {
  return splitDoor(record, out, width, height, sampleSize, decodeTwoParts);
}

YAV_EXPORT int32_t VELMZIRK_PDecodeJPEG_RST(DecInfo* record, uint8_t* out, int32_t width,
                                            int32_t height, uint32_t sampleSize) {
  return splitDoor(record, out, width, height, sampleSize, decodeBands);
}

YAV_EXPORT int32_t VELMZIRK_PDecodeJPEG(DecInfo* record, uint8_t* out, int32_t width,
                                        int32_t height, uint32_t sampleSize) {
  VELMZIRK_ImageInfo info{};
  if (record == nullptr) return 0;
  (void)VELMZIRK_Parser(record, &info);
  if (info.restartInterval != 0)
    return VELMZIRK_PDecodeJPEG_RST(record, out, width, height, sampleSize);
  return VELMZIRK_PDecodeJPEG_No_RST(record, out, width, height, sampleSize);
}
