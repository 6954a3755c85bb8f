/* The BMP decoder: Windows bitmaps (core and info headers; 1, 4, 8, 16, 24 and 32 bits a
 * pixel; run-length coded 4- and 8-bit images on the two-step path) decoded from a decoder
 * record's input stream into a caller buffer, whole, iteratively, in two steps or in bands.
 * Valid C and C++.
 *
 * Ownership: the decoder's record (ZirkiBmpDecInfo) is linked at DecInfo.pDecodeState
 * while a decode is under way and owns its palette, lines and read buffer. The entry
 * points free it when the image is done; VELMZIRKI_AbortBMPIter or ZIRKI_BMP_DestroyBMP
 * free it earlier. VELMZIRK_DestroyDecInfo does not. Output buffers are the caller's.
 *
 * Results: the entry points answer 1 for success and 0 for failure (the iterator also 4
 * while rows remain); the row decoders and the band decoder answer 1 (done, or the data
 * ended early), 5 (a read failed before the end of the stream) or 0 (no memory). */
#ifndef YAVCODER_YAV_BMP_H
#define YAVCODER_YAV_BMP_H

#include <stddef.h>
#include <stdint.h>

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

struct DecInfo;
struct VELMZIRK_IO;

/* Which entry point made a record (ZirkiBmpDecInfo.path). */
enum {
  ZIRKI_BMP_PATH_WHOLE = 1,     /* ZIRKI_BMP_Initialize, VELMZIRKI_DecodeBMP */
  ZIRKI_BMP_PATH_ITERATIVE = 2, /* VELMZIRKI_DecodeBMPIterLine, VELMZIRKI_DecodeBMPIter */
  ZIRKI_BMP_PATH_TWO_STEP = 3,  /* VELMZIRKI_PreInitBMP, VELMZIRKI_DecodeBMPSKIA */
  ZIRKI_BMP_PATH_BAND = 4       /* VELMZIRKI_DecodeBMPLine */
};

/* Compression codes of the file header (ZirkiBmpDecInfo.compression). */
enum { ZIRKI_BMP_RGB = 0, ZIRKI_BMP_RLE8 = 1, ZIRKI_BMP_RLE4 = 2, ZIRKI_BMP_BITFIELDS = 3 };

/* Results of the row decoders and the band decoder. */
enum { ZIRKI_BMP_NO_MEMORY = 0, ZIRKI_BMP_DONE = 1, ZIRKI_BMP_READ_ERROR = 5 };

enum { ZIRKI_BMP_HEADER_BYTES = 54, ZIRKI_BMP_PALETTE_ENTRIES = 256 };

/* One decode's record. Image row r (0 at the top) column c lands at
 * pOutStart + r * (topDown ? -rowStep : rowStep) + c * pixelStep * unit, where unit is 2
 * for ZIRK_FORMAT_RGB565 and 1 otherwise. */
typedef struct ZirkiBmpDecInfo {
  int32_t width;  /* pixels */
  int32_t height; /* pixels, positive */
  uint16_t bitCount;
  uint32_t dataOffset;  /* file offset of the first stored row */
  uint32_t compression; /* ZIRKI_BMP_RGB .. ZIRKI_BMP_BITFIELDS */
  uint8_t* pPalette;    /* owned: 256 entries of blue, green, red, 0; unread ones are black */
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t redShift; /* left shifts that move each field to its place in an RGB565 word */
  uint32_t greenShift;
  uint32_t blueShift;
  int32_t scaledWidth; /* the image's size in the output, before rotation */
  int32_t scaledHeight;
  uint32_t* pLines; /* owned: two lines of scaledWidth words */
  uint32_t noScale; /* 1 when the image is copied one to one */
  uint32_t outWidth;
  uint32_t outHeight;
  uint32_t rotation;   /* 0, 90, 180 or 270 degrees clockwise */
  ptrdiff_t rowStep;   /* bytes between image rows, from the top down; negated when topDown */
  ptrdiff_t pixelStep; /* 16-bit units for ZIRK_FORMAT_RGB565, bytes otherwise */
  uint32_t topDown;
  uint8_t* pOutStart; /* the image's top-left pixel in the caller's buffer */
  struct VELMZIRK_IO* pIO;
  uint32_t outputFormat;
  uint32_t rowsDone; /* output rows decoded so far */
  uint8_t header[ZIRKI_BMP_HEADER_BYTES];
  uint32_t path;        /* ZIRKI_BMP_PATH_* */
  uint32_t headerSize;  /* low byte of the file's header size */
  uint8_t* pReadBuffer; /* owned: stream bytes, for every stream that is not read in place */
  size_t readBufferSize;
} ZirkiBmpDecInfo;

/* ------------------------------------------------------------ set-ups */

/* Reads the header and palette or masks from the start of the stream and sets up a
 * decode into pOut, a buffer of outWidth x outHeight pixels (after rotation) of the
 * record's output format. Links and returns the new record, or null. */
YAV_API ZirkiBmpDecInfo* ZIRKI_BMP_Initialize(struct DecInfo* pDecInfo, int32_t outWidth,
                                              int32_t outHeight, uint8_t* pOut);
/* First step of the two-step path: reads the header, links a record and reports the
 * image size in DecInfo.width/height and the size at 1/sample in outWidth/outHeight.
 * 1, or 0 (sample below 1, short header, no "BM", no memory). */
