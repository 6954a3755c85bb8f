package com.velmarin.yav;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;
import java.util.function.BiFunction;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavhost.LogCapture;
import yavtest.NativeTestBase;

/** YAV, Lite and ZSTN through the natives: round trips, sizes and refusals. */
class YavNativesTest extends NativeTestBase {
  @TempDir Path dir;

  private static byte[] noise(int bytes, long seed) {
    byte[] out = new byte[bytes];
    new Random(seed).nextBytes(out);
    return out;
  }

  /** A smooth RGB565 picture with some noise, as the codec sees photographs. */
  private static byte[] picture(int w, int h) {
    byte[] out = new byte[w * h * 2];
    Random r = new Random(w * 31 + h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int v = ((x * 2) & 31) << 11 | ((y * 3 + r.nextInt(3)) & 63) << 5 | ((x + y) & 31);
        out[2 * (y * w + x)] = (byte) v;
        out[2 * (y * w + x) + 1] = (byte) (v >> 8);
      }
    return out;
  }

  private static Bitmap rgb565(int w, int h, byte[] pixels) {
    Bitmap b = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    b.setPixels(pixels);
    return b;
  }

  private static byte[] encoded(BiFunction<Bitmap, byte[], Integer> encoder, Bitmap b) {
    byte[] out = new byte[b.getWidth() * b.getHeight() * 4 + 4096];
    int n = encoder.apply(b, out);
    assertTrue(n > 0, "encoded " + n);
    return Arrays.copyOf(out, n);
  }

  /** Columns [x0, x0 + w) of an RGB565 image of the given width. */
  private static byte[] columns(byte[] pixels, int width, int x0, int w) {
    int h = pixels.length / 2 / width;
    byte[] out = new byte[w * h * 2];
    for (int y = 0; y < h; ++y)
      System.arraycopy(pixels, 2 * (y * width + x0), out, 2 * y * w, 2 * w);
    return out;
  }

  @BeforeEach
  void clearLog() {
    LogCapture.clear();
  }

  private static boolean logged(String text) {
    return Arrays.asList(LogCapture.lines()).contains("6 YAV: " + text);
  }

  @Test
  void streamsRoundTripAnRgb565Bitmap() throws Exception {
    final int w = 37, h = 23;
    byte[] pixels = picture(w, h);
    Bitmap source = rgb565(w, h, pixels);

    byte[] full = encoded(YAVCoder::EncodeImage, source);
    int[] width = {0}, height = {0};
    assertEquals(1, YAVCoder.ParseImage(full, width, height));
    assertEquals(w, width[0]);
    assertEquals(h, height[0]);
    Bitmap out = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(1, YAVCoder.DecodeImage(out, full));
    assertArrayEquals(pixels, out.pixels());

    // The same stream at offset 100 of a larger array.
    byte[] embedded = new byte[100 + full.length];
    System.arraycopy(full, 0, embedded, 100, full.length);
    assertEquals(0, YAVCoder.ParseImage(embedded, width, height));
    assertEquals(1, YAVCoder.ParseImageOffset(embedded, 100, width, height));
    Bitmap atOffset = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(1, YAVCoder.DecodeImageOffset(atOffset, 100, embedded));
    assertArrayEquals(pixels, atOffset.pixels());

    Path fullFile = dir.resolve("full.yav");
    Files.write(fullFile, full);
    int[] size = {0, 0};
    assertEquals(1, YAVCoder.ParseVCodecFromFile(fullFile.toString(), size));
    assertArrayEquals(new int[] {w, h}, size);
    Bitmap fromFile = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(1, YAVCoder.DecodeImageFromFile(fullFile.toString(), fromFile));
    assertArrayEquals(pixels, fromFile.pixels());

    byte[] lite = encoded(YAVCoder::EncodeImageLite, source);
    Path liteFile = dir.resolve("lite.yav");
    Files.write(liteFile, lite);
    Bitmap fromLite = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(1, YAVCoder.DecodeImageFromFileLite(liteFile.toString(), fromLite));
    assertArrayEquals(pixels, fromLite.pixels());
    for (Bitmap b : new Bitmap[] {source, out, atOffset, fromFile, fromLite})
      assertFalse(b.overrun());
  }

  @Test
  void zstnHoldsTheCentreSquareAndBothStrips() {
    int[][] sizes = {{40, 24}, {24, 40}, {16, 16}};
    for (int[] s : sizes) {
      final int w = s[0], h = s[1], side = Math.min(w, h);
      String what = w + "x" + h;
      byte[] pixels = picture(w, h);
      byte[] container = encoded(YAVCoder::EncodeBitmapToZSTN, rgb565(w, h, pixels));
      int[] width = {0}, height = {0};
      assertEquals(1, YAVCoder.ParseZSTN(container, 0, width, height), what);
      assertEquals(w, width[0], what);
      assertEquals(h, height[0], what);

      Bitmap whole = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
      Bitmap centre = Bitmap.createBitmap(side, side, Bitmap.Config.RGB_565);
      assertEquals(1, YAVCoder.DecodeZSTNToBitmap(centre, 0, container, 0, true), what);
      byte[] expectedCentre = w > h
          ? columns(pixels, w, (w - side) / 2, side)
          : Arrays.copyOfRange(pixels, 2 * w * ((h - side) / 2), 2 * w * ((h - side) / 2 + side));
      assertArrayEquals(expectedCentre, centre.pixels(), what);
      // A square container has only its centre, whatever centreOnly says.
      assertEquals(1, YAVCoder.DecodeZSTNToBitmap(whole, 0, container, 0, false), what);
      assertArrayEquals(pixels, whole.pixels(), what);
      assertFalse(whole.overrun() || centre.overrun(), what);
    }
  }

