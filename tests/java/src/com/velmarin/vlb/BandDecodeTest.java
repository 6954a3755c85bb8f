package com.velmarin.vlb;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.function.IntSupplier;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import yavtest.Fixtures;
import yavtest.NativeTestBase;
import yavtest.PlainCalls;

/** Iterative decodes: bands equal the plain iterator calls, and undersized bands are refused. */
class BandDecodeTest extends NativeTestBase {
  @TempDir Path dir;

  // 52 rows: three bands of 16 and a last one of 4.
  private static final int W = 64, H = 52, ROWS = 16;
  private static final int FILE_OPTION = 0x20001;
  private static final int PLANAR = 2;

  /** A live handle over the file with the output format, registered to be dead at the end. */
  private int handleOver(Path file, int format) {
    VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
    o.inPreferredConfig = format;
    assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(file.toString(), o, false));
    final int h = o.mDecodeHandle;
    expectDead("handle " + h, () -> VelmBitmapFactory.AbortJPEGFromFileIter(h) == 0);
    return h;
  }

  private int prepared(Path file, int format) {
    int h = handleOver(file, format);
    assertEquals(1, DecodeHandleTest.prepare(h, W, H));
    return h;
  }

  private static Bitmap.Config config(int format) {
    return format == 7 ? Bitmap.Config.ARGB_8888 : Bitmap.Config.RGB_565;
  }

  private static byte[] bytes(ByteBuffer b) {
    byte[] out = new byte[b.capacity()];
    b.duplicate().get(out);
    return out;
  }

  /** Band calls until the decode ends, each call's destination bytes one after another. */
  private static byte[] joined(IntSupplier call, Supplier<byte[]> read) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    int r = 4;
    for (int calls = 0; r == 4 && calls < 1000; ++calls) {
      r = call.getAsInt();
      if (r == 1 || r == 4) out.writeBytes(read.get());
    }
    assertEquals(1, r, "the last band");
    return out.toByteArray();
  }

  @Test
  void bandsGiveThePlainCallsBytes() throws Exception {
    for (boolean progressive : new boolean[] {false, true}) {
      Path file = Fixtures.jpeg(dir, "bands" + progressive, W, H, progressive);
      String path = file.toString();
      for (int format : new int[] {0, 7}) {
        String what = (progressive ? "progressive" : "baseline") + " format " + format;
        int bpp = format == 7 ? 4 : 2;
        int bandBytes = W * ROWS * bpp, contextBytes = W * (ROWS + 2) * bpp;
        byte[] plain = PlainCalls.bands(
            path, format, FILE_OPTION, W, H, W, H, 1, ROWS, false, bandBytes);
        byte[] context = PlainCalls.bands(
            path, format, FILE_OPTION, W, H, W, H, 1, ROWS, true, contextBytes);
        assertNotNull(plain);
        assertNotNull(context);

        final int a = prepared(file, format);
        Bitmap band = Bitmap.createBitmap(W, ROWS, config(format));
        assertArrayEquals(plain,
            joined(() -> VelmBitmapFactory.DecodeJPEGFromFileIter(a, band, W, H, 1, ROWS),
                band::pixels),
            what + ": bands into a bitmap");
        final int b = prepared(file, format);
        ByteBuffer buf = ByteBuffer.allocateDirect(bandBytes);
        assertArrayEquals(plain,
            joined(()
                       -> VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
                           b, buf, ROWS, W, H, 1, ROWS),
                () -> bytes(buf)),
            what + ": bands into a buffer");

        final int c = prepared(file, format);
        Bitmap withContext = Bitmap.createBitmap(W, ROWS + 2, config(format));
        assertArrayEquals(context,
            joined(()
                       -> VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(c, withContext, W, H, 1),
                withContext::pixels),
            what + ": context bands into a bitmap");
        final int d = prepared(file, format);
        ByteBuffer contextBuf = ByteBuffer.allocateDirect(contextBytes);
        assertArrayEquals(context,
            joined(()
                       -> VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
                           d, contextBuf, 0, W, H, 1, ROWS),
                () -> bytes(contextBuf)),
            what + ": context bands into a buffer");

        // Outside band mode the rows land in one bitmap that holds the whole picture.
        byte[] whole =
            PlainCalls.decode(path, null, format, FILE_OPTION, -1, W, H, null, W * H * bpp, false);
        final int e = prepared(file, format);
        Bitmap picture = Bitmap.createBitmap(W, H, config(format));
        joined(() -> VelmBitmapFactory.DecodeJPEGFromFileIter(e, picture, W, H, 0, ROWS),
            () -> new byte[0]);
        assertArrayEquals(whole, picture.pixels(), what + ": the whole picture");
        for (Bitmap bm : new Bitmap[] {band, withContext, picture}) {
          assertFalse(bm.overrun(), what);
        }
      }

      // Planar bands: chroma of a plain band stands at W x H, a context band has two parts.
      int cw = (W + 1) / 2;
      int planarBand = W * H + 2 * cw * ((H + 1) / 2);
      int planarContext = W * (ROWS + 4) + 2 * cw * ((ROWS + 3) / 2 + 1);
      byte[] plain =
          PlainCalls.bands(path, PLANAR, FILE_OPTION, W, H, W, H, 1, ROWS, false, planarBand);
      byte[] context =
          PlainCalls.bands(path, PLANAR, FILE_OPTION, W, H, W, H, 1, ROWS, true, planarContext);
      final int f = prepared(file, PLANAR);
      ByteBuffer buf = ByteBuffer.allocateDirect(planarBand);
      assertArrayEquals(plain,
          joined(()
                     -> VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
                         f, buf, ROWS, W, H, 1, ROWS),
              () -> bytes(buf)));
      final int g = prepared(file, PLANAR);
      ByteBuffer contextBuf = ByteBuffer.allocateDirect(planarContext);
      assertArrayEquals(context,
          joined(()
                     -> VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
                         g, contextBuf, 0, W, H, 1, ROWS),
              () -> bytes(contextBuf)));
    }
  }

  @Test
  void undersizedBandsAreRefusedAndKeepTheHandle() throws Exception {
    Path file = Fixtures.jpeg(dir, "room", W, H, false);
    Bitmap b15 = Bitmap.createBitmap(W, ROWS - 1, Bitmap.Config.RGB_565);
    Bitmap b16 = Bitmap.createBitmap(W, ROWS, Bitmap.Config.RGB_565);
    Bitmap b3 = Bitmap.createBitmap(W, 3, Bitmap.Config.RGB_565);
    Bitmap b4 = Bitmap.createBitmap(W, 4, Bitmap.Config.RGB_565);
    // Each refused call is followed by one that fits, which must go on with the same rows.
    int h = prepared(file, 0);
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, b15, W, H, 1, ROWS));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
        h, ByteBuffer.allocateDirect(W * ROWS * 2 - 1), ROWS, W, H, 1, ROWS));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
        h, ByteBuffer.allocateDirect(W * H * 2), ROWS - 1, W, H, 1, ROWS), "too few rows named");
    // Flags other than 1 and 3 ask for the whole picture.
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, b16, W, H, 5, ROWS));
    for (int n = 0; n < 3; ++n) {
      assertEquals(4, VelmBitmapFactory.DecodeJPEGFromFileIter(h, b16, W, H, 1, ROWS));
    }
    // Four rows are left: a band of 4 rows holds them, one of 3 does not.
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, b3, W, H, 1, ROWS));
    assertEquals(1, VelmBitmapFactory.DecodeJPEGFromFileIter(h, b4, W, H, 1, ROWS));

    // A resampled picture: the decoder runs ahead of the rows it has written (76 of 93 source
    // rows for 48 of 59), and the room counts the rows written.
    Path larger = Fixtures.jpeg(dir, "resampled", 157, 93, false);
    h = handleOver(larger, 0);
    assertEquals(1, DecodeHandleTest.prepare(h, 100, 59));
    Bitmap wide16 = Bitmap.createBitmap(100, ROWS, Bitmap.Config.RGB_565);
    for (int n = 0; n < 3; ++n) {
      assertEquals(4, VelmBitmapFactory.DecodeJPEGFromFileIter(h, wide16, 100, 59, 1, ROWS));
    }
    Bitmap wide10 = Bitmap.createBitmap(100, 10, Bitmap.Config.RGB_565);
    Bitmap wide11 = Bitmap.createBitmap(100, 11, Bitmap.Config.RGB_565);
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, wide10, 100, 59, 1, ROWS));
    assertEquals(1, VelmBitmapFactory.DecodeJPEGFromFileIter(h, wide11, 100, 59, 1, ROWS));
    assertFalse(wide10.overrun() || wide11.overrun() || wide16.overrun());

    // The room counts the prepared size, not the one a band call claims.
    h = handleOver(file, 0);
    assertEquals(1, DecodeHandleTest.prepare(h, W, H));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
        h, ByteBuffer.allocateDirect(8 * ROWS * 2), ROWS, 8, H, 1, ROWS));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter(h, b16, W, H, 0, ROWS),
        "the whole picture");
    assertEquals(4, VelmBitmapFactory.AbortJPEGFromFileIter(h), "still live, cut short");

    // Context bands: rows + 2 packed rows, or rows + 4 and two chroma parts.
    h = prepared(file, 0);
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
        h, ByteBuffer.allocateDirect(W * (ROWS + 2) * 2 - 1), 0, W, H, 1, ROWS));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
        h, ByteBuffer.allocateDirect(W * 4 * 2), 0, W, H, 1, 0), "no rows");
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVB(h, b16, W, H, 0), "flags 0");
    assertEquals(4, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
        h, ByteBuffer.allocateDirect(W * (ROWS + 2) * 2), 0, W, H, 1, ROWS));
    assertEquals(4, VelmBitmapFactory.AbortJPEGFromFileIter(h));
    int cw = (W + 1) / 2;
    h = prepared(file, PLANAR);
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(h,
        ByteBuffer.allocateDirect(W * (ROWS + 4) + 2 * cw * ((ROWS + 3) / 2 + 1) - 1), 0, W, H, 1,
        ROWS));
    assertEquals(0, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(h,
        ByteBuffer.allocateDirect(W * H + 2 * cw * ((H + 1) / 2) - 1), ROWS, W, H, 1, ROWS),
        "planar chroma stands at W x H");
    assertEquals(4, VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
        h, ByteBuffer.allocateDirect(W * H + 2 * cw * ((H + 1) / 2)), ROWS, W, H, 1, ROWS));
    assertEquals(4, VelmBitmapFactory.AbortJPEGFromFileIter(h));
    for (Bitmap b : new Bitmap[] {b15, b16, b3, b4}) {
      assertFalse(b.overrun());
    }
  }

  @Test
  void cancelsFromAnotherThreadEndTheDecode() throws Exception {
    Path big = Fixtures.jpeg(dir, "big", 1600, 1200, false);
    ByteBuffer band = ByteBuffer.allocateDirect(1600 * (ROWS + 2) * 4);
    for (int round = 0; round < 6; ++round) {
      final boolean context = round % 2 == 1;
      VelmBitmapFactory.Options o = new VelmBitmapFactory.Options();
      o.inPreferredConfig = 7;
      assertTrue(VelmBitmapFactory.CreateDecodeInfoFromFile(big.toString(), o, round < 2));
      final int h = o.mDecodeHandle;
      expectDead("handle " + h, () -> VelmBitmapFactory.AbortJPEGFromFileIter(h) == 0);
      assertEquals(1, DecodeHandleTest.prepare(h, 1600, 1200));
      final int delay = round < 4 ? round : 0;
      Thread canceller = new Thread(() -> {
        try {
          Thread.sleep(delay);
        } catch (InterruptedException e) {
          return;
        }
        VelmBitmapFactory.DecodeCancel(h);
      });
      if (round >= 4) {
        canceller.run(); // before the first band
      } else {
        canceller.start();
      }
      int r = 4;
      while (r == 4) {
        r = context ? VelmBitmapFactory.DecodeJPEGFromFileIter4HVBToBuffer(
                h, band, 0, 1600, 1200, 1, ROWS)
                    : VelmBitmapFactory.DecodeJPEGFromFileIterToBuffer(
                        h, band, ROWS, 1600, 1200, 1, ROWS);
      }
      canceller.join();
      assertTrue(r == 6 || (r == 1 && round < 4), "round " + round + ": " + r);
    }
  }
}
