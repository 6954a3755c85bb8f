// Output of the encoder.
#include "jpeg/encoder/destination.h"

#include <cstring>

#include "jpeg/encoder/context.h"
#include "runtime/checked_size.h"
#include "yavcoder/yav_runtime.h"

namespace yav::enc {

namespace {

// Moves coded bytes to a file, a callback or a growing memory buffer. destReserve makes room to be
// filled at writePos, destAppend copies bytes in, and destFlush empties the staging area through
// handOn. All three test the failed flag first, which is what makes a failure last.
constexpr uint32_t kMinGrowth = 4096;

bool fail(OlkJpegEncDest& dest) {
  dest.failed = 1;
  return false;
}

// Hands n bytes to the file or the callback.
bool handOn(OlkJpegEncDest& dest, const uint8_t* data, size_t n) {
  if (n == 0) return true;
  // Keeps the 32-bit total from wrapping.
  if (n > UINT32_MAX - dest.totalBytes) return fail(dest);
  if (dest.kind == OLK_DEST_FILE) {
    if (!dest.pFile || VELMZIRK_OsFwrite(data, 1, n, dest.pFile) != n) return fail(dest);
  } else {
    if (!dest.pWriteFn) return fail(dest);
    (void)dest.pWriteFn(dest.userData, const_cast<uint8_t*>(data), static_cast<uint32_t>(n));
  }
  dest.totalBytes += static_cast<uint32_t>(n);
  return true;
}

// Grows a memory buffer to hold at least `needed` bytes, doubling as it goes.
bool grow(OlkJpegEncDest& dest, size_t needed) {
  if (needed > UINT32_MAX) return fail(dest);
  // A capacity of 0 becomes 4096 and 10000 becomes 20000, unless more is needed. The cap at
  // UINT32_MAX still covers needed, which was checked above.
  size_t target = dest.capacity < kMinGrowth ? kMinGrowth : size_t{dest.capacity} * 2;
  if (target < needed) target = needed;
  if (target > UINT32_MAX) target = UINT32_MAX;
  // Reallocation lets large blocks grow in place or move their pages without a copy.
  uint8_t* grown = static_cast<uint8_t*>(VELMZIRK_OsRealloc(dest.pBuffer, target));
  if (!grown) {
    olk_SetError(kErrMemory);
    // A failed reallocation leaves the old block allocated, so it is freed here and the bytes
    // written so far are lost.
    VELMZIRK_OsFree(dest.pBuffer);
    dest.pBuffer = nullptr;
    dest.capacity = 0;
    return fail(dest);
  }
  dest.pBuffer = grown;
  dest.capacity = static_cast<uint32_t>(target);
  return true;
}

}  // namespace

bool destFlush(OlkJpegEncDest& dest) {
  if (dest.failed) return false;
  if (dest.kind == OLK_DEST_MEMORY) {
    dest.totalBytes = dest.writePos;
    return true;
  }
  if (!handOn(dest, dest.pBuffer, dest.writePos)) return false;
  dest.writePos = 0;
  return true;
}

bool destReserve(OlkJpegEncDest& dest, uint32_t n) {
  if (dest.failed) return false;
  // The first test keeps the unsigned subtraction from wrapping.
  if (dest.capacity >= dest.writePos && dest.capacity - dest.writePos >= n) return true;
  if (dest.kind == OLK_DEST_MEMORY) return grow(dest, size_t{dest.writePos} + n);
  if (n > dest.capacity) return fail(dest);
  return destFlush(dest);
}

bool destAppend(OlkJpegEncDest& dest, const uint8_t* data, size_t n) {
  if (dest.failed) return false;
  if (dest.kind == OLK_DEST_MEMORY) {
    size_t needed = 0;
    if (!checkedAdd(dest.writePos, n, needed)) return fail(dest);
    // grow may move the buffer, so pBuffer is read only afterwards.
    if (needed > dest.capacity && !grow(dest, needed)) return false;
    if (n) std::memcpy(dest.pBuffer + dest.writePos, data, n);
    dest.writePos = static_cast<uint32_t>(needed);
    return true;
  }
  if (n <= dest.capacity - dest.writePos) {
    if (n) std::memcpy(dest.pBuffer + dest.writePos, data, n);
    dest.writePos += static_cast<uint32_t>(n);
    return true;
  }
  // Staged bytes go out first to keep the order; the new data then bypasses staging, so its length
  // is not bound by the capacity.
  return destFlush(dest) && handOn(dest, data, n);
}

}  // namespace yav::enc
