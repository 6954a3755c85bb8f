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
   * which (ZIRK_DECODE_STATE_*). Destroy releases only a window buffer. */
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

/* -------------------------------------------------------- type detection */

/* Result of type detection; the parsers zero it first. */
typedef struct VELMZIRK_ImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t streamSize;
  uint32_t frames;      /* 1, or the GIF's image count */
  uint32_t progressive; /* JPEG: SOF2 seen; PNG: the interlace byte */
  uint32_t restartInterval;
  uint32_t maxHSamp; /* 0 for progressive frames */
  uint32_t maxVSamp;
  uint32_t jpegOffset;
} VELMZIRK_ImageInfo;

/* Detects the type and size from the start of the stream; answers the type and
 * stores it in imageType. info may be null (then a JPEG gets no size). */
YAV_API uint32_t VELMZIRK_Parser(DecInfo* pDecInfo, VELMZIRK_ImageInfo* info);
/* Only the quick JPEG scan; info is required. 1 or 0. */
YAV_API uint32_t VELMZIRK_JpgParser(DecInfo* pDecInfo, VELMZIRK_ImageInfo* info);
/* The type from the first eight bytes alone. */
YAV_API uint32_t VELMZIRK_GetImageType(DecInfo* pDecInfo);
/* Walks the stream as a GIF; 4, 6 or 0. Delays below delayFloorMs count as it. */
YAV_API uint32_t VELMZIRK_SimpleParserGIF(DecInfo* pDecInfo, VELMZIRK_ImageInfo* info,
                                          uint32_t delayFloorMs);
/* The JPEG inside a TIFF-structured file: 1 with its start and the offset past
 * its EOI (both 0 unless the record was parsed as JPEG first), else 0. */
YAV_API int32_t VELMZIRK_GetJpegOffset(DecInfo* pDecInfo, uint32_t* start, uint32_t* end);

YAV_API uint32_t ZIRK_Parse(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window,
                            VELMZIRK_ImageInfo* info);
YAV_API uint32_t ZIRK_ParseJPEGOffset(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window,
                                      VELMZIRK_ImageInfo* info);
YAV_API uint32_t ZIRK_GetImageType(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window);

/* Facts of the quick JPEG scan. */
enum {
  ZIRKJ_HINFO_WIDTH = 0,
  ZIRKJ_HINFO_HEIGHT,
  ZIRKJ_HINFO_PROGRESSIVE,
  ZIRKJ_HINFO_RESTART,
  ZIRKJ_HINFO_MAX_H,
  ZIRKJ_HINFO_MAX_V,
  ZIRKJ_HINFO_COUNT
};
/* Quick scan from info->jpegOffset; 1 with the facts in info, else 0. */
YAV_API int32_t ZIRKJ_GetHInfo(VELMZIRK_IO* stream, VELMZIRK_ImageInfo* info);
/* Marker walk up to the first SOS; 200 with result[ZIRKJ_HINFO_COUNT], or 201. */
YAV_API uint32_t ZIRKJ_SimpleParser(ZIRKJ_StreamBuffer* window, uint32_t precision,
                                    uint32_t* result);

/* Result of the end-of-image walk. */
typedef struct ZIRKJ_EOIInfo {
  uint32_t width;
  uint32_t height;
  uint32_t progressive;
  uint32_t eoiOffset; /* stream offset just past the EOI marker */
} ZIRKJ_EOIInfo;
/* Walks to the EOI marker; 200 with result filled, or 201. */
YAV_API uint32_t ZIRKJ_EOIParser(ZIRKJ_StreamBuffer* window, uint32_t precision,
                                 ZIRKJ_EOIInfo* result);
/* Runs the walk from info->jpegOffset; the EOI offset (never 0), or 0 on failure. */
YAV_API uint32_t ZIRKJ_GetEOIOffset(VELMZIRK_IO* stream, VELMZIRK_ImageInfo* info);

/* ------------------------------------------------------------------ EXIF */

/* A rational: numerator, then denominator. */
typedef uint32_t ZIRKJ_Rational[2];

/* One decoded IFD entry. */
typedef struct ZIRKJ_ExifField {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t byteSize;
  uint32_t valueOrOffset; /* the value, or its offset in the TIFF block */
} ZIRKJ_ExifField;

/* The IFD1 thumbnail. dataOffset is an absolute stream offset. */
typedef struct ZIRKJ_ExifThumbInfo {
  uint32_t present;
  uint32_t width;
  uint32_t height;
  uint32_t compression; /* 6 JPEG, 0 strips, 1 uncompressed RGB, 7 Photoshop JPEG */
  uint32_t photometric;
  uint32_t length;
  uint32_t tag104D;
  uint32_t planarConfig;
  uint32_t dataOffset;
  uint32_t reserved;
  uint8_t* pData; /* owned copy of the thumbnail bytes, when loaded */
  ZIRKJ_Rational xResolution;
  ZIRKJ_Rational yResolution;
} ZIRKJ_ExifThumbInfo;

