/* Image scaler: resizing and format conversion between RGB565, RGB888, ARGB8888, RGBA8888
 * and BGRA8888 with rotation by quarter turns (four-sample averaging, or one sample per
 * pixel), bicubic resizing, and scalers for 8- and 16-bit planes, RGBA8888 and planar
 * YUV 4:2:0, whole or in strips of rows. Valid C and C++.
 *
 * Sizes are in pixels; strides, where given, in pixels, not bytes. Rotations are clockwise
 * angles in degrees (0, 90, 180, 270); the destination width and height name the scaled
 * image before rotation, so with 90 or 270 the destination buffer holds `width` rows of
 * `height` pixels. The caller owns every buffer and guarantees its extent; nothing is kept
 * after a call returns. Source and destination must not overlap.
 *
 * A call with a null pixel pointer, a size of 0 or less, a stride narrower than its row,
 * an unsupported format or rotation, or a failed allocation writes nothing and leaves
 * nothing allocated. Only OlkScale reports a result. */
#ifndef YAVCODER_YAV_SCALER_H
#define YAVCODER_YAV_SCALER_H

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

/* One image, passed by value. The reserved words are not read by the scaler. */
typedef struct OlkImageInfo {
  int32_t width;
  int32_t height;
  void* pixels; /* first pixel */
  int32_t reserved1[5];
  int32_t format; /* ZIRK_FORMAT_RGB565, _RGB888, _ARGB8888, _RGBA8888 or _BGRA8888 */
  int32_t reserved2;
  int32_t stride; /* row stride in pixels */
} OlkImageInfo;

/* ---- Four-sample scaler --------------------------------------------------------------
 * Each destination pixel is the floored mean of the four source samples at the quarter
 * points of the area it covers. Output alpha is 255, except in a same-size conversion
 * between formats that both carry alpha, which keeps the source alpha. */

/* Chooses the converter of the source format; another source format does nothing. */
YAV_API void olk_resize_with_rotate(OlkImageInfo src, OlkImageInfo dst, int32_t rotation);
/* olk_resize_with_rotate with rotation 0. */
YAV_API void olk_resize_ex(OlkImageInfo src, OlkImageInfo dst);
/* Does nothing. */
YAV_API void olk_resize(void);

/* One per source format. Shrinking on both axes (strictly), keeping the size, and every
 * other ratio take three different paths. */
YAV_API void __OlkResizeRGB565Ex(const void* src, int32_t srcWidth, int32_t srcHeight,
                                 int32_t srcStride, void* dst, int32_t dstWidth, int32_t dstHeight,
                                 int32_t dstStride, int32_t dstFormat, int32_t rotation);
YAV_API void __OlkResizeRGB888Ex(const void* src, int32_t srcWidth, int32_t srcHeight,
                                 int32_t srcStride, void* dst, int32_t dstWidth, int32_t dstHeight,
                                 int32_t dstStride, int32_t dstFormat, int32_t rotation);
YAV_API void __OlkResizeARGB8888Ex(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStride, void* dst, int32_t dstWidth,
                                   int32_t dstHeight, int32_t dstStride, int32_t dstFormat,
                                   int32_t rotation);
YAV_API void __OlkResizeRGBA8888Ex(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStride, void* dst, int32_t dstWidth,
                                   int32_t dstHeight, int32_t dstStride, int32_t dstFormat,
                                   int32_t rotation);
YAV_API void __OlkResizeBGRA8888Ex(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStride, void* dst, int32_t dstWidth,
                                   int32_t dstHeight, int32_t dstStride, int32_t dstFormat,
                                   int32_t rotation);

/* Scales packed RGB565 into an RGB565 destination of dstWidth x dstHeight (stride
 * dstWidth). Mode 2 stretches; any other mode keeps the aspect ratio, and mode 1 centres
 * the result, the others place it at the top-left. Pixels outside the scaled rectangle
 * keep their contents. Returns 1 when the image was scaled, 0 when nothing was written
 * (a null pointer, a size of 0 or less, a fitted size of 0, or no memory). */
YAV_API int32_t OlkScale(const void* src, int32_t srcWidth, int32_t srcHeight, void* dst,
                         int32_t dstWidth, int32_t dstHeight, int32_t mode);

/* ---- One-sample scaler ---------------------------------------------------------------
 * Each destination pixel copies the source pixel under its centre; alpha as above. */

YAV_API void olk_fast_resize_with_rotate(OlkImageInfo src, OlkImageInfo dst, int32_t rotation);
YAV_API void __olkResizeRGB5651S(const void* src, int32_t srcWidth, int32_t srcHeight,
                                 int32_t srcStride, void* dst, int32_t dstWidth, int32_t dstHeight,
                                 int32_t dstStride, int32_t dstFormat, int32_t rotation);
YAV_API void __olkResizeRGB8881S(const void* src, int32_t srcWidth, int32_t srcHeight,
                                 int32_t srcStride, void* dst, int32_t dstWidth, int32_t dstHeight,
                                 int32_t dstStride, int32_t dstFormat, int32_t rotation);
