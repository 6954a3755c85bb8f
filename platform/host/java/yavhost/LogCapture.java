package yavhost;

/** What the library wrote to the stand-in log, for tests. */
public final class LogCapture {
  static {
    System.loadLibrary("yavhost");
  }

  private LogCapture() {}

  /** Every line since the last clear, oldest first, as "priority tag: text". */
  public static native String[] lines();

  public static native void clear();
}
