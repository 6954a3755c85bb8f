// The front end's last refusal word, shared by the raw-record helpers, the six-strip
// encoders and the blend.
#pragma once

#include <atomic>
#include <cstdint>

#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {

inline void setCodecError(uint32_t code) {
  std::atomic_ref<uint32_t>(debug_ZirkCodecError).store(code, std::memory_order_relaxed);
}

}  // namespace yav::enc
