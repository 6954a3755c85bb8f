/* YAV: the library's lossless RGB565 codec. Full and Lite streams, region
 * streams and the ZSTN container (a centre square plus two side strips).
 *
 * Buffers are plain bytes at any alignment. Pixels are RGB565 samples stored
 * little-endian, width samples per row. The caller owns every buffer; no
 * function here keeps a pointer after it returns. None of these functions
 * takes a stream length: the caller passes a complete, well-formed stream.
 *
 * Results: the parsers and YavDecoder_VersionCheck return 1 or 0; the frame
 * decoders, the kernels and the ZSTN readers return nonzero on success and 0
 * on failure; the encoders return the length written (0 when they refuse
 * their arguments). Decoders record their outcome in YavDec_LastErr. */
#ifndef YAVCODER_YAV_YAV_H_
#define YAVCODER_YAV_YAV_H_

#include <stddef.h>
#include <stdint.h>

#include "yavcoder/yav_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values of YavDec_LastErr. */
#define YAV_ERR_NONE 0
#define YAV_ERR_INVALID (-1)  /* truncated, inconsistent or oversized input, or no memory */
#define YAV_ERR_MAGIC (-2)    /* the stream does not begin with its magic */
#define YAV_ERR_VERSION (-3)  /* byte 7 of a full or Lite stream is not 0xFF */
#define YAV_ERR_EXTENDED (-4) /* the extended header, which no decoder supports */

/* The version reported by YavDecoder_GetVersion. */
#define YAV_CODEC_VERSION 0x050000FFu

/* The full and Lite stream header, unpacked. */
typedef struct YavHeaderInfo {
  uint32_t width;        /* bytes 2-3 */
  uint32_t height;       /* bytes 4-5 */
  uint32_t bitsPerPixel; /* output depth: 32, 24 or 16 */
  uint32_t version;      /* byte 7, as stored */
  uint32_t lowFlags;     /* bits 0-4 of byte 6, carried only */
  uint32_t extended;     /* bit 7 of byte 6 */
  uint32_t ext1;         /* bytes 10-11; these four are written only when extended is 1 */
  uint32_t ext2;         /* bytes 12-13 */
  uint32_t ext3;         /* bytes 14-15 */
  uint32_t ext4;         /* byte 16 */
  uint32_t highFlag;     /* bit 7 of byte 8, carried only */
  uint32_t hasAlpha;     /* bit 6 of byte 8 */
  uint32_t planarAlpha;  /* bit 5 of byte 8 */
} YavHeaderInfo;

/* The 24-byte header of a region stream, as stored (little-endian words). */
typedef struct YavRegionHeader {
  uint32_t magic;      /* "XEXE" */
  uint32_t imageSize;  /* image width << 16 | image height */
  uint32_t regionSize; /* region width << 16 | region height */
  uint32_t regionPos;  /* region x << 16 | region y */
  uint32_t version;    /* 0x00FF0000 */
  uint32_t rawOffset;  /* raw area, in 32-bit words from the stream's start */
} YavRegionHeader;

/* The 20-byte header of a ZSTN container, as stored (little-endian words). */
typedef struct YavStnHeader {
  uint32_t magic;        /* "XEXE" */
  uint32_t imageSize;    /* width << 16 | height */
  uint32_t partWords[3]; /* centre part, side part 1, side part 2; 0 = absent */
} YavStnHeader;

/* The image size of a ZSTN container. */
typedef struct YavStnInfo {
  uint32_t width;
  uint32_t height;
} YavStnInfo;

/* The decoders' last error, one of YAV_ERR_*. Not synchronised. */
YAV_API extern int32_t YavDec_LastErr;

YAV_API int32_t YavDecoder_GetLastErr(void);
/* Stores YAV_CODEC_VERSION in *version; returns 1. */
YAV_API int32_t YavDecoder_GetVersion(uint32_t* version);
/* Checks the magic and the version byte (reads bytes 0-8). */
YAV_API int32_t YavDecoder_VersionCheck(const void* stream);
/* Fills *info from the first 17 bytes; leaves it untouched on a wrong magic. */
YAV_API int32_t YavDecoder_ParseHeader(const void* stream, YavHeaderInfo* info);

/* Decode a full (or Lite) stream into out, in the depth and alpha layout the
 * header asks for: 2, 3 or 4 bytes a pixel (see ZB_DecodeOneFrame_OutputHandling).
 * Work buffers, when needed, are allocated and released inside the call. */
YAV_API uint32_t YavDecoder_DecodeFrame(const void* stream, void* out);
YAV_API uint32_t YavDecoder_DecodeFrameLite(const void* stream, void* out);

