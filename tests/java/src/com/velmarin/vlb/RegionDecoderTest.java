package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/** Region decoders: rectangles against the whole decode, clipping, opening and handle life. */
class RegionDecoderTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int W = 200, H = 120;
  private static final int RGBA = 7, RGB565 = 0;

  private static VelmBitmapFactory.Options options() {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.mDecodeHandle = -7;
    return o;
  }

  /** A region decoder over the file, registered to be cleaned by the test. */
  private VelmBitmapRegionDecoderInternal open(Path file) {
    VelmBitmapFactory.Options o = options();
    VelmBitmapRegionDecoderInternal d =
        VelmBitmapRegionDecoderNative.nativeNewInstance(file.toString(), 0, o);
    assertNotNull(d);
    assertEquals(o.mDecodeHandle, d.mHandle, "the handle is also in the options");
    final int h = d.mHandle;
    expectDead("region decoder " + h, () -> VelmBitmapRegionDecoderNative.nativeGetWidth(h) == 0);
    return d;
  }

  private static byte[] whole(Path file, int format, int bpp) {
    byte[] pixels = PlainCalls.decode(
        file.toString(), null, format, 0x20001, -1, W, H, null, W * H * bpp, false);
    assertNotNull(pixels);
    return pixels;
  }

  private static byte[] rect(byte[] whole, int x, int y, int w, int h, int bpp) {
    byte[] out = new byte[w * h * bpp];
    for (int r = 0; r < h; ++r) {
      System.arraycopy(whole, ((y + r) * W + x) * bpp, out, r * w * bpp, w * bpp);
    }
    return out;
  }

  @Test
  void rectanglesEqualThatRectangleOfTheWholeDecode() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "rects", W, H, false);
    byte[] rgba = whole(jpeg, RGBA, 4);
    byte[] rgb565 = whole(jpeg, RGB565, 2);
    VelmBitmapRegionDecoderInternal d = open(jpeg);
    assertEquals(W, VelmBitmapRegionDecoderNative.nativeGetWidth(d.mHandle));
    assertEquals(H, VelmBitmapRegionDecoderNative.nativeGetHeight(d.mHandle));
    int[][] rects = {{0, 0, W, H}, {37, 21, 50, 40}, {W - 1, H - 1, 1, 1}, {96, 32, 16, 16}};
    for (int[] r : rects) {
      String what = Arrays.toString(r);
      Bitmap b = Bitmap.createBitmap(r[2], r[3], Bitmap.Config.ARGB_8888);
      assertEquals(1,
          VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(
              b, d.mHandle, r[0], r[1], r[2], r[3], 0, 1),
          what);
      assertArrayEquals(rect(rgba, r[0], r[1], r[2], r[3], 4), b.pixels(), what);
      assertFalse(b.overrun(), what);
      ByteBuffer out = ByteBuffer.allocateDirect(r[2] * r[3] * 2);
      assertEquals(1,
          VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
              out, d.mHandle, r[0], r[1], r[2], r[3], 1, 1),
          what);
      byte[] got = new byte[r[2] * r[3] * 2];
      out.get(got);
      assertArrayEquals(rect(rgb565, r[0], r[1], r[2], r[3], 2), got, what);
    }
    // A destination one byte short is refused, and the decoder stays usable.
    assertEquals(0,
        VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
            ByteBuffer.allocateDirect(16 * 16 * 2 - 1), d.mHandle, 0, 0, 16, 16, 1, 1));
    assertEquals(W, VelmBitmapRegionDecoderNative.nativeGetWidth(d.mHandle));
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(d.mHandle));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeClean(d.mHandle));
  }

  @Test
  void clippedRectanglesLandWhereTheyBelong() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "clip", W, H, false);
    byte[] rgba = whole(jpeg, RGBA, 4);
    VelmBitmapRegionDecoderInternal d = open(jpeg);
    // x, y, w, h asked; the part inside the picture and its column in the bitmap
    int[][] cases = {{-10, 0, 40, 20, 0, 0, 30, 20, 10}, {-10, 5, W + 20, 10, 0, 5, W, 10, 10},
        {W - 20, H - 8, 30, 16, W - 20, H - 8, 20, 8, 0}, {8, 8, 24, 24, 8, 8, 24, 24, 0}};
    for (int[] c : cases) {
      String what = Arrays.toString(c);
      int bw = c[2], bh = c[3];
      byte[] fill = new byte[bw * bh * 4];
      Arrays.fill(fill, (byte) 0x5A);
      Bitmap b = Bitmap.createBitmap(bw, bh, Bitmap.Config.ARGB_8888);
      b.setPixels(fill);
      assertEquals(1,
          VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(
              b, d.mHandle, c[0], c[1], c[2], c[3], false, 1),
          what);
      byte[] expected = fill.clone();
      byte[] part = rect(rgba, c[4], c[5], c[6], c[7], 4);
      int top = c[5] - c[1];
      for (int r = 0; r < c[7]; ++r) {
        System.arraycopy(part, r * c[6] * 4, expected, ((top + r) * bw + c[8]) * 4, c[6] * 4);
      }
      assertArrayEquals(expected, b.pixels(), what);
      assertFalse(b.overrun(), what);
    }
    // Wholly outside the picture: -1 and the bitmap untouched.
    byte[] fill = new byte[20 * 4 * 4];
    Bitmap b = Bitmap.createBitmap(20, 4, Bitmap.Config.ARGB_8888);
    b.setPixels(fill);
    assertEquals(-1,
        VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(
            b, d.mHandle, -30, 0, 20, 4, false, 1));
    assertEquals(-1,
        VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(b, d.mHandle, W, 0, 20, 4, false, 1));
    assertArrayEquals(fill, b.pixels());
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(d.mHandle));
  }

  @Test
  void openingRefusesWhatMakesNoRegionDecoder() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "open", W, H, false);
    Path narrow = Fixtures.jpeg(dir, "narrow", 15, 100, false);
    Path smallest = Fixtures.jpeg(dir, "smallest", 16, 16, false);
    Path png = Fixtures.converted(dir, "open", 32, 32, "PNG", "png");
    byte[] bytes = Files.readAllBytes(jpeg);
    byte[] shifted = new byte[bytes.length + 1];
    System.arraycopy(bytes, 0, shifted, 1, bytes.length);
    Path shiftedFile = dir.resolve("shifted.jpg");
    Files.write(shiftedFile, shifted);
    for (Path p : new Path[] {narrow, png, shiftedFile, dir.resolve("none")}) {
      VelmBitmapFactory.Options o = options();
      assertNull(VelmBitmapRegionDecoderNative.nativeNewInstance(p.toString(), 0, o), p.toString());
      assertTrue(o.mDecodeHandle == 0 || o.mDecodeHandle == -7, p.toString());
    }
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstance(jpeg.toString(), 0, null));
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstance(null, 0, options()));
    int[][] ranges = {{-1, 10}, {0, 2}, {1, bytes.length}, {bytes.length, 1}};
    for (int[] r : ranges) {
      assertNull(
          VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(bytes, r[0], r[1], 0, options()),
          Arrays.toString(r));
    }
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(
        shifted, 0, shifted.length, 0, options()));

    VelmBitmapRegionDecoderInternal small = open(smallest);
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(small.mHandle));
    // From a byte range, which the decoder copies.
    byte[] padded = new byte[bytes.length + 7];
    System.arraycopy(bytes, 0, padded, 3, bytes.length);
    VelmBitmapRegionDecoderInternal fromBuffer =
        VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(
            padded, 3, bytes.length, 0, options());
    assertNotNull(fromBuffer);
    Arrays.fill(padded, (byte) 0);
    Bitmap b = Bitmap.createBitmap(16, 16, Bitmap.Config.ARGB_8888);
    assertEquals(1,
        VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(
            b, fromBuffer.mHandle, 8, 8, 16, 16, 0, 1));
    assertArrayEquals(rect(whole(jpeg, RGBA, 4), 8, 8, 16, 16, 4), b.pixels());
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(fromBuffer.mHandle));

    // Handle 0 and dead numbers.
    assertEquals(-1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, 0, 0, 0, 4, 4, 0, 1));
    assertEquals(
        -1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(b, 0, 0, 0, 4, 4, false, 1));
    assertEquals(0,
        VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
            ByteBuffer.allocateDirect(64), 0, 0, 0, 4, 4, 0, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeGetWidth(0));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeGetHeight(fromBuffer.mHandle));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeClean(0));
    assertEquals(0, b.lockDepth());
  }

  @Test
  void decodeHandlesBecomeRegionDecodersOnlyWithAMap() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "opt", W, H, false);
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(jpeg.toString(), o, false));
    final int h = o.mDecodeHandle;
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceWithOpt(0, h), "no map");
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceWithOpt(0, 0));
    assertEquals(1,
        VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
            h, ByteBuffer.allocateDirect(W * H * 2), W, H),
        "the handle is still the caller's");

    // Opening with a preview: an RGBA bitmap of the picture at 1/8 receives it; one of
    // another format is left alone. Either way the decoder is made.
    Bitmap preview = Bitmap.createBitmap(W / 8, H / 8, Bitmap.Config.ARGB_8888);
    byte[] blank = preview.pixels();
    VelmBitmapRegionDecoderInternal d = VelmBitmapRegionDecoderNative.nativeNewInstanceWithDec(
        jpeg.toString(), preview, 8, 0, options());
    assertNotNull(d);
    assertFalse(Arrays.equals(blank, preview.pixels()), "the preview was written");
    Bitmap b = Bitmap.createBitmap(16, 16, Bitmap.Config.ARGB_8888);
    assertEquals(
        1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, d.mHandle, 0, 0, 16, 16, 0, 1));
    assertArrayEquals(rect(whole(jpeg, RGBA, 4), 0, 0, 16, 16, 4), b.pixels());
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(d.mHandle));
    Bitmap other = Bitmap.createBitmap(W / 8, H / 8, Bitmap.Config.RGB_565);
    byte[] untouched = other.pixels();
    d = VelmBitmapRegionDecoderNative.nativeNewInstanceWithDec(
        jpeg.toString(), other, 8, 0, options());
    assertNotNull(d);
    assertArrayEquals(untouched, other.pixels());
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(d.mHandle));
  }
}
