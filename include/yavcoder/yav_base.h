/* Definitions shared by every public header of the library: the export marker, the
 * pixel-format codes, the decoder's status and option codes and the last-error codes.
 * Valid C and C++. */
#ifndef YAVCODER_YAV_BASE_H
#define YAVCODER_YAV_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define YAV_EXTERN_C extern "C"
#define YAV_BEGIN_DECLS extern "C" {
#define YAV_END_DECLS }
#else
#define YAV_EXTERN_C extern
#define YAV_BEGIN_DECLS
#define YAV_END_DECLS
#endif

/* Marks a declaration that the shared library exports. */
#define YAV_API __attribute__((visibility("default")))

/* Pixel formats (ZirkColorFormat). Codes 3 and 10 to 12 only carry a byte size. */
enum {
  ZIRK_FORMAT_RGB565 = 0,
  ZIRK_FORMAT_RGB888 = 1,
  ZIRK_FORMAT_YUV420P = 2, /* planar 4:2:0: Y plane, then U, then V */
  ZIRK_FORMAT_CODE3 = 3,
  ZIRK_FORMAT_GRAY8 = 4, /* 8-bit gray, encoder input */
  ZIRK_FORMAT_ARGB8888 = 5,
  ZIRK_FORMAT_RGB565A = 6, /* RGB565 followed by an alpha byte */
  ZIRK_FORMAT_RGBA8888 = 7,
  ZIRK_FORMAT_BGRA8888 = 8,
  ZIRK_FORMAT_CODE9 = 9, /* second RGB565 code of the gray and RGB writers */
  ZIRK_FORMAT_CODE10 = 10,
  ZIRK_FORMAT_CODE11 = 11,
  ZIRK_FORMAT_CODE12 = 12
};

/* The same codes under the names that some sources still use. */
enum {
  ZIRK_COLOR_RGB565 = ZIRK_FORMAT_RGB565,
  ZIRK_COLOR_RGB888 = ZIRK_FORMAT_RGB888,
  ZIRK_COLOR_YUV420 = ZIRK_FORMAT_YUV420P,
  ZIRK_COLOR_SIZE3 = ZIRK_FORMAT_CODE3,
  ZIRK_COLOR_GRAY = ZIRK_FORMAT_GRAY8,
  ZIRK_COLOR_ARGB8888 = ZIRK_FORMAT_ARGB8888,
  ZIRK_COLOR_RGB565A = ZIRK_FORMAT_RGB565A,
  ZIRK_COLOR_RGBA8888 = ZIRK_FORMAT_RGBA8888,
  ZIRK_COLOR_BGRA8888 = ZIRK_FORMAT_BGRA8888,
  ZIRK_COLOR_RGB565_2 = ZIRK_FORMAT_CODE9,
  ZIRK_COLOR_SIZE2 = ZIRK_FORMAT_CODE10,
  ZIRK_COLOR_SIZE3B = ZIRK_FORMAT_CODE11,
  ZIRK_COLOR_SIZE4 = ZIRK_FORMAT_CODE12
};

/* Decoder stage results. */
enum {
  ZIRK_STATUS_CANCELLED = 6,
  ZIRK_STATUS_ROW_MORE = 100,
  ZIRK_STATUS_ROWS_DONE = 101,
  ZIRK_STATUS_MCU_ERROR = 102,
  ZIRK_STATUS_OK = 200,
  ZIRK_STATUS_FAIL = 201,
  ZIRK_STATUS_PUBLISHED = 301,
  ZIRK_STATUS_NOT_PUBLISHED = 302,
  ZIRK_STATUS_BEHIND = 303,
  ZIRK_STATUS_ADOPTED = 304,
  ZIRK_STATUS_PAST = 305
};

/* Iterator results. */
enum { ZIRK_ITER_FAIL = 0, ZIRK_ITER_DONE = 1, ZIRK_ITER_NOTHING = 3, ZIRK_ITER_MORE = 4 };

/* The decoder record's option word. */
enum {
  ZIRK_OPT_THUMB_MASK = 0x3,
  ZIRK_OPT_THUMB_AUTO = 0x0,
  ZIRK_OPT_THUMB_NONE = 0x1,
  ZIRK_OPT_THUMB_ONLY = 0x2,
  ZIRK_OPT_THUMB_AUTO_ROTATE = 0x3,
  ZIRK_OPT_ROTATE_MASK = 0xC,
  ZIRK_OPT_ROTATE_90 = 0x4,
  ZIRK_OPT_ROTATE_180 = 0x8,
  ZIRK_OPT_ROTATE_270 = 0xC,
  ZIRK_OPT_FIT_MASK = 0x700,
  ZIRK_OPT_FIT_CENTER = 0x000,
  ZIRK_OPT_FIT_SCALED = 0x100,
  ZIRK_OPT_FIT_TOPLEFT = 0x200,
  ZIRK_OPT_FIT_CLAMP = 0x300,
  ZIRK_OPT_FIT_EXACT = 0x700,
  ZIRK_OPT_EXIF_ORIENTATION = 0x1000,
  ZIRK_OPT_NARROW_RANGE = 0x2000,
  ZIRK_OPT_SKIP_TABLES = 0x4000,
  ZIRK_OPT_REGION_MAP = 0x10000,
  ZIRK_OPT_ISLOW_TABLE = 0x20000
};

/* Decode modes. */
enum {
  ZIRK_MODE_DEFAULT = 0,
  ZIRK_MODE_FAST_CONVERT = 1,
  ZIRK_MODE_SPEED = 2,
  ZIRK_MODE_SPEED_FULL = 3,
  ZIRK_MODE_EIGHTH = 4,
  ZIRK_MODE_THUMBNAIL = 6
};

/* Codes of the last-error word gVELMZIRK_Error. */
enum {
  ZIRK_ERR_NONE = 0,
  ZIRK_ERR_NULL_RECORD = 1,
  ZIRK_ERR_INIT = 2,
  ZIRK_ERR_NO_MEMORY = 4,
  ZIRK_ERR_BAD_HEADER = 5,
  ZIRK_ERR_STREAM_KIND = 11,
  ZIRK_ERR_EMPTY_MEMORY = 12,
  ZIRK_ERR_OPEN = 13
};

/* Image type codes of detection. */
enum {
  ZIRK_IMAGE_NONE = 0,
  ZIRK_IMAGE_JPEG = 1,
  ZIRK_IMAGE_BMP = 2,
  ZIRK_IMAGE_PNG = 3,
  ZIRK_IMAGE_GIF = 4,
  ZIRK_IMAGE_WBMP = 5,
  ZIRK_IMAGE_ANIGIF = 6,
  ZIRK_IMAGE_UNKNOWN = ZIRK_IMAGE_NONE, /* the same codes under other names */
  ZIRK_IMAGE_ANIMATED_GIF = ZIRK_IMAGE_ANIGIF
};

#endif