/* GPS values; texts end in a zero byte. */
typedef struct ZIRKJ_GpsInfo {
  uint8_t versionId[4];
  char latitudeRef[4];
  ZIRKJ_Rational latitude[3];
  char longitudeRef[4];
  ZIRKJ_Rational longitude[3];
  uint8_t altitudeRef;
  ZIRKJ_Rational altitude;
  ZIRKJ_Rational timeStamp[3];
  char* pMapDatum;            /* owned */
  uint8_t* pProcessingMethod; /* owned; count bytes and a zero byte */
  char dateStamp[12];
} ZIRKJ_GpsInfo;

/* The EXIF record. Strings are owned NUL-terminated copies; exifVersion is an
 * owned copy of the four version bytes. Free it with ZIRKJ_DestroyExifInfo. */
typedef struct ZIRKJ_ExifInfo {
  uint32_t reserved1;
  uint32_t bitsPerSample[3];
  uint32_t compression;
  char* make;
  char* model;
  uint32_t orientation;
  ZIRKJ_Rational xResolution;
  ZIRKJ_Rational yResolution;
  uint32_t resolutionUnit;
  char* software;
  uint32_t ycbcrPositioning;
  char* rightsNotice;
  ZIRKJ_Rational exposureTime;
  uint8_t* exifVersion;
  char* dateTimeOriginal;
  char* dateTimeDigitized;
  uint32_t flash;
  uint32_t colorSpace;
  uint32_t pixelXDimension;
  uint32_t pixelYDimension;
  uint32_t exposureMode;
  uint32_t whiteBalance;
  ZIRKJ_Rational digitalZoomRatio;
  ZIRKJ_Rational focalLength;
  uint32_t isoSpeed;
  ZIRKJ_Rational exposureBias; /* signed */
  ZIRKJ_Rational fNumber;
  ZIRKJ_Rational shutterSpeed; /* signed */
  uint32_t reserved2;
  ZIRKJ_ExifThumbInfo thumb;
  ZIRKJ_GpsInfo* pGps; /* owned */
} ZIRKJ_ExifInfo;

/* A new record for the record's JPEG with the thumbnail bytes loaded, or null. */
YAV_API ZIRKJ_ExifInfo* ZIRKJ_CreatExifInfo(DecInfo* pDecInfo);
/* A new record from an APP1 segment in memory (from its FF E1), or null. */
YAV_API ZIRKJ_ExifInfo* ZIRKJ_CreatExifInfoUseExifBuffer(const uint8_t* bytes, uint32_t length);
/* Frees the record and everything it owns; 1, or 0 for null. */
YAV_API int32_t ZIRKJ_DestroyExifInfo(ZIRKJ_ExifInfo* info);
/* From a window at a JPEG's SOI: fills info and loads the thumbnail; 1 or 0. */
YAV_API int32_t ZIRKJ_GetExifInfo(ZIRKJ_StreamBuffer* window, ZIRKJ_ExifInfo* info);
/* The same without loading the thumbnail bytes. */
YAV_API int32_t ZIRKJ_GetTiffInfo(ZIRKJ_StreamBuffer* window, ZIRKJ_ExifInfo* info);
/* Parses a TIFF block held in memory; blockOffset is its stream offset. 1 for a
 * valid header, else 0. */
YAV_API int32_t ZIRKJ_ReadExifInfo(const uint8_t* block, uint32_t blockOffset, uint32_t length,
                                   ZIRKJ_ExifInfo* info);
/* Read one IFD each; answer its next-IFD link, 0 for none or on failure. */
YAV_API uint32_t ZIRKJ_Read0thIFDInfo(const uint8_t* block, uint32_t ifdOffset, uint32_t length,
                                      uint32_t littleEndian, ZIRKJ_ExifInfo* info);
YAV_API uint32_t ZIRKJ_ReadExifIFDInfo(const uint8_t* block, uint32_t ifdOffset, uint32_t length,
                                       uint32_t littleEndian, ZIRKJ_ExifInfo* info);
YAV_API uint32_t ZIRKJ_ReadGpsIFDInfo(const uint8_t* block, uint32_t ifdOffset, uint32_t length,
                                      uint32_t littleEndian, ZIRKJ_GpsInfo* gps);
/* Decodes the entry at entryOffset; 1 usable, 0 not. */
YAV_API int32_t ZIRKJ_ReadExifField(const uint8_t* block, uint32_t entryOffset, uint32_t length,
                                    uint32_t littleEndian, ZIRKJ_ExifField* field);
/* Frame size of a JPEG in memory; 200 when SOS was reached, else 201. */
YAV_API uint32_t ZIRKJ_GetJPEGResolution(const uint8_t* bytes, uint32_t length, uint32_t* width,
                                         uint32_t* height);

/* The TIFF container walk: stores the embedded JPEG's offset in
 * pDecInfo->jpegOffset. 1 for a TIFF header, 0 for none, 201 for no data. */
