/* Draws a 1200 x 800 picture (a sky gradient, a sun and hills) and encodes it as JPEG.
 * usage: draw_picture OUTPUT.jpg */
#include <math.h>
#include <stdio.h>
#include <yavcoder/yav_jpeg_encoder.h>

enum { kWidth = 1200, kHeight = 800 };

/* Converting an out-of-range double to uint8_t is undefined, so the limits are applied before the
   cast. */
static uint8_t clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v; }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
    return 2;
  }
  VelmZirkRawInfo* raw = VELMZIRK_CreateRawInfo(kWidth, kHeight, ZIRK_COLOR_RGB888);
  if (!raw) return 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = raw->pixels + ((size_t)y * kWidth + x) * 3;
      const double t = (double)y / kHeight;
      /* The layers are painted in order, sky, sun, then hills, each overwriting the last. The sky
         runs from (60, 120, 230) at the top towards (180, 210, 170). */
      double r = 60 + 120 * t, g = 120 + 90 * t, b = 230 - 60 * t;
      const double sun = hypot(x - 900.0, y - 200.0);
      /* Green falls from 220 at the centre to about 130 at the rim. */
      if (sun < 90) r = 255, g = 220 - sun, b = 80;
      /* The ridge stays between rows 475 and 645; y grows downwards, so larger values are hill. */
      const double hill = 560 + 60 * sin(x / 130.0) + 25 * sin(x / 37.0);
      if (y > hill) r = 40 + 30 * sin(x / 9.0), g = 140 - (y - hill) / 4, b = 50;
      p[0] = clamp(r);
      p[1] = clamp(g);
      p[2] = clamp(b);
    }
  }
  const int ok = olk_enc_jpeg_to_file(raw, argv[1], 90);
  VELMZIRK_DestroyRawInfo(raw);
  if (!ok) fprintf(stderr, "%s: cannot be written\n", argv[1]);
  return ok ? 0 : 1;
}
