// The parse window: refills, the checked reader and the window buffer.
#include "runtime/window.h"

#include <cstring>

#include "runtime/export.h"

namespace yav {
namespace {

// Fetches until n bytes are unread or the stream gives no more. For memory streams the
// window slides over the memory; other streams read behind the unread bytes.
void fetchUntil(ZIRKJ_StreamBuffer& w, uint32_t n) {
  VELMZIRK_IO& io = *w.pIO;
  while (w.left < n) {
    // Reading behind the unread bytes relies on index being 0, which refillWindow sets first. For
    // memory kinds VELMZIRK_Read_IO2 replaces target with a pointer into the stream, where the new
    // bytes already follow the unread ones.
    uint8_t* target = w.pBuffer + w.left;
    const int32_t got =
        VELMZIRK_Read_IO2(&io, &target, static_cast<int32_t>(kStreamBufferSize - w.left));
    if (got <= 0) return;
    w.left += static_cast<uint32_t>(got);
    w.consumed += static_cast<uint32_t>(got);
  }
}

}  // namespace

bool refillWindow(ZIRKJ_StreamBuffer& w, uint32_t n) {
  if (w.pIO == nullptr) return false;
  if (w.left >= n) return true;
  if (n > kStreamBufferSize) return false;
  VELMZIRK_IO& io = *w.pIO;
  if (isMemoryKind(io.kind)) {
    if (io.source == nullptr || io.pos < w.left) return false;
    // The unread bytes end at pos, so they start left bytes before it: with pos 4096 and left 10,
    // pBuffer moves to offset 4086.
    w.pBuffer = static_cast<uint8_t*>(io.source) + (io.pos - w.left);
    w.index = 0;
  } else {
    if (w.pBuffer == nullptr) return false;
    // The unread bytes and the consumed room overlap when left > index.
    if (w.index != 0 && w.left != 0) std::memmove(w.pBuffer, w.pBuffer + w.index, w.left);
    w.index = 0;
  }
  fetchUntil(w, n);
  return w.left >= n;
}

bool WindowReader::need(uint32_t n) {
  if (ok_ && (w_.left >= n || refillWindow(w_, n))) return true;
  ok_ = false;
  return false;
}

bool WindowReader::available(uint32_t n) { return ok_ && (w_.left >= n || refillWindow(w_, n)); }

uint8_t WindowReader::u8() {
  if (!need(1)) return 0;
  --w_.left;
  return w_.pBuffer[w_.index++];
}

uint64_t WindowReader::read(uint32_t n, bool bigEndian) {
  if (!need(n)) return 0;
  const uint8_t* p = peek();
  uint64_t v = 0;
  // Shifting makes the result independent of the host's byte order: bytes 0x12 0x34 give 0x1234 as
  // big-endian and 0x3412 as little-endian. n may be at most 8.
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * (bigEndian ? n - 1 - i : i));
  w_.index += n;
  w_.left -= n;
  return v;
}

bool WindowReader::skip(uint32_t n) {
  if (!ok_) return false;
  if (n <= w_.left) {
    w_.index += n;
    w_.left -= n;
    return true;
  }
  const uint64_t target = uint64_t{offset()} + n;
  if (target > kMaxStreamSize) {
    ok_ = false;
    return false;
  }
  return seek(static_cast<uint32_t>(target));
}

bool WindowReader::seek(uint32_t target) {
  if (!ok_) return false;
  VELMZIRK_IO& io = *w_.pIO;
  // Consumed bytes are still in the buffer, so a backward seek can stay inside it. With pos 4096,
  // index 1000 and left 3096 the buffer starts at offset 0, and target 500 just sets index 500 and
  // left 3596.
  const uint32_t held = w_.index + w_.left;
  if (io.pos >= held && target >= io.pos - held && target <= io.pos) {
    const uint32_t start = io.pos - held;
    w_.index = target - start;
    w_.left = io.pos - target;
    return true;
  }
  if ((sizeKnown() && target > w_.total) || target > kMaxStreamSize) {
    ok_ = false;
    return false;
  }
  const uint32_t before = io.pos;
  bool moved = false;
  // Going forward by a relative seek lets a callback stream without a rewind still advance by
  // skipping.
  if (target > io.pos) {
    moved = VELMZIRK_Seek_IO(&io, static_cast<int32_t>(target - io.pos), SEEK_CUR) >= 0 &&
            io.pos == target;
  } else {
    moved = seekStreamTo(io, target);
  }
  w_.index = 0;
  w_.left = 0;
  // Unsigned wrap-around covers backward moves too: going from 5000 to 2000 lowers consumed by
  // 3000.
  w_.consumed += io.pos - before;
  if (!moved) ok_ = false;
  return moved;
}

