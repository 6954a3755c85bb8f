package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/** Region decoders: opening and mapping, rectangles against the plain calls, and their life. */
class RegionDecoderTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int W = 200, H = 150;
  private static final byte FILL = 0x5A;

  private static VelmBitmapFactory.Options options() {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.mDecodeHandle = -7;
    return o;
  }

  private final List<Integer> opened = new ArrayList<>();

  /** Registers the region decoder, to be dead once the test has cleaned it. */
  private VelmBitmapRegionDecoderInternal track(VelmBitmapRegionDecoderInternal r) {
    assertNotNull(r);
    final int h = r.mHandle;
    opened.add(h);
    expectDead("region handle " + h, () -> VelmBitmapRegionDecoderNative.nativeGetWidth(h) == 0);
    return r;
  }

  /** Cleans every region decoder the test opened that is still live. */
  private void cleanAll() {
    for (int h : opened) {
      VelmBitmapRegionDecoderNative.nativeClean(h);
    }
  }

  private static Bitmap filled(int w, int h, Bitmap.Config config) {
    Bitmap b = Bitmap.createBitmap(w, h, config);
    byte[] fill = new byte[w * h * (config == Bitmap.Config.ARGB_8888 ? 4 : 2)];
    Arrays.fill(fill, FILL);
    b.setPixels(fill);
    return b;
  }

  private static int planarBytes(int w, int h) {
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
  }

  @Test
  void rectanglesGiveThePlainCallsBytes() throws Exception {
    for (boolean progressive : new boolean[] {false, true}) {
      Path file = Fixtures.jpeg(dir, "r" + progressive, W, H, progressive);
      byte[] bytes = Files.readAllBytes(file);
      byte[] padded = new byte[bytes.length + 7];
      System.arraycopy(bytes, 0, padded, 5, bytes.length);
      VelmBitmapFactory.Options o = options();
      VelmBitmapRegionDecoderInternal fromPath =
          track(VelmBitmapRegionDecoderNative.nativeNewInstance(file.toString(), 0, o));
      assertEquals(fromPath.mHandle, o.mDecodeHandle);
      VelmBitmapRegionDecoderInternal fromBuffer = track(
          VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(padded, 5, bytes.length, 0, o));
      Arrays.fill(padded, (byte) 0); // the decoder holds its own copy
      // x, y, w, h in the reduced image, and the sample size
      int[][] rects = {{0, 0, W, H, 1}, {17, 9, 33, 21, 1}, {150, 100, 50, 50, 1},
          {5, 3, 40, 30, 2}, {0, 0, W / 3, H / 3, 3}, {60, 40, 6, 10, 3}};
      int compared = 0;
      for (VelmBitmapRegionDecoderInternal r : new VelmBitmapRegionDecoderInternal[] {
               fromPath, fromBuffer}) {
        assertEquals(W, VelmBitmapRegionDecoderNative.nativeGetWidth(r.mHandle));
        assertEquals(H, VelmBitmapRegionDecoderNative.nativeGetHeight(r.mHandle));
        for (int[] c : rects) {
          int x = c[0], y = c[1], w = c[2], h = c[3], s = c[4];
          String what = (progressive ? "progressive " : "baseline ") + Arrays.toString(c);
          byte[] rgba = PlainCalls.region(file.toString(), 7, x, y, w, h, s, w * h * 4);
          byte[] rgb565 = PlainCalls.region(file.toString(), 0, x, y, w, h, s, w * h * 2);
          byte[] planar =
              PlainCalls.region(file.toString(), 2, x, y, w, h, s, planarBytes(w, h));
          // The decoder may refuse a reduced rectangle; the natives then fail as the call does.
          int want = rgba != null ? 1 : 0;
          Bitmap a = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
          assertEquals(want,
              VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(a, r.mHandle, x, y, w, h, 0, s));
          Bitmap b = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
          assertEquals(want,
              VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, r.mHandle, x, y, w, h, 1, s));
          ByteBuffer p = ByteBuffer.allocateDirect(planarBytes(w, h));
          assertEquals(want, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
                                 p, r.mHandle, x, y, w, h, 5, s));
          Bitmap ex = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
          assertEquals(want,
              VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(
                  ex, r.mHandle, x, y, w, h, false, s));
          assertFalse(a.overrun() || b.overrun() || ex.overrun(), what);
          if (rgba == null) {
            continue;
          }
          assertArrayEquals(rgba, a.pixels(), what);
          assertArrayEquals(rgb565, b.pixels(), what);
          byte[] got = new byte[p.capacity()];
          p.get(got);
          assertArrayEquals(planar, got, what + " planar");
          assertArrayEquals(rgba, ex.pixels(), what + " through the clipping form");
          ++compared;
        }
        assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(r.mHandle));
        assertEquals(0, VelmBitmapRegionDecoderNative.nativeClean(r.mHandle));
        assertEquals(0, VelmBitmapRegionDecoderNative.nativeGetWidth(r.mHandle));
        assertEquals(-1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(
                             Bitmap.createBitmap(8, 8, Bitmap.Config.ARGB_8888), r.mHandle, 0, 0,
                             8, 8, 0, 1));
      }
      assertTrue(compared >= 6, "full-size rectangles compared");
    }
    cleanAll();
  }

  @Test
  void theClippingFormPlacesThePartInsideTheImage() throws Exception {
    final int s = 1, rw = 100, rh = 75;
    Path file = Fixtures.jpeg(dir, "clip", rw, rh, false);
    VelmBitmapRegionDecoderInternal r =
        track(VelmBitmapRegionDecoderNative.nativeNewInstance(file.toString(), 0, options()));
    // x, y, w, h; the part inside is decoded alone and lands at (left - x, top - y)
    int[][] cases = {{-10, 0, 40, 20}, {-10, 5, 120, 20}, {90, 70, 20, 10}, {-3, -4, 10, 10}};
    for (int[] c : cases) {
      int x = c[0], y = c[1], w = c[2], h = c[3];
      int left = Math.max(x, 0), top = Math.max(y, 0);
      int cw = Math.min(x + w, rw) - left, ch = Math.min(y + h, rh) - top;
      byte[] part = PlainCalls.region(file.toString(), 7, left, top, cw, ch, s, cw * ch * 4);
      assertNotNull(part);
      Bitmap b = filled(w, h, Bitmap.Config.ARGB_8888);
      byte[] expected = b.pixels();
      for (int row = 0; row < ch; ++row) {
        System.arraycopy(part, row * cw * 4, expected, ((top - y + row) * w + (left - x)) * 4,
            cw * 4);
      }
      assertEquals(1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(
                          b, r.mHandle, x, y, w, h, false, s), Arrays.toString(c));
      assertArrayEquals(expected, b.pixels(), Arrays.toString(c));
      assertFalse(b.overrun());
    }
    // Nothing inside: -1, the bitmap untouched.
    for (int[] c : new int[][] {{-30, 0, 20, 10}, {rw, 0, 10, 10}, {0, rh, 10, 10}}) {
      Bitmap b = filled(c[2], c[3], Bitmap.Config.RGB_565);
      byte[] before = b.pixels();
      assertEquals(-1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(
                           b, r.mHandle, c[0], c[1], c[2], c[3], true, s), Arrays.toString(c));
      assertArrayEquals(before, b.pixels());
    }
    cleanAll();
  }

  @Test
  void openingRefusesAndLeavesNoHandle() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "ok", W, H, false);
    Path narrow = Fixtures.jpeg(dir, "narrow", 15, 100, false);
    Path least = Fixtures.jpeg(dir, "least", 16, 16, false);
    Path png = Fixtures.converted(dir, "p", 32, 32, "PNG", "png");
    byte[] bytes = Files.readAllBytes(jpeg);
    byte[] raw = new byte[bytes.length + 8]; // TIFF-like bytes before the JPEG
    raw[0] = 'I';
    raw[1] = 'I';
    raw[2] = 42;
    System.arraycopy(bytes, 0, raw, 8, bytes.length);
    Path tiff = dir.resolve("raw.tif");
    Files.write(tiff, raw);
    for (Path p : new Path[] {narrow, png, tiff, dir.resolve("none"), dir}) {
      VelmBitmapFactory.Options o = options();
      assertNull(VelmBitmapRegionDecoderNative.nativeNewInstance(p.toString(), 0, o), "" + p);
      assertTrue(o.mDecodeHandle == 0 || o.mDecodeHandle == -7, "" + p);
    }
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstance(null, 0, options()));
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstance(jpeg.toString(), 0, null));
    track(VelmBitmapRegionDecoderNative.nativeNewInstance(least.toString(), 0, options()));

    int[][] ranges = {{-1, 10}, {0, 2}, {1, bytes.length}, {8, bytes.length - 8}};
    for (int[] g : ranges) {
      VelmBitmapFactory.Options o = options();
      assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(bytes, g[0], g[1], 0, o),
          Arrays.toString(g));
      assertTrue(o.mDecodeHandle == 0 || o.mDecodeHandle == -7);
    }
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(new byte[2], 0, 2, 0,
        options()));
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(null, 0, 3, 0, options()));
    VelmBitmapFactory.Options o = options();
    assertNotNull(track(
        VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(raw, 8, bytes.length, 0, o)));
    cleanAll();
  }

  @Test
  void badRectangleCallsNeverBringTheVmDown() throws Exception {
    Path file = Fixtures.jpeg(dir, "bad", W, H, false);
    VelmBitmapRegionDecoderInternal r =
        track(VelmBitmapRegionDecoderNative.nativeNewInstance(file.toString(), 0, options()));
    int h = r.mHandle;
    Bitmap b = Bitmap.createBitmap(20, 20, Bitmap.Config.ARGB_8888);
    Bitmap refuses = Bitmap.createBitmap(20, 20, Bitmap.Config.ARGB_8888);
    refuses.setFailures(true, false);
    assertEquals(-1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, 0, 0, 0, 20, 20, 0, 1));
    assertEquals(-1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, h, 0, 0, 20, 20, 0, 0));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(null, h, 0, 0, 20, 20, 0, 1));
    assertEquals(
        0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(refuses, h, 0, 0, 20, 20, 0, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, h, 0, 0, 21, 20, 0, 1),
        "a rectangle larger than the bitmap");
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, h, 0, 0, -4, 20, 0, 1));
    assertEquals(-1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(b, 0, 0, 0, 20, 20,
        false, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionEx(b, h, 0, 0, 21, 20,
        false, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
                        ByteBuffer.allocateDirect(20 * 20 * 4), 0, 0, 0, 20, 20, 0, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
                        ByteBuffer.allocate(20 * 20 * 4), h, 0, 0, 20, 20, 0, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
                        ByteBuffer.allocateDirect(planarBytes(20, 20) - 1), h, 0, 0, 20, 20, 2, 1));
    assertEquals(0, VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
                        null, h, 0, 0, 20, 20, 0, 1));
    assertFalse(b.overrun());
    // The decoder is still usable after all of these.
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, h, 3, 4, 20, 20, 0, 1));
    assertArrayEquals(PlainCalls.region(file.toString(), 7, 3, 4, 20, 20, 1, 20 * 20 * 4),
        b.pixels());
    for (int dead : new int[] {0, -1, 12345}) {
      assertEquals(0, VelmBitmapRegionDecoderNative.nativeGetWidth(dead));
      assertEquals(0, VelmBitmapRegionDecoderNative.nativeGetHeight(dead));
      assertEquals(0, VelmBitmapRegionDecoderNative.nativeClean(dead));
      assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceWithOpt(0, dead));
    }
    cleanAll();
  }

  @Test
  void previewsAreWrittenWhenTheBitmapFitsTheReducedImage() throws Exception {
    // 201 x 151 at 1/2: the bitmap is 100 x 75, the preview that the map build writes
    // 101 x 76; the bitmap gets its part of it. At 1/8 the two agree.
    Path file = Fixtures.jpeg(dir, "pv", 201, 151, false);
    int[][] cases = {{2, 101, 76}, {8, 25, 18}};
    for (int[] c : cases) {
      int s = c[0], pw = c[1], ph = c[2], bw = 201 / s, bh = 151 / s;
      byte[] preview = PlainCalls.preview(file.toString(), s, pw * ph * 4);
      assertNotNull(preview, "1/" + s);
      byte[] expected = new byte[bw * bh * 4];
      for (int row = 0; row < bh; ++row) {
        System.arraycopy(preview, row * pw * 4, expected, row * bw * 4, bw * 4);
      }
      Bitmap b = filled(bw, bh, Bitmap.Config.ARGB_8888);
      VelmBitmapRegionDecoderInternal r = track(VelmBitmapRegionDecoderNative.nativeNewInstanceWithDec(
          file.toString(), b, s, 0, options()));
      assertArrayEquals(expected, b.pixels(), "1/" + s);
      assertFalse(b.overrun(), "1/" + s);
      Bitmap tile = Bitmap.createBitmap(10, 10, Bitmap.Config.ARGB_8888);
      assertEquals(
          1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(tile, r.mHandle, 1, 1, 10, 10, 0, 1));
    }
    // An RGB_565 preview, or one of another size: the map is built, the bitmap untouched.
    for (Bitmap b : new Bitmap[] {filled(100, 75, Bitmap.Config.RGB_565),
             filled(99, 75, Bitmap.Config.ARGB_8888)}) {
      byte[] before = b.pixels();
      track(VelmBitmapRegionDecoderNative.nativeNewInstanceWithDec(
          file.toString(), b, 2, 0, options()));
      assertArrayEquals(before, b.pixels());
    }
    track(VelmBitmapRegionDecoderNative.nativeNewInstanceWithDec(
        file.toString(), null, 2, 0, options()));
    cleanAll();
  }

  @Test
  void aDecodeHandleBecomesARegionDecoderOnlyWithAFinishedMap() throws Exception {
    Path file = Fixtures.jpeg(dir, "opt", 64, 48, false);
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.inPreferredConfig = 7;
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(file.toString(), o, false));
    int h = o.mDecodeHandle;
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceWithOpt(0, h), "no map");
    assertEquals(3, VelmBitmapFactory.AbortJPEGFromFileIter(h), "the handle is still usable");

    // Context bands that keep the map.
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(file.toString(), o, false));
    final int kept = o.mDecodeHandle;
    expectDead("kept handle", () -> VelmBitmapRegionDecoderNative.nativeGetWidth(kept) == 0);
    assertEquals(1, DecodeHandleTest.prepare(kept, 64, 48));
    assertEquals(1,
        DecodeHandleTest.contextBandsToTheEnd(
            kept, Bitmap.createBitmap(64, 18, Bitmap.Config.ARGB_8888), 64, 48, 3));
    VelmBitmapRegionDecoderInternal r = VelmBitmapRegionDecoderNative.nativeNewInstanceWithOpt(0, kept);
    if (r == null) {
      assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(kept), "still live");
      assumeTrue(false, "the band decode kept no region map");
    }
    Bitmap tile = Bitmap.createBitmap(16, 16, Bitmap.Config.ARGB_8888);
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(tile, kept, 8, 8, 16, 16, 0, 1));
    assertArrayEquals(PlainCalls.region(file.toString(), 7, 8, 8, 16, 16, 1, 16 * 16 * 4),
        tile.pixels());
    assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(kept));
  }

  @Test
  void cancelsFromAnotherThreadNeverBringTheVmDown() throws Exception {
    Path big = Fixtures.jpeg(dir, "big", 1600, 1200, false);
    // A map build stopped through the number that the options receive first.
    for (int round = 0; round < 4; ++round) {
      VelmBitmapFactory.Options o = options();
      o.mDecodeHandle = 0;
      AtomicBoolean stop = new AtomicBoolean();
      Thread canceller = new Thread(() -> {
        while (!stop.get()) {
          int h = o.mDecodeHandle;
          if (h != 0 && h != -7) {
            VelmBitmapFactory.RegionMapCancel(h);
            return;
          }
          Thread.onSpinWait();
        }
      });
      canceller.start();
      VelmBitmapRegionDecoderInternal r =
          VelmBitmapRegionDecoderNative.nativeNewInstance(big.toString(), 0, o);
      stop.set(true);
      canceller.join();
      if (r != null) {
        assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(r.mHandle));
      } else {
        assertEquals(0, o.mDecodeHandle);
      }
    }
    // A rectangle decode stopped from another thread; the decoder stays usable.
    VelmBitmapRegionDecoderInternal r =
        track(VelmBitmapRegionDecoderNative.nativeNewInstance(big.toString(), 0, options()));
    Bitmap tile = Bitmap.createBitmap(1600, 600, Bitmap.Config.ARGB_8888);
    for (int round = 0; round < 4; ++round) {
      final int h = r.mHandle;
      final int delay = round;
      Thread canceller = new Thread(() -> {
        try {
          Thread.sleep(delay);
        } catch (InterruptedException e) {
          return;
        }
        VelmBitmapFactory.DecodeCancel(h);
      });
      canceller.start();
      int result =
          VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(tile, h, 0, 300, 1600, 600, 0, 1);
      canceller.join();
      assertTrue(result == 0 || result == 1, "round " + round);
    }
    Bitmap small = Bitmap.createBitmap(32, 32, Bitmap.Config.ARGB_8888);
    assertEquals(
        1, VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(small, r.mHandle, 40, 50, 32, 32, 0, 1));
    assertArrayEquals(PlainCalls.region(big.toString(), 7, 40, 50, 32, 32, 1, 32 * 32 * 4),
        small.pixels());
    cleanAll();
  }
}
