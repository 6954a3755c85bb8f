// A tall region of a mapped baseline image decoded on two threads: either two workers that
// take bands of rows from a job list in the master, or a top and a bottom part, where the
// thread that finishes first also takes the other part if nobody has claimed it yet. Every
// band or part is a region decode of its own, written straight into the caller's buffer.
#include <cstdint>
#include <memory>

#include "jpeg/decoder/control/split_request.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/decoder_info.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "runtime/pixel_format.h"
#include "runtime/record_link.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

// Rectangles with fewer rows are decoded on one thread.
constexpr uint32_t kMinSplitRows = 64;
constexpr uint32_t kSplitRowMultiple = 16;

// The thread bodies log their failure sites under their exported names.
void logSite(const char* name, int point) { logInfo(kStatTag, "[%s:%d]\n", name, point); }

// Band rows by sample size: large bands at full and half size, small ones below.
uint32_t bandRows(uint32_t sampleSize) {
  if (sampleSize == 1) return 128;
  if (sampleSize == 2) return 64;
  return 16;
}

class Lock {
 public:
  explicit Lock(DecInfo& r) : mutex_(&r.mutex) { VELMZIRK_OsThreadMutex_Lock(mutex_); }
  ~Lock() { VELMZIRK_OsThreadMutex_Unlock(mutex_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// Bytes per pixel of the row offsets; 0 for a format whose rows cannot be offset this way.
size_t offsetBytes(uint32_t format) {
  const size_t bpp = bytesPerPixel(static_cast<int>(format));
  return format != ZIRK_FORMAT_YUV420P && (bpp == 2 || bpp == 4) ? bpp : 0;
}

bool refusedFormat(uint32_t format) { return format == ZIRK_FORMAT_GRAY8 || format > 9; }

// Bytes per pixel by which a job list places its bands: 2 for the 2-byte and the planar
// formats, 3 for the 3-byte ones, 4 for the 4-byte ones; 0 for a refused format. The split
// entries, not the list, keep what cannot share a buffer by rows on one thread.
size_t jobPixelBytes(uint32_t format) {
  return refusedFormat(format) ? 0 : bytesPerPixel(static_cast<int>(format));
}

// Bands and parts are plain rectangles of rows only in packed, unturned output.
bool splittable(const DecInfo& r) {
  return offsetBytes(r.outputFormat) != 0 && (r.option & ZIRK_OPT_ROTATE_MASK) == 0;
}

bool keepsBaseline(const DecInfo& r) {
  const ZIRKJ_DecoderInfo* s = r.pJpegInfo;
  return s != nullptr && s->pMarkers != nullptr && s->pMarkers->sofKind == kBaseline;
}

bool cancelled(DecInfo& r) {
  return cancelRequested(r) || (r.pMaster != nullptr && cancelRequested(*r.pMaster));
}

// ---- band workers

struct Worker {
  ZIRKJ_ThreadParam param{};
  bool allDecoded = true;
  pthread_t thread{};
  bool started = false;
};

// Each band is given its own rows of the buffer: the band's width and rows from its output.
void drainJobs(Worker& w) {
  DecInfo& master = *w.param.pRecord;
  const uint32_t s = w.param.sampleSize;
  for (ZIRKJ_RDJob* job = ZIRKJ_GetOneJob(&master); job != nullptr;
       job = ZIRKJ_GetOneJob(&master)) {
    const int32_t r = VELMZIRK_DecodeRegion(&master, job->pOutput, job->width, job->rows, job->x,
                                            job->y, static_cast<uint32_t>(job->width),
                                            static_cast<uint32_t>(job->rows), s);
    w.allDecoded = w.allDecoded && r == 1;
  }
}

void* runWorker(void* arg) {
  drainJobs(*static_cast<Worker*>(arg));
  return nullptr;
}

bool workerBlockValid(const ZIRKJ_ThreadParam* block) {
  const int point = block == nullptr            ? 2108
                    : block->pRecord == nullptr ? 2114
                    : block->sampleSize == 0    ? 2122
                    : static_cast<int32_t>(block->pRecord->outWidth) <= 0 ||
                            static_cast<int32_t>(block->pRecord->outHeight) <= 0
                        ? 2131
                        : 0;
  if (point != 0) logSite("decode_jpeg_greedy", point);
  return point == 0;
}

void releaseJobs(DecInfo& r) {
  VELMZIRK_OsFree(r.pJobs);
  r.pJobs = nullptr;
  r.jobCount = 0;
}

// ---- two parts

// Claims a part under the lock of the pair's first record: false when it is taken already.
bool claim(DecInfo& lockHolder, DecInfo& part) {
  Lock lock(lockHolder);
  if (part.handoffState == ZIRK_HANDOFF_TAKEN) return false;
  part.handoffState = ZIRK_HANDOFF_TAKEN;
  return true;
}

struct PartResults {
  int32_t top = -1, bottom = -1;  // -1: not decoded by this side
};

struct Pair {
  ZIRKJ_ThreadParam param{};  // the bottom record B, its output
  DecInfo* top = nullptr;
  PartResults second;
  pthread_t thread{};
};

int32_t decodePartAt(DecInfo& part, uint8_t* out) {
  return VELMZIRK_DecodeJPEG(&part, out, static_cast<int32_t>(part.outWidth),
                             static_cast<int32_t>(part.outHeight));
}

// The second thread: its own part, then the top part when that is still unclaimed.
void secondSide(const ZIRKJ_ThreadParam& p, DecInfo& top, PartResults& results) {
  DecInfo& bottom = *p.pRecord;
  if (!claim(top, bottom)) return;
  if (static_cast<int32_t>(bottom.outWidth) <= 0 || static_cast<int32_t>(bottom.outHeight) <= 0) {
    logSite("decode_jpeg2", 1687);
    return;
  }
  results.bottom = decodePartAt(bottom, p.pOutput);
  if (results.bottom != 1) {
    logSite("decode_jpeg2", 1693);
    return;
  }
  if (!claim(top, top)) return;
  results.top = decodePartAt(top, p.pOutput + bottom.pPeer->peerOutputOffset);
  if (results.top != 1) logSite("decode_jpeg2", 1714);
}

void* runSecond(void* arg) {
  Pair& pair = *static_cast<Pair*>(arg);
  secondSide(pair.param, *pair.top, pair.second);
  return nullptr;
}

bool pairBlockValid(const ZIRKJ_ThreadParam* block) {
  const int point = block == nullptr                     ? 1640
                    : block->pRecord == nullptr          ? 1646
                    : block->sampleSize == 0             ? 1652
                    : block->pOutput == nullptr          ? 1658
                    : block->pRecord->pMaster == nullptr ? 1666
                                                         : 0;
  if (point != 0) logSite("decode_jpeg2", point);
  return point == 0;
}

struct RecordDeleter {
  void operator()(DecInfo* r) const {
    r->pJpegInfo = nullptr;  // the master's, never released through a part
    VELMZIRK_DestroyDecInfo(r);
  }
};
using Part = std::unique_ptr<DecInfo, RecordDeleter>;

// The rows of a region child's rectangle that lie in the picture, its request checked once as
// the one-thread region decode checks it; 0 where that decode would refuse it.
uint32_t checkedRows(DecInfo& child, uint8_t* out, int32_t w, int32_t h, uint32_t s) {
  ClippedCrop clipped;
  return ok(checkSplitCrop(child, out, w, h, s, clipped)) ? clipped.height : 0;
}

int32_t decodeTwoParts(DecInfo& r, uint8_t* out, int32_t w, int32_t h, int32_t x, int32_t y,
                       uint32_t rw, uint32_t rh, uint32_t s) {
  auto fallback = [&] {
    return cancelled(r) ? 0 : VELMZIRK_DecodeRegion(&r, out, w, h, x, y, rw, rh, s);
  };
  if (!keepsBaseline(r) || !splittable(r)) return fallback();
  r.sampleSize = s;
  r.regionMode = 1;
  r.regionX = x, r.regionY = y;
  r.regionWidth = rw, r.regionHeight = rh;
  const uint32_t rows = checkedRows(r, out, w, h, s);
  if (rows < kMinSplitRows) return fallback();
  const uint32_t half = rows / 2;
  const uint32_t t = half + half % kSplitRowMultiple;
  Part bottom(ZIRKJ_CreateTemporaryDecInfo(&r, x, y + static_cast<int32_t>(t), rw, rows - t, s));
  r.regionHeight = t;
  if (bottom == nullptr) return fallback();
  const uint32_t kind = bottom->pIO != nullptr ? bottom->pIO->kind : uint32_t{ZIRK_IO_CALLBACK};
  if (kind != ZIRK_IO_MEMORY && kind != ZIRK_IO_OWNED_MEMORY && kind != ZIRK_IO_PATH) {
    bottom.reset();
    return fallback();
  }
  const ptrdiff_t d =
      static_cast<ptrdiff_t>(t) * rw * static_cast<ptrdiff_t>(offsetBytes(r.outputFormat));
  // Each part is given its own rows of the buffer.
  r.outWidth = bottom->outWidth = rw;
  r.outHeight = t;
  bottom->outHeight = rows - t;
  // The roles stay those of single decodes: the claims below alone divide the parts.
  r.peerOutputOffset = -d;
  r.pPeer = bottom.get();
  bottom->peerOutputOffset = d;
  bottom->pPeer = &r;
  r.handoffState = bottom->handoffState = ZIRK_HANDOFF_NONE;
  Pair pair;
  pair.top = &r;
  set_parameter(&pair.param, bottom.get(), out + d, x, y + static_cast<int32_t>(t),
                static_cast<int32_t>(rw), static_cast<int32_t>(rows - t), static_cast<int32_t>(s),
                0);
  if (VELMZIRK_OsThreadCreate(runSecond, &pair, &pair.thread) != 1) {
    r.pPeer = nullptr;
    bottom.reset();
    return fallback();
  }
  VELMZIRK_OsSleep(1);  // the second thread usually starts on its part first
  PartResults main;
  if (claim(r, r)) main.top = decodePartAt(r, out);
  if (claim(r, *bottom)) main.bottom = decodePartAt(*bottom, out + d);
  VELMZIRK_OsThreadWait(pair.thread);
  bottom.reset();
  r.pPeer = nullptr;
  const bool done =
      (main.top == 1 || pair.second.top == 1) && (main.bottom == 1 || pair.second.bottom == 1);
  if (done) {
    r.pJpegInfo = nullptr;
    return 1;
  }
  return fallback();
}

}  // namespace
}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT int32_t ZIRKJ_MakeRDJobList(DecInfo* record, uint8_t* out, int32_t x, int32_t y,
                                       uint32_t w, uint32_t h) {
  if (record == nullptr || out == nullptr || y < 0) return 0;
  const uint32_t band = bandRows(record->sampleSize);
  const size_t p = jobPixelBytes(record->outputFormat);
  if (p == 0) return 0;
  const uint64_t top = static_cast<uint32_t>(y), end = top + h;
  const uint64_t firstEnd = (top / band + 1) * band;
  if (firstEnd >= end) return 0;  // one band
  const uint64_t rest = end - firstEnd;
  const uint64_t count = 1 + rest / band + (rest % band != 0 ? 1 : 0);
  record->nextJob = 0;
  releaseJobs(*record);
  auto* jobs = static_cast<ZIRKJ_RDJob*>(VELMZIRK_OsMalloc(count * sizeof(ZIRKJ_RDJob)));
  if (jobs == nullptr) return 0;
  uint64_t row = top;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t rows = i == 0 ? firstEnd - top : (end - row < band ? end - row : band);
    jobs[i] = ZIRKJ_RDJob{x,
                          static_cast<int32_t>(row),
                          static_cast<int32_t>(w),
                          static_cast<int32_t>(rows),
                          out + static_cast<ptrdiff_t>((row - top) * w * p),
                          0};
    row += rows;
  }
  record->pJobs = jobs;
  record->jobCount = static_cast<int32_t>(count);
  return 1;
}

