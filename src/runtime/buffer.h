// The one owning array of the library. Memory comes from the runtime layer, so that a
// block released to a C caller is freed with VELMZIRK_OsFree.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "runtime/checked_size.h"
#include "yavcoder/yav_runtime.h"

namespace yav {

// Holds count elements of a trivially copyable T, uninitialised unless made with
// allocateZeroed. Empty after a failed allocation; move-only.
template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  // T may itself be a pointer, to a record or to rows.
  static constexpr size_t kElementBytes = sizeof(T);  // NOLINT(bugprone-sizeof-expression)

 public:
  Buffer() = default;
  ~Buffer() { VELMZIRK_OsFree(data_); }
  // Moves are written out: an instantiated std::exchange would be exported from the
  // shared library, since the standard library's templates have default visibility.
  Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_) { other.clear(); }
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      VELMZIRK_OsFree(data_);
      data_ = other.data_;
      size_ = other.size_;
      other.clear();
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Empty when count * sizeof(T) overflows or the heap is exhausted. A count of 0 gives an
  // empty buffer.
  [[nodiscard]] static Buffer allocate(size_t count) {
    Buffer b;
    size_t bytes = 0;
    if (count == 0 || !checkedMul(count, kElementBytes, bytes)) return b;
    b.data_ = static_cast<T*>(VELMZIRK_OsMalloc(bytes));
    if (b.data_) b.size_ = count;
    return b;
  }

  [[nodiscard]] static Buffer allocateZeroed(size_t count) {
    Buffer b = allocate(count);
    if (b.data_) std::memset(static_cast<void*>(b.data_), 0, count * kElementBytes);
    return b;
  }

  // Takes ownership of a block from VELMZIRK_OsMalloc holding count elements.
  [[nodiscard]] static Buffer adopt(T* ptr, size_t count) {
    Buffer b;
    b.data_ = ptr;
    b.size_ = ptr ? count : 0;
    return b;
  }

  // Hands the block to the caller, who frees it with VELMZIRK_OsFree.
  [[nodiscard]] T* release() {
    T* p = data_;
    clear();
    return p;
  }

  void reset() { *this = Buffer(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t bytes() const { return size_ * kElementBytes; }
  bool empty() const { return data_ == nullptr; }
  explicit operator bool() const { return data_ != nullptr; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void clear() {
    data_ = nullptr;
    size_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace yav
