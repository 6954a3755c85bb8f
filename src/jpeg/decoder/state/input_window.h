// The byte window that the marker parser and the entropy decoders read a JPEG stream through.
// It either addresses the whole stream in memory, or refills a buffer of its own from a source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/buffer.h"
#include "runtime/status.h"

namespace yav::jpeg {

// A forward-reading byte source with a known size (a file, a caller's callbacks, ...).
struct InputSource {
  void* context = nullptr;
  // Reads up to `count` bytes at the current position: the count read, 0 at the end, <0 on error.
  int32_t (*read)(void* context, uint8_t* destination, uint32_t count) = nullptr;
  // Moves to an absolute position; false when the source cannot get there.
  bool (*seek)(void* context, uint32_t position) = nullptr;
  uint32_t size = 0;  // 0: not known
  // A source that cannot go back, such as a caller's callbacks: the window keeps every byte it
  // has read until forgetHistory(), so that no byte is ever asked for twice.
  bool forwardOnly = false;
  // Takes the resident copy that makeResident() made (`size` bytes from VELMZIRK_OsMalloc, stream
  // position 0 at its start, `fetched` bytes of it read before the copy) as the source's own
  // memory, which then outlives the window. Null, or false: the window keeps the copy.
  bool (*adopt)(void* context, uint8_t* copy, uint32_t size, uint32_t fetched) = nullptr;
};

class InputWindow {
 public:
  static constexpr uint32_t kRefillBytes = 16384;
  // The size of a stream whose size is not known: the largest that positions can address.
  static constexpr uint32_t kUnknownSize = 0x7FFFFFFF;

  InputWindow() = default;
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  // The whole stream lies in caller memory, which must outlive the window.
  void openMemory(const uint8_t* data, uint32_t size);
  // The stream is read through `source`, starting at its current position `startPosition`.
  [[nodiscard]] Status openSource(const InputSource& source, uint32_t startPosition);

  bool resident() const { return source_.read == nullptr; }

  // Unread bytes that are already in the window, starting at cursor().
  const uint8_t* cursor() const { return cursor_; }
  size_t available() const { return static_cast<size_t>(end_ - cursor_); }
  void consume(size_t count) { cursor_ += count; }
  // Returns the last `count` bytes consumed; they must not have crossed a refill.
  void giveBack(size_t count) { cursor_ -= count; }
  // Bytes consumed that the window still holds before cursor(), which giveBack may return.
  size_t behind() const { return static_cast<size_t>(cursor_ - windowBase_); }

  // Brings more bytes into the window when it is empty. Ok with bytes available; Truncated
  // when the stream has ended; IoError when the source failed.
  [[nodiscard]] Status refill();

  // Stream position of the next unread byte.
  uint32_t position() const { return windowStart_ + static_cast<uint32_t>(cursor_ - windowBase_); }
  uint32_t streamSize() const { return size_; }

  // Moves to an absolute stream position. A position inside the bytes held costs no I/O.
  [[nodiscard]] Status seek(uint32_t target);

  // Makes the whole stream resident in memory, from stream position 0, keeping the current
  // position: memory that the window owns, or that the source adopts. Reads ask for at most
  // kRefillBytes each. Streams that are already resident stay as they are.
  [[nodiscard]] Status makeResident();

  // A forward-only source's window lets go of the bytes before the cursor: from here on it
  // reads front to back, kRefillBytes at a time.
  void forgetHistory();

  // Whether keeping a forward-only source's bytes ran out of memory: the readers above see the
  // end of the data then, and report the cause from here.
  bool ranOutOfMemory() const { return outOfMemory_; }

 private:
  const uint8_t* windowBase_ = nullptr;  // first byte held; stream position windowStart_
  const uint8_t* cursor_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint32_t windowStart_ = 0;
  uint32_t size_ = 0;
  InputSource source_{};
  uint32_t sourcePosition_ = 0;  // where the source stands (byte after end_)
  Buffer<uint8_t> buffer_;       // refill buffer, the bytes kept, or the resident copy
  // Every byte read since the window opened stays in buffer_, from windowBase_ on.
  bool keeping_ = false;
  bool outOfMemory_ = false;

  [[nodiscard]] Status keepMore();
  [[nodiscard]] Status readRest(Buffer<uint8_t>& copy, uint32_t& filled, uint32_t& capacity);
};

}  // namespace yav::jpeg
