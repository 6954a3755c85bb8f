package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.velmarin.yav.YAVCoder;
import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.function.BiFunction;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import yavhost.LogCapture;
import yavtest.NativeTestBase;

/** The natives that copy pixels: crops, sub-images and bitmap-to-buffer copies. */
class BufferNativesTest extends NativeTestBase {
  /** Byte c of pixel (x, y) of a width-wide image of bpp bytes a pixel. */
  private static byte pattern(int x, int y, int c, int width, int bpp) {
    return (byte) (((y * width + x) * bpp + c) * 7 + 3);
  }

  private static byte[] patternImage(int width, int height, int bpp) {
    byte[] out = new byte[width * height * bpp];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < bpp; ++c) out[(y * width + x) * bpp + c] = pattern(x, y, c, width, bpp);
    return out;
  }

  /** The rectangle [l, r) x [t, b) of the pattern image, rows packed. */
  private static byte[] patternRect(int width, int bpp, int l, int t, int r, int b) {
    byte[] out = new byte[(r - l) * (b - t) * bpp];
    int i = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        for (int c = 0; c < bpp; ++c) out[i++] = pattern(x, y, c, width, bpp);
    return out;
  }

  private static Bitmap patternBitmap(int width, int height, Bitmap.Config config, int bpp) {
    Bitmap b = Bitmap.createBitmap(width, height, config);
    b.setPixels(patternImage(width, height, bpp));
    return b;
  }

  private static byte[] contents(ByteBuffer b) {
    byte[] out = new byte[b.capacity()];
    b.duplicate().clear().get(out);
    return out;
  }

  private static ByteBuffer filled(int capacity) {
    ByteBuffer b = ByteBuffer.allocateDirect(capacity);
    for (int i = 0; i < capacity; ++i) b.put(i, (byte) 0x5A);
    return b;
  }

  @BeforeEach
  void clearLog() {
    LogCapture.clear();
  }

  private static boolean logged(String line) {
    return Arrays.asList(LogCapture.lines()).contains(line);
  }

  @Test
  void cropsCopyTheRectangleOfArraysAndBitmaps() {
    final int w = 5, h = 4;
    int[] info = {0, 0, w, h};
    int[] rect = {1, 1, 4, 3};
    byte[] dst = new byte[3 * 2 * 4];
    assertEquals(1, VelmImageUtils.VlCropImage(patternImage(w, h, 4), dst, info, rect));
    assertArrayEquals(patternRect(w, 4, 1, 1, 4, 3), dst);

    for (Bitmap.Config config :
        new Bitmap.Config[] {Bitmap.Config.RGB_565, Bitmap.Config.ARGB_8888}) {
      int bpp = config == Bitmap.Config.RGB_565 ? 2 : 4;
      Bitmap b = patternBitmap(w, h, config, bpp);
      byte[] out = new byte[3 * 2 * bpp];
      assertEquals(1, VelmImageUtils.VlCropImageWithBitmap(b, out, info, rect), config.name());
      assertArrayEquals(patternRect(w, bpp, 1, 1, 4, 3), out, config.name());
      assertEquals(0, b.lockDepth());
    }
  }

  @Test
  void cropsRefuseWhatDoesNotFit() {
    final int w = 5, h = 4;
    byte[] src = patternImage(w, h, 4);
    int[] info = {0, 0, w, h};
    // Each case: source, destination length, info, rectangle.
    Object[][] cases = {
        {src, 24, info, new int[] {1, 1, 6, 3}}, // right beyond the width
        {src, 24, info, new int[] {-1, 1, 2, 3}},
        {src, 24, info, new int[] {1, 3, 4, 5}}, // bottom beyond the height
        {src, 24, info, new int[] {2, 1, 2, 3}}, // empty
        {src, 23, info, new int[] {1, 1, 4, 3}}, // destination one byte short
        {Arrays.copyOf(src, src.length - 1), 24, info, new int[] {1, 1, 4, 3}},
        {src, 24, new int[] {0, 0, w}, new int[] {1, 1, 4, 3}}, // info too short
        {src, 24, info, new int[] {1, 1, 4}},
        {src, 24, new int[] {0, 0, 100000, 100000}, new int[] {0, 0, 2, 2}},
    };
    for (Object[] c : cases) {
      byte[] dst = new byte[(Integer) c[1]];
      Arrays.fill(dst, (byte) 0x5A);
      String what = Arrays.toString((int[]) c[3]) + " into " + dst.length;
      assertEquals(
          0, VelmImageUtils.VlCropImage((byte[]) c[0], dst, (int[]) c[2], (int[]) c[3]), what);
      byte[] untouched = new byte[dst.length];
      Arrays.fill(untouched, (byte) 0x5A);
      assertArrayEquals(untouched, dst, what);
    }
    byte[] dst = new byte[24];
    assertEquals(0, VelmImageUtils.VlCropImage(null, dst, info, new int[] {1, 1, 4, 3}));
    assertEquals(0, VelmImageUtils.VlCropImage(src, null, info, new int[] {1, 1, 4, 3}));
    assertEquals(0, VelmImageUtils.VlCropImage(src, dst, null, new int[] {1, 1, 4, 3}));
    assertEquals(0, VelmImageUtils.VlCropImage(src, dst, info, null));

    Bitmap small = patternBitmap(2, 2, Bitmap.Config.ARGB_8888, 4);
    assertEquals(0, VelmImageUtils.VlCropImageWithBitmap(small, dst, info, new int[] {0, 0, 1, 1}));
    Bitmap alpha = Bitmap.createBitmap(w, h, Bitmap.Config.ALPHA_8);
    assertEquals(0, VelmImageUtils.VlCropImageWithBitmap(alpha, dst, info, new int[] {0, 0, 1, 1}));
    Bitmap locked = patternBitmap(w, h, Bitmap.Config.ARGB_8888, 4);
    locked.setFailures(true, false);
    assertEquals(
        0, VelmImageUtils.VlCropImageWithBitmap(locked, dst, info, new int[] {0, 0, 1, 1}));
    assertEquals(0, VelmImageUtils.VlCropImageWithBitmap(null, dst, info, new int[] {0, 0, 1, 1}));
  }

  @Test
  void subImageCopiesBetweenDirectBuffers() {
    final int w = 6, h = 5, bpp = 3;
    ByteBuffer src = ByteBuffer.allocateDirect(w * h * bpp);
    src.put(patternImage(w, h, bpp));
    ByteBuffer dst = filled(4 * 2 * bpp);
    assertEquals(1, YAVCoder.getSubImageBuffer(src, w, h, bpp, dst, 2, 6, 3, 5));
    assertArrayEquals(patternRect(w, bpp, 2, 3, 6, 5), contents(dst));

    int[][] refused = {
        {w, h, bpp, 2, 2, 3, 5}, // left = right
        {w, h, bpp, 2, 7, 3, 5}, // right beyond the width
        {w, h, bpp, -1, 3, 3, 5}, {w, h, bpp, 2, 6, 5, 5}, {w, h, 0, 2, 6, 3, 5},
        {0, h, bpp, 0, 0, 0, 1}, {w, h + 1, bpp, 2, 6, 3, 5}, // the source holds only w x h
        {w, h, bpp, 1, 6, 3, 5}, // 5 x 2 pixels do not fit into 4 x 2
    };
    for (int[] c : refused) {
      ByteBuffer out = filled(4 * 2 * bpp);
      assertEquals(0,
          YAVCoder.getSubImageBuffer(src, c[0], c[1], c[2], out, c[3], c[4], c[5], c[6]),
          Arrays.toString(c));
      assertArrayEquals(contents(filled(4 * 2 * bpp)), contents(out), Arrays.toString(c));
    }
    assertEquals(
        0, YAVCoder.getSubImageBuffer(ByteBuffer.allocate(90), w, h, bpp, dst, 2, 6, 3, 5));
    assertTrue(logged("6 YAV: getSubImageBuffer : GetDirectBufferAddress - srcBuffer"));
    assertEquals(0, YAVCoder.getSubImageBuffer(src, w, h, bpp, null, 2, 6, 3, 5));
    assertTrue(logged("6 YAV: getSubImageBuffer : GetDirectBufferAddress - dstBuffer"));
  }

  @Test
  void bitmapToBufferCopiesAndRefusesWithItsMessages() {
    // The two natives are one operation under two tags.
    Object[][] natives = {
        {"YAV", (BiFunction<Bitmap, ByteBuffer, Integer>) YAVCoder::MakeBufferFromBitmap},
        {"VelmBitmapFactory",
            (BiFunction<Bitmap, ByteBuffer, Integer>) VelmImageUtils::VlMakeBufferFromBitmap},
    };
    for (Object[] n : natives) {
      String tag = (String) n[0];
      @SuppressWarnings("unchecked")
      BiFunction<Bitmap, ByteBuffer, Integer> copy = (BiFunction<Bitmap, ByteBuffer, Integer>) n[1];
      Bitmap b = patternBitmap(7, 3, Bitmap.Config.RGB_565, 2);
      ByteBuffer exact = filled(7 * 3 * 2);
      assertEquals(1, copy.apply(b, exact), tag);
      assertArrayEquals(patternImage(7, 3, 2), contents(exact), tag);

      ByteBuffer oneShort = filled(7 * 3 * 2 - 1);
      assertEquals(0, copy.apply(b, oneShort), tag);
      assertArrayEquals(contents(filled(7 * 3 * 2 - 1)), contents(oneShort), tag);
      assertTrue(
          logged("6 " + tag + ": VlMakeBufferFromBitmap: pixelCount > bufferCapacity !"), tag);

      assertEquals(0, copy.apply(null, exact));
      assertTrue(logged("6 " + tag + ": VlMakeBufferFromBitmap : bitmap == NULL !"), tag);
      assertEquals(0, copy.apply(b, null));
      assertTrue(logged("6 " + tag + ": VlMakeBufferFromBitmap : buffer == NULL !"), tag);
      assertEquals(0, copy.apply(b, ByteBuffer.allocate(64)));
      assertTrue(
          logged("6 " + tag + ": VlMakeBufferFromBitmap : GetDirectBufferAddress() failed !"), tag);
      assertEquals(0, copy.apply(Bitmap.createBitmap(2, 2, Bitmap.Config.ALPHA_8), exact));
      assertTrue(logged("6 " + tag + ": VlMakeBufferFromBitmap: bitmapInfo.format is 8 !"), tag);
      b.setFailures(false, true);
      assertEquals(0, copy.apply(b, exact));
      assertTrue(
          logged("6 " + tag + ": VlMakeBufferFromBitmap: AndroidBitmap_getInfo() failed !"), tag);
      b.setFailures(true, false);
      LogCapture.clear();
      assertEquals(0, copy.apply(b, exact));
      assertEquals(0, LogCapture.lines().length, "a failed lock is silent");
      assertEquals(0, b.lockDepth());
      assertFalse(b.overrun());
    }
  }

  @Test
  void capabilityAnswersAreFixed() {
    assertEquals(0, YAVCoder.IsNeonEnable());
    assertEquals(0, YAVCoder.IsNeonDCTEnable());
    assertEquals(0, YAVCoder.IsNeonEncEnable());
    assertEquals(0, YAVCoder.IsNormalDualcoreEnable());
    assertEquals(1, YAVCoder.IsRegionDualcoreEnable());
  }

  @Test
  void resizeHalvesAndCopiesRgbaArrays() {
    final int w = 100, h = 50;
    // 2 x 2 blocks of one colour each: the half-size image holds the block colours.
    byte[] blocks = new byte[(w / 2) * (h / 2) * 4];
    new java.util.Random(3).nextBytes(blocks);
    for (int i = 3; i < blocks.length; i += 4) blocks[i] = (byte) 255;  // scaling sets it so
    byte[] src = new byte[w * h * 4];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        System.arraycopy(blocks, ((y / 2) * (w / 2) + x / 2) * 4, src, (y * w + x) * 4, 4);
    byte[] half = new byte[blocks.length];
    assertEquals(1,
        VelmImageUtils.VlResizeImage(
            src, half, new int[] {0, 0, w, h}, new int[] {0, 0, w / 2, h / 2}));
    assertArrayEquals(blocks, half);
    byte[] same = new byte[src.length];
    assertEquals(
        1, VelmImageUtils.VlResizeImage(src, same, new int[] {0, 0, w, h}, new int[] {0, 0, w, h}));
    assertArrayEquals(src, same);

    int[] info = {0, 0, w, h};
    int[] halfInfo = {0, 0, w / 2, h / 2};
    byte[] dst = new byte[half.length];
    assertEquals(
        0, VelmImageUtils.VlResizeImage(Arrays.copyOf(src, src.length - 1), dst, info, halfInfo));
    assertEquals(0, VelmImageUtils.VlResizeImage(src, new byte[half.length - 1], info, halfInfo));
    assertEquals(0, VelmImageUtils.VlResizeImage(src, dst, new int[] {0, 0, w}, halfInfo));
    assertEquals(0, VelmImageUtils.VlResizeImage(src, dst, info, new int[] {0, 0, 0, 5}));
    assertEquals(
        0, VelmImageUtils.VlResizeImage(src, dst, new int[] {0, 0, 65536, 65536}, halfInfo));
    assertEquals(0, VelmImageUtils.VlResizeImage(null, dst, info, halfInfo));
    assertEquals(0, VelmImageUtils.VlResizeImage(src, dst, info, null));
    assertArrayEquals(new byte[half.length], dst);
  }
}
