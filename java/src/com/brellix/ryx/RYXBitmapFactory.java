package com.brellix.ryx;

import android.graphics.Bitmap;
import java.io.InputStream;

/** The client's copy of the JPEG stream decoder. */
public final class RYXBitmapFactory {
  private RYXBitmapFactory() {}

  /** Decodes a JPEG stream of length bytes at 1/sampleSize; buffer lends 16384 bytes. */
  public static native Bitmap DecodeJpegFromStream(InputStream stream, int length,
      RYXBitmapFactoryCore.Options options, byte[] buffer, int sampleSize, Bitmap.Config config);
}