YAV_API void __olkResizeARGB88881S(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStride, void* dst, int32_t dstWidth,
                                   int32_t dstHeight, int32_t dstStride, int32_t dstFormat,
                                   int32_t rotation);
YAV_API void __olkResizeRGBA88881S(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStride, void* dst, int32_t dstWidth,
                                   int32_t dstHeight, int32_t dstStride, int32_t dstFormat,
                                   int32_t rotation);
YAV_API void __olkResizeBGRA88881S(const void* src, int32_t srcWidth, int32_t srcHeight,
                                   int32_t srcStride, void* dst, int32_t dstWidth,
                                   int32_t dstHeight, int32_t dstStride, int32_t dstFormat,
                                   int32_t rotation);

/* ---- Plane and strip scalers ---------------------------------------------------------
 * Planes are packed rows (stride = width). Each destination sample is the sum of its four
 * quarter-point source samples, each divided by 4 first, so 255 becomes 252. Functions
 * marked "adds" add into the destination, which the caller passes filled with zeros; the
 * others clear it first. A source height of 0 or less adds nothing.
 *
 * Planar YUV 4:2:0 images and strips: the Y plane, then U, then V, each packed; chroma
 * planes are ((w + 1) / 2) x ((h + 1) / 2). A strip holds destination rows firstRow to
 * firstRow + stripHeight - 1 of the scaled image (rows past its bottom keep what the
 * buffer held): stripHeight luma rows of dstWidth bytes, then (stripHeight + 1) / 2 rows of
 * U and as many of V, (dstWidth + 1) / 2 bytes each, starting at chroma row firstRow / 2.
 * A companion plane has the luma's size and is scaled like it into its own strip.
 * A negative firstRow writes nothing. */

YAV_API void olk_resize_alpha_image(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                                    int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
YAV_API void olk_resize_alpha_channel(const uint16_t* src, uint16_t* dst, int32_t srcWidth,
                                      int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
/* Adds. The four bytes of a pixel are scaled as independent channels, alpha included. */
YAV_API void olk_resize_rgba8888(const uint8_t* src, uint8_t* dst, int32_t srcWidth,
                                 int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
/* src[0] holds the source: Y, then U and V of srcWidth * srcHeight / 4 bytes each; the
 * width must be even and the height a multiple of 4, else nothing is written. dst holds
 * dstHeight luma row pointers, then (dstHeight + 1) / 2 U and as many V row pointers. When
 * both destination sizes are multiples of 4 the planar image is written contiguously at
 * dst[0]; otherwise the picture is scaled to the sizes rounded up to multiples of 4 and its
 * top-left part is copied through the row pointers. */
YAV_API void olk_resize_yuv420(uint8_t* const* src, uint8_t* const* dst, int32_t srcWidth,
                               int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
/* Adds. One 8-bit plane into a strip of stripHeight rows of dstWidth bytes. */
YAV_API void olk_resize_alpha_mcu_scaler(const uint8_t* src, uint8_t* dstStrip, int32_t srcWidth,
                                         int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                         int32_t firstRow, int32_t stripHeight);
/* Adds. A YUV 4:2:0 image and an 8-bit companion plane. */
YAV_API void olk_resize_mcu_scaler(const uint8_t* src, const uint8_t* srcCompanion,
                                   uint8_t* dstStrip, uint8_t* dstCompanionStrip, int32_t srcWidth,
                                   int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                   int32_t firstRow, int32_t stripHeight);
/* A strip of 16 rows of a YUV 4:2:0 image and a 16-bit companion plane; clears both strips
 * (dstWidth * 16 + ((dstWidth + 1) / 2) * 16 bytes, and dstWidth * 16 samples) first. */
YAV_API void olk_resize_ge_scaler(const uint8_t* src, const uint16_t* srcCompanion,
                                  uint8_t* dstStrip, uint16_t* dstCompanionStrip, int32_t srcWidth,
                                  int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                  int32_t firstRow);

/* ---- Bicubic scaler ------------------------------------------------------------------
 * Separable four-point cubic interpolation in 16.16 fixed point. The source is srcWidth x
 * srcHeight packed pixels of format 0 (RGB565) or 1 (RGB888); destination row i is
 * written at pixel xOffset of the row that dstRows[yOffset + i] points to. Edge pixels
 * repeat. Another format, or a size of 0 or less, writes nothing. */
YAV_API void olk_resize_bicubic(const void* src, uint8_t* const* dstRows, int32_t srcWidth,
                                int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                int32_t xOffset, int32_t yOffset, int32_t format);
/* The cubic through p1 (t = 0) towards p2 (t -> 65536), with slope p2 - p0, saturated to
 * 0..255. t is a 16.16 fraction: only its low 16 bits are used. */
YAV_API uint8_t _cubic(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint32_t t);
/* Interpolates red, green and blue of four pixels separately and stores one pixel. For
 * RGB888 t is truncated to an integer and taken within 0..65535. */
YAV_API void _interpolate_rgb565(const uint16_t* p0, const uint16_t* p1, const uint16_t* p2,
                                 const uint16_t* p3, uint32_t t, uint16_t* out);
YAV_API void _interpolate_rgb888(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                 const uint8_t* p3, double t, uint8_t* out);

YAV_END_DECLS

#endif
