// The parse window over a stream and its one checked reader. Every marker walk and IFD
// walk of the library reads stream bytes through WindowReader.
//
// Invariant of a window: its unread bytes are pBuffer[index .. index + left), they end at
// the stream position (pIO->pos), so the stream offset of the next unread byte is
// pos - left. For memory streams pBuffer points into the stream's memory.
#pragma once

#include <cstdint>

#include "runtime/stream.h"
#include "yavcoder/yav_stream.h"

namespace yav {

// Makes n (at most kStreamBufferSize) bytes available from index on; false when they
// cannot be had. The window describes every byte it holds afterwards in both cases.
[[nodiscard]] bool refillWindow(ZIRKJ_StreamBuffer& window, uint32_t n);

// Sticky-failure reader over a window: once a read fails, every later read returns 0 and
// every step answers false, so a walk may read a fixed part and test ok() once.
class WindowReader {
 public:
  explicit WindowReader(ZIRKJ_StreamBuffer& window) : w_(window) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  // True when n contiguous bytes can be had at the cursor; fails the reader otherwise.
  bool need(uint32_t n);
  // As need, but a miss leaves the reader as it was.
  bool available(uint32_t n);
  // The bytes at the cursor; valid for as many as the last need() made available.
  const uint8_t* peek() const { return w_.pBuffer + w_.index; }

  uint8_t u8();
  uint16_t u16be() { return static_cast<uint16_t>(read(2, true)); }
  uint16_t u16le() { return static_cast<uint16_t>(read(2, false)); }
  uint16_t u16(bool littleEndian) { return static_cast<uint16_t>(read(2, !littleEndian)); }
  uint32_t u32be() { return static_cast<uint32_t>(read(4, true)); }
  uint32_t u32(bool littleEndian) { return static_cast<uint32_t>(read(4, !littleEndian)); }

  // Moves the cursor forward by n bytes, seeking the stream when they lie past the
  // window. Fails past the known end of the stream.
  bool skip(uint32_t n);
  // Moves the cursor to an absolute stream offset.
  bool seek(uint32_t target);
  // Moves the cursor to the next byte equal to value (not consumed); false, and failed,
  // when the data ends first.
  bool skipTo(uint8_t value);
  // Copies n bytes from the cursor, through as many refills as it takes.
  bool read(void* destination, uint32_t n);

  // Stream offset of the next unread byte.
  uint32_t offset() const { return w_.pIO->pos - w_.left; }
  // Whether the stream's size is known (a FILE stream opened without one is not).
  bool sizeKnown() const { return w_.total != 0; }
  uint32_t total() const { return w_.total; }
  // Bytes of the stream after the cursor; only meaningful when sizeKnown().
  uint32_t bytesLeft() const { return offset() < w_.total ? w_.total - offset() : 0; }
  // True once every byte of a stream of known size has been fetched.
  bool wholeStreamFetched() const { return sizeKnown() && w_.pIO->pos >= w_.total; }

  ZIRKJ_StreamBuffer& window() { return w_; }

 private:
  uint64_t read(uint32_t n, bool bigEndian);

  ZIRKJ_StreamBuffer& w_;
  bool ok_ = true;
};

// A window with its own buffer, released on destruction. A memory stream's window points
// into the stream; the buffer pointer kept here is the one handed back.
class OwnedWindow {
 public:
  explicit OwnedWindow(VELMZIRK_IO* stream);
  ~OwnedWindow();
  OwnedWindow(const OwnedWindow&) = delete;
  OwnedWindow& operator=(const OwnedWindow&) = delete;

  // False when the buffer could not be allocated.
  bool valid() const { return kept_ != nullptr; }
  // Seeks the stream to offset and sets the window up empty there.
  [[nodiscard]] bool startAt(uint32_t offset);
  ZIRKJ_StreamBuffer& window() { return window_; }

 private:
  ZIRKJ_StreamBuffer window_{};
  uint8_t* kept_ = nullptr;
};

}  // namespace yav
