// The six-strip encoder: six horizontal strips of one image, each encoded on its own
// thread in strip mode and joined in order into one stream.
#include <pthread.h>

#include <cstring>

#include "jpeg/encoder/codec_error.h"
#include "jpeg/encoder/context.h"
#include "jpeg/encoder/encode_driver.h"
#include "runtime/buffer.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "yavcoder/yav_runtime.h"

// One strip's work: its raw record, its own output block and the result.
struct OlkJpegEncStripJob {
  // A copy of the caller's record with the height, pixels and strip fields rewritten for this
  // strip; the caller's own record is left as it was.
  VelmZirkRawInfo raw;
  uint8_t* pOut;
  int32_t outSize;  // capacity before the encode, length of the strip's bytes after it
  uint32_t quality;
  uint32_t result;
};

// The encoder gets the addresses of pOut and outSize, so both are read back from the job
// afterwards. The result is stored in the job as well as returned, since the thread entry drops
// the return value.
YAV_EXPORT uint32_t _olk_tencode_jpeg_to_file(OlkJpegEncStripJob* job) {
  job->result = olk_enc_jpeg_to_buffer(&job->raw, &job->pOut, &job->outSize, job->quality) ? 1 : 0;
  return job->result;
}

namespace yav::enc {
namespace {

constexpr int kStrips = 6;
// Below this height the image is encoded in one call. The limit also keeps the last strip
// non-empty: at 512 rows the first five strips take 96 each and leave 32, while 97 rows would give
// strips of 32 and a negative remainder.
constexpr int32_t kThreadedFromHeight = 512;

void* stripThread(void* arg) {
  (void)_olk_tencode_jpeg_to_file(static_cast<OlkJpegEncStripJob*>(arg));
  return nullptr;
}

// Bytes per pixel of the formats that can be cut into strips; 0 for the others.
size_t stripPixelBytes(uint32_t format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return 2;
    case ZIRK_FORMAT_RGB888:
    case ZIRK_FORMAT_RGB565A:
      return 3;
    case ZIRK_FORMAT_GRAY8:
      return 1;
    case ZIRK_FORMAT_ARGB8888:
    case ZIRK_FORMAT_RGBA8888:
    case ZIRK_FORMAT_BGRA8888:
      return 4;
    default:
      return 0;
  }
}

// The six strips and their threads. Every thread started is joined by wait() or, at the
// latest, by the destructor; a strip whose thread cannot start runs on the caller's thread.
class StripSet {
 public:
  StripSet() = default;
  StripSet(const StripSet&) = delete;
  StripSet& operator=(const StripSet&) = delete;
  ~StripSet() {
    // Joining comes before freeing because a running strip still writes to its job and its output
    // block. This also covers early returns, when later strips may be unfinished.
    for (int i = 0; i < kStrips; ++i) wait(i);
    for (OlkJpegEncStripJob& job : jobs_) VELMZIRK_OsFree(job.pOut);
  }

  // False when a strip's buffer cannot be allocated (the strips before it may be running).
  [[nodiscard]] bool start(const VelmZirkRawInfo& raw, size_t pixelBytes, uint32_t quality) {
    // Zeroing leaves pOut null in the jobs that start() never reaches, so the destructor can free
    // all six.
    jobs_ = Buffer<OlkJpegEncStripJob>::allocateZeroed(kStrips);
    if (!jobs_) return false;
    const int32_t height = raw.height;
    // Height divided by 96 and rounded up, times 16, so each strip but the last is a multiple of
    // 16 rows. For 1080 rows this gives 16 * 12 = 192: five strips cover 960 and the last takes
    // 120.
    const int32_t stripRows = 16 * ((height + 95) / 96);
    const size_t rowBytes = static_cast<size_t>(raw.width) * pixelBytes;
    for (int i = 0; i < kStrips; ++i) {
      OlkJpegEncStripJob& job = jobs_[i];
      const int32_t first = i * stripRows;
      const int32_t rows = i < kStrips - 1 ? stripRows : height - first;
      size_t outBytes = 0;
      // The output block starts at one byte per pixel, whatever the input format, and must fit the
      // signed 32-bit outSize.
      if (!checkedMul(static_cast<size_t>(raw.width), static_cast<size_t>(rows), outBytes) ||
          outBytes > INT32_MAX)
        return false;
      Buffer<uint8_t> out = Buffer<uint8_t>::allocateZeroed(outBytes);
      if (!out) return false;
      job.outSize = static_cast<int32_t>(outBytes);
      job.pOut = out.release();
      job.quality = quality;
      job.raw = raw;
      job.raw.height = rows;
      // Rows are taken as tightly packed, width * pixelBytes apart; the strip reads the caller's
      // pixels in place, so they must stay valid until it is joined.
      job.raw.pixels = raw.pixels + static_cast<size_t>(first) * rowBytes;
      job.raw.stripMode = 1;
      job.raw.notFirstStrip = i > 0;
      job.raw.moreStrips = i < kStrips - 1;
      job.raw.fullHeight = height;
      job.raw.stripFirstRow = first;
      // The job must be complete before this call, because the thread may start reading it at
      // once. Without a thread, running_ stays false and the strip is encoded here, so a later
      // wait(i) returns immediately.
      running_[i] = VELMZIRK_OsThreadCreate(stripThread, &job, &threads_[i]) == 1;
      if (!running_[i]) (void)_olk_tencode_jpeg_to_file(&job);
    }
    return true;
  }

