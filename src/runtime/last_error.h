// The decoder's last-error word, written by its public calls for callers to read.
#pragma once

#include <atomic>
#include <cstdint>

#include "yavcoder/yav_runtime.h"

namespace yav {

inline void setLastError(int32_t code) {
  std::atomic_ref<int32_t>(gVELMZIRK_Error).store(code, std::memory_order_relaxed);
}

inline int32_t lastError() {
  return std::atomic_ref<int32_t>(gVELMZIRK_Error).load(std::memory_order_relaxed);
}

}  // namespace yav
