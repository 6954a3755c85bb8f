package com.velmarin.vlb;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/**
 * Resizing, cropping and copying of pixel arrays. Info arrays hold the width at index 2 and
 * the height at index 3; rectangles are left, top, right, bottom.
 */
public final class VelmImageUtils {
  private VelmImageUtils() {}

  /** Resizes an RGBA8888 image between two arrays. */
  public static native int VlResizeImage(byte[] src, byte[] dst, int[] srcInfo, int[] dstInfo);

  public static native int VlCropImage(byte[] src, byte[] dst, int[] srcInfo, int[] rect);

  public static native int VlCropImageWithBitmap(Bitmap src, byte[] dst, int[] srcInfo, int[] rect);

  /** Copies the bitmap's pixels to the start of the buffer; 1 copied, 0 otherwise. */
  public static native int VlMakeBufferFromBitmap(Bitmap bitmap, ByteBuffer buffer);
}
