// The PNG row iterator over arbitrary files and band requests. The last four bytes of the
// input choose the band (sampling, output size, rows), so that plain PNG files serve as
// seeds; every band goes into a buffer of exactly the slots it may fill. Its test runs under a
// memory limit far below what a chunk's declared length could ask for.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "jni/png_row_iterator.h"
#include "seeds.h"

namespace {

void putBig32(yavfuzz::Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(yavfuzz::Bytes& png, const char* type, const yavfuzz::Bytes& data) {
  putBig32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  putBig32(png, static_cast<uint32_t>(
                    crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Small files whose one chunk before the image data declares 2^31 - 1 bytes (45 bytes in
// all), alone and followed by image data, behind option bytes for a band of three rows.
bool writePngSeeds(const std::string& dir) {
  bool ok = true;
  for (const char* type : {"sCAL", "pCAL", "sPLT", "eXIf", "iCCP", "zTXt", "prVt"}) {
    yavfuzz::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", {0, 0, 0, 4, 0, 0, 0, 3, 8, 2, 0, 0, 0});
    putBig32(png, 0x7FFFFFFF);
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), {'1', 0, '1', 0});
    yavfuzz::Bytes alone = png;
    alone.insert(alone.end(), {1, 255, 255, 3});
    ok = yavfuzz::writeFile(dir + "/huge-" + type, alone) && ok;
    const yavfuzz::Bytes raw(3 * 13, 0);
    yavfuzz::Bytes packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK)
      return false;
    packed.resize(packedSize);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    png.insert(png.end(), {0, 255, 255, 2});
    ok = yavfuzz::writeFile(dir + "/huge-" + type + "-then-image", png) && ok;
  }
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yavfuzz::writeSeedsIfAsked(writePngSeeds);
  return 0;
}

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
