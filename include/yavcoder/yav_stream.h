/* Input streams over paths, memory, FILE handles and callbacks, and the parse
 * window that every reader of image bytes looks through. Valid C and C++.
 *
 * A stream record owns its path copy and, for a path, its FILE. Caller memory
 * (kind 1) and a caller's FILE (kind 2) stay the caller's; library memory
 * (kind 5) belongs to the decoder record that holds the stream. A window
 * borrows its stream; its buffer comes from ZIRKJ_AllocateStreamBuffer and goes
 * back through ZIRKJ_ReleaseStreamBuffer. */
#ifndef YAVCODER_YAV_STREAM_H
#define YAVCODER_YAV_STREAM_H

#include <stdint.h>
#include <stdio.h>

#include "yavcoder/yav_base.h"
#include "yavcoder/yav_runtime.h"

YAV_BEGIN_DECLS

/* Stream kinds (VELMZIRK_IO.kind). */
enum {
  ZIRK_IO_PATH = 0,        /* a path, opened "rb" by the library */
  ZIRK_IO_MEMORY = 1,      /* caller memory, read in place */
  ZIRK_IO_FILE = 2,        /* a FILE that the caller opened and closes */
  ZIRK_IO_CALLBACK = 4,    /* read, skip and rewind callbacks */
  ZIRK_IO_OWNED_MEMORY = 5 /* memory that the library allocated */
};

/* Size of the parse window and of every refill. */
enum { ZIRK_STREAM_BUFFER_SIZE = 16384 };

/* --------------------------------------------------------------- streams */

/* Callback of a kind-4 stream. read(handle, destination, n) answers the bytes
 * delivered (at most n; 0 for no data); skip(handle, NULL, n) skips n bytes
 * forward; rewind(handle, NULL, 0) goes back to the start. */
typedef int32_t (*VELMZIRK_StreamProc)(void* handle, void* buffer, int32_t n);

/* One input stream. Positions and sizes are 32-bit: streams of 2 GiB or more
 * are refused. */
typedef struct VELMZIRK_IO {
  uint32_t kind;
  void* source;      /* memory (kinds 1, 5), the caller's path (0), callback handle (4) */
  FILE* file;        /* kinds 0 and 2 */
  uint32_t size;     /* stream size; 0 for a FILE stream of unknown size */
  uint32_t pos;      /* current position */
  uint32_t startPos; /* kind 2: the FILE's position when the stream was opened */
  uint32_t bufSize;  /* always ZIRK_STREAM_BUFFER_SIZE */
  VELMZIRK_StreamProc pRead;
  VELMZIRK_StreamProc pSkip;
  VELMZIRK_StreamProc pRewind; /* may be null */
  char* pathCopy;              /* kind 0: the library's own copy of the path; owned */
} VELMZIRK_IO;

/* The parse window: up to 16384 stream bytes, refilled on demand. For memory
 * streams pBuffer points into the stream's memory and nothing is copied. The
 * unread bytes are pBuffer[index .. index + left). It borrows the stream. */
typedef struct ZIRKJ_StreamBuffer {
  VELMZIRK_IO* pIO;
  uint32_t consumed; /* bytes fetched or passed since set-up (window end, relative) */
  uint32_t total;    /* stream size (copy of VELMZIRK_IO.size); 0 when unknown */
  uint32_t index;
  uint32_t left;
  uint8_t* pBuffer;
} ZIRKJ_StreamBuffer;

/* Creates a stream of kind 0, 1, 2 or 5 (source: path, memory, FILE*, memory).
 * Returns it, or null with gVELMZIRK_Error 4, 11, 12 or 13. Close it with
 * VELMZIRK_Close_IO. */
YAV_API VELMZIRK_IO* VELMZIRK_Open_IO(uint32_t kind, const void* source, uint32_t size);
/* Creates a kind-4 stream over callbacks; nothing is called yet. Null with
 * gVELMZIRK_Error 4 when memory runs out. */
YAV_API VELMZIRK_IO* VELMZIRK_Open_Stream(void* handle, VELMZIRK_StreamProc read,
                                          VELMZIRK_StreamProc skip, VELMZIRK_StreamProc rewind,
                                          uint32_t size);
/* Copies up to n bytes; answers the count, 0 at the end of a memory stream, -1
 * for a bad stream, a negative n or a callback that answered more than n. */
YAV_API int32_t VELMZIRK_Read_IO(VELMZIRK_IO* stream, void* destination, int32_t n);
/* As VELMZIRK_Read_IO, but memory streams copy nothing: *buffer is set to the
 * stream memory at the current position. */
YAV_API int32_t VELMZIRK_Read_IO2(VELMZIRK_IO* stream, uint8_t** buffer, int32_t n);
/* whence 0 from the start, 1 from the current position, 2 from the end.
 * Answers the new position, or -1. */
YAV_API int32_t VELMZIRK_Seek_IO(VELMZIRK_IO* stream, int32_t offset, int32_t whence);
/* Frees the stream record, its path copy, and closes a kind-0 file. Memory of
 * kinds 1 and 5 and a kind-2 FILE are left alone. 1, or 0 for a bad stream. */
YAV_API int32_t VELMZIRK_Close_IO(VELMZIRK_IO* stream);

/* The window buffer: the stream's memory for kind 1, else a new 16384-byte
 * buffer (null when memory runs out). Release it with ZIRKJ_ReleaseStreamBuffer. */
YAV_API uint8_t* ZIRKJ_AllocateStreamBuffer(VELMZIRK_IO* stream);
YAV_API void ZIRKJ_ReleaseStreamBuffer(VELMZIRK_IO* stream, uint8_t* buffer);
/* Makes n bytes available from window->index on: 2 when they already were, 1
 * after a refill, 0 when they cannot be had (end of data, n above 16384).
 * After 0 the window still describes every byte it holds. */
YAV_API int32_t ZIRKJ_CheckBuffer(ZIRKJ_StreamBuffer* window, int32_t n);

YAV_END_DECLS

#endif /* YAVCODER_YAV_STREAM_H */
