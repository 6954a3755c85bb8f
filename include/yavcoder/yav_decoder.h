/* The decoder front end: input streams and their parse window, the decoder
 * record, image type detection, the EXIF and TIFF reader, the JPEG file-header
 * pre-parse and the decode-handle table. Valid C and C++.
 *
 * Ownership in one paragraph: a decoder record (DecInfo) owns its input stream
 * and the side buffers named below; the caller owns the record and releases it
 * with VELMZIRK_DestroyDecInfo. Caller memory given to a memory stream (kind 1)
 * is only read, never freed, unless the caller hands it over with
 * VELMZIRK_DestroyInputBuffer. A FILE given to a FILE stream (kind 2) stays the
 * caller's. Every allocation is released with VELMZIRK_OsFree.
 *
 * Results: functions documented "1 or 0" answer 1 for success and 0 for
 * failure; decoder stages answer ZIRK_STATUS_OK (200) or ZIRK_STATUS_FAIL
 * (201). Every call that takes a record accepts null and then fails. */
#ifndef YAVCODER_YAV_DECODER_H
#define YAVCODER_YAV_DECODER_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "yavcoder/yav_base.h"
#include "yavcoder/yav_runtime.h"
#include "yavcoder/yav_stream.h"

YAV_BEGIN_DECLS

/* ---------------------------------------------------------------- codes */

/* Thread roles (DecInfo.threadRole) and hand-off states (DecInfo.handoffState). */
enum { ZIRK_ROLE_NONE = 0, ZIRK_ROLE_FIRST = 1, ZIRK_ROLE_SECOND = 2 };
enum { ZIRK_HANDOFF_NONE = 0, ZIRK_HANDOFF_TAKEN = 1, ZIRK_HANDOFF_CLAIMED = 2 };

/* What DecInfo.pDecodeState holds. Whoever stores a pointer there stores its
 * kind beside it, and whoever frees it checks the kind first. */
enum {
  ZIRK_DECODE_STATE_NONE = 0,
  ZIRK_DECODE_STATE_ITERATOR = 1,      /* the row-band iterator's state */
  ZIRK_DECODE_STATE_WINDOW_BUFFER = 2, /* a 16384-byte parse-window buffer */
  ZIRK_DECODE_STATE_BMP = 3            /* the BMP decoder's record */
};

/* --------------------------------------------------------- decoder record */

struct ZIRKJ_DecoderInfo; /* the JPEG decoding state, defined by the decoder */
struct ZIRKJ_RDJob;       /* a band job of the two-thread region decode */
typedef struct DecInfo DecInfo;

/* Progress and cancel hook, called once per iMCU row with the output rows
 * written so far; 0 stops the decode. */
typedef uint32_t (*ZIRKJ_CheckProc)(DecInfo* pDecInfo, uint32_t rowsWritten);

/* Optional progress receiver: fn(user, percent); a 0 result stops the decode. */
typedef struct VELMZIRK_ProgressCallback {
  uintptr_t user;
  uint32_t (*fn)(uintptr_t user, uint32_t percent);
} VELMZIRK_ProgressCallback;

/* Optional side record; its buffer is freed with it. */
typedef struct VELMZIRK_ExtRecord {
  void* pBuffer;
} VELMZIRK_ExtRecord;

enum { ZIRK_MAX_CHILDREN = 8, ZIRK_HANDOFF_ENTROPY_WORDS = 8 };

