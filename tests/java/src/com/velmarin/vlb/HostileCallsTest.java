package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.brellix.ryx.RYXBitmapFactory;
import com.brellix.ryx.RYXBitmapFactoryCore;
import com.velmarin.yav.YAVCoder;
import java.io.ByteArrayInputStream;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntSupplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/**
 * Calls that a careless or hostile caller makes: each gets the native's failure result, and
 * nothing is written outside the arrays, buffers and bitmaps it was given.
 */
class HostileCallsTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int RGB565 = 0, PLANAR = 2;
  private static final int THUMB_NONE = 1;

  /** One hostile call, the result it must give, and the bitmaps it must not write past. */
  private record Case(String name, IntSupplier call, int expected, Bitmap... watched) {}

  private static void runAll(List<Case> cases) {
    for (Case c : cases) {
      assertEquals(c.expected(), c.call().getAsInt(), c.name());
      for (Bitmap b : c.watched()) {
        assertFalse(b.overrun(), c.name() + ": written past the bitmap");
      }
    }
  }

  private static VelmBitmapFactory.Options options(int format) {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.inPreferredConfig = format;
    o.inDecodeFromOption = THUMB_NONE;
    return o;
  }

  /** A live handle over the file in the given output format. */
  private int handle(Path file, int format) {
    VelmBitmapFactory.Options o = options(format);
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(file.toString(), o, true));
    final int h = o.mDecodeHandle;
    expectDead("handle " + h, () -> VelmBitmapFactory.AbortJPEGFromFileIter(h) == 0);
    return h;
  }

  /** A stream over the bytes that answers every read with a count and notes the largest ask. */
  private static final class CountingStream extends ByteArrayInputStream {
    int largestAsk;

    CountingStream(byte[] bytes) {
      super(bytes);
    }

    @Override
    public synchronized int read(byte[] b, int off, int len) {
      largestAsk = Math.max(largestAsk, len);
      return super.read(b, off, len);
    }
  }

  private static Bitmap mainStream(InputStream s, int length, int format, byte[] buffer) {
    return VelmBitmapFactory.DecodeJpegFromStream(
        s, length, options(format), buffer, 1, Bitmap.Config.RGB_565);
  }

  private static Bitmap clientStream(InputStream s, int length, int format, byte[] buffer) {
    RYXBitmapFactoryCore.Options o = new RYXBitmapFactoryCore.Options();
    o.inPreferredConfig = format;
    o.inDecodeFromOption = THUMB_NONE;
    return RYXBitmapFactory.DecodeJpegFromStream(s, length, o, buffer, 1, Bitmap.Config.RGB_565);
  }

  private interface StreamDecode {
    Bitmap decode(InputStream s, int length, int format, byte[] buffer);
  }

  @Test
  void streamDecodesRefuseAMissingTransferBufferAndAskNoMoreThanItHolds() throws Exception {
    byte[] jpeg = Files.readAllBytes(Fixtures.jpeg(dir, "stream", 64, 48, false));
    for (StreamDecode d :
        new StreamDecode[] {HostileCallsTest::mainStream, HostileCallsTest::clientStream}) {
      assertNull(d.decode(new CountingStream(jpeg), jpeg.length, RGB565, null), "null buffer");
      assertNull(d.decode(new CountingStream(jpeg), jpeg.length, RGB565, new byte[0]), "empty");
      CountingStream small = new CountingStream(jpeg);
      Bitmap b = d.decode(small, jpeg.length, RGB565, new byte[100]);
      assertTrue(b != null, "a small buffer is read through in pieces");
      assertTrue(small.largestAsk <= 100, "asked for " + small.largestAsk);
    }
  }

  /** Bytes of a planar 4:2:0 picture: the Y plane and two planes of the halved size. */
  private static int planarBytes(int w, int h) {
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
  }

  @Test
  void planarOutputNeedsRoomForItsChromaPlanes() throws Exception {
    List<Case> cases = new ArrayList<>();
    for (int[] size : new int[][] {{1, 3}, {5, 1}, {3, 3}}) {
      final int w = size[0], h = size[1];
      final Path file = Fixtures.jpeg(dir, "planar" + w + "x" + h, w, h, false);
      final int packed = w * h * 2, planar = planarBytes(w, h);
      final String n = w + "x" + h + " ";
      // A bitmap of w x h RGB565 pixels holds w x h x 2 bytes: fewer than the planes when one
      // side is 1 and the other odd.
      final Bitmap bitmap = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
      final int expectedBitmap = planar <= packed ? 1 : 0;
      cases.add(new Case(n + "whole decode into a bitmap",
          () -> VelmBitmapFactory.DecodeJPEGFromFile(handle(file, PLANAR), bitmap, w, h),
          expectedBitmap, bitmap));
      cases.add(new Case(n + "partial decode into a bitmap",
          () -> VelmBitmapFactory.PartialDecodeJPEGFromFile(
              handle(file, PLANAR), bitmap, 0, 0, w, h, 1),
          expectedBitmap, bitmap));
      cases.add(new Case(n + "whole decode into w x h x 2 bytes",
          () -> VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
              handle(file, PLANAR), ByteBuffer.allocateDirect(packed), w, h),
          expectedBitmap));
      cases.add(new Case(n + "partial decode into w x h x 2 bytes",
          () -> VelmBitmapFactory.PartialDecodeJPEGToBuffer(
              handle(file, PLANAR), ByteBuffer.allocateDirect(packed), 0, 0, w, h, 1),
          expectedBitmap));
      cases.add(new Case(n + "whole decode into the planes' bytes",
          () -> VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
              handle(file, PLANAR), ByteBuffer.allocateDirect(planar), w, h),
          1));
      cases.add(new Case(n + "partial decode into one byte too few",
          () -> VelmBitmapFactory.PartialDecodeJPEGToBuffer(
              handle(file, PLANAR), ByteBuffer.allocateDirect(planar - 1), 0, 0, w, h, 1),
          0));
      final byte[] jpeg = Files.readAllBytes(file);
      cases.add(new Case(n + "stream decode into a new bitmap", () -> {
        Bitmap b = mainStream(new ByteArrayInputStream(jpeg), jpeg.length, PLANAR, new byte[4096]);
        if (b != null) {
          assertFalse(b.overrun(), n + "stream decode written past its bitmap");
        }
        return b != null ? 1 : 0;
      }, expectedBitmap));
    }
    runAll(cases);
  }

  @Test
  void readOnlyBuffersAreRefused() throws Exception {
    final int w = 32, h = 16;
    final Path jpeg = Fixtures.jpeg(dir, "ro", w, h, false);
    final Path png = Fixtures.converted(dir, "ro", w, h, "PNG", "png");
    final Bitmap bitmap = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    final ByteBuffer src = ByteBuffer.allocateDirect(w * h * 2);
    List<Case> cases = new ArrayList<>();
    cases.add(new Case("MakeBufferFromBitmap",
        () -> YAVCoder.MakeBufferFromBitmap(bitmap, readOnly(w * h * 2)), 0));
    cases.add(new Case("VlMakeBufferFromBitmap",
        () -> VelmImageUtils.VlMakeBufferFromBitmap(bitmap, readOnly(w * h * 2)), 0));
    cases.add(new Case("getSubImageBuffer",
        () -> YAVCoder.getSubImageBuffer(src, w, h, 2, readOnly(w * h * 2), 0, w, 0, h), 0));
    cases.add(new Case("DecodeJPEGThumbnailToBuffer",
        () -> VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
            handle(jpeg, RGB565), readOnly(w * h * 2), w, h),
        0));
    cases.add(new Case("PartialDecodeJPEGToBuffer",
        () -> VelmBitmapFactory.PartialDecodeJPEGToBuffer(
            handle(jpeg, RGB565), readOnly(w * h * 2), 0, 0, w, h, 1),
        0));
    cases.add(new Case("DecodeJPEGFromFileIterToBuffer", () -> {
      int hd = handle(jpeg, RGB565);
      DecodeHandleTest.prepare(hd, w, h);
      return VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
          hd, readOnly(w * h * 2), h, w, h, 1, h);
    }, 0));
    cases.add(new Case("DecodeJPEGFromFileIter4HVBToBuffer", () -> {
      int hd = handle(jpeg, RGB565);
      DecodeHandleTest.prepare(hd, w, h);
      return VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
          hd, readOnly(w * (h + 2) * 2), 0, w, h, 1, h);
    }, 0));
    cases.add(new Case("DecodePNGIter", () -> {
      VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
      assertEquals(0, VelmBitmapFactory.DecodePNGIterInit(o, png.toString()));
      int r = VelmBitmapFactory.DecodePNGIter(o.mDecodeStruct, o.mDecodeReadInfo,
          o.mDecodeEndInfo, 1, readOnly(w * h * 4), w, h, h);
      VelmBitmapFactory.DestroyPNGIter(o.mDecodeStruct, o.mDecodeReadInfo, o.mDecodeEndInfo);
      return r;
    }, 1));
    cases.add(new Case("nativeDoDecodeRegionToBuffer", () -> {
      VelmBitmapRegionDecoderInternal r = VelmBitmapRegionDecoderNative.nativeNewInstance(
          jpeg.toString(), 0, new VelmBitmapFactory.Options());
      int result = VelmBitmapRegionDecoderNative.nativeDoDecodeRegionToBuffer(
          readOnly(w * h * 4), r.mHandle, 0, 0, w, h, 0, 1);
      VelmBitmapRegionDecoderNative.nativeClean(r.mHandle);
      return result;
    }, 0));
    runAll(cases);
  }

  @Test
  void yavFileDecodesRefuseAPathWithoutASize() throws Exception {
    Bitmap bitmap = Bitmap.createBitmap(4, 4, Bitmap.Config.RGB_565);
    Path empty = Files.write(dir.resolve("empty.yav"), new byte[0]);
    for (String path : new String[] {dir.toString(), "/", empty.toString(),
             dir.resolve("absent.yav").toString()}) {
      assertEquals(0, YAVCoder.DecodeImageFromFile(path, bitmap), path);
      assertEquals(0, YAVCoder.DecodeImageFromFileLite(path, bitmap), path);
      assertFalse(bitmap.overrun(), path);
    }
  }

  @Test
  void aRecycledBitmapKeepsItsPixelsUntilTheLastUnlock() {
    Bitmap bitmap = Bitmap.createBitmap(64, 32, Bitmap.Config.ARGB_8888);
    assertEquals(0, PlainCalls.writeWhileLocked(bitmap, bitmap::recycle));
    // Once recycled it is refused, and its pixels read as none.
    assertEquals(1, PlainCalls.writeWhileLocked(bitmap, () -> {}));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFile(0, bitmap, 64, 32));
    bitmap.pixels();
    bitmap.setPixels(new byte[16]);
  }

  /** Streams that misbehave: one throws, one ends at once, one answers more than it was asked. */
  private static InputStream[] badStreams() {
    return new InputStream[] {new InputStream() {
      @Override
      public int read() throws java.io.IOException {
        throw new java.io.IOException("unreadable");
      }
    }, new ByteArrayInputStream(new byte[0]), new InputStream() {
      @Override
      public int read() {
        return 0xFF;
      }

      @Override
      public int read(byte[] b, int off, int len) {
        return len + 7;
      }

      @Override
      public long skip(long n) {
        return n + 7;
      }
    }};
  }

  /**
   * The value of one argument of the given type in the given round: nulls first, then empty,
   * short, read-only and foreign objects, and sizes of 0, -1, the extremes and an odd one.
   */
  private Object hostile(Class<?> type, int round, List<Bitmap> bitmaps) {
    if (type == int.class) {
      return new int[] {0, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 3, 0x10000, released}[round];
    }
    if (type == long.class) {
      return new long[] {0, -1, Long.MIN_VALUE, Long.MAX_VALUE, 1L << 31, 3, 5}[round];
    }
    if (type == boolean.class) {
      return round % 2 == 1;
    }
    if (round == 0) {
      return null;
    }
    round = round == 6 ? 1 : round;  // a released handle among empty objects
    if (type == byte[].class) {
      return new byte[new int[] {0, 1, 3, 17, 2}[round - 1]];
    }
    if (type == int[].class) {
      return new int[round == 5 ? 2 : round - 1];
    }
    if (type == ByteBuffer.class) {
      return new ByteBuffer[] {ByteBuffer.allocate(64), readOnly(64), ByteBuffer.allocateDirect(1),
          ByteBuffer.allocateDirect(3), readOnly(1 << 16)}[round - 1];
    }
    if (type == Bitmap.class) {
      Bitmap b = Bitmap.createBitmap(round == 5 ? 5 : 1, round == 5 ? 1 : 3,
          round % 2 == 0 ? Bitmap.Config.ARGB_8888 : Bitmap.Config.RGB_565);
      if (round == 2) {
        b.recycle();
      } else {
        bitmaps.add(b);
      }
      if (round == 3) {
        b.setFailures(true, false);
      }
      return b;
    }
    if (type == Bitmap.Config.class) {
      return Bitmap.Config.values()[round % Bitmap.Config.values().length];
    }
    if (type == String.class) {
      return new String[] {"", dir.toString(), dir.resolve("absent").toString(), "/dev/null",
          "/"}[round - 1];
    }
    if (type == InputStream.class) {
      return badStreams()[round % 3];
    }
    if (type == Runnable.class) {
      return (Runnable) () -> {};
    }
    try {
      return type.getDeclaredConstructor().newInstance();  // an options object of zeros
    } catch (ReflectiveOperationException e) {
      return null;
    }
  }

  /**
   * The failure results of the natives whose failures are not all 0 (false, null): the YAV
   * encoders' -1 for a bitmap without a description, the JPEG encoder's -2 and -3 for a
   * missing or undescribed bitmap, the region decodes' -1 for a dead handle or no pixels.
   */
  private static final java.util.Map<String, java.util.Set<Integer>> FAILURES = java.util.Map.of(
      "DecodePNGIterInit", java.util.Set.of(1), "DecodePNGIter", java.util.Set.of(1),
      "nativeDoDecodeRegion", java.util.Set.of(-1, 0), "nativeDoDecodeRegionEx",
      java.util.Set.of(-1, 0), "EncodeImageLite", java.util.Set.of(-1, 0), "EncodeImage",
      java.util.Set.of(-1, 0), "EncodeBitmapToZSTN", java.util.Set.of(-1, 0), "EncodeJPEG",
      java.util.Set.of(-3, -2, 0));

  /** A decode handle that was issued and then released. */
  private int released;

  @Test
  void everyNativeGivesItsFailureResultForHostileArguments() throws Exception {
    released = handle(Fixtures.jpeg(dir, "released", 8, 8, false), RGB565);
    assertEquals(3, VelmBitmapFactory.AbortJPEGFromFileIter(released));
    Class<?>[] classes = {YAVCoder.class, VelmImageUtils.class, VelmBitmapFactory.class,
        VelmBitmapRegionDecoderNative.class, RYXBitmapFactory.class};
    int natives = 0;
    List<String> wrong = new ArrayList<>();
    for (Class<?> cls : classes) {
      for (java.lang.reflect.Method m : cls.getDeclaredMethods()) {
        if (!java.lang.reflect.Modifier.isNative(m.getModifiers())) {
          continue;
        }
        ++natives;
        // The capability queries take nothing and answer what the build has.
        if (m.getParameterCount() == 0) {
          continue;
        }
        for (int round = 0; round < 7; ++round) {
          List<Bitmap> bitmaps = new ArrayList<>();
          Object[] args = new Object[m.getParameterCount()];
          for (int i = 0; i < args.length; ++i) {
            args[i] = hostile(m.getParameterTypes()[i], round, bitmaps);
          }
          String name = cls.getSimpleName() + "." + m.getName() + " round " + round;
          Object result;
          try {
            result = m.invoke(null, args);
          } catch (java.lang.reflect.InvocationTargetException e) {
            throw new AssertionError(name + " threw", e.getCause());
          }
          Class<?> r = m.getReturnType();
          boolean failed = r == void.class || result == null || Boolean.FALSE.equals(result)
              || (r == int.class
                  && FAILURES.getOrDefault(m.getName(), java.util.Set.of(0)).contains(result));
          if (!failed) {
            wrong.add(name + " gave " + result);
          }
          for (Bitmap b : bitmaps) {
            if (b.overrun()) {
              wrong.add(name + " wrote past a bitmap");
            }
          }
        }
      }
    }
    assertEquals(List.of(), wrong);
    assertEquals(65, natives);
  }

  @Test
  void aFullHandleTableRefusesNewHandlesAndTakesThemAgainOnceFreed() throws Exception {
    byte[] jpeg = Files.readAllBytes(Fixtures.jpeg(dir, "full", 8, 8, false));
    Path png = Fixtures.converted(dir, "full", 4, 3, "PNG", "png");
    List<Integer> handles = new ArrayList<>();
    VelmBitmapFactory.Options o = options(RGB565);
    while (VelmBitmapFactory.CreateDecodeInfoFromBuffer(jpeg, 0, jpeg.length, o)) {
      handles.add(o.mDecodeHandle);
      assertTrue(handles.size() <= 4095, "more handles than the table has slots");
    }
    assertEquals(4095, handles.size());
    assertEquals(1, VelmBitmapFactory.DecodePNGIterInit(new VelmBitmapFactory.Options(),
        png.toString()));
    assertNull(VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(jpeg, 0, jpeg.length, 0,
        new VelmBitmapFactory.Options()));
    assertNull(mainStream(new ByteArrayInputStream(jpeg), jpeg.length, RGB565, new byte[4096]));
    for (int h : handles) {
      assertEquals(3, VelmBitmapFactory.AbortJPEGFromFileIter(h));
    }
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromBuffer(jpeg, 0, jpeg.length, o));
    assertEquals(3, VelmBitmapFactory.AbortJPEGFromFileIter(o.mDecodeHandle));
  }

  /** A read-only view of a direct buffer of n bytes. */
  private static ByteBuffer readOnly(int n) {
    return ByteBuffer.allocateDirect(n).asReadOnlyBuffer();
  }
}
