// The codec's C library wrappers, kept for callers that pair with them.
#include <cstdlib>
#include <cstring>

#include "runtime/export.h"
#include "yavcoder/yav_yav.h"

// Release these blocks with Pendor_Free, so that the same C runtime allocates and frees them.
YAV_EXPORT void* Pendor_Malloc(size_t size) { return std::malloc(size); }
YAV_EXPORT void Pendor_Free(void* pointer) { std::free(pointer); }
YAV_EXPORT void* Pendor_Calloc(size_t count, size_t size) { return std::calloc(count, size); }
// On failure this returns null and the old block stays allocated, so keep the old pointer until
// the result is checked.
YAV_EXPORT void* Pendor_ReAlloc(void* pointer, size_t size) { return std::realloc(pointer, size); }
YAV_EXPORT void* Pendor_Memcpy(void* destination, const void* source, size_t count) {
  // std::memcpy requires valid pointers even for zero bytes, so an empty copy returns early.
  return count == 0 ? destination : std::memcpy(destination, source, count);
}
YAV_EXPORT void* Pendor_Memset(void* destination, int value, size_t count) {
  return count == 0 ? destination : std::memset(destination, value, count);
}
