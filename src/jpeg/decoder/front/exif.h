// The EXIF reader's inner steps, shared with the file-header pre-parse.
#pragma once

#include <cstdint>

#include "yavcoder/yav_decoder.h"

namespace yav {

// Frame size of a JPEG held in memory; ZIRK_STATUS_OK once its SOS is reached.
uint32_t jpegResolution(const uint8_t* bytes, uint32_t length, uint32_t& width, uint32_t& height);
// Parses a TIFF block held in memory whose first byte is at stream offset blockOffset.
int32_t readExifBlock(const uint8_t* data, uint32_t blockOffset, uint32_t length,
                      ZIRKJ_ExifInfo& info);
// Finds the EXIF segment from a window at a JPEG's SOI and reads it; with loadThumb the
// thumbnail's bytes are copied into info.thumb.pData.
int32_t readExifFromJpeg(ZIRKJ_StreamBuffer& window, ZIRKJ_ExifInfo& info, bool loadThumb);
int32_t destroyExifInfo(ZIRKJ_ExifInfo* info);

}  // namespace yav
