package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.brellix.ryx.RYXBitmapFactory;
import com.brellix.ryx.RYXBitmapFactoryCore;
import java.io.ByteArrayInputStream;
import java.io.FilterInputStream;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavhost.LogCapture;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/** The stream decode of both bindings, over InputStreams that behave well and badly. */
class StreamDecodeTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int NARROW_RANGE = 0x2000;

  /** A stream that hands out at most `chunk` bytes a read. */
  private static InputStream chunked(byte[] bytes, int chunk) {
    return new FilterInputStream(new ByteArrayInputStream(bytes)) {
      @Override
      public int read(byte[] b, int off, int len) throws java.io.IOException {
        return super.read(b, off, Math.min(len, chunk));
      }
    };
  }

  /** One binding: its tag and how it is called. */
  private interface Decoder {
    Bitmap decode(InputStream s, int length, int format, byte[] buffer, int sample,
        Bitmap.Config config, int[] size);
  }

  private static final Decoder MAIN = (s, length, format, buffer, sample, config, size) -> {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.inPreferredConfig = format;
    Bitmap b = VelmBitmapFactory.DecodeJpegFromStream(s, length, o, buffer, sample, config);
    size[0] = o.mWidth;
    size[1] = o.mHeight;
    return b;
  };

  private static final Decoder CLIENT = (s, length, format, buffer, sample, config, size) -> {
    RYXBitmapFactoryCore.Options o = new RYXBitmapFactoryCore.Options();
    o.inPreferredConfig = format;
    Bitmap b = RYXBitmapFactory.DecodeJpegFromStream(s, length, o, buffer, sample, config);
    size[0] = o.mWidth;
    size[1] = o.mHeight;
    return b;
  };

  private static final List<Object[]> BINDINGS =
      List.of(new Object[] {"VlBitmapDecoder", MAIN}, new Object[] {"RYXBitmapFactory", CLIENT});

  @BeforeEach
  void clearLog() {
    LogCapture.clear();
  }

  private static boolean logged(String tag, String text) {
    return Arrays.asList(LogCapture.lines()).contains("6 " + tag + ": " + text);
  }

  @Test
  void decodesAStreamIntoANewBitmap() throws Exception {
    byte[] baseline = Files.readAllBytes(Fixtures.jpeg(dir, "b", 100, 75, false));
    byte[] progressive = Files.readAllBytes(Fixtures.jpeg(dir, "p", 100, 75, true));
    for (Object[] binding : BINDINGS) {
      Decoder d = (Decoder) binding[1];
      for (byte[] jpeg : new byte[][] {baseline, progressive}) {
        for (int sample : new int[] {1, 2, 200}) {
          for (int format : new int[] {0, 7}) {
            String what = binding[0] + " 1/" + sample + " format " + format;
            int bpp = format == 7 ? 4 : 2;
            Bitmap.Config config = format == 7 ? Bitmap.Config.ARGB_8888 : Bitmap.Config.RGB_565;
            byte[] expected = PlainCalls.decodeTwoStep(jpeg, format, NARROW_RANGE, sample, bpp);
            if (sample == 1)
              assertNotNull(expected, what);
            int[] size = new int[2];
            // Reads of at most 1000 bytes: the bridge loops until a request is filled.
            Bitmap b = d.decode(
                chunked(jpeg, 1000), jpeg.length, format, new byte[16384], sample, config, size);
            int w = (100 + sample - 1) / sample, h = (75 + sample - 1) / sample;
            assertArrayEquals(new int[] {w, h}, size, what);
            if (expected == null) {
              assertNull(b, what);
              continue;
            }
            assertNotNull(b, what);
            assertEquals(w, b.getWidth(), what);
            assertEquals(h, b.getHeight(), what);
            assertArrayEquals(expected, b.pixels(), what);
          }
        }
      }
    }
  }

  @Test
  void badStreamsAndArgumentsGiveNull() throws Exception {
    byte[] jpeg = Files.readAllBytes(Fixtures.jpeg(dir, "j", 64, 48, false));
    byte[] png = Files.readAllBytes(Fixtures.converted(dir, "n", 64, 48, "PNG", "png"));
    byte[] big = Files.readAllBytes(Fixtures.jpeg(dir, "big", 400, 300, false));
    for (Object[] binding : BINDINGS) {
      String tag = (String) binding[0];
      Decoder d = (Decoder) binding[1];
      int[] size = new int[2];
      Bitmap.Config c = Bitmap.Config.RGB_565;
      assertNull(
          d.decode(new ByteArrayInputStream(png), png.length, 0, new byte[16384], 1, c, size));
      assertTrue(logged(tag, "Stream input isn't a jpeg file"), tag);
      assertTrue(logged(tag, "return NULL"), tag);

      LogCapture.clear();
      assertNull(d.decode(null, jpeg.length, 0, new byte[16384], 1, c, size));
      assertTrue(logged(tag, "Illegal InputStream Object"), tag);

      // A stream whose read throws.
      InputStream throwing = new FilterInputStream(new ByteArrayInputStream(big)) {
        @Override
        public int read(byte[] b, int off, int len) throws java.io.IOException {
          throw new java.io.IOException("unreadable");
        }
      };
      assertNull(d.decode(throwing, big.length, 0, new byte[4096], 1, c, size));
      assertTrue(
          logged(tag, "---- exception called in VlInputStream_DecodeCallBackPro : read stream"),
          tag);

      // A stream shorter than its length: the read at its end gets -1.
      LogCapture.clear();
      d.decode(new ByteArrayInputStream(Arrays.copyOf(jpeg, jpeg.length / 2)), jpeg.length, 0,
          new byte[16384], 1, c, size);
      assertTrue(
          logged(
              tag, "---- exception called in VlInputStream_DecodeCallBackPro : get native buffer"),
          tag);

      LogCapture.clear();
      assertNull(
          d.decode(new ByteArrayInputStream(jpeg), jpeg.length, 0, new byte[16384], 0, c, size));
      assertNull(d.decode(new ByteArrayInputStream(jpeg), -1, 0, new byte[16384], 1, c, size));
      assertTrue(logged(tag, "return NULL"), tag);

      // An RGBA decode does not fit an RGB_565 bitmap.
      assertNull(
          d.decode(new ByteArrayInputStream(jpeg), jpeg.length, 7, new byte[16384], 1, c, size));
    }
    assertNull(VelmBitmapFactory.DecodeJpegFromStream(new ByteArrayInputStream(jpeg), jpeg.length,
        null, new byte[16384], 1, Bitmap.Config.RGB_565));
    assertTrue(logged("VlBitmapDecoder", "Illegal option object"));
    assertNull(RYXBitmapFactory.DecodeJpegFromStream(new ByteArrayInputStream(jpeg), jpeg.length,
        null, new byte[16384], 1, Bitmap.Config.RGB_565));
    assertTrue(logged("RYXBitmapFactory", "Illegal option object"));
  }

  @Test
  void aFailedCreateBitmapLeavesItsExceptionForJava() throws Exception {
    byte[] jpeg = Files.readAllBytes(Fixtures.jpeg(dir, "j", 64, 48, false));
    for (Object[] binding : BINDINGS) {
      String tag = (String) binding[0];
      Decoder d = (Decoder) binding[1];
      Bitmap.failNextCreate();
      assertThrows(OutOfMemoryError.class,
          ()
              -> d.decode(new ByteArrayInputStream(jpeg), jpeg.length, 0, new byte[16384], 1,
                  Bitmap.Config.RGB_565, new int[2]));
      assertTrue(
          logged(
              tag, "can't create bitmap object with width = 64, height = 48, outputtype = RGB_565"),
          tag);
      // A null config: the platform's createBitmap refuses it.
      assertThrows(IllegalArgumentException.class,
          ()
              -> d.decode(new ByteArrayInputStream(jpeg), jpeg.length, 7, new byte[16384], 1, null,
                  new int[2]));
      assertTrue(
          logged(tag,
              "can't create bitmap object with width = 64, height = 48, outputtype = ARGB_8888"),
          tag);
    }
  }

  @Test
  void aCancelFromAnotherThreadStopsOrLetsTheDecodeFinish() throws Exception {
    byte[] jpeg = Files.readAllBytes(Fixtures.jpeg(dir, "big", 1600, 1200, false));
    for (int round = 0; round < 3; ++round) {
      VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
      Thread canceller = new Thread(() -> {
        long end = System.nanoTime() + 2_000_000_000L;
        while (o.mDecodeHandle == 0 && System.nanoTime() < end) Thread.onSpinWait();
        VelmBitmapFactory.DecodeCancel(o.mDecodeHandle);
      });
      canceller.start();
      Bitmap b = VelmBitmapFactory.DecodeJpegFromStream(
          chunked(jpeg, 4096), jpeg.length, o, new byte[16384], 1, Bitmap.Config.RGB_565);
      canceller.join();
      final int h = o.mDecodeHandle;
      expectDead("stream handle " + h,
          ()
              -> VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
                     h, java.nio.ByteBuffer.allocateDirect(16), 2, 2)
              == 0);
      assertTrue(b == null || b.getWidth() == 1600);
    }
  }

  @Test
  void aStreamThatAnswersMoreThanItWasAskedIsRefused() throws Exception {
    byte[] jpeg = Files.readAllBytes(Fixtures.jpeg(dir, "j", 64, 48, false));
    // read() claims one byte more than the decoder asked for.
    InputStream lying = new FilterInputStream(new ByteArrayInputStream(jpeg)) {
      @Override
      public int read(byte[] b, int off, int len) throws java.io.IOException {
        int n = super.read(b, off, len);
        return n > 0 ? n + 1 : n;
      }
    };
    byte[] buffer = new byte[16385];
    assertNull(VelmBitmapFactory.DecodeJpegFromStream(
        lying, jpeg.length, new VelmBitmapFactory.Options(), buffer, 1, Bitmap.Config.RGB_565));
    assertTrue(logged("VlBitmapDecoder", "return NULL"));
  }

  @Test
  void theBridgeRefusesNegativeCountsAndStopsAtTheEnd() {
    byte[] data = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // stream bytes, announced length, read count, skip count -> read, skipped, left, first
    int[][] cases = {
        {10, 10, 4, 3, 4, 3, 3, 9}, {10, 10, -1, 3, 0, 3, 7, 0}, // a negative read is refused
        {10, 10, 4, -2, 4, 0, 6, 9}, // so is a negative skip
        {10, 6, 8, 8, 6, 0, 0, 9}, // reads stop at the announced length
        {4, 10, 8, 2, 4, 0, 6, 9}, // the stream ends: the bytes before its end count
    };
    for (int[] c : cases) {
      int[] got = PlainCalls.bridge(
          new ByteArrayInputStream(Arrays.copyOf(data, c[0])), new byte[16], c[1], c[2], c[3]);
      assertArrayEquals(Arrays.copyOfRange(c, 4, 8), got, Arrays.toString(c));
    }
    assertNull(PlainCalls.bridge(null, new byte[16], 1, 1, 1));
  }
}
