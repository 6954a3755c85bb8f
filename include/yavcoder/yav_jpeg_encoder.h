/* JPEG encoder: baseline JFIF with an optional EXIF segment, written to a file, a growing
 * memory buffer or a write callback, whole, by MCU rows or on six threads; the raw image
 * record; YUV helpers and an alpha blend. Valid C and C++.
 *
 * Results: 1 success, 0 failure, unless a declaration says otherwise.
 *
 * Memory buffers: a buffer handed to an encoder is a block from VELMZIRK_OsMalloc (or null
 * with capacity 0). The encoder may free it and replace it by a larger block. After success
 * the caller owns the block that holds the stream and frees it with VELMZIRK_OsFree; after a
 * failure a non-null buffer pointer is the caller's to free, and a null one left nothing. */
#ifndef YAVCODER_YAV_JPEG_ENCODER_H
#define YAVCODER_YAV_JPEG_ENCODER_H

#include <stdio.h>

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

/* ---- EXIF input ---------------------------------------------------------------------- */

/* GPS data of an EXIF record. Texts are read up to their zero byte; a reference letter is
 * read from at most its four characters. */
typedef struct OlkGpsInfo {
  uint8_t versionId[4]; /* not written */
  char latitudeRef[4];  /* "N" or "S"; anything else: no entry */
  uint32_t latitude[6]; /* degrees, minutes, seconds as numerator/denominator */
  char longitudeRef[4]; /* "E" or "W" */
  uint32_t longitude[6];
  uint8_t altitudeRef; /* 0 above, 1 below sea level; other values: no entry */
  uint32_t altitude[2];
  uint32_t timeStamp[6];         /* hour, minute, second */
  const char* pMapDatum;         /* not written */
  const char* pProcessingMethod; /* zero-terminated bytes, or null */
  char dateStamp[12];            /* not written */
} OlkGpsInfo;

/* The EXIF record written as APP1. A field is left out when it is 0 (a rational: both
 * parts 0; a pointer: null), except WhiteBalance, which is always written. The encoder
 * never writes or frees anything in it. Fields marked "not written" carry values that the
 * library's EXIF reader fills. */
typedef struct OlkExifInfo {
  uint32_t reserved1;
  uint32_t bitsPerSample[3]; /* not written */
  uint32_t compression;      /* not written */
  const char* pMake;
  const char* pModel;
  uint32_t orientation;
  uint32_t xResolution[2];
  uint32_t yResolution[2];
  uint32_t resolutionUnit;
  const char* pSoftware; /* not written */
  uint32_t ycbcrPositioning;
  const char* pRightsNotice; /* not written */
  uint32_t exposureTime[2];
  const char* pExifVersion;       /* not written */
  const char* pDateTimeOriginal;  /* non-null: DateTime holds the local time of the encode */
  const char* pDateTimeDigitized; /* not written */
  uint32_t flash;
  uint32_t colorSpace;      /* not written */
  uint32_t pixelXDimension; /* not written */
  uint32_t pixelYDimension; /* not written */
  uint32_t exposureMode;    /* not written */
  uint32_t whiteBalance;
  uint32_t digitalZoomRatio[2]; /* not written */
  uint32_t focalLength[2];
  uint32_t isoSpeedRatings;
  uint32_t exposureBiasValue[2]; /* not written */
  uint32_t fNumber[2];
  uint32_t shutterSpeedValue[2]; /* not written */
  uint32_t reserved2;
  uint32_t thumbPresent; /* nonzero with pThumbData: IFD1 and the thumbnail */
  uint32_t thumbWidth;
  uint32_t thumbHeight;
  uint32_t thumbCompression;
  uint32_t thumbPhotometric;  /* not written */
  uint32_t thumbLength;       /* bytes at pThumbData */
  uint32_t thumbTag104D;      /* not written */
  uint32_t thumbPlanarConfig; /* not written */
  uint32_t thumbFileOffset;   /* not written */
  uint32_t reserved3;
  const uint8_t* pThumbData; /* JPEG bytes of the thumbnail */
  uint32_t thumbXResolution[2];
  uint32_t thumbYResolution[2];
  const OlkGpsInfo* pGpsInfo; /* null: no GPS IFD */
} OlkExifInfo;

/* ---- The raw image record ----------------------------------------------------------- */

