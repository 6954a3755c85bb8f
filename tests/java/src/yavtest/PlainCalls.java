package yavtest;

/** The library's plain C calls, for comparing a native with the call it stands for. */
public final class PlainCalls {
  static {
    System.loadLibrary("yavplaincalls");
  }

  private PlainCalls() {}

  /**
   * Decodes a file (or, with a null path, the bytes) as JPEG or BMP at outW x outH into
   * bytes bytes; afterParse below 0 keeps the option word, region (x, y, w, h and optionally the
   * sample size) may be null. Null when the decode failed.
   */
  public static native byte[] decode(String path, byte[] data, int format, int option,
      int afterParse, int outW, int outH, int[] region, int bytes, boolean bmp);

  /** The two-step decode of the bytes at 1/sample, bpp bytes a pixel; null on failure. */
  public static native byte[] decodeTwoStep(
      byte[] data, int format, int option, int sample, int bpp);

  /**
   * The exported InputStream bridge over the stream: one read of readCount bytes and one skip
   * of skipCount, with remaining bytes announced. {read, skipped, remaining after, first byte}.
   */
  public static native int[] bridge(
      java.io.InputStream stream, byte[] buffer, int remaining, int readCount, int skipCount);

  /**
   * The band iterator over the file: prepared at prepW x prepH, then band calls (with context
   * rows when context) into one buffer of bandBytes until the end. The buffer after each call,
   * one after another; null unless the decode ended with 1.
   */
  public static native byte[] bands(String path, int format, int option, int prepW, int prepH,
      int width, int height, int flags, int rows, boolean context, int bandBytes);

  /** The region map of the file, then the rectangle at 1/sample in the format; null on failure. */
  public static native byte[] region(
      String path, int format, int x, int y, int w, int h, int sample, int bytes);

  /** The map build with a preview at 1/sample in RGBA8888 into bytes bytes; null on failure. */
  public static native byte[] preview(String path, int sample, int bytes);

  /**
   * Locks the bitmap, runs during, writes every pixel byte and unlocks it, as a native that
   * holds the lock across a callback does. The unlock's result; 1 when the lock was refused.
   */
  public static native int writeWhileLocked(android.graphics.Bitmap bitmap, Runnable during);
}
