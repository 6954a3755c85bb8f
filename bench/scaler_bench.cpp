// The scaler's side of the benchmark: the RGBA8888 resize that the Java binding calls.
#include <vector>

#include "cases.h"
#include "yavcoder/yav_scaler.h"

namespace bench {
namespace {

constexpr int kWidth = 1340;
constexpr int kHeight = 1004;

const bool kRegistered = registerOurs("RGBA resize to 1340x1004", [] {
  const Image& in = inputs().mainRgba;
  static std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
  __OlkResizeRGBA8888Ex(in.pixels.data(), in.width, in.height, in.width, out.data(), kWidth,
                        kHeight, kWidth, ZIRK_FORMAT_RGBA8888, 0);
  return true;
});

}  // namespace
}  // namespace bench
