// The EXIF TIFF block of the APP1 segment: little-endian, IFD0, the Exif IFD, a GPS IFD
// and IFD1 for a thumbnail that follows the block directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {

// Room for the DateTime text "Y:M:D h:m:s" (no zero padding) and its zero byte.
inline constexpr size_t kDateTimeRoom = 20;

// The local time of now in the DateTime form.
void formatExifDateTime(char (&out)[kDateTimeRoom]);

// True when the record carries thumbnail bytes to append.
inline bool hasThumbnail(const OlkExifInfo& exif) {
  return exif.thumbPresent != 0 && exif.pThumbData != nullptr;
}

// Size of the block for this record and DateTime text.
size_t exifBlockSize(const OlkExifInfo& exif, const char* dateTime);

// Writes the block at out, which has room for exifBlockSize bytes; returns that size.
size_t writeExifBlock(uint8_t* out, const OlkExifInfo& exif, const char* dateTime);

}  // namespace yav::enc
