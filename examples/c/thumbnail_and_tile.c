/* Reports an image's type and size, then writes a thumbnail and a 256 x 256 tile of its
 * centre as JPEG files. usage: thumbnail_and_tile IMAGE OUTPUT-FOLDER */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <yavcoder/yav_bmp.h>
#include <yavcoder/yav_decoder.h>
#include <yavcoder/yav_jpeg_decoder.h>
#include <yavcoder/yav_jpeg_encoder.h>
#include <yavcoder/yav_scaler.h>

enum { kThumbSide = 160, kTileSide = 256, kQuality = 90 };

static const char* typeName(uint32_t type) {
  switch (type) {
    case ZIRK_IMAGE_JPEG:
      return "JPEG";
    case ZIRK_IMAGE_BMP:
      return "BMP";
    case ZIRK_IMAGE_PNG:
      return "PNG";
    case ZIRK_IMAGE_GIF:
    case ZIRK_IMAGE_ANIMATED_GIF:
      return "GIF";
    case ZIRK_IMAGE_WBMP:
      return "WBMP";
    default:
      return "unknown";
  }
}

/* Writes width x height RGBA pixels (row stride `stride` pixels) as a JPEG file. */
static int writeJpeg(const char* path, const uint8_t* rgba, int width, int height, int stride) {
  /* The raw image holds tightly packed rows while the source rows are `stride` pixels apart, so
     the copy goes row by row. That lets the caller pass a window inside a larger picture. */
  VelmZirkRawInfo* raw = VELMZIRK_CreateRawInfo(width, height, ZIRK_COLOR_RGBA8888);
  if (!raw) return 0;
  for (int y = 0; y < height; ++y)
    memcpy(raw->pixels + (size_t)y * width * 4, rgba + ((size_t)y * stride) * 4, (size_t)width * 4);
  const int ok = olk_enc_jpeg_to_file(raw, path, kQuality);
  VELMZIRK_DestroyRawInfo(raw);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s IMAGE OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, argv[1], 0, ZIRK_COLOR_RGBA8888, 0);
  if (!record) {
    fprintf(stderr, "%s: cannot be opened\n", argv[1]);
    return 1;
  }
  VELMZIRK_ImageInfo info;
  memset(&info, 0, sizeof info);
  /* Parsing comes before decoding because it supplies the type that selects the decoder and the
     size of the pixel buffer. */
  const uint32_t type = VELMZIRK_Parser(record, &info);
  if (type == ZIRK_IMAGE_UNKNOWN) {
    fprintf(stderr, "%s: not an image that the library reads\n", argv[1]);
    VELMZIRK_DestroyDecInfo(record);
    return 1;
  }
  /* The library recognises more types than this program decodes. Zero dimensions are turned away
     here too, which keeps the divisions for the thumbnail size valid. */
  if ((type != ZIRK_IMAGE_JPEG && type != ZIRK_IMAGE_BMP) || info.width == 0 || info.height == 0) {
    fprintf(stderr, "%s: %s, not an image that this example decodes\n", argv[1], typeName(type));
    VELMZIRK_DestroyDecInfo(record);
    return 1;
  }

  const int width = (int)info.width, height = (int)info.height;
  /* The cast makes the product size_t, so a large picture does not overflow int. */
  uint8_t* pixels = malloc((size_t)width * height * 4);
  /* Stays 0 if the allocation fails, so that case leaves through the same exit as a refused
     decode. */
  int decoded = 0;
  if (pixels) {
    decoded = type == ZIRK_IMAGE_JPEG ? VELMZIRK_DecodeJPEG(record, pixels, width, height)
                                      : VELMZIRKI_DecodeBMP(record, pixels, width, height);
  }
  /* The pixels are now in our own buffer, so the record can go before the result is checked, on
     both paths. */
  VELMZIRK_DestroyDecInfo(record);
  if (!decoded) {
    fprintf(stderr, "%s: %s, %d x %d, which the library refused to decode\n", argv[1],
            typeName(type), width, height);
    free(pixels);
    return 1;
  }
  printf("%s: %s, %d x %d\n", argv[1], typeName(type), width, height);

  /* The thumbnail keeps the aspect ratio within kThumbSide x kThumbSide. */
  int thumbW = kThumbSide, thumbH = kThumbSide;
  /* The longer side becomes 160 and the other is scaled and rounded down: 4000 x 3000 gives 160 x
     120, and 3000 x 4000 gives 120 x 160. A smaller picture is enlarged: 80 x 60 also gives 160 x
     120. The long long product avoids overflow. */
  if (width >= height)
    thumbH = (int)((long long)height * kThumbSide / width);
  else
    thumbW = (int)((long long)width * kThumbSide / height);
  /* Very narrow pictures round down to nothing: 4000 x 10 gives a height of 1600 / 4000 = 0, which
     is raised to 1. */
  if (thumbW < 1) thumbW = 1;
  if (thumbH < 1) thumbH = 1;
  uint8_t* thumb = malloc((size_t)thumbW * thumbH * 4);
  OlkImageInfo src = {width, height, pixels, {0}, ZIRK_COLOR_RGBA8888, 0, width};
  OlkImageInfo dst = {thumbW, thumbH, thumb, {0}, ZIRK_COLOR_RGBA8888, 0, thumbW};
  if (thumb) olk_resize_ex(src, dst);

  char path[4096];
  int status = 0;
  snprintf(path, sizeof path, "%s/thumbnail.jpg", argv[2]);
  /* A thumbnail that could not be allocated is reported like one that could not be written. Either
     way the program goes on to the tile and remembers the failure in status. */
  if (thumb && writeJpeg(path, thumb, thumbW, thumbH, thumbW)) {
    printf("thumbnail %d x %d: %s\n", thumbW, thumbH, path);
  } else {
    fprintf(stderr, "%s: cannot be written\n", path);
    status = 1;
  }

  /* A picture smaller than the tile in one direction contributes its full extent there, with an
     offset of 0. For 4000 x 3000 the tile starts at (1872, 1372). */
  const int tileW = width < kTileSide ? width : kTileSide;
  const int tileH = height < kTileSide ? height : kTileSide;
  const int x0 = (width - tileW) / 2, y0 = (height - tileH) / 2;
  snprintf(path, sizeof path, "%s/tile.jpg", argv[2]);
  /* Points at the tile's first pixel inside the full picture and passes the picture's width as the
     stride, so no separate crop is needed. */
  if (writeJpeg(path, pixels + ((size_t)y0 * width + x0) * 4, tileW, tileH, width)) {
    printf("tile %d x %d at (%d, %d): %s\n", tileW, tileH, x0, y0, path);
  } else {
    fprintf(stderr, "%s: cannot be written\n", path);
    status = 1;
  }
  free(thumb);
  free(pixels);
  return status;
}
