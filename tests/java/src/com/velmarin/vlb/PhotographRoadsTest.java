package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.io.ByteArrayInputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/**
 * The natives over the corpus's photographs: region decoders and partial decodes of files with
 * EXIF thumbnails and orientations at every sample size, and the stream decode of progressive
 * and EXIF-heavy files through a 16384-byte transfer buffer.
 */
class PhotographRoadsTest extends NativeTestBase {
  private static final int RGBA = 7;
  private static final int THUMB_NONE = 1;
  private static final int NARROW_RANGE = 0x2000;

  /** The index's rows under the folders: path, width, height, frame kind. */
  private static List<String[]> files(Path root, String... folders) throws IOException {
    List<String[]> out = new ArrayList<>();
    List<String> lines = Files.readAllLines(root.resolve("index.tsv"));
    for (String line : lines.subList(1, lines.size())) {
      String[] col = line.split("\t");
      for (String f : folders) {
        if (col[0].startsWith(f + "/")) {
          out.add(col);
        }
      }
    }
    return out;
  }

  /** The main image at 1/s, width / s x height / s, RGBA, without any thumbnail choice. */
  private static byte[] wholeMain(Path file, int pw, int ph, int s) {
    return PlainCalls.decode(file.toString(), null, RGBA, THUMB_NONE, -1, pw, ph,
        new int[] {0, 0, pw, ph, s}, pw * ph * 4, false);
  }

  /** That rectangle of the picture, clipped to it, at a pitch of w; the rest as in `fill`. */
  private static byte[] crop(byte[] whole, int pw, int ph, int x, int y, int w, int h,
      byte[] fill) {
    byte[] out = fill.clone();
    int cw = Math.min(w, pw - x), ch = Math.min(h, ph - y);
    for (int row = 0; row < ch; ++row) {
      System.arraycopy(whole, ((y + row) * pw + x) * 4, out, row * w * 4, cw * 4);
    }
    return out;
  }

  /**
   * A tile inside the picture and one that reaches past its bottom-right corner (no larger than
   * the picture: the natives describe their bitmap to the decoder as the picture's size).
   */
  private static int[][] rects(int pw, int ph) {
    return new int[][] {{pw / 3, ph / 5, Math.max(1, Math.min(pw / 2, 211)),
                            Math.max(1, Math.min(ph / 3, 97))},
        {Math.max(0, pw - 45), Math.max(0, ph - 30), Math.min(77, pw), Math.min(51, ph)}};
  }

  /**
   * Region decoders (opened from the path and from a buffer) and partial decodes of buffer
   * handles, at sample sizes 1, 2, 4 and 8, give that rectangle of the main image's whole decode
   * at that size: never the EXIF thumbnail, and unturned.
   */
  @Test
  void rectanglesOfPhotographsAreThoseOfTheMainImage() throws Exception {
    Path root = corpus();
    Assumptions.assumeTrue(root != null, "test image corpus not found (YAV_CORPUS)");
    int compared = 0;
    for (String[] col : files(root, "jpeg/exif", "jpeg/orientation", "photos")) {
      Path file = root.resolve(col[0]);
      int width = Integer.parseInt(col[2]), height = Integer.parseInt(col[3]);
      byte[] bytes = Files.readAllBytes(file);
      VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
      VelmBitmapRegionDecoderInternal fromPath =
          VelmBitmapRegionDecoderNative.nativeNewInstance(file.toString(), 0, o);
      VelmBitmapRegionDecoderInternal fromBuffer =
          VelmBitmapRegionDecoderNative.nativeNewInstanceBuffer(bytes, 0, bytes.length, 0, o);
      assertNotNull(fromPath, col[0]);
      assertNotNull(fromBuffer, col[0]);
      for (int s : new int[] {1, 2, 4, 8}) {
        int pw = width / s, ph = height / s;
        byte[] whole = wholeMain(file, pw, ph, s);
        assertNotNull(whole, col[0] + " 1/" + s);
        for (int[] r : rects(pw, ph)) {
          int x = r[0], y = r[1], w = r[2], h = r[3];
          String what = col[0] + " 1/" + s + " " + x + "," + y + " " + w + "x" + h;
          for (VelmBitmapRegionDecoderInternal d :
              new VelmBitmapRegionDecoderInternal[] {fromPath, fromBuffer}) {
            Bitmap b = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
            byte[] want = crop(whole, pw, ph, x, y, w, h, b.pixels());
            assertEquals(1,
                VelmBitmapRegionDecoderNative.nativeDoDecodeRegion(b, d.mHandle, x, y, w, h, 0, s),
                what);
            assertFalse(b.overrun(), what);
            assertArrayEquals(want, b.pixels(), what);
            ++compared;
          }
          // A partial decode names its rectangle in the full image; it lands at 1/s.
          int cw = Math.min(w, pw - x), ch = Math.min(h, ph - y);
          VelmBitmapFactory.Options ho = new VelmBitmapFactory.Options();
          ho.inPreferredConfig = RGBA;
          assertTrue(VelmBitmapFactory.CreateDecodeInfoFromBuffer(bytes, 0, bytes.length, ho));
          ByteBuffer out = ByteBuffer.allocateDirect(cw * ch * 4);
          assertEquals(1, VelmBitmapFactory.PartialDecodeJPEGToBuffer(
                              ho.mDecodeHandle, out, x * s, y * s, cw * s, ch * s, s), what);
          byte[] got = new byte[cw * ch * 4];
          out.get(got);
          assertArrayEquals(crop(whole, pw, ph, x, y, cw, ch, new byte[cw * ch * 4]), got,
              what + " partial");
        }
      }
      assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(fromPath.mHandle));
      assertEquals(1, VelmBitmapRegionDecoderNative.nativeClean(fromBuffer.mHandle));
    }
    assertTrue(compared > 300, "rectangles compared: " + compared);
  }

  /** A stream that hands out at most 4096 bytes a read, as sockets and pipes do. */
  private static InputStream chunked(byte[] bytes) {
    return new FilterInputStream(new ByteArrayInputStream(bytes)) {
      @Override
      public int read(byte[] b, int off, int len) throws IOException {
        return super.read(b, off, Math.min(len, 4096));
      }
    };
  }

  /**
   * Every corpus JPEG (the progressive and EXIF-heavy ones among them) decodes through the
   * stream bridge, which cannot rewind and lends a transfer buffer of 16384 bytes, as its bytes
   * decode from memory.
   */
  @Test
  void streamsOfPhotographsDecodeAsTheirBytes() throws Exception {
    Path root = corpus();
    Assumptions.assumeTrue(root != null, "test image corpus not found (YAV_CORPUS)");
    int decoded = 0, progressive = 0;
    for (String[] col : files(root, "jpeg", "photos")) {
      byte[] bytes = Files.readAllBytes(root.resolve(col[0]));
      for (int s : new int[] {1, 4}) {
        byte[] want = PlainCalls.decodeTwoStep(bytes, RGBA, NARROW_RANGE, s, 4);
        if (want == null) {
          continue; // not a file that the decoder takes
        }
        VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
        o.inPreferredConfig = RGBA;
        Bitmap b = VelmBitmapFactory.DecodeJpegFromStream(
            chunked(bytes), bytes.length, o, new byte[16384], s, Bitmap.Config.ARGB_8888);
        assertNotNull(b, col[0] + " 1/" + s);
        assertArrayEquals(want, b.pixels(), col[0] + " 1/" + s);
        ++decoded;
        progressive += col[4].equals("progressive") ? 1 : 0;
      }
    }
    assertTrue(decoded > 200 && progressive > 40, "streams decoded: " + decoded);
  }
}