/* The decoder record. Fields marked owned are freed by VELMZIRK_DestroyDecInfo. */
struct DecInfo {
  VELMZIRK_IO* pIO; /* owned */
  uint32_t outputFormat;
  uint32_t option;
  uint32_t optionCopy;
  uint32_t decodeMode;
  uint32_t width;
  uint32_t height;
  uint32_t outWidth;
  uint32_t outHeight;
  uint32_t bmpReady;
  uint32_t imageType;
  ZIRKJ_CheckProc pCheckFn;
  VELMZIRK_ExtRecord* pExtRecord;       /* owned */
  VELMZIRK_ProgressCallback* pProgress; /* owned */
  /* State of the running decode kind, owned by that kind; decodeStateKind says
   * which (ZIRK_DECODE_STATE_*). Destroy frees only a window buffer. */
  void* pDecodeState;
  uint32_t decodeStateKind;
  /* Kept JPEG decoding state; released by VELMZIRK_DestroyJpegInfo, never by
   * destroy. */
  struct ZIRKJ_DecoderInfo* pJpegInfo;
  uint32_t gifDelayMs;
  void* pAuxBuf1; /* owned */
  void* pAuxBuf2; /* owned */
  uint32_t sampleSize;
  uint32_t* pRegionMapReady; /* owned */
  uint32_t regionMode;
  int32_t regionX;
  int32_t regionY;
  uint32_t regionWidth;
  uint32_t regionHeight;
  uint32_t dualChild;
  void* pCallerFile; /* the host bindings' file copy; they free it */
  uint32_t cancel;   /* ZIRK_STATUS_CANCELLED asks the decode to stop; accessed atomically */
  DecInfo* pChildren[ZIRK_MAX_CHILDREN];
  DecInfo* pMaster;
  int32_t childCount;
  uint32_t childSlot;
  uint32_t previewSample;
  void* pAuxBuf3; /* owned */
  uint32_t threadRole;
  ptrdiff_t peerOutputOffset; /* own output start minus the peer's, in bytes */
  DecInfo* pPeer;
  uint32_t handoffState;
  pthread_mutex_t mutex; /* initialised at creation, destroyed with the record */
  int32_t handoffCount;
  uint32_t handoffOutputRow;
  uint32_t handoffMcuRowCtr;
  uint8_t* handoffOutPtr;
  uint32_t handoffRow;
  uint32_t handoffStreamPos;
  uint32_t handoffWindowLeft;
  uint32_t handoffEntropy[ZIRK_HANDOFF_ENTROPY_WORDS];
  uint32_t handoffUnreadMarker;
  uint16_t handoffNextRestartNo;
  struct ZIRKJ_RDJob* pJobs; /* owned */
  int32_t jobCount;
  int32_t nextJob;
  uint32_t jobsExhausted;
  uint32_t jpegOffset; /* start of a JPEG inside a TIFF-structured file, else 0 */
};

/* Creates a record over a path, caller memory, a FILE or library memory
 * (kinds 0, 1, 2, 5). Null with gVELMZIRK_Error 4, 11, 12 or 13. A path is
 * copied; caller memory must outlive the record. */
YAV_API DecInfo* VELMZIRK_CreateDecInfo(uint32_t kind, const void* source, uint32_t size,
                                        uint32_t outputFormat, uint32_t option);
/* Creates a record over callbacks (kind 4); rewind may be null. */
YAV_API DecInfo* VELMZIRK_CreateDecInfoWithStream(void* handle, uint32_t size,
                                                  VELMZIRK_StreamProc read,
                                                  VELMZIRK_StreamProc skip,
                                                  VELMZIRK_StreamProc rewind, uint32_t outputFormat,
                                                  uint32_t option);
/* Frees the record and what it owns; 1, or 0 with gVELMZIRK_Error 1 for null.
 * The kept JPEG state, an iterator or BMP state and pCallerFile are not freed. */
YAV_API int32_t VELMZIRK_DestroyDecInfo(DecInfo* pDecInfo);
/* Releases the kept JPEG decoding state; 1, also when none is kept; 0 for null. */
YAV_API int32_t VELMZIRK_DestroyJpegInfo(DecInfo* pDecInfo);
/* Frees the memory of a kind-1 stream, which the caller hands over this way; 1
 * when something was freed, else 0. */
YAV_API int32_t VELMZIRK_DestroyInputBuffer(DecInfo* pDecInfo);
YAV_API int32_t VELMZIRK_SetDecOption(DecInfo* pDecInfo, uint32_t option);
/* Stores the mode clamped to 0..4; 1. */
YAV_API int32_t VELMZIRK_SetDecMode(DecInfo* pDecInfo, int32_t mode);
/* The default hook: external status, then a progress report on the fourth call
 * and every third call after it, counted over the whole process. */
YAV_API uint32_t VELMZIRK_CheckFn(DecInfo* pDecInfo, uint32_t rowsWritten);
/* A hook that always answers 1. */
YAV_API uint32_t VELMZIRK_ZoomCheckFn(DecInfo* pDecInfo, uint32_t rowsWritten);
/* The decoder version, 37017. */
YAV_API uint32_t ZIRKJ_GetVersion(void);

YAV_END_DECLS

#endif /* YAVCODER_YAV_DECODER_H */
