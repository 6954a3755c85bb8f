package com.velmarin.vlb;

/** A region decoder: the decode handle of a JPEG with a finished region map. */
public final class VelmBitmapRegionDecoderInternal {
  /** Written by the natives; no constructor runs. */
  public int mHandle;

  private VelmBitmapRegionDecoderInternal() {}
}
