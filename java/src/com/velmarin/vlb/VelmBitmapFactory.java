package com.velmarin.vlb;

import android.graphics.Bitmap;
import java.io.InputStream;
import java.nio.ByteBuffer;

/**
 * JPEG, BMP and PNG decoding in steps through decode handles, stream decoding and JPEG
 * encoding. A handle names a live decoder until exactly one native releases it; 0 names none.
 */
public final class VelmBitmapFactory {
  private VelmBitmapFactory() {}

  /** Decoder options, and the handles and sizes that the natives write back. */
  public static class Options {
    /** Output pixel format code: 0 RGB565, 7 RGBA8888. */
    public int inPreferredConfig;
    /** Read but without effect. */
    public int inQualityOverSpeed;
    /** The decoder's option word. */
    public int inDecodeFromOption;
    /** The decode handle of the last creating call. */
    public int mDecodeHandle;
    public int mWidth;
    public int mHeight;
    /** The PNG iterator's handle, written into all three fields. */
    public int mDecodeStruct;
    public int mDecodeReadInfo;
    public int mDecodeEndInfo;
  }

  public static native boolean GetImageInfoFromBuffer(
      byte[] data, int offset, int length, Options options);

  public static native boolean GetImageInfoFromFile(String path, Options options);

  public static native boolean CreateDecodeInfoFromBuffer(
      byte[] data, int offset, int length, Options options);

  public static native boolean CreateDecodeInfoFromFile(
      String path, Options options, boolean loadWhole);

  public static native void RegionMapCancel(int handle);

  public static native void DecodeCancel(int handle);

  public static native int DecodeJPEGFromFile(int handle, Bitmap bitmap, int width, int height);

  public static native int DecodeJPEGThumbnail(int handle, Bitmap bitmap, int width, int height);

  public static native int DecodeJPEGThumbnailToBuffer(
      int handle, ByteBuffer buffer, int width, int height);

  /** 4 call again, 1 ready, 0 failed. */
  public static native int PrepareJPEGFromFileIter(int handle, int width, int height);

  /** 4 more rows remain, 1 done, 0 failed, 6 cancelled. */
  public static native int DecodeJPEGFromFileIter(
      int handle, Bitmap bitmap, int width, int height, int flags, int rows);

  public static native int DecodeJPEGFromFileIterToBuffer(
      int handle, ByteBuffer buffer, int bufferRows, int width, int height, int flags, int rows);

  public static native int DecodeJPEGFromFileIter4HVB(
      int handle, Bitmap bitmap, int width, int height, int flags);

  public static native int DecodeJPEGFromFileIter4HVBToBuffer(
      int handle, ByteBuffer buffer, int ignored, int width, int height, int flags, int rows);

  /** Releases the handle: 1 finished with a region map, 4 cut short, 3 nothing to end. */
  public static native int AbortJPEGFromFileIter(int handle);

  public static native int PartialDecodeJPEGFromFile(
      int handle, Bitmap bitmap, int x, int y, int width, int height, int sampleSize);

  public static native int PartialDecodeJPEGToBuffer(
      int handle, ByteBuffer buffer, int x, int y, int width, int height, int sampleSize);

  /** range[0], range[1]: start and end offset of the JPEG inside a raw camera file. */
  public static native int GetJpegOffsetFromRawBuffer(
      byte[] data, int offset, int length, int[] range);

  public static native int GetJpegOffsetFromRawFile(String path, int[] range);

  /** Decodes a JPEG stream of length bytes at 1/sampleSize; buffer lends 16384 bytes. */
  public static native Bitmap DecodeJpegFromStream(InputStream stream, int length, Options options,
      byte[] buffer, int sampleSize, Bitmap.Config config);

  /** Encodes the bitmap as JPEG into out; the length, 0 failed, -2 null, -3 bad format. */
  public static native int EncodeJPEG(Bitmap bitmap, byte[] out, int capacity, int quality);

  /** Opens a PNG iterator; 0 with its handles and size in options, 1 on failure. */
  public static native int DecodePNGIterInit(Options options, String path);

  /** Writes the next band of RGBA rows into dst; 0 written, 1 failed. */
  public static native int DecodePNGIter(
      int png, int info, int endInfo, int sampleSize, ByteBuffer dst, int dstW, int dstH, int rows);

  public static native int DestroyPNGIter(int png, int info, int endInfo);
}
