// The YAV decoders in their bounded form: each is told the length of its data
// and the size of its output, and fails rather than read or write past them.
// Every function here records its outcome in YavDec_LastErr. The exported
// functions call these with kUnbounded sizes.
#ifndef YAV_YAV_DECODER_H_
#define YAV_YAV_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "runtime/status.h"
#include "yav/blocks.h"
#include "yavcoder/yav_yav.h"

namespace yav {

inline constexpr size_t kUnbounded = SIZE_MAX;

struct ConstBytes {
  const uint8_t* data;
  size_t size;
};

struct MutableBytes {
  uint8_t* data;
  size_t size;
};

enum class StreamKind { Full, Lite };

// Header layout argument of the kernels: the only one there is.
inline constexpr int32_t kStreamLayout = 1;

// Magic and version byte.
[[nodiscard]] Status checkStreamVersion(ConstBytes stream);
// Fills info (untouched on failure). Accepts any version and zero sizes.
[[nodiscard]] Status parseStreamHeader(ConstBytes stream, YavHeaderInfo& info);

// Decodes width x height RGB565 samples into out. `result` receives the
// kernel's nonzero success value.
[[nodiscard]] Status decodeStreamPixels(StreamKind kind, ConstBytes stream, MutableBytes out,
                                        int32_t layout, uint32_t& result,
                                        InteriorPath path = InteriorPath::Fast);

// Checks the header, decodes and writes out in the depth and alpha layout
// that the header asks for.
[[nodiscard]] Status decodeFrame(StreamKind kind, ConstBytes stream, MutableBytes out,
                                 uint32_t& result);

// Standalone placement: out holds region width x region height samples.
// Otherwise out is the whole image, and only the region's samples are written.
enum class Placement { Standalone, InPlace };
[[nodiscard]] Status decodeRegion(ConstBytes stream, MutableBytes out, Placement placement,
                                  uint32_t& result, InteriorPath path = InteriorPath::Fast);

// The fields of a region stream's header, which ZSTN containers also hold.
struct RegionHeader {
  uint32_t imageWidth, imageHeight;
  uint32_t width, height;
  uint32_t x, y;
  uint32_t rawOffset;  // in words
};
// False when the stream is shorter than the header.
bool readRegionHeader(ConstBytes s, RegionHeader& h);
bool hasRegionMagic(const uint8_t* p);

// Records code in YavDec_LastErr and answers s.
inline Status fail(Status s, int32_t code = YAV_ERR_INVALID) {
  YavDec_LastErr = code;
  return s;
}

// The ZSTN container (stn_reader.cpp).
[[nodiscard]] Status parseStnHeader(ConstBytes container, YavStnInfo& info);
// The centre square alone, side x side samples.
[[nodiscard]] Status decodeStnCentre(ConstBytes container, MutableBytes out, uint32_t& result);
// Every present part into the width x height image.
[[nodiscard]] Status decodeStnAll(ConstBytes container, MutableBytes out, uint32_t& result);

}  // namespace yav

#endif  // YAV_YAV_DECODER_H_
