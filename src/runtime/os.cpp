// The runtime layer: thin doors over the C library and POSIX threads. It keeps no state.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/export.h"
#include "runtime/log.h"
#include "yavcoder/yav_runtime.h"

YAV_BEGIN_EXPORTED_DATA
YAV_EXPORTED_DATA int32_t gVELMZIRK_Error = ZIRK_ERR_NONE;
YAV_END_EXPORTED_DATA

YAV_EXPORT void* VELMZIRK_OsMalloc(size_t size) { return std::malloc(size); }

YAV_EXPORT void* VELMZIRK_OsRealloc(void* ptr, size_t size) { return std::realloc(ptr, size); }

YAV_EXPORT void* VELMZIRK_OsMemset(void* dst, int value, size_t count) {
  return std::memset(dst, value, count);
}

YAV_EXPORT void* VELMZIRK_OsMemcpy(void* dst, const void* src, size_t count) {
  return std::memcpy(dst, src, count);
}

YAV_EXPORT void VELMZIRK_OsFree(void* ptr) { std::free(ptr); }

YAV_EXPORT int VELMZIRK_OsSleep(uint32_t microseconds) { return usleep(microseconds); }

// Processor time of the whole process in CLOCKS_PER_SEC units, not wall time: threads running in
// parallel add up.
YAV_EXPORT long VELMZIRK_OsClock(void) { return static_cast<long>(std::clock()); }

YAV_EXPORT FILE* VELMZIRK_OsFopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  // lstat, not stat: a link is judged as itself, so a link to a directory is opened.
  struct stat st;
  // A failed lstat falls through to fopen, so that a write mode can create a file that does not
  // exist yet.
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (!file) yav::logInfo(yav::kStatTag, "%s open fail", path);
  return file;
}

YAV_EXPORT int VELMZIRK_OsFclose(FILE* file) { return file ? std::fclose(file) : EOF; }

YAV_EXPORT int VELMZIRK_OsFseek(FILE* file, long offset, int whence) {
  return std::fseek(file, offset, whence);
}

YAV_EXPORT long VELMZIRK_OsFtell(FILE* file) { return std::ftell(file); }

YAV_EXPORT size_t VELMZIRK_OsFread(void* buffer, size_t itemSize, size_t count, FILE* file) {
  return std::fread(buffer, itemSize, count, file);
}

YAV_EXPORT size_t VELMZIRK_OsFwrite(const void* buffer, size_t itemSize, size_t count, FILE* file) {
  return std::fwrite(buffer, itemSize, count, file);
}

YAV_EXPORT FILE* VELMZIRK_OpenFile(const char* path) {
  FILE* file = VELMZIRK_OsFopen(path, "rb");
  // Callers test for the all-ones pointer, not null.
  return file ? file : reinterpret_cast<FILE*>(static_cast<intptr_t>(-1));
}

// Only null is screened on the way to fclose, so the all-ones pointer of a failed
// VELMZIRK_OpenFile must not be passed here.
YAV_EXPORT int VELMZIRK_CloseFile(FILE* file) { return VELMZIRK_OsFclose(file); }

// Returns the position after the seek rather than the seek's status; a failed seek therefore
// reports wherever the file stands.
YAV_EXPORT long VELMZIRK_SeekFile(FILE* file, long offset, int whence) {
  (void)VELMZIRK_OsFseek(file, offset, whence);
  return VELMZIRK_OsFtell(file);
}

// An item size of 1 makes the result a byte count, which is short at the end of the file or on an
// error.
YAV_EXPORT size_t VELMZIRK_ReadFile(FILE* file, void* buffer, size_t count) {
  return VELMZIRK_OsFread(buffer, 1, count, file);
}

// Returns 1 on success and 0 on failure, the reverse of the pthread convention that
// VELMZIRK_OsThreadWait and the mutex calls keep. The id is written only on success.
YAV_EXPORT int VELMZIRK_OsThreadCreate(void* (*entry)(void*), void* arg, pthread_t* id) {
  if (!entry || !id) return 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) return 0;
  *id = thread;
  return 1;
}

YAV_EXPORT int VELMZIRK_OsThreadWait(pthread_t id) { return pthread_join(id, nullptr); }

YAV_EXPORT int VELMZIRK_OsThreadMutex_Init(pthread_mutex_t* mutex,
                                           const pthread_mutexattr_t* attr) {
  return pthread_mutex_init(mutex, attr);
}

YAV_EXPORT int VELMZIRK_OsThreadMutex_Lock(pthread_mutex_t* mutex) {
  return pthread_mutex_lock(mutex);
}

YAV_EXPORT int VELMZIRK_OsThreadMutex_Unlock(pthread_mutex_t* mutex) {
  return pthread_mutex_unlock(mutex);
}

YAV_EXPORT void VELMZIRK_CheckExStatus(int32_t* status) {
  if (status) *status = 0;
}

// Euclid's remainder loop: (12, 18) goes to (18, 12), (12, 6), (6, 0) and returns 6. A zero b
// returns a unchanged, so the result is 0 only when both are 0. Negative inputs can give a
// negative result.
YAV_EXPORT int32_t GCD(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// LCM(4, 6) is 24 / 2 = 12. The unsigned product wraps instead of overflowing a signed type, so
// the result is the true multiple only while a * b fits in int32_t.
YAV_EXPORT int32_t LCM(int32_t a, int32_t b) {
  const int32_t g = GCD(a, b);
  if (g == 0) return 0;
  // The product is formed in 32 bits, as callers of this helper expect.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  return product / g;
}

// The alignment must be a power of two, because 0 - alignment then masks off the low bits: 13
// aligned to 8 is 20 with the low three bits cleared, 16. Values already aligned stay put, and a
// sum past 32 bits wraps.
YAV_EXPORT uint32_t round_up_pow2(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) & (0u - alignment);
}
