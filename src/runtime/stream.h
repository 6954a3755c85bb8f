// Input streams: one record whatever the source (path, caller memory, FILE, callbacks or
// library memory). Positions and sizes are 32-bit; the doors report them as signed
// 32-bit values, so no stream reaches 2 GiB.
#pragma once

#include <cstdint>

#include "yavcoder/yav_stream.h"

namespace yav {

inline constexpr uint32_t kStreamBufferSize = ZIRK_STREAM_BUFFER_SIZE;
// The largest stream size or position that a signed 32-bit result can carry.
inline constexpr uint32_t kMaxStreamSize = 0x7FFFFFFF;

// Kinds whose bytes sit in memory and are read in place.
constexpr bool isMemoryKind(uint32_t kind) {
  return kind == ZIRK_IO_MEMORY || kind == ZIRK_IO_OWNED_MEMORY;
}

constexpr bool isKnownKind(uint32_t kind) {
  return kind == ZIRK_IO_PATH || kind == ZIRK_IO_MEMORY || kind == ZIRK_IO_FILE ||
         kind == ZIRK_IO_CALLBACK || kind == ZIRK_IO_OWNED_MEMORY;
}

// Moves the stream to an absolute offset and reports whether it is there. Unlike the
// seek door, this never takes a callback stream without a rewind for one that moved.
[[nodiscard]] bool seekStreamTo(VELMZIRK_IO& stream, uint32_t offset);

// Turns a callback stream into library-owned memory (kind 5) over `memory`, `size` bytes from
// VELMZIRK_OsMalloc, standing at `position`; its callbacks are let go. Whoever owns the record
// frees the memory with it.
void becomeOwnedMemory(VELMZIRK_IO& stream, void* memory, uint32_t size, uint32_t position);

}  // namespace yav
