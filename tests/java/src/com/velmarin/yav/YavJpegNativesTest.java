package com.velmarin.yav;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavhost.LogCapture;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/** The YAVCoder JPEG and BMP natives against the plain C calls they stand for. */
class YavJpegNativesTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int RGB565 = 0;
  private static final int RGBA8888 = 7;

  @BeforeEach
  void clearLog() {
    LogCapture.clear();
  }

  private static boolean logged(String text) {
    return Arrays.asList(LogCapture.lines()).contains("6 YAV: " + text);
  }

  private static Bitmap bitmap(int w, int h, boolean rgba) {
    Bitmap b = Bitmap.createBitmap(w, h, rgba ? Bitmap.Config.ARGB_8888 : Bitmap.Config.RGB_565);
    byte[] fill = new byte[w * h * (rgba ? 4 : 2)];
    Arrays.fill(fill, (byte) 0x5A);
    b.setPixels(fill);
    return b;
  }

  @Test
  void wholeDecodesGiveThePlainCallsBytes() throws Exception {
    final int w = 120, h = 90;
    Path baseline = Fixtures.jpeg(dir, "baseline", w, h, false);
    Path progressive = Fixtures.jpeg(dir, "progressive", w, h, true);
    Path bmp = Fixtures.converted(dir, "picture", w, h, "BMP3", "bmp");
    Object[][] files = {{baseline, false, -1}, {progressive, false, 1}, {bmp, true, -1}};
    for (Object[] f : files) {
      Path file = (Path) f[0];
      boolean isBmp = (Boolean) f[1];
      int afterParse = (Integer) f[2]; // a progressive file decodes with option 1
      for (boolean rgba : new boolean[] {false, true}) {
        for (int sample : new int[] {1, 2, 3}) {
          String what = file.getFileName() + " rgba " + rgba + " 1/" + sample;
          int ow = w / sample, oh = h / sample, bpp = rgba ? 4 : 2;
          byte[] expected = PlainCalls.decode(file.toString(), null, rgba ? RGBA8888 : RGB565,
              0x20001, afterParse, ow, oh, null, ow * oh * bpp, isBmp);
          // The native gives what the plain call gives, a failure included.
          if (sample == 1)
            assertNotNull(expected, what);
          Bitmap b = bitmap(ow, oh, rgba);
          int result = YAVCoder.DecodeJPEGFromFile(file.toString(), b, 0, rgba, sample);
          assertEquals(expected != null ? 1 : 0, result, what);
          if (expected != null)
            assertArrayEquals(expected, b.pixels(), what);
          assertFalse(b.overrun(), what);
          if (!isBmp) {
            // The same bytes at offset 7 of a larger array.
            byte[] bytes = Files.readAllBytes(file);
            byte[] padded = new byte[bytes.length + 20];
            System.arraycopy(bytes, 0, padded, 7, bytes.length);
            Bitmap m = bitmap(ow, oh, rgba);
            assertEquals(result,
                YAVCoder.DecodeJPEGFromMemory(padded, 7, bytes.length, m, 0, rgba, sample), what);
            if (expected != null)
              assertArrayEquals(expected, m.pixels(), what);
          }
        }
      }
    }
    assertTrue(logged("Zirk-I BMP Decode w : 40, h : 30"));
    assertTrue(logged("YAVCoderJNI decodeBMP : pDecInfo->width 120, pDecInfo->height 90"));
  }

  @Test
  void wholeDecodesRefuseWhatDoesNotFit() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "small", 64, 48, false);
    Path bmp = Fixtures.converted(dir, "small", 64, 48, "BMP3", "bmp");
    String path = jpeg.toString();
    byte[] bytes = Files.readAllBytes(jpeg);
    Bitmap short1 = bitmap(64, 47, false);
    assertEquals(0, YAVCoder.DecodeJPEGFromFile(path, short1, 0, false, 1));
    assertEquals(
        0, YAVCoder.DecodeJPEGFromFile(bmp.toString(), bitmap(64, 47, false), 0, false, 1));
    assertEquals(
        0, YAVCoder.DecodeJPEGFromMemory(bytes, 0, bytes.length, bitmap(32, 48, true), 0, true, 1));
    assertFalse(short1.overrun());
    Bitmap b = bitmap(64, 48, false);
    assertEquals(0, YAVCoder.DecodeJPEGFromFile(path, b, 0, false, 0));
    assertEquals(0, YAVCoder.DecodeJPEGFromFile(path, b, 0, false, -2));
    assertEquals(0, YAVCoder.DecodeJPEGFromFile(null, b, 0, false, 1));
    assertEquals(0, YAVCoder.DecodeJPEGFromMemory(bytes, -1, bytes.length, b, 0, false, 1));
    assertEquals(0, YAVCoder.DecodeJPEGFromMemory(bytes, 1, bytes.length, b, 0, false, 1));
    assertEquals(0, YAVCoder.DecodeJPEGFromMemory(null, 0, 10, b, 0, false, 1));
    assertEquals(
        0, YAVCoder.DecodeJPEGFromFile(dir.resolve("missing.jpg").toString(), b, 0, false, 1));
    assertTrue(logged("DecodeJPEGFromFile : CreateDecInfo Error "));
    assertEquals(0, YAVCoder.DecodeJPEGFromMemory(bytes, 0, 0, b, 0, false, 1));
    assertTrue(logged("DecodeJPEGFromMemory : CreateDecInfo Error "));
    assertEquals(0, YAVCoder.DecodeJPEGFromFile(path, null, 0, false, 1));
    assertTrue(logged("DecodeJPEGFromFile : AndroidBitmap_lockPixels() failed !"));
    b.setFailures(true, false);
    assertEquals(0, YAVCoder.DecodeJPEGFromMemory(bytes, 0, bytes.length, b, 0, false, 1));
    assertTrue(logged("DecodeJPEGFromMemory : AndroidBitmap_lockPixels() failed !"));
    // The memory form decodes JPEG only, silently.
    byte[] bmpBytes = Files.readAllBytes(bmp);
    LogCapture.clear();
    assertEquals(0,
        YAVCoder.DecodeJPEGFromMemory(
            bmpBytes, 0, bmpBytes.length, bitmap(64, 48, false), 0, false, 1));
    assertEquals(0, LogCapture.lines().length);
  }

  @Test
  void parsersAndTheBaselineCheck() throws Exception {
    Path baseline = Fixtures.jpeg(dir, "b", 101, 75, false);
    Path progressive = Fixtures.jpeg(dir, "p", 101, 75, true);
    Path bmp = Fixtures.converted(dir, "m", 101, 75, "BMP3", "bmp");
    Path png = Fixtures.converted(dir, "n", 101, 75, "PNG", "png");
    int[] out = new int[3];
    assertEquals(1, YAVCoder.ParseImageFromFile(baseline.toString(), out, 2));
    assertArrayEquals(new int[] {50, 37, 1}, out);
    assertEquals(1, YAVCoder.ParseImageFromFile(bmp.toString(), out, 1));
    assertArrayEquals(new int[] {101, 75, 2}, out);
    assertEquals(1, YAVCoder.ParseImageFromFile(png.toString(), out, 1));
    assertEquals(0, out[2]);
    byte[] bmpBytes = Files.readAllBytes(bmp);
    assertEquals(1, YAVCoder.ParseImageFromMemory(bmpBytes, 0, bmpBytes.length, out, 4));
    assertArrayEquals(new int[] {25, 18, 0}, out);
    int[] unchanged = {-1, -1, -1};
    assertEquals(0, YAVCoder.ParseImageFromFile(baseline.toString(), new int[2], 1));
    assertEquals(0, YAVCoder.ParseImageFromFile(baseline.toString(), unchanged, 0));
    assertEquals(0, YAVCoder.ParseImageFromMemory(bmpBytes, 2, bmpBytes.length, unchanged, 1));
    assertArrayEquals(new int[] {-1, -1, -1}, unchanged);
    assertEquals(0, YAVCoder.ParseImageFromFile(dir.resolve("none").toString(), out, 1));
    assertTrue(logged("ParseImageFromFile : CreateDecInfo Error "));

    assertEquals(1, YAVCoder.IsStandardJPEG(baseline.toString()));
    assertEquals(0, YAVCoder.IsStandardJPEG(progressive.toString()));
    assertEquals(0, YAVCoder.IsStandardJPEG(png.toString()));
    assertEquals(0, YAVCoder.IsStandardJPEG(dir.resolve("none").toString()));
    assertTrue(logged("IsStandardJPEG : CreateDecInfo Error "));
    assertEquals(0, YAVCoder.IsStandardJPEG(null));
  }

  @Test
  void memoryThumbnailCopiesTheCentredWindowOfTheCover() throws Exception {
    int compared = 0;
    Path wide = Fixtures.jpeg(dir, "wide", 400, 300, false);
    Path tall = Fixtures.jpeg(dir, "tall", 300, 400, false);
    // image, bitmap, cover decW x decH, and whether the window moves along the width
    Object[][] cases = {
        {wide, 10, 10, 13, 10, true}, // round(10 x 4 / 3) = 13, columns 1..10
        {wide, 20, 10, 20, 15, false}, // 13 columns would not cover 20: rows 2..11 of 20 x 15
        {tall, 10, 10, 10, 13, false},
        {tall, 10, 20, 15, 20, true},
        {wide, 300, 300, 400, 300, true},
    };
    for (Object[] c : cases) {
      Path file = (Path) c[0];
      int bw = (Integer) c[1], bh = (Integer) c[2], decW = (Integer) c[3], decH = (Integer) c[4];
      boolean horizontal = (Boolean) c[5];
      String what = file.getFileName() + " into " + bw + "x" + bh;
      byte[] bytes = Files.readAllBytes(file);
      for (boolean rgba : new boolean[] {false, true}) {
        int bpp = rgba ? 4 : 2;
        byte[] cover = PlainCalls.decode(null, bytes, rgba ? RGBA8888 : RGB565, 0x700, -1, decW,
            decH, null, decW * decH * bpp, false);
        Bitmap b = bitmap(bw, bh, rgba);
        int result = YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(bytes, 0, bytes.length, b);
        assertEquals(cover != null ? 1 : 0, result, what);
        if (cover == null) {
          assertTrue(logged("DecodeJPEGFromMemoryAndGetThumnail : VELMZIRK_DecodeJPEG failed !"));
          continue;
        }
        int crop = horizontal ? (decW - bw) / 2 : (decH - bh) / 2;
        byte[] expected = new byte[bw * bh * bpp];
        for (int r = 0; r < bh; ++r) {
          int first = horizontal ? r * decW + crop : (crop + r) * decW;
          System.arraycopy(cover, first * bpp, expected, r * bw * bpp, bw * bpp);
        }
        assertArrayEquals(expected, b.pixels(), what);
        assertFalse(b.overrun(), what);
        ++compared;
      }
    }
    assertTrue(compared > 0);
  }

  @Test
  void memoryThumbnailRefusesOtherInput() throws Exception {
    Path png = Fixtures.converted(dir, "n", 40, 30, "PNG", "png");
    Path jpeg = Fixtures.jpeg(dir, "j", 40, 30, false);
    byte[] pngBytes = Files.readAllBytes(png);
    byte[] jpegBytes = Files.readAllBytes(jpeg);
    Bitmap b = bitmap(10, 10, false);
    assertEquals(0, YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(pngBytes, 0, pngBytes.length, b));
    assertTrue(logged("DecodeJPEGFromMemoryAndGetThumnail : Not JPEG "));
    Bitmap alpha = Bitmap.createBitmap(10, 10, Bitmap.Config.ALPHA_8);
    assertEquals(
        0, YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(jpegBytes, 0, jpegBytes.length, alpha));
    assertEquals(
        0, YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(jpegBytes, 0, jpegBytes.length, null));
    assertTrue(logged("AndroidBitmap_getInfo() failed !"));
    // The memory form decodes first, at the image's own size here, then locks.
    Bitmap same = bitmap(40, 30, false);
    same.setFailures(true, false);
    assertEquals(
        0, YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(jpegBytes, 0, jpegBytes.length, same));
    assertTrue(logged("DecodeJPEGFromMemoryAndGetThumnail : AndroidBitmap_lockPixels() failed !"));
    assertEquals(0, YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(jpegBytes, 5, jpegBytes.length, b));
    assertEquals(0, YAVCoder.DecodeJPEGFromMemoryAndGetThumnail(null, 0, 1, b));
    assertEquals(0, b.lockDepth());
  }

  @Test
  void fileThumbnailCopiesTheCentredWindowOfTheCover() throws Exception {
    int compared = 0;
    Path wide = Fixtures.jpeg(dir, "wide", 400, 300, false);
    Path tall = Fixtures.jpeg(dir, "tall", 300, 400, false);
    Path odd = Fixtures.jpeg(dir, "odd", 110, 66, false);
    // image, bitmap, cover decW x decH (W x bh / H or H x bw / W, truncated), its window, and
    // whether the cover is stretched beyond the image
    Object[][] cases = {
        {wide, 100, 100, 133, 100, 16, 0, false},
        {odd, 60, 60, 100, 60, 20, 0, false}, // 110 / (66 / 60) in doubles is 99.99...
        {wide, 300, 300, 400, 300, 50, 0, false},
        {wide, 400, 200, 400, 300, 0, 50, false},
        {tall, 300, 300, 300, 400, 0, 50, false},
        {wide, 600, 600, 800, 600, 100, 0, true}, // larger than the image: stretched
    };
    for (Object[] c : cases) {
      Path file = (Path) c[0];
      int bw = (Integer) c[1], bh = (Integer) c[2], decW = (Integer) c[3], decH = (Integer) c[4];
      int left = (Integer) c[5], top = (Integer) c[6];
      String what = file.getFileName() + " into " + bw + "x" + bh;
      int option = (Boolean) c[7] ? 0x20700 : 0x20000;
      for (boolean rgba : new boolean[] {false, true}) {
        int bpp = rgba ? 4 : 2;
        byte[] cover = PlainCalls.decode(file.toString(), null, rgba ? RGBA8888 : RGB565, option,
            -1, decW, decH, null, decW * decH * bpp, false);
        Bitmap b = bitmap(bw, bh, rgba);
        LogCapture.clear();
        int result = YAVCoder.DecodeJPEGFromFileAndGetThumnail(file.toString(), b);
        assertTrue(logged("VELMARIN scaledX=" + left + ", scaledY=" + top + ", decWidth=" + decW
                       + ", decHeight=" + decH),
            what);
        assertEquals(cover != null ? 1 : 0, result, what);
        assertFalse(b.overrun(), what);
        if (cover == null) {
          assertTrue(logged("DecodeJPEGFromFileAndGetThumnail : VELMZIRK_DecodeJPEG failed !"));
          continue;
        }
        byte[] expected = new byte[bw * bh * bpp];
        for (int r = 0; r < bh; ++r) {
          System.arraycopy(
              cover, ((top + r) * decW + left) * bpp, expected, r * bw * bpp, bw * bpp);
        }
        assertArrayEquals(expected, b.pixels(), what);
        ++compared;
      }
    }
    assertTrue(compared > 0);
  }

  @Test
  void fileThumbnailRefusesOtherInput() throws Exception {
    Path png = Fixtures.converted(dir, "n", 40, 30, "PNG", "png");
    Path jpeg = Fixtures.jpeg(dir, "j", 40, 30, false);
    Bitmap b = bitmap(10, 10, false);
    assertEquals(0, YAVCoder.DecodeJPEGFromFileAndGetThumnail(png.toString(), b));
    assertTrue(logged("DecodeJPEGFromFileAndGetThumnail : Not JPEG "));
    assertEquals(0, YAVCoder.DecodeJPEGFromFileAndGetThumnail(dir.resolve("none").toString(), b));
    assertTrue(logged("DecodeJPEGFromFileAndGetThumnail : CreateDecInfo failed !"));
    Bitmap alpha = Bitmap.createBitmap(10, 10, Bitmap.Config.ALPHA_8);
    assertEquals(0, YAVCoder.DecodeJPEGFromFileAndGetThumnail(jpeg.toString(), alpha));
    assertEquals(0, YAVCoder.DecodeJPEGFromFileAndGetThumnail(jpeg.toString(), null));
    assertTrue(logged("AndroidBitmap_getInfo() failed !"));
    Bitmap same = bitmap(40, 30, false);
    same.setFailures(true, false);
    assertEquals(0, YAVCoder.DecodeJPEGFromFileAndGetThumnail(jpeg.toString(), same));
    assertTrue(logged("DecodeJPEGFromFileAndGetThumnail : AndroidBitmap_lockPixels() failed !"));
    assertEquals(0, YAVCoder.DecodeJPEGFromFileAndGetThumnail(null, b));
    assertArrayEquals(bitmap(10, 10, false).pixels(), b.pixels(), "nothing written");
  }
}
