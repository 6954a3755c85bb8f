// The scale factors of the Arai-Agui-Nakajima DCT, shared by the fast inverse transforms of
// the decoder and the fast forward transform of the encoder.
#pragma once

#include <cstdint>

namespace yav {

// round(16384 s(v) s(u)) for coefficient u + 8v, s(0) = 1, s(k) = sqrt(2) cos(k pi / 16):
// 14-bit fixed point.
extern const uint16_t kAanScale[64];

}  // namespace yav
