package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.NativeTestBase;

/** EncodeJPEG, read back by djpeg. */
class EncodeJpegTest extends NativeTestBase {
  @TempDir Path dir;

  /** A smooth picture: red across, green down, blue constant. */
  private static int[] rgbAt(int x, int y, int w, int h) {
    return new int[] {x * 255 / (w - 1), y * 255 / (h - 1), 96};
  }

  private static Bitmap picture(int w, int h, Bitmap.Config config) {
    Bitmap b = Bitmap.createBitmap(w, h, config);
    boolean rgba = config == Bitmap.Config.ARGB_8888;
    byte[] px = new byte[w * h * (rgba ? 4 : 2)];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int[] c = rgbAt(x, y, w, h);
        int i = y * w + x;
        if (rgba) {
          px[4 * i] = (byte) c[0];
          px[4 * i + 1] = (byte) c[1];
          px[4 * i + 2] = (byte) c[2];
          px[4 * i + 3] = (byte) 255;
        } else {
          int v = (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3;
          px[2 * i] = (byte) v;
          px[2 * i + 1] = (byte) (v >> 8);
        }
      }
    b.setPixels(px);
    return b;
  }

  /** djpeg's RGB of a stream, checked against the picture: mean error below 4 levels. */
  private void readByDjpeg(byte[] jpeg, int w, int h) throws Exception {
    Path file = dir.resolve("out.jpg");
    Files.write(file, jpeg);
    byte[] ppm = run("djpeg", "-pnm", file.toString());
    assertNotNull(ppm, "djpeg refused the stream");
    String header = "P6\n" + w + " " + h + "\n255\n";
    assertEquals(header, new String(ppm, 0, header.length(), "US-ASCII"));
    long error = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int[] c = rgbAt(x, y, w, h);
        for (int k = 0; k < 3; ++k)
          error += Math.abs((ppm[header.length() + 3 * (y * w + x) + k] & 0xFF) - c[k]);
      }
    assertTrue(error < 4L * 3 * w * h, "mean error " + (double) error / (3.0 * w * h));
  }

  @Test
  void encodesBitmapsThatDjpegReads() throws Exception {
    int[][] sizes = {{64, 48}, {33, 17}, {40, 520}};
    for (Bitmap.Config config :
        new Bitmap.Config[] {Bitmap.Config.RGB_565, Bitmap.Config.ARGB_8888}) {
      for (int[] s : sizes) {
        Bitmap b = picture(s[0], s[1], config);
        byte[] out = new byte[1 << 20];
        Arrays.fill(out, (byte) 0x5A);
        int n = VelmBitmapFactory.EncodeJPEG(b, out, 1000, 90);
        String what = config + " " + s[0] + "x" + s[1];
        assertTrue(n > 0, what);
        assertEquals((byte) 0xFF, out[0], what);
        assertEquals((byte) 0xD8, out[1], what);
        assertEquals((byte) 0xFF, out[n - 2], what);
        assertEquals((byte) 0xD9, out[n - 1], what);
        assertEquals((byte) 0x5A, out[n], what + ": bytes past the stream keep their values");
        readByDjpeg(Arrays.copyOf(out, n), s[0], s[1]);
        assertEquals(0, b.lockDepth());
      }
    }
  }

  @Test
  void aStreamThatDoesNotFitLeavesTheArray() {
    Bitmap b = picture(64, 48, Bitmap.Config.RGB_565);
    byte[] big = new byte[1 << 20];
    int n = VelmBitmapFactory.EncodeJPEG(b, big, 0, 75);
    assertTrue(n > 0);
    byte[] exact = new byte[n];
    assertEquals(n, VelmBitmapFactory.EncodeJPEG(b, exact, n, 75));
    assertArrayEquals(Arrays.copyOf(big, n), exact);
    // A large capacity with a short array: the block starts small and the stream is refused.
    byte[] oneShort = new byte[n - 1];
    Arrays.fill(oneShort, (byte) 0x5A);
    assertEquals(0, VelmBitmapFactory.EncodeJPEG(b, oneShort, Integer.MAX_VALUE, 75));
    byte[] untouched = new byte[n - 1];
    Arrays.fill(untouched, (byte) 0x5A);
    assertArrayEquals(untouched, oneShort);
  }

  @Test
  void refusesBadBitmaps() {
    byte[] out = new byte[4096];
    assertEquals(-2, VelmBitmapFactory.EncodeJPEG(null, out, 4096, 75));
    assertEquals(-3,
        VelmBitmapFactory.EncodeJPEG(
            Bitmap.createBitmap(8, 8, Bitmap.Config.ALPHA_8), out, 4096, 75));
    Bitmap b = picture(16, 16, Bitmap.Config.RGB_565);
    b.setFailures(false, true);
    assertEquals(-3, VelmBitmapFactory.EncodeJPEG(b, out, 4096, 75));
    b.setFailures(true, false);
    assertEquals(0, VelmBitmapFactory.EncodeJPEG(b, out, 4096, 75));
    b.setFailures(false, false);
    assertEquals(0, VelmBitmapFactory.EncodeJPEG(b, null, 4096, 75));
    assertTrue(VelmBitmapFactory.EncodeJPEG(b, out, -5, 75) > 0,
        "a capacity below 1 starts with no block");
  }
}