  // Must come before job(i) is read, as the join is what makes the thread's results visible.
  // Clearing the flag lets the destructor call it again without joining twice.
  void wait(int i) {
    if (!running_[i]) return;
    (void)VELMZIRK_OsThreadWait(threads_[i]);
    running_[i] = false;
  }

  const OlkJpegEncStripJob& job(int i) const { return jobs_[i]; }

 private:
  Buffer<OlkJpegEncStripJob> jobs_;
  pthread_t threads_[kStrips] = {};
  bool running_[kStrips] = {};
};

// There is no lower bound on the height here, since both callers have already sent images below
// 512 rows elsewhere.
bool widthServed(const VelmZirkRawInfo& raw) {
  return raw.width >= kMinDimension && raw.width <= kMaxDimension && raw.height <= kMaxFrameHeight;
}

}  // namespace
}  // namespace yav::enc

YAV_EXPORT int VELMZIRK_PEncodeJpegToBuffer(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                            uint32_t quality) {
  using namespace yav::enc;
  if (!raw) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    YAV_LOG_SITE(948);
    return 0;
  }
  if (!buffer || !size || !raw->pixels) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    return 0;
  }
  // A negative size would turn into a huge capacity once converted to size_t below.
  if (*size < 0) return 0;
  if (raw->height < kThreadedFromHeight) {
    raw->stripMode = 0;
    return olk_enc_jpeg_to_buffer(raw, buffer, size, quality);
  }
  const size_t pixelBytes = stripPixelBytes(raw->format);
  if (pixelBytes == 0 || !widthServed(*raw)) return 0;

  StripSet strips;
  if (!strips.start(*raw, pixelBytes, quality)) {
    YAV_LOG_SITE(1016);
    return 0;
  }
  // With no buffer the incoming size is ignored, so the first non-empty strip allocates one. A
  // buffer passed in must come from the runtime allocator, because it may be reallocated or freed
  // here.
  size_t capacity = *buffer ? static_cast<size_t>(*size) : 0;
  size_t appended = 0;
  bool ok = true;
  for (int i = 0; i < kStrips; ++i) {
    strips.wait(i);
    const OlkJpegEncStripJob& job = strips.job(i);
    // After a failed strip the loop only joins the rest. The call then returns 0, with *size
    // counting the bytes of the strips before the failure and *buffer still owned by the caller.
    if (!ok) continue;
    if (!job.result) {
      ok = false;
      continue;
    }
    const size_t length = static_cast<size_t>(job.outSize);
    if (length == 0) continue;
    if (!*buffer || appended + length > capacity) {
      // Growing to twice the need saves reallocations: strips of 40000, 30000 and 35000 bytes
      // allocate 80000, fit the second, then grow to 210000.
      const size_t grown = 2 * (appended + length);
      void* block = grown <= INT32_MAX ? VELMZIRK_OsRealloc(*buffer, grown) : nullptr;
      if (!block) {
        YAV_LOG_SITE(1115);
        // Both a refused size and a failed realloc leave the old block allocated, so it is freed
        // here and the caller gets a null buffer with size 0.
        VELMZIRK_OsFree(*buffer);
        *buffer = nullptr;
        *size = 0;
        return 0;
      }
      *buffer = static_cast<uint8_t*>(block);
      capacity = grown;
    }
    std::memcpy(*buffer + appended, job.pOut, length);
    appended += length;
  }
  *size = static_cast<int32_t>(appended);
  return ok ? 1 : 0;
}

YAV_EXPORT int DBG_VELMZIRK_PEncodeJpegToFile(VelmZirkRawInfo* raw, const char* path,
                                              uint32_t quality) {
  using namespace yav::enc;
  if (!raw) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    YAV_LOG_SITE(700);
    return 0;
  }
  if (!path || !raw->pixels) {
    setCodecError(ZIRK_ENC_ERR_MISSING);
    return 0;
  }
  if (raw->height < kThreadedFromHeight) {
    raw->stripMode = 0;
    return olk_enc_jpeg_to_file(raw, path, quality);
  }
  const size_t pixelBytes = stripPixelBytes(raw->format);
  if (pixelBytes == 0 || !widthServed(*raw)) {
    YAV_LOG_SITE(737);
    return 0;
  }
  StripSet strips;
  if (!strips.start(*raw, pixelBytes, quality)) {
    YAV_LOG_SITE(762);
    return 0;
  }
  // Opened only once the strips have started, so a failed allocation neither creates nor truncates
  // the file.
  FILE* file = VELMZIRK_OsFopen(path, "wb");
  if (!file) {
    for (int i = 0; i < kStrips; ++i) strips.wait(i);
    YAV_LOG_SITE(829);
    return 0;
  }
  bool ok = true;
  for (int i = 0; i < kStrips; ++i) {
    strips.wait(i);
    const OlkJpegEncStripJob& job = strips.job(i);
    if (!job.result) {
      YAV_LOG_SITE(805);
      ok = false;
    }
    if (!ok) continue;
    const size_t length = static_cast<size_t>(job.outSize);
    // The strip is written as a single item, so a result of 1 means that all its bytes were
    // accepted.
    if (length && VELMZIRK_OsFwrite(job.pOut, length, 1, file) != 1) ok = false;
  }
  // Closing flushes buffered bytes, so a write error may first show up here and must count as
  // failure.
  if (VELMZIRK_OsFclose(file) != 0) ok = false;
  return ok ? 1 : 0;
}
