// The YAV encoders. Each checks its sides (1 to 65535) and region, returns 0
// and writes nothing when they are refused, and otherwise trusts the caller
// to size the output and scratch buffers by the bounds of yavcoder/yav_yav.h.
// None allocates or touches the decoders' last error.
#ifndef YAV_YAV_ENCODER_H_
#define YAV_YAV_ENCODER_H_

#include <cstdint>

#include "yav/blocks.h"

namespace yav {

// Results in bytes.
int32_t encodeFullStream(const uint8_t* source, uint8_t* out, uint8_t* rawScratch, int32_t width,
                         int32_t height, InteriorPath path = InteriorPath::Fast);
int32_t encodeLiteStream(const uint8_t* source, uint8_t* out, uint8_t* rawScratch,
                         uint8_t* byteScratch, int32_t width, int32_t height,
                         InteriorPath path = InteriorPath::Fast);
// Result in 32-bit words.
int32_t encodeRegionStream(const uint8_t* source, uint8_t* out, uint8_t* rawScratch,
                           int32_t imageWidth, int32_t imageHeight, int32_t regionWidth,
                           int32_t regionHeight, int32_t regionX, int32_t regionY,
                           InteriorPath path = InteriorPath::Fast);
// Result in bytes; side must be min(width, height).
int32_t encodeStnContainer(const uint8_t* source, uint8_t* out, uint8_t* rawScratch, int32_t width,
                           int32_t height, int32_t side);

// A ZSTN part's rectangle; a side of 0 marks an absent part.
struct StnPart {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The centre square (side min(width, height)), then the strip before it and
// the strip after it, which takes the odd column or row.
struct StnLayout {
  StnPart parts[3];
};

StnLayout stnLayoutOf(int32_t width, int32_t height);

}  // namespace yav

#endif  // YAV_YAV_ENCODER_H_
