package com.brellix.ryx;

/** Holds the options of the client's stream decoder. */
public class RYXBitmapFactoryCore {
  /** The six decode fields of the decoder options. */
  public static class Options {
    public int inPreferredConfig;
    public int inQualityOverSpeed;
    public int inDecodeFromOption;
    public int mDecodeHandle;
    public int mWidth;
    public int mHeight;
  }
}
