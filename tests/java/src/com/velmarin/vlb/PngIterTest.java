package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.NativeTestBase;

class PngIterTest extends NativeTestBase {
  @TempDir Path dir;

  private static final int UNSET = -7;

  private static VelmBitmapFactory.Options unsetOptions() {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.mDecodeStruct = o.mDecodeReadInfo = o.mDecodeEndInfo = o.mWidth = o.mHeight = UNSET;
    return o;
  }

  /** Opens the file and registers its handle to be dead after the test. */
  private VelmBitmapFactory.Options open(Path file) {
    VelmBitmapFactory.Options o = unsetOptions();
    assertEquals(0, VelmBitmapFactory.DecodePNGIterInit(o, file.toString()));
    final int h = o.mDecodeStruct;
    final int w = o.mWidth;
    final int ht = o.mHeight;
    expectDead("PNG iterator " + h,
        ()
            -> VelmBitmapFactory.DecodePNGIter(
                   h, h, h, 0, ByteBuffer.allocateDirect(1 << 20), w, ht, 1)
            == 1);
    return o;
  }

  private static int band(VelmBitmapFactory.Options o, ByteBuffer dst, int w, int h, int rows) {
    return VelmBitmapFactory.DecodePNGIter(
        o.mDecodeStruct, o.mDecodeReadInfo, o.mDecodeEndInfo, 0, dst, w, h, rows);
  }

  private static int destroy(VelmBitmapFactory.Options o) {
    return VelmBitmapFactory.DestroyPNGIter(o.mDecodeStruct, o.mDecodeReadInfo, o.mDecodeEndInfo);
  }

  /** A 4 x 3 RGB PNG made by ImageMagick. */
  private Path smallPng() throws Exception {
    Path file = dir.resolve("small.png");
    assumeTrue(
        run("/usr/bin/convert", "-size", "4x3", "gradient:red-blue", file.toString()) != null);
    return file;
  }

