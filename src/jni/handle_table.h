// The numbers that stand for native objects in Java int fields. No address fits a Java int
// on a 64-bit target, so decoder records and PNG iterators live in one locked table and
// Java holds their entry numbers. A number is never 0, and a slot's number changes each
// time the slot is reused, so a stale number stays dead for a long time. A dead, foreign or
// wrong-kind number finds nothing, which callers treat as handle 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace yav::jni {

enum class HandleKind : uint8_t { Decoder = 1, PngIterator = 2 };

class HandleTable {
 public:
  static constexpr int kSlotBits = 12;
  static constexpr size_t kSlots = (size_t{1} << kSlotBits) - 1;  // low bits 1..4095

  // The process-wide table.
  static HandleTable& instance();

  // A new number for object (not null), or 0 when every slot is taken.
  [[nodiscard]] int32_t add(HandleKind kind, void* object);

  // The object under a live number of that kind; null otherwise.
  void* find(int32_t handle, HandleKind kind);

  // Takes the entry out of the table and returns its object, which the caller then frees;
  // null (and nothing changed) for a dead, foreign or wrong-kind number. A cancel that runs
  // at the same time either finishes before the entry goes or finds nothing.
  void* remove(int32_t handle, HandleKind kind);

  // Sets the entry's cancel flag and runs f(object) under the table's lock, so that the
  // object cannot be removed meanwhile. False, and f not run, for a dead number.
  template <typename F>
  bool cancel(int32_t handle, HandleKind kind, F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* e = live(handle, kind);
    if (!e) return false;
    e->cancelled = true;
    f(e->object);
    return true;
  }

  // The cancel flag of a live entry; false for a dead number.
  bool cancelRequested(int32_t handle, HandleKind kind);
  void clearCancel(int32_t handle, HandleKind kind);

  // Live entries of a kind.
  size_t count(HandleKind kind);

  constexpr HandleTable() = default;

 private:
  struct Entry {
    void* object = nullptr;
    int32_t handle = 0;  // 0 while the slot is free
    uint32_t generation = 0;
    HandleKind kind = HandleKind::Decoder;
    bool cancelled = false;
  };

  Entry* live(int32_t handle, HandleKind kind);

  std::mutex mutex_;
  Entry entries_[kSlots];
  size_t next_ = 0;  // where the search for a free slot starts: slots are used in turn
};

}  // namespace yav::jni
