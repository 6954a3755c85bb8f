// YAV encodes into buffers of exactly the documented bounds, for the decode target's
// round trips and for its seeds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "yavcoder/yav_yav.h"

namespace yavfuzz {

using Bytes = std::vector<uint8_t>;

inline size_t ceilDiv(size_t a, size_t b) { return (a + b - 1) / b; }
inline size_t pixelsOf(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h); }
inline size_t blocksOf(int w, int h) {
  return ceilDiv(static_cast<size_t>(w), 4) * ceilDiv(static_cast<size_t>(h), 4);
}
inline size_t rawEntriesBound(int w, int h) { return pixelsOf(w, h) + blocksOf(w, h) + 1; }
inline size_t fullStreamBound(int w, int h) {
  return 20 + ceilDiv(2 * blocksOf(w, h) + 3 * pixelsOf(w, h), 8) + 2 * rawEntriesBound(w, h);
}
inline size_t liteStreamBound(int w, int h) {
  const size_t interior =
      (ceilDiv(static_cast<size_t>(w), 4) - 1) * (ceilDiv(static_cast<size_t>(h), 4) - 1);
  return 20 + ceilDiv(pixelsOf(w, h) + 2 * interior, 8) + 2 * rawEntriesBound(w, h);
}
inline size_t regionStreamBound(int w, int h) {
  return 24 + 4 * ceilDiv(2 * blocksOf(w, h) + 10 * pixelsOf(w, h), 32) + 2 * rawEntriesBound(w, h);
}

// Each returns the stream cut to its length, or nothing when the encoder refused.
// samples: width x height RGB565 samples, little-endian.
inline Bytes encodeFull(const Bytes& samples, int w, int h) {
  Bytes out(fullStreamBound(w, h)), raw(2 * rawEntriesBound(w, h));
  const int32_t n = YavEncodeImage(samples.data(), out.data(), raw.data(), w, h);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

inline Bytes encodeLite(const Bytes& samples, int w, int h) {
  Bytes out(liteStreamBound(w, h)), raw(2 * rawEntriesBound(w, h)), scratch(pixelsOf(w, h));
  const int32_t n =
      YavEncodeImageLite(samples.data(), out.data(), raw.data(), scratch.data(), w, h);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

inline Bytes encodeRegion(const Bytes& samples, int w, int h, int rx, int ry, int rw, int rh) {
  Bytes out(regionStreamBound(rw, rh)), raw(2 * rawEntriesBound(rw, rh));
  const int32_t words =
      YavEncodeImagePartial(samples.data(), out.data(), raw.data(), w, h, rw, rh, rx, ry);
  out.resize(words > 0 ? 4 * static_cast<size_t>(words) : 0);
  return out;
}

// The container holds the centre square and at most two strips beside it.
inline Bytes encodeStn(const Bytes& samples, int w, int h) {
  const int side = std::min(w, h);
  const int longer = std::max(w, h);
  const int strips[3] = {side, (longer - side) / 2, (longer - side + 1) / 2};
  size_t bound = 20, scratch = 0;
  for (int n : strips) {
    if (n == 0) continue;
    bound += regionStreamBound(side, n);
    scratch = std::max(scratch, rawEntriesBound(side, n));
  }
  Bytes out(bound), raw(2 * scratch);
  const int32_t n = YavEncodeImagePartialSTN(samples.data(), out.data(), raw.data(), w, h, side);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace yavfuzz
