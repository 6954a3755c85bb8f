// Byte layout of the YAV headers: full and Lite streams, region streams and
// the ZSTN container. Every multi-byte field is little-endian.
#ifndef YAV_YAV_STREAM_FORMAT_H_
#define YAV_YAV_STREAM_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace yav::format {

// Full and Lite streams: "ZB", sizes and flag bytes, then the offsets of the
// byte and raw areas (preceded by the alpha data's offset when flags8 has kAlpha).
inline constexpr uint8_t kStreamMagic[2] = {'Z', 'B'};
inline constexpr size_t kWidth = 2;
inline constexpr size_t kHeight = 4;
inline constexpr size_t kFlags6 = 6;
inline constexpr size_t kVersion = 7;
inline constexpr size_t kFlags8 = 8;
inline constexpr size_t kFlagBytesEnd = 9;
inline constexpr size_t kAlphaOffset = 9;  // with the alpha flag only
inline constexpr size_t kStreamHeaderSize = 17;
inline constexpr size_t kAlphaHeaderSize = 21;
// The last 8 bytes of either header: byteAreaOffset, then rawAreaOffset.
inline constexpr size_t kByteAreaFromEnd = 8;
inline constexpr size_t kRawAreaFromEnd = 4;
// The four extended fields, when flags6 has kExtended.
inline constexpr size_t kExt1 = 10;
inline constexpr size_t kExt2 = 12;
inline constexpr size_t kExt3 = 14;
inline constexpr size_t kExt4 = 16;
inline constexpr uint8_t kStreamVersion = 0xFF;

// flags6
inline constexpr uint8_t kExtended = 0x80;
inline constexpr uint8_t kDepth32 = 0x40;
inline constexpr uint8_t kSkipPixels = 0x20;  // full streams only
inline constexpr uint8_t kLowFlags = 0x1F;
// flags8
inline constexpr uint8_t kHighFlag = 0x80;
inline constexpr uint8_t kAlpha = 0x40;
inline constexpr uint8_t kPlanarAlpha = 0x20;
inline constexpr uint8_t kByteSwap = 0x10;
inline constexpr uint8_t kDepth24 = 0x08;

// Region streams and the ZSTN container: "XEXE", then 32-bit words.
inline constexpr uint8_t kRegionMagic[4] = {'X', 'E', 'X', 'E'};
inline constexpr size_t kImageSize = 4;   // width << 16 | height, both kinds
inline constexpr size_t kRegionSize = 8;  // region width << 16 | region height
inline constexpr size_t kRegionPos = 12;  // region x << 16 | region y
inline constexpr size_t kRegionVersion = 16;
inline constexpr size_t kRawOffsetWords = 20;
inline constexpr size_t kRegionHeaderSize = 24;
inline constexpr uint32_t kRegionVersionValue = 0x00FF0000;
inline constexpr size_t kPartWords = 8;  // three words: centre, side part 1, side part 2
inline constexpr size_t kStnHeaderSize = 20;
inline constexpr size_t kStnParts = 3;

inline constexpr int kModeBits = 2;

}  // namespace yav::format

#endif  // YAV_YAV_STREAM_FORMAT_H_