typedef struct VelmZirkRawInfo {
  int32_t width;
  int32_t height;               /* in strip mode: of the strip */
  uint8_t* pixels;              /* rows back to back in the layout of format */
  uint32_t stripMode;           /* nonzero: one horizontal strip of a larger image */
  uint32_t notFirstStrip;       /* strip mode: nonzero for every strip but the first */
  uint32_t moreStrips;          /* strip mode: nonzero when further strips follow (no EOI) */
  int32_t fullHeight;           /* strip mode: height of the whole image, 1 to 65535 */
  int32_t stripFirstRow;        /* strip mode: first image row of the strip */
  uint32_t format;              /* ZIRK_FORMAT_*: 0, 1, 2, 4, 7 or 8 */
  const OlkExifInfo* pExifInfo; /* written as APP1, or null */
} VelmZirkRawInfo;

/* Last refusal of the front end, the six-strip encoders, the raw-record helpers and the
 * blend (ZIRK_ENC_ERR_*). Read and written atomically; a success leaves it as it was. */
YAV_API extern uint32_t debug_ZirkCodecError;
enum {
  ZIRK_ENC_ERR_FORMAT = 7,
  ZIRK_ENC_ERR_BLEND_FORMAT = 9,
  ZIRK_ENC_ERR_SIZE = 12,
  ZIRK_ENC_ERR_MISSING = 15
};

/* A new record with a cleared pixel buffer sized for the format, every other field 0.
 * Null for a size below 1 (code 12), above 50000, or whose buffer does not fit 32 bits, or
 * when memory runs out. An unknown format (and 4) becomes 0 with code 7. Free it with
 * VELMZIRK_DestroyRawInfo, which frees the pixels too but not the EXIF record. */
YAV_API VelmZirkRawInfo* VELMZIRK_CreateRawInfo(int32_t width, int32_t height, uint32_t format);
YAV_API void VELMZIRK_DestroyRawInfo(VelmZirkRawInfo* raw);

/* Whole-image encodes with the quality clamped to 1..100. */
YAV_API int VELMZIRK_EncodeJpegToFile(VelmZirkRawInfo* raw, const char* path, int32_t quality);
/* *buffer must not be null (a block of *size bytes); *size receives the stream length. */
YAV_API int VELMZIRK_EncodeJpegToBuffer(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                        int32_t quality);

/* Six threads for 512 rows or more, one strip each; the stream equals the single-threaded
 * one. *buffer may be null with *size 0; the capacity is only a starting size. After a
 * failed strip the buffer holds the strips before it and *size their length. */
YAV_API int VELMZIRK_PEncodeJpegToBuffer(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                         uint32_t quality);
YAV_API int DBG_VELMZIRK_PEncodeJpegToFile(VelmZirkRawInfo* raw, const char* path,
                                           uint32_t quality);

/* ---- Encode entries ----------------------------------------------------------------- */

/* Options of the _ex entries. pExtra points at two words that are kept and not used. */
typedef struct OlkJpegEncOptions {
  uint32_t quality; /* 0 is 1, above 100 (unsigned) is 100 */
  const uint32_t* pExtra;
  uint32_t unused;
} OlkJpegEncOptions;

enum { OLK_DEST_FILE = 0, OLK_DEST_MEMORY = 1, OLK_DEST_CALLBACK = 4 };

/* The caller's destination: an open file (kind 0) or a buffer and its capacity (kind 1). */
typedef struct OlkJpegEncDestDesc {
  uint32_t kind;
  FILE* pFile;
  uint8_t* pBuffer;
  uint32_t capacity;
} OlkJpegEncDestDesc;

/* Receives the stream in pieces; the result is ignored. */
typedef uint32_t (*OlkJpegWriteFn)(uintptr_t user, uint8_t* data, uint32_t length);

YAV_API int olk_enc_jpeg_to_file(VelmZirkRawInfo* raw, const char* path, uint32_t quality);
YAV_API int olk_enc_jpeg_to_file_ex(VelmZirkRawInfo* raw, const char* path,
                                    OlkJpegEncOptions* options);
/* The descriptor's open file, which is closed before the call returns in every case. */
YAV_API int olk_enc_jpeg_to_file_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                             uint32_t quality);
YAV_API int olk_enc_jpeg_to_file_ex_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                OlkJpegEncOptions* options);
/* *buffer may be null (capacity 0); a capacity below 2048 is raised first. Strip mode is
 * served by the _ex entry. */
