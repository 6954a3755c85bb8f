// The ZSTN container's readers: its header, the centre square alone, and every part into the
// whole image. The parts are region streams, decoded by the region decoder.
#include <cstring>

#include "runtime/checked_size.h"
#include "yav/blocks.h"
#include "yav/decoder.h"
#include "yav/stream_format.h"

namespace yav {

using namespace format;

namespace {

struct StnHeader {
  uint32_t width, height;
  uint32_t partWords[3];
};

// needed is the number of leading bytes the caller will use. With 8, as parseStnHeader passes,
// only the image size is read and partWords stays unset. The magic is tested before needed, so a
// short input of another format is Corrupt, not Truncated, once it has 4 bytes.
Status readStnHeader(ConstBytes c, StnHeader& h, size_t needed) {
  if (c.size < sizeof kRegionMagic) return fail(Status::Truncated);
  if (!hasRegionMagic(c.data)) return fail(Status::Corrupt, YAV_ERR_MAGIC);
  if (c.size < needed) return fail(Status::Truncated);
  const uint32_t image = load32le(c.data + kImageSize);
  h.width = image >> 16;
  h.height = image & 0xFFFF;
  for (size_t i = 0; i < kStnParts && needed >= kStnHeaderSize; ++i)
    h.partWords[i] = load32le(c.data + kPartWords + 4 * i);
  return Status::Ok;
}

}  // namespace

Status parseStnHeader(ConstBytes c, YavStnInfo& info) {
  StnHeader h;
  const Status st = readStnHeader(c, h, kImageSize + 4);
  if (!ok(st)) return st;
  info.width = h.width;
  info.height = h.height;
  YavDec_LastErr = YAV_ERR_NONE;
  return Status::Ok;
}

Status decodeStnCentre(ConstBytes c, MutableBytes out, uint32_t& result) {
  StnHeader h;
  const Status st = readStnHeader(c, h, kStnHeaderSize);
  if (!ok(st)) return st;
  const ConstBytes part{c.data + kStnHeaderSize, c.size - kStnHeaderSize};
  RegionHeader r;
  if (!readRegionHeader(part, r)) return fail(Status::Truncated);
  // The centre part must be a square with the image's shorter side: a 640 x 480 image needs a 480
  // x 480 region.
  const uint32_t side = h.width < h.height ? h.width : h.height;
  if (r.width != side || r.height != side) return fail(Status::Corrupt);
  return decodeRegion(part, out, Placement::Standalone, result);
}

Status decodeStnAll(ConstBytes c, MutableBytes out, uint32_t& result) {
  StnHeader h;
  const Status st = readStnHeader(c, h, kStnHeaderSize);
  if (!ok(st)) return st;
  size_t image;
  // Two bytes a pixel: 640 x 480 needs 614400 bytes. A larger out is accepted, but the parts are
  // given exactly this many.
  if (!checkedMul(h.width, h.height, 2, image) || image > out.size)
    return fail(Status::InvalidArgument);
  // Every part is checked against the container before any is decoded.
  ConstBytes parts[3];
  // The centre is decoded even when its word count is 0; a side part with count 0 is absent.
  bool present[3] = {true, h.partWords[1] != 0, h.partWords[2] != 0};
  uint64_t offset = kStnHeaderSize;
  for (size_t i = 0; i < 3; ++i) {
    // Counts are in 32-bit words: {100, 0, 50} puts part 1, which is absent, and part 2 both at 20
    // + 400 = 420. In 64 bits the two additions cannot wrap, so the comparison with c.size holds.
    if (i > 0) offset += static_cast<uint64_t>(h.partWords[i - 1]) * 4;
    if (!present[i]) continue;
    if (offset > c.size) return fail(Status::Truncated);
    parts[i] = ConstBytes{c.data + offset, c.size - static_cast<size_t>(offset)};
    RegionHeader r;
    if (!readRegionHeader(parts[i], r)) return fail(Status::Truncated);
    if (r.imageWidth != h.width || r.x + r.width > h.width || r.y + r.height > h.height)
      return fail(Status::Corrupt);
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    uint32_t one;
    const Status part =
        decodeRegion(parts[i], MutableBytes{out.data, image}, Placement::InPlace, one);
    // The caller's result is set only after the last part, so a failure here leaves it as it was.
    if (!ok(part)) return part;
    sum += one;
  }
  result = sum;
  return Status::Ok;
}

}  // namespace yav
