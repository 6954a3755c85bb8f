package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.Fixtures;
import yavtest.NativeTestBase;

/** Iterative decodes through decode handles: bands against the whole decode, and handle life. */
class IteratorNativesTest extends NativeTestBase {
  @TempDir Path dir;

  // 100 rows in bands of 16: six full bands, then 4 rows.
  private static final int W = 40, H = 100, ROWS = 16;
  private static final int RGBA = 7, BPP = 4;
  private static final int MORE = 4, DONE = 1, CANCELLED = 6;

  /** A live handle over the file in RGBA, registered to be dead once the test is over. */
  private int handle(Path file) {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.inPreferredConfig = RGBA;
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(file.toString(), o, false));
    final int h = o.mDecodeHandle;
    expectDead("handle " + h, () -> isDead(h));
    return h;
  }

  private static boolean isDead(int h) {
    return VelmBitmapFactory.DecodeJPEGThumbnailToBuffer(
               h, ByteBuffer.allocateDirect(W * H * BPP), W, H)
        == 0;
  }

  /** The whole decode of a fresh handle: the bytes every band must match. */
  private byte[] whole(Path file) {
    Bitmap b = Bitmap.createBitmap(W, H, Bitmap.Config.ARGB_8888);
    assertEquals(1, VelmBitmapFactory.DecodeJPEGFromFile(handle(file), b, W, H));
    return b.pixels();
  }

  private static void prepare(int h) {
    int r;
    int calls = 0;
    while ((r = VelmBitmapFactory.PrepareJPEGFromFileIter(h, W, H)) == MORE) {
      assertTrue(++calls < 1000);
    }
    assertEquals(DONE, r);
  }

  private static byte[] rows(byte[] picture, int first, int count) {
    return Arrays.copyOfRange(picture, first * W * BPP, (first + count) * W * BPP);
  }

  @Test
  void bandsJoinToTheWholeDecode() throws Exception {
    for (boolean progressive : new boolean[] {false, true}) {
      Path jpeg = Fixtures.jpeg(dir, "bands" + progressive, W, H, progressive);
      byte[] want = whole(jpeg);
      String kind = progressive ? "progressive" : "baseline";

      // Band mode into a bitmap of one band; the last band is refused by a bitmap of 3 rows
      // (4 are left) and then taken by one of 4.
      int h = handle(jpeg);
      prepare(h);
      Bitmap band = Bitmap.createBitmap(W, ROWS, Bitmap.Config.ARGB_8888);
      for (int first = 0; first < 96; first += ROWS) {
        assertEquals(MORE, VelmBitmapFactory.DecodeJPEGFromFileIter(h, band, W, H, 1, ROWS));
        assertArrayEquals(rows(want, first, ROWS), band.pixels(), kind + " rows " + first);
      }
      Bitmap three = Bitmap.createBitmap(W, 3, Bitmap.Config.ARGB_8888);
      Bitmap four = Bitmap.createBitmap(W, 4, Bitmap.Config.ARGB_8888);
      assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, three, W, H, 1, ROWS));
      assertEquals(DONE, VelmBitmapFactory.PrepareJPEGFromFileIter(h, W, H),
          "a refused destination keeps the handle and its decode");
      assertEquals(DONE, VelmBitmapFactory.DecodeJPEGFromFileIter(h, four, W, H, 1, ROWS));
      assertArrayEquals(rows(want, 96, 4), four.pixels(), kind + " last rows");
      assertTrue(isDead(h), "the finished decode releases the handle");
      assertFalse(band.overrun() || three.overrun() || four.overrun());

      // Band mode into a direct buffer, exactly one band long.
      h = handle(jpeg);
      prepare(h);
      ByteBuffer buffer = ByteBuffer.allocateDirect(ROWS * W * BPP);
      byte[] got = new byte[W * H * BPP];
      int result = MORE;
      for (int first = 0; result == MORE; first += ROWS) {
        result = VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(h, buffer, ROWS, W, H, 1, ROWS);
        int n = Math.min(ROWS, H - first);
        buffer.rewind();
        buffer.get(got, first * W * BPP, n * W * BPP);
      }
      assertEquals(DONE, result);
      assertArrayEquals(want, got, kind + " buffer bands");

      // Without band mode the rows continue in one picture buffer, which must hold them all.
      h = handle(jpeg);
      prepare(h);
      ByteBuffer picture = ByteBuffer.allocateDirect(W * H * BPP);
      assertEquals(
          0, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(h, picture, H - 1, W, H, 0, ROWS));
      result = MORE;
      for (int calls = 0; result == MORE; ++calls) {
        assertTrue(calls < 20);
        result = VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(h, picture, H, W, H, 0, ROWS);
      }
      assertEquals(DONE, result);
      picture.get(got);
      assertArrayEquals(want, got, kind + " picture buffer");
    }
  }

  @Test
  void contextBandsCarryTheRowsAroundThem() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "context", W, H, false);
    byte[] want = whole(jpeg);
    for (int flags : new int[] {1, 3}) {
      int h = handle(jpeg);
      prepare(h);
      // One band is its new rows and one picture row above and below them; the picture's first
      // row stands above it, its last row below it.
      Bitmap band = Bitmap.createBitmap(W, ROWS + 2, Bitmap.Config.ARGB_8888);
      int result = MORE;
      for (int n = 0; result == MORE; ++n) {
        assertTrue(n < 10);
        result = VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, band, W, H, flags);
        byte[] got = band.pixels();
        for (int j = 0; j < ROWS + 2; ++j) {
          int row = n * ROWS - 1 + j;
          if (row > H)
            break;
          int shown = Math.max(0, Math.min(H - 1, row));
          assertArrayEquals(
              rows(want, shown, 1), rows(got, j, 1), "flags " + flags + " band " + n + " row " + j);
        }
      }
      assertEquals(DONE, result);
      assertFalse(band.overrun());
      if (flags == 3) {
        // Kept for a region decoder: the abort finds it live (0 would mean dead).
        assertNotEquals(0, VelmBitmapFactory.AbortJPEGFromFileIter(h),
            "a finished decode with the region map flag keeps the handle");
      }
      assertTrue(isDead(h));
    }

    // The buffer form, a band at a time.
    int h = handle(jpeg);
    prepare(h);
    ByteBuffer buffer = ByteBuffer.allocateDirect((ROWS + 2) * W * BPP);
    assertEquals(
        MORE, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(h, buffer, 0, W, H, 1, ROWS));
    byte[] got = new byte[(ROWS + 2) * W * BPP];
    buffer.get(got);
    assertArrayEquals(rows(want, 0, 1), rows(got, 0, 1));
    assertArrayEquals(rows(want, 0, ROWS + 1), rows(got, 1, ROWS + 1));
    // A buffer without room for the band, flags without band mode and a band of no rows are
    // refused; the handle stays live.
    ByteBuffer short1 = ByteBuffer.allocateDirect((ROWS + 2) * W * BPP - 1);
    Bitmap two = Bitmap.createBitmap(W, 2, Bitmap.Config.ARGB_8888);
    Bitmap band = Bitmap.createBitmap(W, ROWS + 2, Bitmap.Config.ARGB_8888);
    assertEquals(
        0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(h, short1, 0, W, H, 1, ROWS));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, two, W, H, 1));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, band, W, H, 2));
    assertEquals(DONE, VelmBitmapFactory.PrepareJPEGFromFileIter(h, W, H), "still live");
    assertEquals(MORE, VelmBitmapFactory.AbortJPEGFromFileIter(h), "cut short");
  }

  @Test
  void handlesLiveAndDieAsTheirCallsEnd() throws Exception {
    Path jpeg = Fixtures.jpeg(dir, "life", W, H, true);
    Path bmp = Fixtures.converted(dir, "life", W, H, "BMP3", "bmp");
    Bitmap band = Bitmap.createBitmap(W, ROWS, Bitmap.Config.ARGB_8888);

    assertEquals(0, VelmBitmapFactory.AbortJPEGFromFileIter(0));
    assertEquals(0, VelmBitmapFactory.PrepareJPEGFromFileIter(0, W, H));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(0, band, W, H, 1, ROWS));

    int h = handle(jpeg);
    assertEquals(3, VelmBitmapFactory.AbortJPEGFromFileIter(h), "nothing under way");
    assertTrue(isDead(h));

    h = handle(jpeg);
    assertEquals(MORE, VelmBitmapFactory.PrepareJPEGFromFileIter(h, W, H));
    assertEquals(MORE, VelmBitmapFactory.AbortJPEGFromFileIter(h), "prepared in part");
    assertTrue(isDead(h));

    // A cancel before the band, an odd row count and a bitmap that cannot be locked end the
    // decode and release the handle.
    h = handle(jpeg);
    prepare(h);
    VelmBitmapFactory.DecodeCancel(h);
    assertEquals(CANCELLED, VelmBitmapFactory.DecodeJPEGFromFileIter(h, band, W, H, 1, ROWS));
    assertTrue(isDead(h));
    h = handle(jpeg);
    prepare(h);
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, band, W, H, 1, ROWS - 1));
    assertTrue(isDead(h));
    h = handle(jpeg);
    prepare(h);
    Bitmap refuses = Bitmap.createBitmap(W, ROWS, Bitmap.Config.ARGB_8888);
    refuses.setFailures(true, false);
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, refuses, W, H, 1, ROWS));
    assertTrue(isDead(h));

    // A BMP handle is prepared and banded without a decode; a context band with the region
    // map flag keeps it.
    byte[] untouched = band.pixels();
    h = handle(bmp);
    assertEquals(DONE, VelmBitmapFactory.PrepareJPEGFromFileIter(h, W, H));
    assertEquals(DONE, VelmBitmapFactory.PrepareJPEGFromFileIter(h, W, H), "still live");
    assertEquals(DONE, VelmBitmapFactory.DecodeJPEGFromFileIter(h, band, W, H, 1, ROWS));
    assertArrayEquals(untouched, band.pixels());
    assertTrue(isDead(h));
    h = handle(bmp);
    assertEquals(DONE, VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, band, W, H, 3));
    assertEquals(DONE, VelmBitmapFactory.AbortJPEGFromFileIter(h), "kept until the abort");
    assertTrue(isDead(h));
  }
}
