// The PNG row iterator over arbitrary files and band requests. The last four bytes of the
// input choose the band (sampling, output size, rows), so that plain PNG files serve as
// seeds; every band goes into a buffer of exactly the slots it may fill.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "jni/png_row_iterator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t* options = data + size - 4;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size - 4, "rb");
  auto it = yav::jni::PngRowIterator::open(file);
  if (!it) return 0;
  const uint32_t w = it->width(), h = it->height();
  if (uint64_t{w} * h > (uint64_t{1} << 22)) return 0;  // keeps each run short
  // 0 nearest, 1..7 a sample size; the output size a fraction of the image's, or the
  // image's own (unscaled) for 255.
  const int32_t sample = options[0] % 8;
  const auto scaledSide = [](uint32_t side, uint8_t f) {
    return f == 255 ? side : 1 + static_cast<uint32_t>(uint64_t{side - 1} * f / 255);
  };
  const auto dstW = static_cast<int32_t>(scaledSide(w, options[1]));
  const auto dstH = static_cast<int32_t>(scaledSide(h, options[2]));
  const int32_t rows = options[3] % 17;
  std::vector<uint8_t> band((static_cast<size_t>(rows) + 3) * 4 * static_cast<size_t>(dstW));
  for (int call = 0; call < 40; ++call)
    if (!yav::ok(it->band(sample, band.data(), band.size(), dstW, dstH, rows))) break;
  return 0;
}
