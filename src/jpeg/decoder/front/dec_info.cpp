// The decoder record: creation over a stream, destruction of what it owns, the option
// setters and the default progress and cancel hook.
#include <atomic>

#include "jpeg/decoder/front/dec_info.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/last_error.h"

namespace yav {
namespace {

constexpr uint32_t kVersion = 37017;
constexpr int32_t kMaxDecodeMode = ZIRK_MODE_EIGHTH;
// The default hook reports progress on every third call, starting with the fourth.
constexpr uint32_t kReportAt = 3;

std::atomic<uint32_t> gCheckCounter{0};

// Wraps a freshly opened stream in a new record; null (stream closed) on failure.
DecInfo* makeRecord(VELMZIRK_IO* stream, uint32_t outputFormat, uint32_t option) {
  if (stream == nullptr) return nullptr;
  auto record = Buffer<DecInfo>::allocateZeroed(1);
  if (record.empty()) {
    VELMZIRK_Close_IO(stream);
    setLastError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  DecInfo& r = record[0];
  if (VELMZIRK_OsThreadMutex_Init(&r.mutex, nullptr) != 0) {
    VELMZIRK_Close_IO(stream);
    setLastError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  r.pIO = stream;
  r.outputFormat = outputFormat;
  r.option = option;
  r.optionCopy = option;
  r.pCheckFn = &VELMZIRK_CheckFn;
  return record.release();
}

// A child over its master's library memory reads it in place and does not own it.
bool borrowsMasterMemory(const DecInfo& record) {
  return record.pMaster != nullptr && record.pMaster->pIO != nullptr &&
         record.pMaster->pIO->source == record.pIO->source;
}

void closeStream(DecInfo& record) {
  VELMZIRK_IO* io = record.pIO;
  if (io == nullptr) return;
  if (io->kind == ZIRK_IO_OWNED_MEMORY && !borrowsMasterMemory(record)) {
    VELMZIRK_OsFree(io->source);
    io->source = nullptr;
  }
  VELMZIRK_Close_IO(io);
  record.pIO = nullptr;
}

void leaveMaster(DecInfo& record) {
  DecInfo* master = record.pMaster;
  if (master == nullptr) return;
  VELMZIRK_OsThreadMutex_Lock(&master->mutex);
  if (record.childSlot < ZIRK_MAX_CHILDREN && master->pChildren[record.childSlot] == &record)
    master->pChildren[record.childSlot] = nullptr;
  VELMZIRK_OsThreadMutex_Unlock(&master->mutex);
  record.childSlot = 0;
}

}  // namespace

void resetCheckCounter() { gCheckCounter.store(0); }

}  // namespace yav

using namespace yav;

YAV_EXPORT DecInfo* VELMZIRK_CreateDecInfo(uint32_t kind, const void* source, uint32_t size,
                                           uint32_t outputFormat, uint32_t option) {
  setLastError(ZIRK_ERR_NONE);
  // The stream opener rejects kind 4: callback records come from the stream form.
  return makeRecord(VELMZIRK_Open_IO(kind, source, size), outputFormat, option);
}

YAV_EXPORT DecInfo* VELMZIRK_CreateDecInfoWithStream(void* handle, uint32_t size,
                                                     VELMZIRK_StreamProc read,
                                                     VELMZIRK_StreamProc skip,
                                                     VELMZIRK_StreamProc rewind,
                                                     uint32_t outputFormat, uint32_t option) {
  setLastError(ZIRK_ERR_NONE);
  return makeRecord(VELMZIRK_Open_Stream(handle, read, skip, rewind, size), outputFormat, option);
}

YAV_EXPORT int32_t VELMZIRK_DestroyDecInfo(DecInfo* pDecInfo) {
  setLastError(ZIRK_ERR_NONE);
  if (pDecInfo == nullptr) {
    setLastError(ZIRK_ERR_NULL_RECORD);
    return 0;
  }
  DecInfo& r = *pDecInfo;
  if (r.pExtRecord != nullptr) {
    VELMZIRK_OsFree(r.pExtRecord->pBuffer);
    VELMZIRK_OsFree(r.pExtRecord);
  }
  VELMZIRK_OsFree(r.pProgress);
  // A window buffer goes back by the window rule (for caller memory it is that memory, and
  // stays); iterator and BMP states are their decoders' to end.
  if (void* buffer = decodeStateAs(r, ZIRK_DECODE_STATE_WINDOW_BUFFER))
    ZIRKJ_ReleaseStreamBuffer(r.pIO, static_cast<uint8_t*>(buffer));
  setDecodeState(r, ZIRK_DECODE_STATE_NONE, nullptr);
  closeStream(r);
  VELMZIRK_OsFree(r.pRegionMapReady);
  for (DecInfo*& child : r.pChildren) child = nullptr;
  r.childCount = 0;
  leaveMaster(r);
  VELMZIRK_OsFree(r.pAuxBuf3);
  VELMZIRK_OsFree(r.pJobs);
  VELMZIRK_OsFree(r.pAuxBuf2);
  VELMZIRK_OsFree(r.pAuxBuf1);
  pthread_mutex_destroy(&r.mutex);
  VELMZIRK_OsFree(pDecInfo);
  return 1;
}

YAV_EXPORT int32_t VELMZIRK_DestroyJpegInfo(DecInfo* pDecInfo) {
  if (pDecInfo == nullptr) return 0;
  return releaseKeptJpegState(*pDecInfo);
}

YAV_EXPORT int32_t VELMZIRK_DestroyInputBuffer(DecInfo* pDecInfo) {
  if (pDecInfo == nullptr || pDecInfo->pIO == nullptr) return 0;
  VELMZIRK_IO& io = *pDecInfo->pIO;
  if (io.kind != ZIRK_IO_MEMORY || io.source == nullptr) return 0;
  VELMZIRK_OsFree(io.source);
  io.source = nullptr;
  return 1;
}

YAV_EXPORT int32_t VELMZIRK_SetDecOption(DecInfo* pDecInfo, uint32_t option) {
  if (pDecInfo == nullptr) return 0;
  pDecInfo->option = option;
  pDecInfo->optionCopy = option;
  return 1;
}

YAV_EXPORT int32_t VELMZIRK_SetDecMode(DecInfo* pDecInfo, int32_t mode) {
  if (pDecInfo == nullptr) return 0;
  pDecInfo->decodeMode =
      static_cast<uint32_t>(mode < 0 ? 0 : (mode > kMaxDecodeMode ? kMaxDecodeMode : mode));
  return 1;
}

YAV_EXPORT uint32_t VELMZIRK_CheckFn(DecInfo* pDecInfo, uint32_t rowsWritten) {
  int32_t status = 0;
  VELMZIRK_CheckExStatus(&status);
  if (status < 0) return 0;
  if (status > 0) VELMZIRK_OsSleep(static_cast<uint32_t>(status));
  if (pDecInfo == nullptr) return 0;
  const VELMZIRK_ProgressCallback* progress = pDecInfo->pProgress;
  if (progress == nullptr) return 1;
  uint32_t seen = gCheckCounter.load(std::memory_order_relaxed);
  while (seen != kReportAt) {
    if (gCheckCounter.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) return 1;
  }
  if (progress->fn != nullptr) {
    // Unsigned 32-bit, as the receivers expect; no output height yet reads as 0 %.
    const uint32_t height = pDecInfo->outHeight;
    const uint32_t percent = height != 0 ? rowsWritten * 100u / height : 0;
    if (progress->fn(progress->user, percent) == 0) return 0;
  }
  gCheckCounter.store(1, std::memory_order_relaxed);
  return 1;
}

YAV_EXPORT uint32_t VELMZIRK_ZoomCheckFn(DecInfo*, uint32_t) { return 1; }

YAV_EXPORT uint32_t ZIRKJ_GetVersion(void) { return kVersion; }
