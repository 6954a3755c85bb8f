// The marker codes of a JPEG stream (T.81 table B.1): the byte after FF, as the decoder's
// parsers and the encoder's writers name them.
#pragma once

#include <cstdint>

namespace yav::markers {

enum : uint8_t {
  kSof0 = 0xC0,
  kSof1 = 0xC1,
  kSof2 = 0xC2,
  kDht = 0xC4,
  kRst0 = 0xD0,  // kRst0 + n for n in 0..7
  kSoi = 0xD8,
  kEoi = 0xD9,
  kSos = 0xDA,
  kDqt = 0xDB,
  kDnl = 0xDC,
  kDri = 0xDD,
  kApp0 = 0xE0,
  kApp1 = 0xE1,
  kApp13 = 0xED,
  kApp14 = 0xEE,
  kApp15 = 0xEF,
  kCom = 0xFE,
};
inline constexpr uint8_t kPrefix = 0xFF;

inline bool isAppSegment(uint8_t m) { return m >= kApp0 && m <= kApp15; }

}  // namespace yav::markers