bool WindowReader::skipTo(uint8_t value) {
  while (need(1)) {
    const uint8_t* at = peek();
    const void* hit = std::memchr(at, value, w_.left);
    const uint32_t step =
        hit != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - at) : w_.left;
    w_.index += step;
    w_.left -= step;
    if (hit != nullptr) return true;
  }
  return false;
}

bool WindowReader::read(void* destination, uint32_t n) {
  auto* out = static_cast<uint8_t*>(destination);
  while (n > 0) {
    // Needing only one byte lets n exceed the window, as each pass copies whatever is held. If the
    // data ends early, the bytes copied so far stay in destination.
    if (!need(1)) return false;
    const uint32_t take = n < w_.left ? n : w_.left;
    std::memcpy(out, peek(), take);
    w_.index += take;
    w_.left -= take;
    out += take;
    n -= take;
  }
  return ok_;
}

OwnedWindow::OwnedWindow(VELMZIRK_IO* stream) {
  window_.pIO = stream;
  kept_ = stream ? ZIRKJ_AllocateStreamBuffer(stream) : nullptr;
  window_.pBuffer = kept_;
}

OwnedWindow::~OwnedWindow() {
  // kept_ is released, not window_.pBuffer, because refillWindow points the latter into the
  // stream's memory for memory kinds.
  if (kept_ != nullptr) ZIRKJ_ReleaseStreamBuffer(window_.pIO, kept_);
}

bool OwnedWindow::startAt(uint32_t offset) {
  if (!valid() || !seekStreamTo(*window_.pIO, offset)) return false;
  window_.consumed = 0;
  window_.total = window_.pIO->size;
  window_.index = 0;
  window_.left = 0;
  window_.pBuffer = kept_;
  return true;
}

}  // namespace yav

YAV_EXPORT uint8_t* ZIRKJ_AllocateStreamBuffer(VELMZIRK_IO* stream) {
  if (stream == nullptr) return nullptr;
  // Caller memory serves as its own window. Library-owned memory gets a separate buffer, because
  // ZIRKJ_ReleaseStreamBuffer frees what it is handed for every kind but this one.
  if (stream->kind == ZIRK_IO_MEMORY) return static_cast<uint8_t*>(stream->source);
  return static_cast<uint8_t*>(VELMZIRK_OsMalloc(yav::kStreamBufferSize));
}

YAV_EXPORT void ZIRKJ_ReleaseStreamBuffer(VELMZIRK_IO* stream, uint8_t* buffer) {
  // Without the stream the buffer could be a caller's memory: leave it.
  if (stream == nullptr || stream->kind == ZIRK_IO_MEMORY) return;
  VELMZIRK_OsFree(buffer);
}

// Answers 2 when nothing had to be fetched, 1 after a refill that worked and 0 on failure. After a
// 1, pointers into the window must be taken afresh, since the unread bytes may have moved.
YAV_EXPORT int32_t ZIRKJ_CheckBuffer(ZIRKJ_StreamBuffer* window, int32_t n) {
  if (window == nullptr || window->pIO == nullptr) return 0;
  if (n <= 0 || window->left >= static_cast<uint32_t>(n)) return 2;
  // Unread bytes are kept, so they and the request must fit the window together.
  if (window->left != 0 &&
      uint64_t{window->left} + static_cast<uint32_t>(n) > yav::kStreamBufferSize)
    return 0;
  return yav::refillWindow(*window, static_cast<uint32_t>(n)) ? 1 : 0;
}
