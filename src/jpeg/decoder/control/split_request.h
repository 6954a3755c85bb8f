// The one check of a split decode's request, made before it is cut into parts.
#pragma once

#include <cstdint>

#include "jpeg/decoder/front/dec_info.h"
#include "runtime/status.h"

namespace yav::jpeg {

// The rows and columns of a crop that lie in the picture.
struct ClippedCrop {
  uint32_t width = 0, height = 0;
};

// Sets up the one-thread decode of the record's crop at `sampleSize` into a buffer of
// width x height pixels, without decoding, and gives the crop clipped to the picture. Fails
// where that decode would refuse the request, so that the parts, each given only its own rows
// of the buffer, write nothing that the one-thread decode would not.
[[nodiscard]] Status checkSplitCrop(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height,
                                    uint32_t sampleSize, ClippedCrop& clipped);

}  // namespace yav::jpeg