YAV_API uint32_t ZIRKJ_ReadTiffInfo(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window, uint32_t base,
                                    uint32_t length, ZIRKJ_ExifInfo* scratch);
/* Reads one IFD of the container walk; answers its next link. */
YAV_API uint32_t ZIRKJ_ReadTiffIFDInfo(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window,
                                       uint32_t ifdOffset, uint32_t length, uint32_t littleEndian,
                                       ZIRKJ_ExifInfo* scratch);

/* Answers 1 and does nothing. */
YAV_API int32_t ZIRKJ_DecodeUncompressThumbnail(void);

/* ---------------------------------------------------- file-header pre-parse */

typedef struct ZIRKJ_FileHeaderInfo {
  uint32_t frameWidth;
  uint32_t frameHeight;
  uint32_t progressive;
  ZIRKJ_ExifThumbInfo thumb;
} ZIRKJ_FileHeaderInfo;

/* Walks from before the SOI to the first SOS collecting the frame size and the
 * thumbnail's place; 200 at the SOS, else 201. precision must be 8 or 2. */
YAV_API uint32_t ZIRKJ_ParseFileHeader(ZIRKJ_StreamBuffer* window, uint32_t precision,
                                       ZIRKJ_FileHeaderInfo* info);

/* ------------------------------------------------------ decode handles */

/* The holder of a handle's decoder record. */
typedef struct olk_dec_info {
  uint32_t option;
  DecInfo* pDecInfo; /* owned */
} olk_dec_info;

/* One open handle. */
typedef struct olk_dec_handle {
  uint32_t kind;      /* ZIRK_IO_PATH, ZIRK_IO_MEMORY or ZIRK_IO_CALLBACK */
  FILE* file;         /* kind 0: owned by the handle */
  const void* source; /* path (kept by pointer), memory or callback handle */
  uint32_t size;
  uint32_t outputFormat;
  uint32_t width;
  uint32_t height;
  uint32_t imageType;  /* 0 until parsed */
  olk_dec_info* pInfo; /* owned */
  VELMZIRK_StreamProc pRead;
  VELMZIRK_StreamProc pSkip;
  VELMZIRK_StreamProc pRewind;
  uint32_t state; /* ZIRK_HANDLE_OPEN, ZIRK_HANDLE_FILLED or ZIRK_HANDLE_PARSED */
} olk_dec_handle;

enum { ZIRK_MAX_DEC_HANDLES = 255 };
/* olk_dec_handle.state: the record is filled from the handle on first use, parsed once. */
enum { ZIRK_HANDLE_OPEN = 0, ZIRK_HANDLE_FILLED = 1, ZIRK_HANDLE_PARSED = 2 };

/* Open a handle over a path (kind 0), memory (1) or, for the stream form,
 * callbacks (4). A path is kept by pointer until the record copies it (first
 * Set or Get). The handle number 1..255, or 0. */
YAV_API int32_t VELMZIRK_OpenDecHandle(const void* source, uint32_t size, uint32_t kind);
YAV_API int32_t VELMZIRK_OpenDecHandle_Stream(const void* source, uint32_t size, uint32_t kind,
                                              VELMZIRK_StreamProc read, VELMZIRK_StreamProc skip,
                                              VELMZIRK_StreamProc rewind);
/* Sets the output format and answers the handle's record, filled and parsed on
 * first use (callback handles are not parsed); null for a bad handle. The
 * record stays the handle's: close the handle, never destroy the record. */
YAV_API DecInfo* VELMZIRK_SetDecInfoFromHandle(int32_t handle, uint32_t outputFormat);
YAV_API DecInfo* VELMZIRK_GetDecInfoFromHandle(int32_t handle);
/* Closes the handle and everything it holds; 1, or 0 for a bad handle. */
YAV_API int32_t VELMZIRK_CloseDecHandle(int32_t handle);

YAV_API int32_t olk_dec_handle_create(void);
YAV_API olk_dec_handle* olk_dec_handle_get_struct(int32_t handle);
YAV_API int32_t olk_dec_handle_destory(int32_t handle);
YAV_API olk_dec_info* olk_create_dec_info(void);
YAV_API void olk_destroy_dec_info(olk_dec_info* holder);
YAV_API int32_t olk_dec_handle_open(const void* source, uint32_t size, uint32_t kind);
YAV_API int32_t olk_dec_handle_open_stream(const void* source, uint32_t size, uint32_t kind,
                                           VELMZIRK_StreamProc read, VELMZIRK_StreamProc skip,
                                           VELMZIRK_StreamProc rewind);
YAV_API DecInfo* olk_get_decinfo_from_handle(int32_t handle);
YAV_API DecInfo* olk_set_decinfo_from_handle(int32_t handle, uint32_t outputFormat);
YAV_API int32_t olk_dec_handle_close(int32_t handle);

YAV_END_DECLS

#endif /* YAVCODER_YAV_DECODER_H */
