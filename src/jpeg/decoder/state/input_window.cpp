// The byte window over a JPEG stream.
#include "jpeg/decoder/state/input_window.h"

#include <cstring>

namespace yav::jpeg {

void InputWindow::openMemory(const uint8_t* data, uint32_t size) {
  buffer_.reset();
  source_ = InputSource{};
  windowBase_ = cursor_ = data;
  end_ = data + size;
  windowStart_ = 0;
  size_ = size;
  sourcePosition_ = size;
  keeping_ = false;
}

Status InputWindow::openSource(const InputSource& source, uint32_t startPosition) {
  if (source.read == nullptr) return Status::InvalidArgument;
  buffer_ = Buffer<uint8_t>::allocate(kRefillBytes);
  if (buffer_.empty()) return Status::OutOfMemory;
  source_ = source;
  size_ = source.size != 0 ? source.size : kUnknownSize;
  windowBase_ = cursor_ = end_ = buffer_.data();
  windowStart_ = sourcePosition_ = startPosition;
  keeping_ = source.forwardOnly;
  return Status::Ok;
}

// Reads up to kRefillBytes more behind the bytes kept, growing the buffer by half again (at
// least one refill) when it is full.
Status InputWindow::keepMore() {
  const size_t held = static_cast<size_t>(end_ - windowBase_);
  if (buffer_.size() - held < kRefillBytes) {
    const size_t grown = held + (held / 2 > kRefillBytes ? held / 2 : kRefillBytes);
    if (grown > kUnknownSize) return Status::Truncated;
    Buffer<uint8_t> bigger = Buffer<uint8_t>::allocate(grown);
    if (bigger.empty()) {
      outOfMemory_ = true;
      return Status::OutOfMemory;
    }
    std::memcpy(bigger.data(), windowBase_, held);
    const size_t at = static_cast<size_t>(cursor_ - windowBase_);
    buffer_ = static_cast<Buffer<uint8_t>&&>(bigger);
    windowBase_ = buffer_.data();
    cursor_ = windowBase_ + at;
    end_ = windowBase_ + held;
  }
  uint8_t* room = buffer_.data() + held;
  const int32_t got = source_.read(source_.context, room, kRefillBytes);
  if (got < 0 || got > static_cast<int32_t>(kRefillBytes)) return Status::IoError;
  if (got == 0) return Status::Truncated;
  sourcePosition_ += static_cast<uint32_t>(got);
  end_ += got;
  return Status::Ok;
}

Status InputWindow::refill() {
  if (cursor_ < end_) return Status::Ok;
  if (resident()) return Status::Truncated;
  if (keeping_) return keepMore();
  const int32_t got = source_.read(source_.context, buffer_.data(), kRefillBytes);
  if (got < 0) return Status::IoError;
  if (got == 0) return Status::Truncated;
  windowStart_ = sourcePosition_;
  sourcePosition_ += static_cast<uint32_t>(got);
  windowBase_ = cursor_ = buffer_.data();
  end_ = windowBase_ + got;
  return Status::Ok;
}

Status InputWindow::seek(uint32_t target) {
  const uint32_t heldEnd = windowStart_ + static_cast<uint32_t>(end_ - windowBase_);
  if (target >= windowStart_ && target <= heldEnd) {
    cursor_ = windowBase_ + (target - windowStart_);
    return Status::Ok;
  }
  if (resident()) return Status::Truncated;
  // Bytes kept are never skipped: forward, the window reads on; backward it cannot go.
  if (target > heldEnd &&
      (keeping_ || source_.seek == nullptr || target - heldEnd <= kRefillBytes)) {
    // Forward and near, or a source that cannot seek: read on.
    cursor_ = end_;
    while (position() < target) {
      const Status st = refill();
      if (!ok(st)) return st;
      const size_t step = target - position() < available() ? target - position() : available();
      consume(step);
    }
    return Status::Ok;
  }
  if (keeping_ || source_.seek == nullptr) return Status::Truncated;
  if (!source_.seek(source_.context, target)) return Status::IoError;
  windowStart_ = sourcePosition_ = target;
  windowBase_ = cursor_ = end_ = buffer_.data();
  return Status::Ok;
}

void InputWindow::forgetHistory() {
  if (!keeping_) return;
  keeping_ = false;
  const size_t unread = available();
  const uint32_t at = position();
  if (buffer_.size() > kRefillBytes) {
    Buffer<uint8_t> small =
        Buffer<uint8_t>::allocate(unread > kRefillBytes ? unread : kRefillBytes);
    if (small.empty()) return;  // the bytes stay held: nothing is lost but memory
    std::memcpy(small.data(), cursor_, unread);
    buffer_ = static_cast<Buffer<uint8_t>&&>(small);
  } else {
    std::memmove(buffer_.data(), cursor_, unread);
  }
  windowStart_ = at;
  windowBase_ = cursor_ = buffer_.data();
  end_ = windowBase_ + unread;
}

// Reads the source to its end (or to `capacity` when its size is known) into the copy, in
// requests of at most kRefillBytes; a copy of a stream of unknown size grows as it is read.
Status InputWindow::readRest(Buffer<uint8_t>& copy, uint32_t& filled, uint32_t& capacity) {
  for (;;) {
    if (filled == capacity) {
      if (size_ != kUnknownSize || capacity >= kUnknownSize - kRefillBytes) return Status::Ok;
      // Grow by half again (at least one refill's worth).
      uint32_t grown = capacity + (capacity / 2 > kRefillBytes ? capacity / 2 : kRefillBytes);
      if (grown > kUnknownSize - kRefillBytes) grown = kUnknownSize - kRefillBytes;
      Buffer<uint8_t> bigger = Buffer<uint8_t>::allocateZeroed(grown);
      if (bigger.empty()) return Status::OutOfMemory;
      std::memcpy(bigger.data(), copy.data(), filled);
      copy = static_cast<Buffer<uint8_t>&&>(bigger);
      capacity = grown;
    }
    const uint32_t want = capacity - filled < kRefillBytes ? capacity - filled : kRefillBytes;
    const int32_t got = source_.read(source_.context, copy.data() + filled, want);
    if (got < 0 || got > static_cast<int32_t>(want)) return Status::IoError;
    if (got == 0) return Status::Ok;
    filled += static_cast<uint32_t>(got);
  }
}

Status InputWindow::makeResident() {
  if (resident()) return Status::Ok;
  const uint32_t keep = position();
  // Room for the whole stream; a stream of unknown size grows its copy as it is read.
  uint32_t capacity = size_ != kUnknownSize ? size_ : sourcePosition_ + kRefillBytes;
  if (capacity < sourcePosition_) capacity = sourcePosition_;
  if (capacity == 0) capacity = 1;
  Buffer<uint8_t> copy = Buffer<uint8_t>::allocateZeroed(capacity);
  if (copy.empty()) return Status::OutOfMemory;
  // The bytes held go to their own offsets; the rest is read from the source.
  const uint32_t held = static_cast<uint32_t>(end_ - windowBase_);
  std::memcpy(copy.data() + windowStart_, windowBase_, held);
  const uint32_t fetched = sourcePosition_;
  uint32_t filled = sourcePosition_;
  if (windowStart_ > 0 && !keeping_) {
    // Bytes before the window were consumed already; fetch them again when the source can.
    if (source_.seek == nullptr || !source_.seek(source_.context, 0)) return Status::IoError;
    uint32_t at = 0;
    while (at < windowStart_) {
      const uint32_t left = windowStart_ - at;
      const int32_t got = source_.read(source_.context, copy.data() + at,
                                       left < kRefillBytes ? left : kRefillBytes);
      if (got <= 0) return Status::IoError;
      at += static_cast<uint32_t>(got);
    }
    if (!source_.seek(source_.context, filled)) return Status::IoError;
  }
  // A forward-only window kept everything from where it opened; bytes before that (a JPEG
  // inside a larger file) are never read as JPEG and stay zero.
  const Status st = readRest(copy, filled, capacity);
  if (!ok(st)) return st;
  size_ = filled;
  const InputSource source = source_;
  source_ = InputSource{};
  keeping_ = false;
  if (source.adopt != nullptr && source.adopt(source.context, copy.data(), filled, fetched)) {
    windowBase_ = copy.release();
    buffer_.reset();
  } else {
    buffer_ = static_cast<Buffer<uint8_t>&&>(copy);
    windowBase_ = buffer_.data();
  }
  windowStart_ = 0;
  end_ = windowBase_ + size_;
  cursor_ = windowBase_ + (keep < size_ ? keep : size_);
  sourcePosition_ = size_;
  return Status::Ok;
}

}  // namespace yav::jpeg
