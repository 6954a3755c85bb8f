package com.velmarin.vlb;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/**
 * Opens a JPEG once, maps it, and decodes rectangles of it. Rectangles and sample sizes are
 * in pixels of the image reduced by the sample size. Arguments marked ignored are not read.
 */
public final class VelmBitmapRegionDecoderNative {
  private VelmBitmapRegionDecoderNative() {}

  public static native VelmBitmapRegionDecoderInternal nativeNewInstance(
      String path, int ignored, VelmBitmapFactory.Options options);

  public static native VelmBitmapRegionDecoderInternal nativeNewInstanceBuffer(
      byte[] data, int offset, int length, int ignored, VelmBitmapFactory.Options options);

  /** Also writes the image at 1/sampleSize into preview when it fits exactly. */
  public static native VelmBitmapRegionDecoderInternal nativeNewInstanceWithDec(
      String path, Bitmap preview, int sampleSize, int ignored, VelmBitmapFactory.Options options);

  /** Takes over a handle whose iterative decode built a region map. */
  public static native VelmBitmapRegionDecoderInternal nativeNewInstanceWithOpt(
      int ignored, int handle);

  /** config: 0 RGBA8888, 1 RGB565, other planar YUV420. 1 decoded, 0 failed, -1 handle 0. */
  public static native int nativeDoDecodeRegion(
      Bitmap bitmap, int handle, int x, int y, int w, int h, int config, int sampleSize);

  /** Clips the rectangle to the image; -1 also when nothing of it is inside. */
  public static native int nativeDoDecodeRegionEx(
      Bitmap bitmap, int handle, int x, int y, int w, int h, boolean rgb565, int sampleSize);

  public static native int nativeDoDecodeRegionToBuffer(
      ByteBuffer buffer, int handle, int x, int y, int w, int h, int config, int sampleSize);

  public static native int nativeGetWidth(int handle);

  public static native int nativeGetHeight(int handle);

  /** Releases the handle; 1, or 0 for handle 0. */
  public static native int nativeClean(int handle);
}
