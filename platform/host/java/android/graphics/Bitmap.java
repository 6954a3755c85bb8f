package android.graphics;

/** Desktop stand-in for the platform bitmap: the members that the library's callers use. */
public final class Bitmap {
  /** Pixel configurations. */
  public enum Config {
    ALPHA_8,
    RGB_565,
    ARGB_4444,
    ARGB_8888
  }

  private final int mWidth;
  private final int mHeight;
  private final Config mConfig;

  private Bitmap(int width, int height, Config config) {
    mWidth = width;
    mHeight = height;
    mConfig = config;
  }

  public static Bitmap createBitmap(int width, int height, Config config) {
    return new Bitmap(width, height, config);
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
}
