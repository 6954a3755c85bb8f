/* The runtime layer: memory, files, threads and locks, a few arithmetic helpers and the
 * decoder's last-error word. Every codec of the library allocates, opens files and starts
 * threads through these calls. Valid C and C++. */
#ifndef YAVCODER_YAV_RUNTIME_H
#define YAVCODER_YAV_RUNTIME_H

#include <pthread.h>
#include <stdio.h>

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

/* Last error of the decoder's public calls (ZIRK_ERR_*). Read and written atomically. */
YAV_API extern int32_t gVELMZIRK_Error;

/* Heap. Blocks from OsMalloc/OsRealloc are released with OsFree, which accepts null. */
YAV_API void* VELMZIRK_OsMalloc(size_t size);
YAV_API void* VELMZIRK_OsRealloc(void* ptr, size_t size);
/* Both return the destination. The ranges of OsMemcpy must not overlap. */
YAV_API void* VELMZIRK_OsMemset(void* dst, int value, size_t count);
YAV_API void* VELMZIRK_OsMemcpy(void* dst, const void* src, size_t count);
YAV_API void VELMZIRK_OsFree(void* ptr);

/* Suspends the calling thread for the given microseconds; returns the platform's result. */
YAV_API int VELMZIRK_OsSleep(uint32_t microseconds);
/* Processor time of the process in clock ticks. */
YAV_API long VELMZIRK_OsClock(void);

/* Opens a file. A path naming a directory (the link itself is examined, not its target)
 * gives null without a log line; a failed open logs "<path> open fail" and gives null. */
YAV_API FILE* VELMZIRK_OsFopen(const char* path, const char* mode);
YAV_API int VELMZIRK_OsFclose(FILE* file);
/* whence: 0 from the start, 1 from the current position, 2 from the end. 0 on success. */
YAV_API int VELMZIRK_OsFseek(FILE* file, long offset, int whence);
YAV_API long VELMZIRK_OsFtell(FILE* file);
YAV_API size_t VELMZIRK_OsFread(void* buffer, size_t itemSize, size_t count, FILE* file);
YAV_API size_t VELMZIRK_OsFwrite(const void* buffer, size_t itemSize, size_t count, FILE* file);

/* Opens a file for reading in binary mode. On failure returns (FILE*)-1, not null. */
YAV_API FILE* VELMZIRK_OpenFile(const char* path);
YAV_API int VELMZIRK_CloseFile(FILE* file);
/* Seeks, then returns the position read back (the seek's own result is not examined). */
YAV_API long VELMZIRK_SeekFile(FILE* file, long offset, int whence);
/* Reads up to count bytes; returns the number read. Note the FILE comes first. */
YAV_API size_t VELMZIRK_ReadFile(FILE* file, void* buffer, size_t count);

/* Starts entry(arg) on a new system-scope thread. Returns 1 and stores the id, or 0 and
 * leaves *id as it was. Every thread started here is joined with OsThreadWait. */
YAV_API int VELMZIRK_OsThreadCreate(void* (*entry)(void*), void* arg, pthread_t* id);
/* Joins the thread and discards its exit value; returns 0 on success. */
YAV_API int VELMZIRK_OsThreadWait(pthread_t id);
/* The mutex is the caller's. Each returns the platform's result. */
YAV_API int VELMZIRK_OsThreadMutex_Init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
YAV_API int VELMZIRK_OsThreadMutex_Lock(pthread_mutex_t* mutex);
YAV_API int VELMZIRK_OsThreadMutex_Unlock(pthread_mutex_t* mutex);

/* External status hook: always stores 0 (go on). A negative value would ask a decode to
 * stop, a positive one to sleep that many microseconds. */
YAV_API void VELMZIRK_CheckExStatus(int32_t* status);

/* Greatest common divisor; GCD(a, 0) is a. Callers pass positive values. */
YAV_API int32_t GCD(int32_t a, int32_t b);
/* Least common multiple of two positive values; 0 when either is 0. */
YAV_API int32_t LCM(int32_t a, int32_t b);
/* Rounds value up to a multiple of alignment, which is a power of two. */
YAV_API uint32_t round_up_pow2(uint32_t value, uint32_t alignment);

YAV_END_DECLS

#endif