YAV_API int olk_enc_jpeg_to_buffer(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                   uint32_t quality);
YAV_API int olk_enc_jpeg_to_buffer_ex(VelmZirkRawInfo* raw, uint8_t** buffer, int32_t* size,
                                      OlkJpegEncOptions* options);
/* The descriptor's buffer; on success desc->pBuffer holds the stream and desc->capacity its
 * length; after a failure that freed the buffer both are null and 0. */
YAV_API int olk_enc_jpeg_to_buffer_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                               uint32_t quality);
YAV_API int olk_enc_jpeg_to_buffer_ex_full_buffer(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                  OlkJpegEncOptions* options);
/* 0 without calling anything when fn or user is 0. */
YAV_API int olk_enc_jpeg_to_stream(VelmZirkRawInfo* raw, OlkJpegWriteFn fn, uint32_t quality,
                                   uintptr_t user);
YAV_API int olk_enc_jpeg_to_stream_ex(VelmZirkRawInfo* raw, OlkJpegWriteFn fn,
                                      OlkJpegEncOptions* options, uintptr_t user);

/* ---- The encoder context ------------------------------------------------------------ */

/* Custom tables of the MCU-row interface. */
typedef struct OlkJpegEncTables {
  uint32_t numComponents;     /* 1 or 3 (low byte) */
  int32_t numQuantTables;     /* 1 to 4 */
  uint8_t quantTables[4][64]; /* natural order, 1..255 */
  uint32_t reserved[2];
  uint32_t restartFlag;     /* nonzero: a restart marker after every MCU row */
  uint32_t expectedSize;    /* expected stream size; sizes the rows of column encoding */
  uint8_t compTables[3][3]; /* per component: quantisation table, h factor, v factor */
} OlkJpegEncTables;

typedef struct OlkJpegEncComponent {
  uint8_t componentId;
  uint8_t componentIndex;
  uint8_t hSamp, vSamp;
  uint8_t quantTblNo;
  uint8_t dcTblNo, acTblNo;
  uint32_t widthInBlocks;
  uint32_t heightInBlocks;
  uint32_t widthInSamples; /* samples per row taken from the input */
  uint32_t heightInSamples;
  uint32_t paddedWidth; /* samples per row that the transform reads, a multiple of 8 */
  uint32_t paddedHeight;
  uint32_t rowsPerMcuRow; /* sample rows in one MCU row */
  uint32_t rowsInMcuRow;  /* rows the image still has in the current MCU row */
  uint32_t mcuWidth, mcuHeight;
  uint32_t mcuBlocks;
  uint32_t mcuSampleWidth;
  uint32_t lastColWidth;
  uint32_t lastRowHeight;
} OlkJpegEncComponent;

typedef struct OlkJpegEncSampleRows {
  uint32_t mcuRow;    /* MCU rows fetched so far */
  uint8_t** pRows[3]; /* per component: rowsPerMcuRow rows of at least paddedWidth bytes */
} OlkJpegEncSampleRows;

typedef struct OlkJpegEncDest {
  uint32_t kind;       /* OLK_DEST_* */
  uint32_t capacity;   /* bytes at pBuffer */
  uint32_t writePos;   /* next byte to write in pBuffer */
  uint32_t totalBytes; /* memory: stream length once ended; file, callback: bytes handed on */
  FILE* pFile;
  uint8_t* pBuffer; /* memory: the growing buffer; file, callback: the staging area */
  OlkJpegWriteFn pWriteFn;
  uintptr_t userData;
  uint32_t failed; /* nonzero after a failed write or growth; nothing is written after */
} OlkJpegEncDest;

struct OlkJpegEncCoefCtrl;
struct OlkJpegEncHuffState;
struct OlkJpegEncHuffSpec;
struct OlkJpegEncColRow;

/* One encode. Set up by olk_jpeg_enc_mcu_init and freed by olk_jpeg_enc_mcu_finish; a
 * caller with its own input layout points pInPlane or pInPixels at it, runs a fetcher and
 * then __olk_jpeg_enc_compress_data. */
