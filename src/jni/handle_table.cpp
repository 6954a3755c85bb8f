// The handle table. Numbers are generation << kSlotBits | (slot + 1): the low bits are never
// 0, and the generation, 19 bits, keeps the number positive.
#include "jni/handle_table.h"

namespace yav::jni {

namespace {

// With 12 slot bits this is 2^19 - 1 = 524287, so the largest number, 524287 << 12 | 4095, is
// 2147483647, exactly INT32_MAX.
constexpr uint32_t kGenerationMask = (uint32_t{1} << (31 - HandleTable::kSlotBits)) - 1;

constinit HandleTable gTable;

}  // namespace

HandleTable& HandleTable::instance() { return gTable; }

// The caller must hold mutex_. kSlots is 4095, all ones in the low 12 bits, so it also serves as
// the mask. Comparing the whole number rejects an older generation of the slot, and also a free
// slot, whose handle is 0.
HandleTable::Entry* HandleTable::live(int32_t handle, HandleKind kind) {
  if (handle <= 0) return nullptr;
  const uint32_t low = static_cast<uint32_t>(handle) & kSlots;
  if (low == 0) return nullptr;
  Entry& e = entries_[low - 1];
  return e.handle == handle && e.kind == kind ? &e : nullptr;
}

int32_t HandleTable::add(HandleKind kind, void* object) {
  if (!object) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t tried = 0; tried < kSlots; ++tried) {
    const size_t slot = (next_ + tried) % kSlots;
    Entry& e = entries_[slot];
    if (e.handle != 0) continue;
    // Generations run from 1 to 524287 and then start again at 1. Slot 0 first gives 1 << 12 | 1 =
    // 4097, and after a removal 8193.
    e.generation = (e.generation & kGenerationMask) + 1;
    if (e.generation > kGenerationMask) e.generation = 1;
    e.handle = static_cast<int32_t>(e.generation << kSlotBits | static_cast<uint32_t>(slot + 1));
    e.object = object;
    e.kind = kind;
    e.cancelled = false;
    next_ = (slot + 1) % kSlots;
    return e.handle;
  }
  return 0;
}

// The lock covers the look-up only, so the pointer is usable just until the handle is removed and
// its object freed.
void* HandleTable::find(int32_t handle, HandleKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* e = live(handle, kind);
  return e ? e->object : nullptr;
}

void* HandleTable::remove(int32_t handle, HandleKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* e = live(handle, kind);
  if (!e) return nullptr;
  void* object = e->object;
  e->object = nullptr;
  // The generation stays as it is, so that the next add to this slot makes a different number.
  e->handle = 0;
  e->cancelled = false;
  return object;
}

bool HandleTable::cancelRequested(int32_t handle, HandleKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* e = live(handle, kind);
  return e && e->cancelled;
}

void HandleTable::clearCancel(int32_t handle, HandleKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Entry* e = live(handle, kind)) e->cancelled = false;
}

size_t HandleTable::count(HandleKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Entry& e : entries_) n += e.handle != 0 && e.kind == kind;
  return n;
}

}  // namespace yav::jni