  @Test
  void lifecycle() throws Exception {
    Path file = smallPng();
    VelmBitmapFactory.Options o = open(file);
    int h = o.mDecodeStruct;
    assertNotEquals(0, h);
    assertEquals(h, o.mDecodeReadInfo);
    assertEquals(h, o.mDecodeEndInfo);
    assertEquals(4, o.mWidth);
    assertEquals(3, o.mHeight);
    VelmBitmapFactory.Options second = open(file);
    assertNotEquals(h, second.mDecodeStruct);

    ByteBuffer fits = ByteBuffer.allocateDirect(4 * 4 * 4);
    ByteBuffer oneShort = ByteBuffer.allocateDirect(4 * 4 * 4 - 1);
    // Each row: what is called, and what it returns; refusals leave the iterator usable.
    Object[][] steps = {
        {"band into a heap buffer",
            VelmBitmapFactory.DecodePNGIter(h, h, h, 0, ByteBuffer.allocate(64), 4, 3, 2), 1},
        {"band into a null buffer", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, null, 4, 3, 2), 1},
        {"band one byte short", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, oneShort, 4, 3, 2), 1},
        {"band with mixed fields", VelmBitmapFactory.DecodePNGIter(h, h + 1, h, 0, fits, 4, 3, 2),
            1},
        {"band of another kind", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, fits, 5, 3, 2), 1},
        {"band that fits", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, fits, 4, 3, 2), 0},
        {"band with new sizes", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, fits, 2, 2, 2), 1},
        {"band after the end", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, fits, 4, 3, 2), 0},
        {"destroy with mixed fields", VelmBitmapFactory.DestroyPNGIter(h, h, 0), 0},
        {"band still live", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, fits, 4, 3, 2), 0},
        {"destroy", destroy(o), 0},
        {"band after destroy", VelmBitmapFactory.DecodePNGIter(h, h, h, 0, fits, 4, 3, 2), 1},
        {"destroy again", destroy(o), 0},
        {"band of handle 0", VelmBitmapFactory.DecodePNGIter(0, 0, 0, 0, fits, 4, 3, 2), 1},
        {"band of a foreign number",
            VelmBitmapFactory.DecodePNGIter(12345, 12345, 12345, 0, fits, 4, 3, 2), 1},
        {"destroy handle 0", VelmBitmapFactory.DestroyPNGIter(0, 0, 0), 0},
        {"the second iterator", band(second, fits, 4, 3, 1), 0},
        {"destroy it", destroy(second), 0},
    };
    for (Object[] step : steps) {
      assertEquals(step[2], step[1], (String) step[0]);
    }
  }

  @Test
  void initRefusesAndStoresNothing() throws Exception {
    Path text = dir.resolve("text.png");
    Files.write(text, "not a png".getBytes());
    Path interlaced = dir.resolve("interlaced.png");
    assumeTrue(run("/usr/bin/convert", "-size", "9x9", "gradient:", "-interlace", "PNG",
                   interlaced.toString())
        != null);
    String[] paths = {null, dir.resolve("missing.png").toString(), text.toString(), dir.toString(),
        interlaced.toString()};
    for (String path : paths) {
      VelmBitmapFactory.Options o = unsetOptions();
      assertEquals(1, VelmBitmapFactory.DecodePNGIterInit(o, path), String.valueOf(path));
      assertEquals(UNSET, o.mDecodeStruct);
      assertEquals(UNSET, o.mWidth);
    }
    assertEquals(1, VelmBitmapFactory.DecodePNGIterInit(null, smallPng().toString()));
  }

  /** ImageMagick's RGBA at 16 bits, high bytes, premultiplied as (c x a + 127) / 255. */
  private static byte[] magickPremultiplied(Path file) throws Exception {
    byte[] raw = run("/usr/bin/convert", file.toString(), "-set", "colorspace", "sRGB", "-depth",
        "16", "-endian", "MSB", "rgba:-");
    assertNotNull(raw, file.toString());
    byte[] out = new byte[raw.length / 2];
    for (int i = 0; i < raw.length / 8; ++i) {
      int a = raw[8 * i + 6] & 0xFF;
      for (int c = 0; c < 3; ++c) {
        out[4 * i + c] = (byte) (((raw[8 * i + 2 * c] & 0xFF) * a + 127) / 255);
      }
      out[4 * i + 3] = (byte) a;
    }
    return out;
  }

  @Test
  void suiteImagesMatchImageMagickThroughTheNatives() throws Exception {
    Path corpus = corpus();
    assumeTrue(corpus != null && Files.isDirectory(corpus.resolve("png")), "no PNG corpus");
    List<Path> files;
    try (Stream<Path> s = Files.list(corpus.resolve("png"))) {
      files = s.filter(p -> p.toString().endsWith(".png")).sorted().collect(Collectors.toList());
    }
    int compared = 0;
    List<String> damagedAccepted = new ArrayList<>();
    for (Path file : files) {
      String name = file.getFileName().toString();
      boolean damaged = name.startsWith("x");
      boolean interlaced = name.charAt(3) == 'i';
      VelmBitmapFactory.Options o = unsetOptions();
      int init = VelmBitmapFactory.DecodePNGIterInit(o, file.toString());
      if (interlaced || (damaged && init == 1)) {
        assertEquals(1, init, name);
        continue;
      }
      assertEquals(0, init, name);
      final int h = o.mDecodeStruct;
      expectDead(name,
          ()
              -> VelmBitmapFactory.DecodePNGIter(h, h, h, 0, ByteBuffer.allocateDirect(64), 1, 1, 0)
              == 1);
      int w = o.mWidth;
      int ht = o.mHeight;
      // One band holds the whole image: its first row twice, then every row.
      ByteBuffer dst = ByteBuffer.allocateDirect((ht + 1) * w * 4);
      int result = band(o, dst, w, ht, ht);
      destroy(o);
      if (damaged) {
        if (result != 1)
          damagedAccepted.add(name);
        continue;
      }
      assertEquals(0, result, name);
      byte[] got = new byte[ht * w * 4];
      dst.position(w * 4);
      dst.get(got);
      assertArrayEquals(magickPremultiplied(file), got, name);
      ++compared;
    }
    assertEquals(List.of(), damagedAccepted);
    assertEquals(true, compared > 100, "compared " + compared);
  }
}
