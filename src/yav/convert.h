// RGBA8888 pixels (bytes R, G, B, A) to little-endian RGB565 samples.
#ifndef YAV_YAV_CONVERT_H_
#define YAV_YAV_CONVERT_H_

#include <cstddef>
#include <cstdint>

namespace yav {

// Truncates each channel; alpha is never read. destination may equal
// source: sample i is written only after pixel i is read, and never lies
// ahead of a pixel still to be read. Other overlaps are not supported.
void convertRgbaToRgb565(uint8_t* destination, const uint8_t* source, size_t count);

}  // namespace yav

#endif  // YAV_YAV_CONVERT_H_
