package com.velmarin.yav;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/**
 * YAV, ZSTN, JPEG and BMP coding of bitmaps and arrays. Results are 1 for success and 0 for
 * failure unless a method says otherwise. Arguments marked ignored are not read.
 */
public final class YAVCoder {
  private YAVCoder() {}

  public static native int IsNeonEnable();

  public static native int IsNeonDCTEnable();

  public static native int IsNeonEncEnable();

  public static native int IsNormalDualcoreEnable();

  public static native int IsRegionDualcoreEnable();

  /** Writes a Lite YAV stream of the bitmap into out; its size in bytes, or -1. */
  public static native int EncodeImageLite(Bitmap bitmap, byte[] out);

  /** Writes a YAV stream of the bitmap into out; its size, -1 for a bad bitmap, 0 otherwise. */
  public static native int EncodeImage(Bitmap bitmap, byte[] out);

  /** Writes a ZSTN container of the bitmap into out; its size, -1 or 0 as EncodeImage. */
  public static native int EncodeBitmapToZSTN(Bitmap bitmap, byte[] out);

  /** Reads the size of the YAV stream at data[0] into width[0] and height[0]. */
  public static native int ParseImage(byte[] data, int[] width, int[] height);

  public static native int ParseImageOffset(byte[] data, int offset, int[] width, int[] height);

  /** Decodes the YAV stream at data[0] into the bitmap. */
  public static native int DecodeImage(Bitmap bitmap, byte[] data);

  public static native int DecodeImageOffset(Bitmap bitmap, int offset, byte[] data);

  /** Reads the full image size of the ZSTN container at data[offset]. */
  public static native int ParseZSTN(byte[] data, int offset, int[] width, int[] height);

  /** Decodes the container's centre square, or the whole image unless centreOnly is set. */
  public static native int DecodeZSTNToBitmap(
      Bitmap bitmap, int offset, byte[] data, int ignored, boolean centreOnly);

  /** Reads the size of the YAV stream that starts the file into size[0] and size[1]. */
  public static native int ParseVCodecFromFile(String path, int[] size);

  public static native int DecodeImageFromFile(String path, Bitmap bitmap);

  public static native int DecodeImageFromFileLite(String path, Bitmap bitmap);

  /** Decodes a JPEG or BMP file at 1/sampleSize into the bitmap. */
  public static native int DecodeJPEGFromFile(
      String path, Bitmap bitmap, int ignored, boolean rgba, int sampleSize);

  /** out[0], out[1]: the size at 1/sampleSize; out[2]: 1 JPEG, 2 BMP, 0 another type. */
  public static native int ParseImageFromFile(String path, int[] out, int sampleSize);

  public static native int DecodeJPEGFromMemory(byte[] data, int offset, int length, Bitmap bitmap,
      int ignored, boolean rgba, int sampleSize);

  public static native int ParseImageFromMemory(
      byte[] data, int offset, int length, int[] out, int sampleSize);

  /** Scales the JPEG to cover the bitmap and decodes the centred window into it. */
  public static native int DecodeJPEGFromFileAndGetThumnail(String path, Bitmap bitmap);

  public static native int DecodeJPEGFromMemoryAndGetThumnail(
      byte[] data, int offset, int length, Bitmap bitmap);

  /** 1 for a JPEG that is not progressive. */
  public static native int IsStandardJPEG(String path);

  /** Copies the rectangle [left, right) x [top, bottom) of src into dst, rows packed. */
  public static native int getSubImageBuffer(ByteBuffer src, int srcWidth, int srcHeight,
      int bytesPerPixel, ByteBuffer dst, int left, int right, int top, int bottom);

  /** Copies the bitmap's pixels to the start of the buffer. */
  public static native int MakeBufferFromBitmap(Bitmap bitmap, ByteBuffer buffer);
}