/* The kernels: decode into width x height RGB565 samples. The block geometry
 * comes from the header; firstColumnWidth, firstStripHeight and lowFlags are
 * accepted for compatibility and not used; layout must be 1. */
YAV_API uint32_t ZB_DecodeOneFrame_A9LL(const void* stream, void* out, int32_t firstColumnWidth,
                                        int32_t firstStripHeight, int32_t lowFlags, int32_t layout);
YAV_API uint32_t ZB_DecodeOneFrame_A9LL_Lite(const void* stream, void* out,
                                             int32_t firstColumnWidth, int32_t firstStripHeight,
                                             int32_t lowFlags, int32_t layout);
/* placement 1: out is region width x region height samples; any other value:
 * out is the whole image (stride image width) and only the region is written. */
YAV_API uint32_t ZB_DecodeOneFrame_A9LL_partial(const void* stream, void* out, int32_t placement);
/* The alpha plane has no coding: returns 0 and writes nothing. */
YAV_API int32_t ZB_DecodeOneFrame_A9LL_alpha(const void* alphaData, void* alphaBuffer,
                                             int32_t sampleWidth, int32_t height,
                                             int32_t firstColumnWidth, int32_t firstStripHeight);
/* Writes depth 16, 24 or 32 output from RGB565 samples. The alpha buffer has
 * one byte a pixel, rows of width rounded up to even. At depth 16 without
 * alpha, out already holds the samples and pixels is not read. */
YAV_API void ZB_DecodeOneFrame_OutputHandling(void* out, const void* pixels, const void* alpha,
                                              int32_t byteSwap, int32_t planarAlpha,
                                              int32_t alphaPresent, int32_t depth, int32_t width,
                                              int32_t height);

/* Encoders. Sides must be 1 to 65535, else 0 is returned and nothing is
 * written. With P = width x height and B = ceil(width/4) x ceil(height/4):
 * the raw scratch buffer holds P + B + 1 16-bit entries; the full stream's
 * output needs 20 + ceil((2B + 3P) / 8) + 2(P + B + 1) bytes. Result: bytes. */
YAV_API int32_t YavEncodeImage(const void* source, void* output, void* rawScratch, int32_t width,
                               int32_t height);
/* The Lite stream also needs a byte scratch buffer of P bytes; with I the
 * interior blocks, the output needs 20 + ceil((P + 2I) / 8) + 2(P + B + 1) bytes. */
YAV_API int32_t YavEncodeImageLite(const void* source, void* output, void* rawScratch,
                                   void* byteScratch, int32_t width, int32_t height);
/* One rectangle of an image (stride imageWidth) as a region stream. With N
 * region pixels and B its blocks the output needs 24 + 4 ceil((2B + 10N) / 32)
 * + 2(N + B + 1) bytes. Result: 32-bit words; 0 for an empty region or one
 * outside the image. */
YAV_API int32_t YavEncodeImagePartial(const void* source, void* output, void* rawScratch,
                                      int32_t imageWidth, int32_t imageHeight, int32_t regionWidth,
                                      int32_t regionHeight, int32_t regionX, int32_t regionY);
/* A ZSTN container; side must be min(width, height). Result: bytes, or 0. */
YAV_API int32_t YavEncodeImagePartialSTN(const void* source, void* output, void* rawScratch,
                                         int32_t width, int32_t height, int32_t side);

YAV_API int32_t YavDecoder_ParseHeader_PartialSTN(const void* data, YavStnInfo* info);
/* The centre square alone: side x side samples. */
YAV_API uint32_t YavDecoder_DecodeFrame_PartialSTN_ONE(const void* data, void* out);
/* Every part in place: width x height samples. */
YAV_API uint32_t YavDecoder_DecodeFrame_PartialSTN_ALL(const void* data, void* out);

/* RGBA8888 (bytes R, G, B, A) to RGB565 by truncation; alpha is ignored.
 * destination may equal source. Returns 1. */
YAV_API int32_t YavConvertARGB2RGB565(void* destination, const void* source, int32_t count);
YAV_API int32_t YavConvertARGB2RGB565_Slow(void* destination, const void* source, int32_t count);

/* The codec's C library wrappers. Memory from Pendor_Malloc, Pendor_Calloc and
 * Pendor_ReAlloc is released with Pendor_Free. */
YAV_API void* Pendor_Malloc(size_t size);
YAV_API void Pendor_Free(void* pointer);
YAV_API void* Pendor_Calloc(size_t count, size_t size);
YAV_API void* Pendor_ReAlloc(void* pointer, size_t size);
YAV_API void* Pendor_Memcpy(void* destination, const void* source, size_t count);
YAV_API void* Pendor_Memset(void* destination, int value, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* YAVCODER_YAV_YAV_H_ */