  @Test
  void rgbaBitmapsLoseAlphaAndTheLowBits() throws Exception {
    final int w = 9, h = 5;
    byte[] rgba = noise(w * h * 4, 1);
    Bitmap source = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
    source.setPixels(rgba);
    byte[] expected = new byte[w * h * 2];
    for (int i = 0; i < w * h; ++i) {
      int r = rgba[4 * i] & 0xFF, g = rgba[4 * i + 1] & 0xFF, b = rgba[4 * i + 2] & 0xFF;
      int v = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
      expected[2 * i] = (byte) v;
      expected[2 * i + 1] = (byte) (v >> 8);
    }
    Bitmap full = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(1, YAVCoder.DecodeImage(full, encoded(YAVCoder::EncodeImage, source)));
    assertArrayEquals(expected, full.pixels());
    Path liteFile = dir.resolve("rgba.yav");
    Files.write(liteFile, encoded(YAVCoder::EncodeImageLite, source));
    Bitmap lite = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(1, YAVCoder.DecodeImageFromFileLite(liteFile.toString(), lite));
    assertArrayEquals(expected, lite.pixels());
  }

  @Test
  void encodersFitTheStreamIntoAnyArrayThatHoldsIt() {
    final int w = 32, h = 32;
    Bitmap noisy = rgb565(w, h, noise(w * h * 2, 7));
    Object[][] encoders = {
        {"EncodeImage", (BiFunction<Bitmap, byte[], Integer>) YAVCoder::EncodeImage, 0},
        {"EncodeImageLite", (BiFunction<Bitmap, byte[], Integer>) YAVCoder::EncodeImageLite, -1},
        {"EncodeBitmapToZSTN", (BiFunction<Bitmap, byte[], Integer>) YAVCoder::EncodeBitmapToZSTN,
            0},
    };
    for (Object[] e : encoders) {
      String name = (String) e[0];
      @SuppressWarnings("unchecked")
      BiFunction<Bitmap, byte[], Integer> enc = (BiFunction<Bitmap, byte[], Integer>) e[1];
      byte[] stream = encoded(enc, noisy);
      // Noise needs more than 2 bytes a pixel.
      assertTrue(stream.length > 2 * w * h, name + " " + stream.length);
      byte[] exact = new byte[stream.length];
      assertEquals(stream.length, enc.apply(noisy, exact), name);
      assertArrayEquals(stream, exact, name);
      byte[] oneShort = new byte[stream.length - 1];
      Arrays.fill(oneShort, (byte) 0x5A);
      assertEquals(e[2], enc.apply(noisy, oneShort), name);
      byte[] untouched = new byte[oneShort.length];
      Arrays.fill(untouched, (byte) 0x5A);
      assertArrayEquals(untouched, oneShort, name);
    }
  }

  @Test
  void decodersRefuseShortStreamsAndSmallBitmaps() {
    final int w = 37, h = 23;
    byte[] full = encoded(YAVCoder::EncodeImage, rgb565(w, h, picture(w, h)));
    Bitmap small = Bitmap.createBitmap(w, h - 1, Bitmap.Config.RGB_565);
    assertEquals(0, YAVCoder.DecodeImage(small, full));
    assertTrue(logged("DecodeImage : YavDecoder_DecodeFrame failed"));
    assertFalse(small.overrun());
    Bitmap out = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    assertEquals(0, YAVCoder.DecodeImage(out, Arrays.copyOf(full, full.length / 2)));
    assertEquals(0, YAVCoder.DecodeImage(out, new byte[] {'Z', 'B', 1}));
    assertEquals(0, YAVCoder.DecodeImage(out, null));
    assertTrue(logged("DecodeImage : YavDecoder_ParseHeader failed"));
    assertEquals(0, YAVCoder.DecodeImageOffset(out, -1, full));
    assertEquals(0, YAVCoder.DecodeImageOffset(out, full.length + 1, full));
    assertEquals(0, YAVCoder.DecodeImage(null, full));
    assertTrue(logged("DecodeImage : AndroidBitmap_lockPixels() failed !"));
    out.setFailures(true, false);
    assertEquals(0, YAVCoder.DecodeImage(out, full));
    assertEquals(0, out.lockDepth());

    byte[] container = encoded(YAVCoder::EncodeBitmapToZSTN, rgb565(40, 24, picture(40, 24)));
    Bitmap centre = Bitmap.createBitmap(24, 23, Bitmap.Config.RGB_565);
    assertEquals(0, YAVCoder.DecodeZSTNToBitmap(centre, 0, container, 0, true));
    assertTrue(logged("DecodeZSTNToBitmap : YavDecoder_DecodeFrame_PartialSTN_ONE failed"));
    Bitmap whole = Bitmap.createBitmap(40, 23, Bitmap.Config.RGB_565);
    assertEquals(0, YAVCoder.DecodeZSTNToBitmap(whole, 0, container, 0, false));
    assertTrue(logged("DecodeZSTNToBitmap : YavDecoder_DecodeFrame_PartialSTN_ALL failed"));
    assertEquals(0, YAVCoder.DecodeZSTNToBitmap(whole, 0, full, 0, false));
    assertTrue(logged("DecodeZSTNToBitmap : YavDecoder_ParseHeader_PartialSTN failed"));
    assertEquals(0, YAVCoder.DecodeZSTNToBitmap(null, 0, container, 0, false));
    assertTrue(logged("DecodeZSTNToBitmap : AndroidBitmap_lockPixels() failed !"));
    assertFalse(centre.overrun() || whole.overrun());

    assertEquals(0, YAVCoder.DecodeImageFromFile("/nonexistent/x.yav", out));
    assertEquals(0, YAVCoder.DecodeImageFromFile(null, out));
  }