YAV_API int32_t VELMZIRKI_PreInitBMP(struct DecInfo* pDecInfo, int32_t sample);
/* Second step: completes the record of VELMZIRKI_PreInitBMP for a decode into pOut.
 * The record, or null (it is then released). */
YAV_API ZirkiBmpDecInfo* ZIRKI_BMP_InitializeSKIA(struct DecInfo* pDecInfo, int32_t outWidth,
                                                  int32_t outHeight, uint8_t* pOut);
/* Frees a record and what it owns; null is accepted. The DecInfo is not touched. */
YAV_API void ZIRKI_BMP_DeleteDecInfo(ZirkiBmpDecInfo* pBmp);
/* Frees the record linked to the DecInfo, if any, and clears the link. 1. */
YAV_API int32_t ZIRKI_BMP_DestroyBMP(struct DecInfo* pDecInfo);

/* ------------------------------------------------------- row decoders */

/* Decode output rows rowsDone .. rowsDone + rows - 1 of a set-up record to pOut, the place
 * of row rowsDone. ZIRKI_BMP_DONE, ZIRKI_BMP_READ_ERROR or ZIRKI_BMP_NO_MEMORY. */
YAV_API int32_t ZIRKI_BMP_Decode1bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows);
YAV_API int32_t ZIRKI_BMP_Decode4bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows);
YAV_API int32_t ZIRKI_BMP_Decode8bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows);
YAV_API int32_t ZIRKI_BMP_Decode16bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows);
YAV_API int32_t ZIRKI_BMP_Decode24bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows);
YAV_API int32_t ZIRKI_BMP_Decode32bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows);

/* --------------------------------------------------------- row writers */

/* Each writes count pixels of format (a ZIRK_FORMAT_* code; others write nothing), the
 * first at place and each next pixelStep further (16-bit units for RGB565, bytes
 * otherwise). Palettes are 256 entries of blue, green, red, reserved. Alpha is 255. */
YAV_API void ZIRKI_BMP_Write1bitOutput(const uint8_t* row, void* place, int32_t count,
                                       int32_t pixelStep, const uint8_t* pPalette, uint32_t format);
YAV_API void ZIRKI_BMP_Write4bitOutput(const uint8_t* row, void* place, int32_t count,
                                       int32_t pixelStep, const uint8_t* pPalette, uint32_t format);
YAV_API void ZIRKI_BMP_Write8bitOutput(const uint8_t* row, void* place, int32_t count,
                                       int32_t pixelStep, const uint8_t* pPalette, uint32_t format);
YAV_API void ZIRKI_BMP_Write16bitOutput(const uint8_t* row, void* place, int32_t count,
                                        int32_t pixelStep, uint32_t redMask, uint32_t greenMask,
                                        uint32_t blueMask, uint32_t redShift, uint32_t greenShift,
                                        uint32_t blueShift, uint32_t format);
YAV_API void ZIRKI_BMP_Write24bitOutput(const uint8_t* row, void* place, int32_t count,
                                        int32_t pixelStep, uint32_t format);
YAV_API void ZIRKI_BMP_Write32bitOutput(const uint8_t* row, void* place, int32_t count,
                                        int32_t pixelStep, uint32_t format);
/* A line of four-sample sums (red bits 20-29, green 10-19, blue 0-9). */
YAV_API void ZIRKI_BMP_WriteResizedOutput(const uint32_t* line, void* place, int32_t count,
                                          int32_t pixelStep, uint32_t format);
/* A line of averaged 32-bit samples (blue byte 0, green 1, red 2). */
YAV_API void ZIRKI_BMP_WriteResizedOutputWithAlpha(const uint32_t* line, void* place, int32_t count,
                                                   int32_t pixelStep, uint32_t format);

/* -------------------------------------------------------- entry points */

/* The whole image into pOut (outWidth x outHeight pixels after rotation). 1 or 0. */
YAV_API int32_t VELMZIRKI_DecodeBMP(struct DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                    int32_t outHeight);
/* The next rows output rows into the same whole-image buffer; the buffer must stay in
 * place until the last rows are done. 1 or 0. */
YAV_API int32_t VELMZIRKI_DecodeBMPIterLine(struct DecInfo* pDecInfo, uint8_t* pOut,
                                            int32_t outWidth, int32_t outHeight, int32_t rows);
/* The next 100 rows: ZIRK_ITER_MORE, ZIRK_ITER_DONE or ZIRK_ITER_FAIL. */
YAV_API int32_t VELMZIRKI_DecodeBMPIter(struct DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                        int32_t outHeight);
/* Ends an iterative decode early. 1, or 0 for a null DecInfo. */
YAV_API int32_t VELMZIRKI_AbortBMPIter(struct DecInfo* pDecInfo);
/* Second step of the two-step path: the whole image. 1 or 0. */
YAV_API int32_t VELMZIRKI_DecodeBMPSKIA(struct DecInfo* pDecInfo, uint8_t* pOut, int32_t outWidth,
                                        int32_t outHeight);
/* The next band of rows of an outWidth x outHeight picture (the image fitted or
 * stretched and centred, never rotated) into pBand, rows x outWidth pixels. Path and
 * memory streams only. ZIRKI_BMP_DONE, ZIRKI_BMP_READ_ERROR, or 0 when refused. */
YAV_API int32_t VELMZIRKI_DecodeBMPLine(struct DecInfo* pDecInfo, uint8_t* pBand, int32_t outWidth,
                                        int32_t outHeight, int32_t rows);

YAV_END_DECLS

#endif /* YAVCODER_YAV_BMP_H */
