// The decoder record as every decoder kind meets it: the state linked to it with its kind, and
// the cancel word that other threads write.
#pragma once

#include <atomic>
#include <cstdint>

#include "yavcoder/yav_decoder.h"

namespace yav {

// Links a decode kind's state to the record with its kind, or unlinks it (null).
inline void setDecodeState(DecInfo& record, uint32_t kind, void* state) {
  record.pDecodeState = state;
  record.decodeStateKind = state != nullptr ? kind : uint32_t{ZIRK_DECODE_STATE_NONE};
}

// The linked state when it is of the given kind, else null: no caller can take one kind
// of state for another.
inline void* decodeStateAs(const DecInfo& record, uint32_t kind) {
  return record.decodeStateKind == kind ? record.pDecodeState : nullptr;
}

inline uint32_t loadCancel(DecInfo& record) {
  return std::atomic_ref<uint32_t>(record.cancel).load(std::memory_order_acquire);
}

inline void storeCancel(DecInfo& record, uint32_t value) {
  std::atomic_ref<uint32_t>(record.cancel).store(value, std::memory_order_release);
}

}  // namespace yav