YAV_EXPORT ZIRKJ_RDJob* ZIRKJ_GetOneJob(DecInfo* record) {
  if (record == nullptr || record->jobCount == 0 || record->pJobs == nullptr) return nullptr;
  Lock lock(*record);
  if (record->nextJob < record->jobCount) {
    ZIRKJ_RDJob* job = &record->pJobs[record->nextJob++];
    job->taken = 1;
    return job;
  }
  record->jobsExhausted = 1;
  return nullptr;
}

YAV_EXPORT int32_t ZIRKJ_GetMcuHeight(DecInfo* record) {
  if (record == nullptr || record->pJpegInfo == nullptr) return -1;
  return record->pJpegInfo->mcuHeight;
}

YAV_EXPORT void* decode_jpeg_greedy(void* arg) {
  auto* block = static_cast<ZIRKJ_ThreadParam*>(arg);
  if (!workerBlockValid(block)) return nullptr;
  Worker w;
  w.param = *block;
  drainJobs(w);
  return nullptr;
}

YAV_EXPORT void* decode_jpeg2(void* arg) {
  auto* block = static_cast<ZIRKJ_ThreadParam*>(arg);
  if (!pairBlockValid(block) || block->pRecord->pPeer == nullptr) return nullptr;
  PartResults results;
  secondSide(*block, *block->pRecord->pPeer, results);
  return nullptr;
}

