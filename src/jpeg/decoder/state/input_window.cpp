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
}

Status InputWindow::openSource(const InputSource& source, uint32_t startPosition) {
  if (source.read == nullptr) return Status::InvalidArgument;
  buffer_ = Buffer<uint8_t>::allocate(kRefillBytes);
  if (buffer_.empty()) return Status::OutOfMemory;
  source_ = source;
  size_ = source.size != 0 ? source.size : kUnknownSize;
  windowBase_ = cursor_ = end_ = buffer_.data();
  windowStart_ = sourcePosition_ = startPosition;
  return Status::Ok;
}

Status InputWindow::refill() {
  if (cursor_ < end_) return Status::Ok;
  if (resident()) return Status::Truncated;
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
  if (target > heldEnd && (source_.seek == nullptr || target - heldEnd <= kRefillBytes)) {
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
  if (source_.seek == nullptr) return Status::Truncated;
  if (!source_.seek(source_.context, target)) return Status::IoError;
  windowStart_ = sourcePosition_ = target;
  windowBase_ = cursor_ = end_ = buffer_.data();
  return Status::Ok;
}

Status InputWindow::makeResident() {
  if (resident()) return Status::Ok;
  const uint32_t keep = position();
  // Room for the whole stream; a stream of unknown size grows its copy as it is read.
  uint32_t capacity = size_ != kUnknownSize ? size_ : sourcePosition_ + kRefillBytes;
  if (capacity == 0) capacity = 1;
  Buffer<uint8_t> copy = Buffer<uint8_t>::allocateZeroed(capacity);
  if (copy.empty()) return Status::OutOfMemory;
  // The bytes held go to their own offsets; the rest is read from the source.
  const uint32_t held = static_cast<uint32_t>(end_ - windowBase_);
  if (windowStart_ < capacity) {
    const uint32_t n = held < capacity - windowStart_ ? held : capacity - windowStart_;
    std::memcpy(copy.data() + windowStart_, windowBase_, n);
  }
  uint32_t filled = sourcePosition_ < capacity ? sourcePosition_ : capacity;
  if (windowStart_ > 0) {
    // Bytes before the window were consumed already; fetch them again when the source can.
    if (source_.seek == nullptr || !source_.seek(source_.context, 0)) return Status::IoError;
    uint32_t at = 0;
    while (at < windowStart_) {
      const int32_t got = source_.read(source_.context, copy.data() + at, windowStart_ - at);
      if (got <= 0) return Status::IoError;
      at += static_cast<uint32_t>(got);
    }
    if (!source_.seek(source_.context, filled)) return Status::IoError;
  }
  for (;;) {
    if (filled == capacity) {
      if (size_ != kUnknownSize || capacity >= kUnknownSize - kRefillBytes) break;
      // Grow by half again (at least one refill's worth).
      uint32_t grown = capacity + (capacity / 2 > kRefillBytes ? capacity / 2 : kRefillBytes);
      if (grown > kUnknownSize - kRefillBytes) grown = kUnknownSize - kRefillBytes;
      Buffer<uint8_t> bigger = Buffer<uint8_t>::allocateZeroed(grown);
      if (bigger.empty()) return Status::OutOfMemory;
      std::memcpy(bigger.data(), copy.data(), filled);
      copy = static_cast<Buffer<uint8_t>&&>(bigger);
      capacity = grown;
    }
    const int32_t got = source_.read(source_.context, copy.data() + filled, capacity - filled);
    if (got < 0) return Status::IoError;
    if (got == 0) break;
    filled += static_cast<uint32_t>(got);
  }
  size_ = filled;
  buffer_ = static_cast<Buffer<uint8_t>&&>(copy);
  source_ = InputSource{};
  windowBase_ = buffer_.data();
  windowStart_ = 0;
  end_ = windowBase_ + size_;
  cursor_ = windowBase_ + (keep < size_ ? keep : size_);
  sourcePosition_ = size_;
  return Status::Ok;
}

}  // namespace yav::jpeg
