// The BMP decode entry points: whole image, iterative, and header then pixels.
#include "bmp/bmp_header.h"
#include "bmp/bmp_record.h"
#include "runtime/export.h"
#include "runtime/record_link.h"
#include "runtime/stream.h"

namespace yav::bmp {
namespace {

constexpr int32_t kIterRows = 100;

// Memory streams need their bytes and at least the 54 header bytes.
bool usableStream(const DecInfo& dec) {
  const VELMZIRK_IO* io = dec.pIO;
  if (!io) return false;
  if (isMemoryKind(io->kind)) return io->source != nullptr && io->size >= kHeaderBytes;
  return true;
}

// Decodes rows of a linked record and releases it when the decode fails or is complete.
// 1, or 0 for no memory or a read error.
int32_t runRows(DecInfo& dec, ZirkiBmpDecInfo& r, uint32_t rows, bool releaseAtEnd) {
  const Status s = decodeRows(r, r.pOutStart, rows);
  if (!ok(s)) {
    releaseLinked(dec);
    return 0;
  }
  if (releaseAtEnd) releaseLinked(dec);
  return 1;
}

// A set-up record whose depth no row decoder knows is released: 0.
bool knownDepthOrRelease(DecInfo& dec, const ZirkiBmpDecInfo& r) {
  if (knownDepth(r.bitCount)) return true;
  releaseLinked(dec);
  return false;
}

int32_t decodeWhole(DecInfo& dec, uint8_t* pOut, int32_t outW, int32_t outH) {
  if (!pOut || !usableStream(dec) || holdsOtherState(dec)) return 0;
  ZirkiBmpDecInfo* r = initializeWhole(dec, ZIRKI_BMP_PATH_WHOLE, outW, outH, pOut);
  if (!r || !knownDepthOrRelease(dec, *r)) return 0;
  return runRows(dec, *r, static_cast<uint32_t>(r->scaledHeight > 0 ? r->scaledHeight : 0), true);
}

int32_t decodeIterLine(DecInfo& dec, uint8_t* pOut, int32_t outW, int32_t outH, int32_t rows) {
  if (rows < 0 || holdsOtherState(dec) || !usableStream(dec)) return 0;
  // A callback stream goes back to its start for each band.
  if (dec.pIO->kind == ZIRK_IO_CALLBACK && !dec.pIO->pRewind) return 0;
  ZirkiBmpDecInfo* r = linkedRecordOf(dec, ZIRKI_BMP_PATH_ITERATIVE);
  if (!r) {
    if (!pOut) return 0;
    r = initializeWhole(dec, ZIRKI_BMP_PATH_ITERATIVE, outW, outH, pOut);
    if (!r || !knownDepthOrRelease(dec, *r)) return 0;
  }
  const uint32_t total = r->scaledHeight > 0 ? static_cast<uint32_t>(r->scaledHeight) : 0;
  const uint32_t left = total - (r->rowsDone < total ? r->rowsDone : total);
  const uint32_t n = static_cast<uint32_t>(rows) < left ? static_cast<uint32_t>(rows) : left;
  const bool last = r->rowsDone + n >= total;
  if (n > 0 && runRows(dec, *r, n, false) == 0) return 0;
  r->rowsDone += n;
  if (last) {
    releaseLinked(dec);
  } else {
    // The next band starts at image row rowsDone.
    r->pOutStart += static_cast<ptrdiff_t>(n) * imageRowStep(*r);
  }
  return 1;
}

int32_t decodeSecondStep(DecInfo& dec, uint8_t* pOut, int32_t outW, int32_t outH) {
  if (!pOut || !dec.pIO) return 0;
  ZirkiBmpDecInfo* r = initializeSecondStep(dec, outW, outH, pOut);
  if (!r || !knownDepthOrRelease(dec, *r)) return 0;
  return runRows(dec, *r, static_cast<uint32_t>(r->scaledHeight > 0 ? r->scaledHeight : 0), true);
}

}  // namespace
}  // namespace yav::bmp

using namespace yav::bmp;

YAV_EXPORT int32_t VELMZIRKI_DecodeBMP(DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                       int32_t outHeight) {
  return pDecInfo ? decodeWhole(*pDecInfo, pOut, outWidth, outHeight) : 0;
}

YAV_EXPORT int32_t VELMZIRKI_DecodeBMPIterLine(DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                               int32_t outHeight, int32_t rows) {
  return pDecInfo ? decodeIterLine(*pDecInfo, pOut, outWidth, outHeight, rows) : 0;
}

YAV_EXPORT int32_t VELMZIRKI_DecodeBMPIter(DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                           int32_t outHeight) {
  if (!pDecInfo) return ZIRK_ITER_FAIL;
  if (decodeIterLine(*pDecInfo, pOut, outWidth, outHeight, kIterRows) != 1) return ZIRK_ITER_FAIL;
  return linkedRecord(*pDecInfo) ? ZIRK_ITER_MORE : ZIRK_ITER_DONE;
}

YAV_EXPORT int32_t VELMZIRKI_AbortBMPIter(DecInfo* pDecInfo) {
  if (!pDecInfo) return 0;
  releaseLinked(*pDecInfo);
  return 1;
}

YAV_EXPORT int32_t VELMZIRKI_DecodeBMPSKIA(DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                           int32_t outHeight) {
  return pDecInfo ? decodeSecondStep(*pDecInfo, pOut, outWidth, outHeight) : 0;
}
