package android.graphics;

import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.Buffer;
import java.nio.ByteBuffer;

/**
 * Desktop stand-in for the platform bitmap: the members that the library's callers use, and
 * hooks that let tests watch the native side. The pixels live at a fixed native address,
 * followed by a guard area that shows a write past their end.
 */
public final class Bitmap {
  static {
    System.loadLibrary("yavhost");
  }

  private static final Cleaner CLEANER = Cleaner.create();

  /** Pixel configurations, with the native format codes. */
  public enum Config {
    ALPHA_8(8, 1),
    RGB_565(4, 2),
    ARGB_4444(7, 2),
    ARGB_8888(1, 4);

    final int nativeFormat;
    final int bytesPerPixel;

    Config(int nativeFormat, int bytesPerPixel) {
      this.nativeFormat = nativeFormat;
      this.bytesPerPixel = bytesPerPixel;
    }
  }

  private static volatile boolean failNextCreate;

  /** The native record; read by the native side, which refuses it once it is recycled. */
  private final long mNative;

  private final int mWidth;
  private final int mHeight;
  private final Config mConfig;
  private final Cleaner.Cleanable mCleanable;

  private Bitmap(int width, int height, Config config, long handle) {
    mWidth = width;
    mHeight = height;
    mConfig = config;
    mNative = handle;
    mCleanable = CLEANER.register(this, () -> nativeFree(handle));
  }

  /**
   * A bitmap of packed rows, its pixels zeroed. Throws IllegalArgumentException for a size
   * below 1, as the platform does, and OutOfMemoryError after {@link #failNextCreate}.
   */
  public static Bitmap createBitmap(int width, int height, Config config) {
    if (width < 1 || height < 1 || config == null) {
      throw new IllegalArgumentException("width and height must be > 0");
    }
    if (failNextCreate) {
      failNextCreate = false;
      throw new OutOfMemoryError("bitmap allocation refused");
    }
    long stride = (long) width * config.bytesPerPixel;
    long handle = nativeCreate(width, height, (int) stride, config.nativeFormat);
    if (handle == 0) {
      throw new OutOfMemoryError("no memory for the bitmap's pixels");
    }
    return new Bitmap(width, height, config, handle);
  }

  public int getWidth() {
    return mWidth;
  }

  public int getHeight() {
    return mHeight;
  }

  public Config getConfig() {
    return mConfig;
  }

  public int getRowBytes() {
    return mWidth * mConfig.bytesPerPixel;
  }

  /**
   * Frees the pixels, or, while a native holds them locked, lets them go at its unlock; the
   * native side refuses the bitmap from now on.
   */
  public void recycle() {
    try {
      nativeRecycle(mNative);
    } finally {
      Reference.reachabilityFence(this);
    }
  }

  /**
   * Fills the pixels from the buffer's position onwards, rows packed, and moves the position
   * past them. Only byte buffers are taken here; one too short throws RuntimeException.
   */
  public void copyPixelsFromBuffer(Buffer src) {
    if (!(src instanceof ByteBuffer)) {
      throw new RuntimeException("unsupported buffer type");
    }
    byte[] bytes = new byte[getRowBytes() * mHeight];
    if (src.remaining() < bytes.length) {
      throw new RuntimeException("Buffer not large enough for pixels");
    }
    ((ByteBuffer) src).get(bytes);
    setPixels(bytes);
  }

  /** Makes the next createBitmap fail. */
  public static void failNextCreate() {
    failNextCreate = true;
  }

  /** How many times the pixels are locked now. */
  public int lockDepth() {
    try {
      return nativeLockDepth(mNative);
    } finally {
      Reference.reachabilityFence(this);
    }
  }

  /** How many locks are held now over all bitmaps. */
  public static native int lockedBitmaps();

  /** Makes lockPixels, or getInfo, fail from now on (or work again). */
  public void setFailures(boolean lock, boolean info) {
    try {
      nativeSetFailures(mNative, lock, info);
    } finally {
      Reference.reachabilityFence(this);
    }
  }

  /** True once something was written into the guard area behind the pixels. */
  public boolean overrun() {
    try {
      return nativeOverrun(mNative);
    } finally {
      Reference.reachabilityFence(this);
    }
  }

  /**
   * A copy of the pixel bytes, rows packed; zeros once recycled. The bitmap stays reachable
   * while the native copies, so that its pixels cannot be freed under it.
   */
  public byte[] pixels() {
    byte[] out = new byte[getRowBytes() * mHeight];
    try {
      nativeRead(mNative, out);
    } finally {
      Reference.reachabilityFence(this);
    }
    return out;
  }

  /** Fills the pixel bytes from the start; the array is at most the pixels' size. */
  public void setPixels(byte[] bytes) {
    try {
      nativeWrite(mNative, bytes);
    } finally {
      Reference.reachabilityFence(this);
    }
  }

  private static native long nativeCreate(int width, int height, int stride, int format);

  private static native void nativeFree(long handle);

  private static native void nativeRecycle(long handle);

  private static native int nativeLockDepth(long handle);

  private static native void nativeSetFailures(long handle, boolean lock, boolean info);

  private static native boolean nativeOverrun(long handle);

  private static native void nativeRead(long handle, byte[] out);

  private static native void nativeWrite(long handle, byte[] in);
}