typedef struct OlkJpegEncInfo {
  int32_t imageWidth;
  int32_t imageHeight;
  uint8_t numComponents;
  uint8_t maxHSamp;
  uint8_t maxVSamp;
  uint8_t inputFormat;
  uint32_t totalMcuRows;
  uint16_t nextRow; /* first image row of the next MCU row */
  uint8_t sampling[6];
  uint32_t mcusPerRow;
  uint32_t mcuRowsInScan;
  uint8_t blocksInMcu;
  uint8_t compsInScan;
  uint32_t quality;
  OlkJpegEncComponent* pCompInfo;
  OlkJpegEncComponent* pCurComp[3];
  uint32_t* pRecipTbl[4];
  uint32_t* pQuantTbl[4];
  struct OlkJpegEncHuffSpec* pDcHuffSpec[2];
  struct OlkJpegEncHuffSpec* pAcHuffSpec[2];
  uint32_t mcuMembership[10];
  OlkJpegEncSampleRows* pSampleRows;
  struct OlkJpegEncCoefCtrl* pCoefCtrl;
  struct OlkJpegEncHuffState* pHuffState;
  OlkJpegEncDest* pDest;
  uint8_t nbitsTbl[4096];
  uint8_t* pInPlane[3]; /* Y (or gray), U, V cursors */
  uint8_t* pInPixels;   /* packed-pixel cursor */
  uint8_t* pNaturalOrder;
  const OlkExifInfo* pExifInfo;
  uint8_t* pStaging;
  uint32_t useCustomTables;
  uint32_t restartNum;
  int32_t mcuCount;
  uint32_t restartInterval;
  const OlkJpegEncTables* pCustomTables;
  struct OlkJpegEncColRow** pColRows;
  uint32_t nextColumn;
  OlkJpegEncDest* pMainDest;
} OlkJpegEncInfo;

/* ---- MCU-row interface -------------------------------------------------------------- */

/* A context over an open file (kind 0, not closed by the encoder) or a memory buffer
 * (kind 1), with the header written (no EXIF). Null when it cannot be built, for a callback
 * destination, a null file or a custom tables record that cannot be served. */
YAV_API OlkJpegEncInfo* olk_jpeg_enc_mcu_init(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                              OlkJpegEncOptions* options,
                                              const OlkJpegEncTables* tables);
/* Codes the next MCU row. Planar 4:2:0 or gray rows come from mcuRow: Y rows of W bytes,
 * U rows from byte 16 W, V rows from byte 16 W + 8 ceil(W/2); the packed formats read on
 * from the raw record's pixels. *nextRow receives the first row of the next MCU row. */
YAV_API int olk_jpeg_enc_muc_process(OlkJpegEncInfo* ctx, uint8_t* mcuRow, uint32_t* nextRow);
YAV_API int olk_jpeg_enc_col_muc_process(OlkJpegEncInfo* ctx, uint8_t* mcuRow, uint32_t* nextRow);
/* Huffman-codes one MCU row of quantised blocks: mcus[i][b] is block b (64 coefficients in
 * natural order) of MCU i. The coefficient at zigzag position 63 is set to 0. */
YAV_API int __olk_jpeg_enc_entroy_encoder(OlkJpegEncInfo* ctx, int16_t* (*mcus)[10],
                                          uint32_t* nextRow);
YAV_API int __PendorJpegEncEntroyEncoder(OlkJpegEncInfo* ctx, int16_t* (*mcus)[10],
                                         uint32_t* nextRow);
/* Column encoding: one MCU of every MCU row per call (mcus[r] for row r), joined at the
 * end with restart markers. Needs a context built with a tables record. */
YAV_API int __olk_jpeg_enc_col_encoder_init(OlkJpegEncInfo* ctx);
YAV_API int __olk_jpeg_enc_col_entroy_encoder(OlkJpegEncInfo* ctx, int16_t* (*mcus)[10],
                                              uint32_t* nextColumn);
YAV_API int __olk_jpeg_enc_col_encoder_finish(OlkJpegEncInfo* ctx);
/* The destination's buffer and write position so far. */
YAV_API void olk_jpeg_enc_mcu__get_encdata(OlkJpegEncInfo* ctx, uint8_t** buffer,
                                           uint32_t* position);
/* Ends the stream, reports the buffer (memory; null for a file) and the stream length
 * through the non-null pointers, and frees the context. A file is flushed first: a failed
 * flush is a failure. After a failure: null and 0, with everything freed. The memory buffer
 * passes to the caller, who frees it with VELMZIRK_OsFree; with a null buffer pointer the
 * grown block is not freed either, but left to the caller. */