YAV_EXPORT int32_t VELMZIRK_P2DecodeRegion(DecInfo* master, uint8_t* out, int32_t w, int32_t h,
                                           int32_t x, int32_t y, uint32_t rw, uint32_t rh,
                                           uint32_t s) {
  if (master == nullptr) return 0;
  master->threadRole = ZIRK_ROLE_NONE;
  auto oneThread = [&] { return VELMZIRK_DecodeRegion(master, out, w, h, x, y, rw, rh, s); };
  if (rh < kMinSplitRows || !keepsBaseline(*master)) return oneThread();
  if (refusedFormat(master->outputFormat) || out == nullptr || s == 0) return 0;
  if (master->pIO == nullptr || master->pIO->kind == ZIRK_IO_CALLBACK || !splittable(*master))
    return oneThread();
  uint32_t rows = 0;
  {
    Part probe(ZIRKJ_CreateTemporaryDecInfo(master, x, y, rw, rh, s));
    if (probe != nullptr) rows = checkedRows(*probe, out, w, h, s);
  }
  if (rows < kMinSplitRows) return oneThread();
  const uint32_t savedSample = master->sampleSize;
  master->sampleSize = s;  // the band height follows the sample size of this call
  const bool listed = ZIRKJ_MakeRDJobList(master, out, x, y, rw, rows) == 1;
  master->sampleSize = savedSample;
  if (!listed) return oneThread();
  Worker workers[2];
  bool started = true;
  for (int i = 0; i < 2 && started; ++i) {
    set_parameter(&workers[i].param, master, out, 0, 0, 0, 0, static_cast<int32_t>(s), i);
    workers[i].started = VELMZIRK_OsThreadCreate(runWorker, &workers[i], &workers[i].thread) == 1;
    started = workers[i].started;
  }
  bool done = started;
  for (Worker& wk : workers) {
    if (wk.started) VELMZIRK_OsThreadWait(wk.thread);
    done = done && wk.allDecoded;
  }
  releaseJobs(*master);
  return done ? 1 : 0;
}

YAV_EXPORT int32_t VELMZIRK_PDecodeRegionBase(DecInfo* record, uint8_t* out, int32_t w, int32_t h,
                                              int32_t x, int32_t y, uint32_t rw, uint32_t rh,
                                              uint32_t s) {
  if (record == nullptr) return 0;
  record->threadRole = ZIRK_ROLE_NONE;
  if (rh < kMinSplitRows) return VELMZIRK_DecodeRegionBase(record, out, w, h);
  if (refusedFormat(record->outputFormat) || out == nullptr) return 0;
  return decodeTwoParts(*record, out, w, h, x, y, rw, rh, s);
}

YAV_EXPORT int32_t VELMZIRK_PDecodeRegion(DecInfo* master, uint8_t* out, int32_t w, int32_t h,
                                          int32_t x, int32_t y, uint32_t rw, uint32_t rh,
                                          uint32_t s) {
  DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(master, x, y, rw, rh, s);
  if (child == nullptr) return 0;
  const int32_t result = VELMZIRK_PDecodeRegionBase(child, out, w, h, x, y, rw, rh, s);
  child->pJpegInfo = nullptr;
  VELMZIRK_DestroyDecInfo(child);
  return result;
}
