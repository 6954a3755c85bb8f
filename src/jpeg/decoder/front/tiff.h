// TIFF structure shared by the container walk and the EXIF reader.
#pragma once

#include <cstdint>

#include "runtime/window.h"
#include "yavcoder/yav_decoder.h"

namespace yav {

struct TiffHeader {
  bool valid = false;
  bool littleEndian = false;
  uint32_t ifd0 = 0;  // offset of IFD0 from the header's first byte
};

// Reads "II" or "MM", 42 and the IFD0 offset at the cursor.
TiffHeader readTiffHeader(WindowReader& r);

// Stores the embedded JPEG's offset in record.jpegOffset. 1 for a TIFF header, 0 for none,
// ZIRK_STATUS_FAIL when the stream gives no byte at all.
uint32_t walkTiffContainer(DecInfo& record, ZIRKJ_StreamBuffer& window, uint32_t base,
                           uint32_t length);
uint32_t walkTiffIfd(DecInfo& record, ZIRKJ_StreamBuffer& window, uint32_t ifdOffset,
                     uint32_t length, bool littleEndian);

}  // namespace yav