YAV_API void olk_jpeg_enc_mcu_finish(OlkJpegEncInfo* ctx, uint8_t** buffer, uint32_t* size);

/* Codes the rest of the current MCU row from rows[component][row]; 1 when the row is
 * complete. Fails (0) when the destination fails or the context's sampling is one that its
 * input cannot be fetched for. */
YAV_API int __olk_jpeg_enc_compress_data(OlkJpegEncInfo* ctx, uint8_t** rows[3]);

/* ---- Further input layouts ---------------------------------------------------------- */

/* Fetch one MCU row into the sample rows; each returns 1. NV21 (Y plane at pInPlane[0],
 * V/U pairs at pInPlane[2]) and YUYV (pInPixels) into the default 4:2:0 layout; the last
 * one YUYV into a 4:2:2 layout (Y 2x1, chroma 1x1). */
YAV_API uint32_t __olk_jpeg_enc_get_raw_pvu_data(OlkJpegEncInfo* ctx);
YAV_API uint32_t __olk_jpeg_enc_get_raw_mirovan422_data(OlkJpegEncInfo* ctx);
YAV_API uint32_t __olk_jpeg_enc_get_raw_mirovan422_data_for_yuv422(OlkJpegEncInfo* ctx);

typedef struct OlkYuvPlanePtrs {
  uint8_t* pY;
  uint8_t* pU;
  uint8_t* pV;
} OlkYuvPlanePtrs;

/* Scales a YUYV frame (rows srcStride pixels apart) down to dstW x dstH planar 4:2:0 at
 * dst. Writes nothing unless 1 <= dstW <= srcW, 1 <= dstH <= srcH, srcW is even and
 * srcStride >= srcW. */
YAV_API void __olk_jpeg_enc_down_scale_yuv422(const uint8_t* src, int srcW, int srcH, int srcStride,
                                              uint8_t* dst, int dstW, int dstH);
/* One output row of the scaler from a line of packed sums (Y bits 20-29, U 10-19, V 0-9);
 * chroma only for an even rowIndex. */
YAV_API void __olk_jpeg_enc_write_yuv_to_yuv420(const uint32_t* line, int width,
                                                OlkYuvPlanePtrs* planes, uint8_t rowIndex);

/* Whole-frame conversions to RGB565 (planar I420 and NV21); each returns 1. */
YAV_API uint32_t olk_MiroYUV420toRGB565(const uint8_t* src, int width, int height, uint16_t* dst);
YAV_API uint32_t olk_MiroPYV0420toRGB565(const uint8_t* src, int width, int height, uint16_t* dst);
YAV_API extern const int32_t olk_EnCrrTab[256];
YAV_API extern const int32_t olk_EnCbbTab[256];
YAV_API extern const int32_t olk_EnCrgTab[256];
YAV_API extern const int32_t olk_EnCbgTab[256];
YAV_API extern const uint8_t olk_EnRangeTalbe[1024];

/* ---- Blend, tables, helpers --------------------------------------------------------- */

/* Blends an overlay with per-pixel alpha into the rectangle at (x, y) of the destination:
 * format 5 (4-byte overlay over RGB888) or 6 (RGB565 + alpha over RGB565). The overlay must
 * lie inside the destination (code 12); null pointers give 15, other formats 9. */
YAV_API int VELMZIRK_CODEC_Blend(const uint8_t* overlay, uint8_t* dst, int32_t overlayWidth,
                                 int32_t overlayHeight, int32_t dstWidth, int32_t dstHeight,
                                 int32_t x, int32_t y, int32_t format);

/* T.81 Tables K.1 and K.2 in natural order. */
YAV_API extern const uint8_t olk_luminanceQuantTbl[64];
YAV_API extern const uint8_t olk_chrominanceQuantTbl[64];

/* A block of oldSize + extra bytes holding the first oldSize bytes of block, which is freed
 * (also when the new block cannot be had: then null). Null for a null block. */
YAV_API uint8_t* olk_jpeg_enc_realloc(uint8_t* block, uint32_t oldSize, uint32_t extra);
/* The encoder's error hook; it does nothing. */
YAV_API void olk_SetError(uint32_t code);

YAV_END_DECLS

#endif