  @Test
  void encodersRefuseBadBitmapsAndArrays() {
    Bitmap good = rgb565(8, 8, picture(8, 8));
    Bitmap alpha = Bitmap.createBitmap(8, 8, Bitmap.Config.ALPHA_8);
    Bitmap argb4444 = Bitmap.createBitmap(8, 8, Bitmap.Config.ARGB_4444);
    byte[] out = new byte[4096];
    Object[][] cases = {
        // encoder, its name, the result after the bitmap was described, its lock message
        {(BiFunction<Bitmap, byte[], Integer>) YAVCoder::EncodeImage, "EncodeImage", 0,
            "EncodeImage : AndroidBitmap_lockPixels() failed !"},
        {(BiFunction<Bitmap, byte[], Integer>) YAVCoder::EncodeImageLite, "EncodeImageLite", -1,
            "AndroidBitmap_lockPixels() failed !"},
        {(BiFunction<Bitmap, byte[], Integer>) YAVCoder::EncodeBitmapToZSTN, "EncodeBitmapToZSTN",
            0, "EncodeBitmapToZSTN : AndroidBitmap_lockPixels() failed !"},
    };
    for (Object[] c : cases) {
      @SuppressWarnings("unchecked")
      BiFunction<Bitmap, byte[], Integer> enc = (BiFunction<Bitmap, byte[], Integer>) c[0];
      String name = (String) c[1];
      LogCapture.clear();
      assertEquals(-1, enc.apply(alpha, out), name);
      assertEquals(-1, enc.apply(argb4444, out), name);
      assertEquals(0, LogCapture.lines().length, name + " logs nothing for a bad format");
      assertEquals(-1, enc.apply(null, out), name);
      assertTrue(logged("AndroidBitmap_getInfo() failed !"), name);
      assertEquals(c[2], enc.apply(good, null), name);
      assertTrue(logged(name + " : GetByteArrayElements failed"), name);
      good.setFailures(true, false);
      assertEquals(c[2], enc.apply(good, out), name);
      assertTrue(logged((String) c[3]), name);
      good.setFailures(false, false);
    }
  }

  @Test
  void parsersReportSizesOnlyForTheirHeaders() throws Exception {
    byte[] full = encoded(YAVCoder::EncodeImage, rgb565(8, 6, picture(8, 6)));
    int[] none = {};
    int[] width = {-1}, height = {-1};
    assertEquals(0, YAVCoder.ParseImage(full, none, height));
    assertEquals(0, YAVCoder.ParseImage(full, width, null));
    assertEquals(0, YAVCoder.ParseImage(null, width, height));
    assertEquals(0, YAVCoder.ParseImageOffset(full, -3, width, height));
    assertEquals(0, YAVCoder.ParseImageOffset(full, full.length + 1, width, height));
    assertEquals(0, YAVCoder.ParseZSTN(full, 0, width, height));
    assertArrayEquals(new int[] {-1}, width);

    // A 4-byte file: the magic and the width 200; the rest reads as zeros.
    Path four = dir.resolve("four.yav");
    Files.write(four, new byte[] {'Z', 'B', (byte) 200, 0});
    int[] size = {-1, -1};
    assertEquals(1, YAVCoder.ParseVCodecFromFile(four.toString(), size));
    assertArrayEquals(new int[] {200, 0}, size);
    Path other = dir.resolve("other.yav");
    Files.write(other, new byte[] {'Z', 'X', (byte) 200, 0});
    int[] unchanged = {-1, -1};
    assertEquals(0, YAVCoder.ParseVCodecFromFile(other.toString(), unchanged));
    assertArrayEquals(new int[] {-1, -1}, unchanged);
    assertEquals(0, YAVCoder.ParseVCodecFromFile(four.toString(), new int[1]));
    assertEquals(0, YAVCoder.ParseVCodecFromFile(dir.resolve("missing").toString(), size));
    assertEquals(0, YAVCoder.ParseVCodecFromFile(null, size));
  }
}
