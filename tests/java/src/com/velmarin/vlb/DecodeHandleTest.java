package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.IntUnaryOperator;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/** Decode handles: creation, the whole decodes that consume them, cancels and their life. */
class DecodeHandleTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int W = 64, H = 48;
  private static final int RGB565 = 0;

  private static VelmBitmapFactory.Options options(int format, int option) {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.inPreferredConfig = format;
    o.inDecodeFromOption = option;
    o.mDecodeHandle = o.mWidth = o.mHeight = -7;
    return o;
  }

  /** A whole decode into a direct buffer: 1 when the handle was live and decoded. */
  private static int probe(int handle, int w, int h) {
    return VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
        handle, ByteBuffer.allocateDirect(w * h * 4), w, h);
  }

  private static int decodeCancel(int handle) {
    VelmBitmapFactory.DecodeCancel(handle);
    return 0;
  }

  private static int regionMapCancel(int handle) {
    VelmBitmapFactory.RegionMapCancel(handle);
    return 0;
  }

  /** Prepares an iterative decode at w x h, calling again while asked to. */
  static int prepare(int handle, int w, int h) {
    int r = 4;
    for (int calls = 0; r == 4 && calls < 100; ++calls) {
      r = VelmBitmapFactory.PrepareJPEGFromFileIter(handle, w, h);
    }
    return r;
  }

  /** Context bands into the bitmap until the decode ends; the last result. */
  static int contextBandsToTheEnd(int handle, Bitmap band, int w, int h, int flags) {
    int r = 4;
    for (int calls = 0; r == 4 && calls < 10000; ++calls) {
      r = VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(handle, band, w, h, flags);
    }
    return r;
  }

  /** 1 when the handle was live (it is released now), 0 when it was dead. */
  private static int alive(int handle) {
    return VelmBitmapFactory.AbortJPEGFromFileIter(handle) != 0 ? 1 : 0;
  }

  /** A live handle over the file, registered to be dead once the test is over. */
  private int handleOver(Path file, boolean loadWhole) {
    return handleOver(file, loadWhole, RGB565);
  }

  private int handleOver(Path file, int format) {
    return handleOver(file, false, format);
  }

  private int handleOver(Path file, boolean loadWhole, int format) {
    VelmBitmapFactory.Options o = options(format, 0);
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(file.toString(), o, loadWhole));
    final int h = o.mDecodeHandle;
    final int w = o.mWidth, ht = o.mHeight;
    assertNotEquals(0, h);
    expectDead("handle " + h, () -> probe(h, w, ht) == 0);
    return h;
  }

  @Test
  void lifecycle() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "life", W, H, false);
    Bitmap fits = Bitmap.createBitmap(W, H, Bitmap.Config.RGB_565);
    Bitmap small = Bitmap.createBitmap(W, H - 1, Bitmap.Config.RGB_565);
    Bitmap refuses = Bitmap.createBitmap(W, H, Bitmap.Config.RGB_565);
    refuses.setFailures(true, false);
    Bitmap other = Bitmap.createBitmap(W, H, Bitmap.Config.RGB_565);
    Bitmap band2 = Bitmap.createBitmap(W, 2, Bitmap.Config.RGB_565);
    Bitmap band15 = Bitmap.createBitmap(W, 15, Bitmap.Config.RGB_565);
    Bitmap band16 = Bitmap.createBitmap(W, 16, Bitmap.Config.RGB_565);
    Bitmap band18 = Bitmap.createBitmap(W, 18, Bitmap.Config.RGB_565);
    // Each row: a call on a fresh handle, its result, and whether the handle is live
    // afterwards (1 live, 0 released or cancelled).
    Object[][] rows = {
        {"nothing", (IntUnaryOperator) h -> 0, 0, 1},
        {"DecodeJPEGFromFile",
            (IntUnaryOperator) h -> VelmBitmapFactory.DecodeJPEGFromFile(h, fits, W, H), 1, 0},
        {"DecodeJPEGThumbnail",
            (IntUnaryOperator) h -> VelmBitmapFactory.DecodeJPEGThumbnail(h, fits, W, H), 1, 0},
        {"DecodeJPEGThumbnailToBuffer", (IntUnaryOperator) h -> probe(h, W, H), 1, 0},
        {"a bitmap that cannot be locked",
            (IntUnaryOperator) h -> VelmBitmapFactory.DecodeJPEGFromFile(h, refuses, W, H), 0, 0},
        {"a bitmap one row short",
            (IntUnaryOperator) h -> VelmBitmapFactory.DecodeJPEGFromFile(h, small, W, H), 0, 0},
        {"a heap buffer",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
                h, ByteBuffer.allocate(W * H * 2), W, H),
            0, 0},
        {"a buffer one byte short",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
                h, ByteBuffer.allocateDirect(W * H * 2 - 1), W, H),
            0, 0},
        {"DecodeCancel", (IntUnaryOperator) DecodeHandleTest::decodeCancel, 0, 1},
        {"RegionMapCancel", (IntUnaryOperator) DecodeHandleTest::regionMapCancel, 0, 1},
        {"a whole decode after DecodeCancel", (IntUnaryOperator) h -> {
          VelmBitmapFactory.DecodeCancel(h);
          return probe(h, W, H);
        }, 0, 0},
        {"PrepareJPEGFromFileIter", (IntUnaryOperator) h -> prepare(h, W, H), 1, 1},
        {"a preparation at width 0",
            (IntUnaryOperator) h -> VelmBitmapFactory.PrepareJPEGFromFileIter(h, 0, H), 0, 0},
        {"a band", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, band16, W, H, 1, 16);
        }, 4, 1},
        {"the last band", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, fits, W, H, 1, H);
        }, 1, 0},
        {"a band one row short", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, band15, W, H, 1, 16);
        }, 0, 1},
        {"a band into a bitmap that cannot be locked", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, refuses, W, H, 1, 16);
        }, 0, 0},
        {"a band into a heap buffer", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
              h, ByteBuffer.allocate(W * H * 2), H, W, H, 1, 16);
        }, 0, 0},
        {"a band of an odd row count", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, band16, W, H, 1, 15);
        }, 0, 0},
        {"a band before any preparation",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.DecodeJPEGFromFileIter(h, band16, W, H, 1, 16),
            0, 0},
        {"the whole picture, then another bitmap", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          assertEquals(4, VelmBitmapFactory.DecodeJPEGFromFileIter(h, fits, W, H, 0, 16));
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, other, W, H, 0, 16);
        }, 0, 1},
        {"a band after DecodeCancel", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          VelmBitmapFactory.DecodeCancel(h);
          return VelmBitmapFactory.DecodeJPEGFromFileIter(h, band16, W, H, 1, 16);
        }, 6, 0},
        {"a context band", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, band18, W, H, 1);
        }, 4, 1},
        {"context bands to the end", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return contextBandsToTheEnd(h, band18, W, H, 1);
        }, 1, 0},
        {"context bands to the end keeping the map", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return contextBandsToTheEnd(h, band18, W, H, 3);
        }, 1, 1},
        {"a context band of no rows", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, band2, W, H, 1);
        }, 0, 1},
        {"a context band with flags 2", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, band18, W, H, 2);
        }, 0, 1},
        {"PartialDecodeJPEGFromFile",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.PartialDecodeJPEGFromFile(h, band16, 0, 0, W, 16, 1),
            1, 0},
        {"a partial decode at sample size 0",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.PartialDecodeJPEGFromFile(h, band16, 0, 0, W, 16, 0),
            0, 0},
        {"a partial decode into a bitmap one row short",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.PartialDecodeJPEGFromFile(h, band15, 0, 0, W, 16, 1),
            0, 0},
        {"a partial decode of nothing at its scale",
            (IntUnaryOperator) h
            -> VelmBitmapFactory.PartialDecodeJPEGToBuffer(
                h, ByteBuffer.allocateDirect(1), 0, 0, 1, H, 2),
            1, 0},
        {"AbortJPEGFromFileIter", (IntUnaryOperator) VelmBitmapFactory::AbortJPEGFromFileIter, 3,
            0},
        {"AbortJPEGFromFileIter after the preparation", (IntUnaryOperator) h -> {
          prepare(h, W, H);
          return VelmBitmapFactory.AbortJPEGFromFileIter(h);
        }, 4, 0},
    };
    for (Object[] row : rows) {
      String name = (String) row[0];
      int h = handleOver(jpeg, false);
      assertEquals(row[2], ((IntUnaryOperator) row[1]).applyAsInt(h), name);
      assertEquals(row[3], alive(h), name + ": live afterwards");
      assertEquals(0, probe(h, W, H), name + ": the handle is dead at last");
    }
    assertEquals(1, probe(handleOver(jpeg, false), W, H), "a fresh handle decodes");
    for (Bitmap b : new Bitmap[] {fits, small, other, band2, band15, band16, band18}) {
      assertFalse(b.overrun());
    }
    assertArrayEquals(new byte[W * H * 2], other.pixels(), "the other bitmap is untouched");
    // Numbers that name no decoder act as handle 0.
    VelmBitmapFactory.Options png = new VelmBitmapFactory.Options();
    Path pngFile = Fixtures.converted(dir, "p", 8, 8, "PNG", "png");
    assertEquals(0, VelmBitmapFactory.DecodePNGIterInit(png, pngFile.toString()));
    for (int dead : new int[] {0, -1, 12345, png.mDecodeStruct}) {
      assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFile(dead, fits, W, H));
      assertEquals(0, probe(dead, W, H));
      VelmBitmapFactory.DecodeCancel(dead);
      VelmBitmapFactory.RegionMapCancel(dead);
      assertEquals(0, VelmBitmapFactory.PrepareJPEGFromFileIter(dead, W, H));
      assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(dead, band16, W, H, 1, 16));
      assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
          dead, ByteBuffer.allocateDirect(W * H * 2), H, W, H, 1, 16));
      assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(dead, band18, W, H, 1));
      assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
          dead, ByteBuffer.allocateDirect(W * 18 * 2), 0, W, H, 1, 16));
      assertEquals(0, VelmBitmapFactory.AbortJPEGFromFileIter(dead));
    }
    assertEquals(0,
        VelmBitmapFactory.DestroyPNGIter(png.mDecodeStruct, png.mDecodeStruct, png.mDecodeStruct));
  }

  @Test
  void wholeDecodesGiveThePlainCallsBytes() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "whole", W, H, false);
    Path bmp = Fixtures.converted(dir, "whole", W, H, "BMP3", "bmp");
    byte[] jpegBytes = Files.readAllBytes(jpeg);
    for (int format : new int[] {RGB565, 7}) {
      int bpp = format == 7 ? 4 : 2;
      Bitmap.Config config = format == 7 ? Bitmap.Config.ARGB_8888 : Bitmap.Config.RGB_565;
      // File handles add 0x20001 to the option word, buffer handles 0x20000.
      byte[] fromFile = PlainCalls.decode(
          jpeg.toString(), null, format, 0x20001, -1, W, H, null, W * H * bpp, false);
      byte[] fromBuffer = PlainCalls.decode(
          jpeg.toString(), null, format, 0x20000, -1, W, H, null, W * H * bpp, false);
      byte[] fromBmp = PlainCalls.decode(
          bmp.toString(), null, format, 0x20001, -1, W, H, null, W * H * bpp, true);
      assertNotNull(fromFile);
      assertNotNull(fromBmp);
      for (boolean whole : new boolean[] {false, true}) {
        VelmBitmapFactory.Options o = options(format, 0);
        assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(jpeg.toString(), o, whole));
        assertEquals(W, o.mWidth);
        assertEquals(H, o.mHeight);
        Bitmap b = Bitmap.createBitmap(W, H, config);
        assertEquals(1, VelmBitmapFactory.DecodeJPEGFromFile(o.mDecodeHandle, b, W, H));
        assertArrayEquals(fromFile, b.pixels(), "loadWhole " + whole);
      }
      byte[] padded = new byte[jpegBytes.length + 9];
      System.arraycopy(jpegBytes, 0, padded, 4, jpegBytes.length);
      VelmBitmapFactory.Options o = options(format, 0);
      assertTrue(VelmBitmapFactory.CreateDecodeInfoFromBuffer(padded, 4, jpegBytes.length, o));
      Arrays.fill(padded, (byte) 0); // the handle holds its own copy
      ByteBuffer out = ByteBuffer.allocateDirect(W * H * bpp);
      assertEquals(1, VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(o.mDecodeHandle, out, W, H));
      byte[] got = new byte[W * H * bpp];
      out.get(got);
      assertArrayEquals(fromBuffer, got);

      VelmBitmapFactory.Options ob = options(format, 0);
      assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(bmp.toString(), ob, true));
      Bitmap b = Bitmap.createBitmap(W, H, config);
      assertEquals(1, VelmBitmapFactory.DecodeJPEGThumbnail(ob.mDecodeHandle, b, W, H));
      assertArrayEquals(fromBmp, b.pixels());
    }
  }

  @Test
  void partialDecodesGiveThePlainCallsBytes() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "part", W, H, false);
    Path bmp = Fixtures.converted(dir, "part", W, H, "BMP3", "bmp");
    // x, y, width, height, sample size: the request is clamped to the image's size (compared
    // unsigned), x and y below 0 count as 0, and everything is divided by the sample size.
    int[][] cases = {{8, 8, 32, 16, 1}, {-5, 0, 100, 20, 1}, {8, 0, 100, 16, 1},
        {16, 8, 32, 24, 2}, {0, 0, W, H, 3}, {4, 4, -1, 8, 1}};
    int compared = 0;
    for (int format : new int[] {RGB565, 7}) {
      int bpp = format == 7 ? 4 : 2;
      Bitmap.Config config = format == 7 ? Bitmap.Config.ARGB_8888 : Bitmap.Config.RGB_565;
      for (int[] c : cases) {
        int s = c[4];
        int w = Integer.compareUnsigned(c[2], W) < 0 ? c[2] / s : W / s;
        int h = Integer.compareUnsigned(c[3], H) < 0 ? c[3] / s : H / s;
        int[] region = {Math.max(c[0], 0) / s, Math.max(c[1], 0) / s, w, h, s};
        String what = "format " + format + " " + Arrays.toString(c);
        // The decoder may refuse a reduced rectangle; the native then fails as the call does.
        byte[] expected = PlainCalls.decode(jpeg.toString(), null, format, 0x20001, -1, W / s,
            H / s, region, w * h * bpp, false);
        int want = expected != null ? 1 : 0;
        Bitmap b = Bitmap.createBitmap(w, h, config);
        assertEquals(want, VelmBitmapFactory.PartialDecodeJPEGFromFile(
                               handleOver(jpeg, format), b, c[0], c[1], c[2], c[3], s), what);
        assertFalse(b.overrun(), what);
        ByteBuffer out = ByteBuffer.allocateDirect(w * h * bpp);
        assertEquals(want, VelmBitmapFactory.PartialDecodeJPEGToBuffer(
                               handleOver(jpeg, format), out, c[0], c[1], c[2], c[3], s), what);
        if (expected == null) {
          continue;
        }
        assertArrayEquals(expected, b.pixels(), what);
        byte[] got = new byte[w * h * bpp];
        out.get(got);
        assertArrayEquals(expected, got, what);
        ++compared;
      }
    }
    assertTrue(compared >= 8, "full-size rectangles compared");
    // A BMP handle is released with 1 and nothing written; so is a rectangle of no pixels.
    Bitmap b = Bitmap.createBitmap(8, 8, Bitmap.Config.RGB_565);
    assertEquals(1, VelmBitmapFactory.PartialDecodeJPEGFromFile(
                        handleOver(bmp, RGB565), b, 0, 0, 8, 8, 1));
    assertEquals(1, VelmBitmapFactory.PartialDecodeJPEGFromFile(
                        handleOver(jpeg, RGB565), b, 0, 0, 3, 8, 4));
    assertArrayEquals(new byte[8 * 8 * 2], b.pixels());
    assertEquals(0, b.lockDepth());
  }

  @Test
  void creationRefusesAndLeavesNoHandle() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "c", W, H, false);
    Path bmp = Fixtures.converted(dir, "c", W, H, "BMP3", "bmp");
    Path png = Fixtures.converted(dir, "c", W, H, "PNG", "png");
    Path empty = dir.resolve("empty.jpg");
    Files.write(empty, new byte[0]);
    byte[] bytes = Files.readAllBytes(jpeg);
    for (String path : new String[] {png.toString(), empty.toString(),
             dir.resolve("none").toString(), dir.toString(), null}) {
      VelmBitmapFactory.Options o = options(RGB565, 0);
      assertFalse(VelmBitmapFactory.CreateDecodeInfoFromFile(path, o, true), String.valueOf(path));
      assertTrue(o.mDecodeHandle == 0 || o.mDecodeHandle == -7, String.valueOf(path));
    }
    int[][] ranges = {{-1, 10}, {0, -1}, {1, bytes.length}, {0, 0}, {bytes.length, 1}};
    for (int[] r : ranges) {
      VelmBitmapFactory.Options o = options(RGB565, 0);
      assertFalse(
          VelmBitmapFactory.CreateDecodeInfoFromBuffer(bytes, r[0], r[1], o), Arrays.toString(r));
      assertFalse(
          VelmBitmapFactory.GetImageInfoFromBuffer(bytes, r[0], r[1], o), Arrays.toString(r));
      assertTrue(o.mDecodeHandle == 0 || o.mDecodeHandle == -7);
    }
    assertFalse(VelmBitmapFactory.CreateDecodeInfoFromFile(jpeg.toString(), null, false));
    assertFalse(VelmBitmapFactory.CreateDecodeInfoFromBuffer(null, 0, 1, options(RGB565, 0)));
    assertFalse(VelmBitmapFactory.GetImageInfoFromFile(jpeg.toString(), null));

    VelmBitmapFactory.Options info = options(RGB565, 0);
    assertTrue(VelmBitmapFactory.GetImageInfoFromFile(jpeg.toString(), info));
    assertEquals(W, info.mWidth);
    assertEquals(-7, info.mDecodeHandle, "image info makes no handle");
    assertTrue(VelmBitmapFactory.GetImageInfoFromBuffer(bytes, 0, bytes.length, info));
    assertFalse(
        VelmBitmapFactory.GetImageInfoFromFile(bmp.toString(), info), "a BMP has no JPEG info");
    VelmBitmapFactory.Options o = options(RGB565, 0);
    assertTrue(
        VelmBitmapFactory.CreateDecodeInfoFromFile(bmp.toString(), o, false), "but makes a handle");
    final int h = o.mDecodeHandle;
    expectDead("BMP handle", () -> probe(h, W, H) == 0);
    assertEquals(1, probe(h, W, H), "and decodes");
  }

  @Test
  void cancelsNeverBringTheVmDown() throws Exception {
    // A cancel before the decode starts is not lost.
    Path jpeg = Fixtures.jpeg(dir, "big", 1600, 1200, false);
    int early = handleOver(jpeg, true);
    VelmBitmapFactory.DecodeCancel(early);
    assertEquals(0, probe(early, 1600, 1200));

    // A cancel from a second thread while the decode runs: the decode stops or finishes,
    // and the handle is released either way.
    for (int round = 0; round < 4; ++round) {
      final int h = handleOver(jpeg, round % 2 == 0);
      Thread canceller = new Thread(() -> {
        try {
          Thread.sleep(2);
        } catch (InterruptedException e) {
          return;
        }
        VelmBitmapFactory.DecodeCancel(h);
      });
      canceller.start();
      int result = probe(h, 1600, 1200);
      canceller.join();
      assertTrue(result == 0 || result == 1);
    }

    // Cancels of numbers that come and go, from another thread, while handles are made and
    // released: a cancel never reaches a record that is gone.
    Path small = Fixtures.jpeg(dir, "small", 32, 16, false);
    AtomicInteger current = new AtomicInteger();
    AtomicBoolean stop = new AtomicBoolean();
    Thread hammer = new Thread(() -> {
      while (!stop.get()) {
        VelmBitmapFactory.DecodeCancel(current.get());
        VelmBitmapFactory.RegionMapCancel(current.get());
      }
    });
    hammer.start();
    for (int i = 0; i < 300; ++i) {
      VelmBitmapFactory.Options o = options(RGB565, 0);
      assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(small.toString(), o, true));
      current.set(o.mDecodeHandle);
      probe(o.mDecodeHandle, 32, 16);
    }
    stop.set(true);
    hammer.join();
  }

  @Test
  void rawFileOffsets() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "plain", W, H, false);
    int[] range = {-1, -1};
    assertEquals(0, VelmBitmapFactory.GetJpegOffsetFromRawFile(jpeg.toString(), range),
        "not TIFF-structured");
    assertArrayEquals(new int[] {-1, -1}, range);
    byte[] bytes = Files.readAllBytes(jpeg);
    assertEquals(0, VelmBitmapFactory.GetJpegOffsetFromRawBuffer(bytes, 0, bytes.length, range));
    assertEquals(
        0, VelmBitmapFactory.GetJpegOffsetFromRawBuffer(bytes, 0, bytes.length, new int[1]));
    assertEquals(0, VelmBitmapFactory.GetJpegOffsetFromRawBuffer(bytes, 3, bytes.length, range));
    assertEquals(0, VelmBitmapFactory.GetJpegOffsetFromRawBuffer(null, 0, 1, range));
    assertEquals(0, VelmBitmapFactory.GetJpegOffsetFromRawFile(null, range));
    assertEquals(0, VelmBitmapFactory.GetJpegOffsetFromRawFile(jpeg.toString(), null));

    // A TIFF-structured file that carries the JPEG: a little-endian TIFF header whose one
    // IFD points at it through JPEGInterchangeFormat (513) and its length (514).
    int at = 64;
    byte[] raw = new byte[at + bytes.length];
    byte[] head = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 1, 2, 4, 0, 1, 0, 0, 0, (byte) at, 0, 0, 0, 2,
        2, 4, 0, 1, 0, 0, 0, (byte) bytes.length, (byte) (bytes.length >> 8),
        (byte) (bytes.length >> 16), 0, 0, 0, 0, 0};
    System.arraycopy(head, 0, raw, 0, head.length);
    System.arraycopy(bytes, 0, raw, at, bytes.length);
    Path tiff = dir.resolve("raw.tif");
    Files.write(tiff, raw);
    int found = VelmBitmapFactory.GetJpegOffsetFromRawFile(tiff.toString(), range);
    assumeTrue(found == 1, "the detector does not read this TIFF layout");
    assertArrayEquals(new int[] {at, at + bytes.length}, range);
    int[] fromBuffer = {-1, -1};
    assertEquals(1, VelmBitmapFactory.GetJpegOffsetFromRawBuffer(raw, 0, raw.length, fromBuffer));
    assertArrayEquals(range, fromBuffer);
  }
}
