// The TIFF container walk: finds where the JPEG of a TIFF-structured camera file begins.
// It visits IFD0 and, through the first SubIFDs entry of each IFD, a short chain below it;
// next-IFD links are never followed.
#include "jpeg/decoder/front/tiff.h"

#include "jpeg/common/tiff_tags.h"
#include "runtime/buffer.h"
#include "runtime/byte_reader.h"
#include "runtime/export.h"
#include "runtime/window.h"

namespace yav {
namespace {

using namespace tiff;

// SubIFDs chains of real files are one or two deep; the limit stops self-references.
constexpr int kMaxSubIfdDepth = 4;

// Reads one IFD and recurses into its first SubIFD, storing any JPEG offset in the record on the
// way. Returns the link to the next IFD, so 0 means either the last IFD or one that could not be
// read.
uint32_t readIfd(DecInfo& record, WindowReader& r, uint32_t ifdOffset, uint32_t length,
                 bool littleEndian, int depth) {
  if (!r.seek(ifdOffset) || !r.need(2)) return 0;
  const uint32_t count = r.u16(littleEndian);
  // Entries plus the 4-byte link: 10 entries make 124 bytes. The 64-bit sums keep an offset near 4
  // GB from wrapping past the length check.
  const uint64_t tableBytes = uint64_t{count} * kEntrySize + 4;
  if (uint64_t{ifdOffset} + 2 + tableBytes > length) return 0;
  // The table is copied whole because following a SubIFD moves the window's cursor.
  auto table = Buffer<uint8_t>::allocate(static_cast<size_t>(tableBytes));
  if (table.empty() || !r.read(table.data(), static_cast<uint32_t>(tableBytes))) return 0;

  ByteReader entries(table.data(), table.size());
  auto u16 = [&] { return littleEndian ? entries.u16le() : entries.u16be(); };
  auto u32 = [&] { return littleEndian ? entries.u32le() : entries.u32be(); };
  bool followedSubIfds = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t tag = u16();
    const uint16_t type = u16();
    const uint32_t n = u32();
    // A SHORT value sits in the first two bytes of the value field.
    const uint32_t value = type == kShort ? u16() : u32();
    // Passes the other half of the value field, keeping the next entry aligned.
    if (type == kShort) u16();
    const bool single = n == 1 && (type == kShort || type == kLong);
    if (tag == kTagJpegOffset && single) {
      // Each match overwrites the last, in the order visited, with a SubIFD visited where its
      // entry stands.
      record.jpegOffset = value;
    } else if (tag == kTagSubIfds && type == kLong && n >= 1 && !followedSubIfds &&
               depth < kMaxSubIfdDepth) {
      followedSubIfds = true;
      uint32_t first = value;
      // A single offset is held in the entry itself; with more, the value points to an array whose
      // first element is used.
      if (n > 1) {
        if (!r.seek(value) || !r.need(4)) continue;
        first = r.u32(littleEndian);
      }
      // With the limit of 4, at most five IFDs are visited, IFD0 included.
      if (first < length) readIfd(record, r, first, length, littleEndian, depth + 1);
    }
  }
  return u32();
}

}  // namespace

TiffHeader readTiffHeader(WindowReader& r) {
  TiffHeader h;
  if (!r.need(8)) return h;
  const uint8_t* p = r.peek();
  if (p[0] == 'I' && p[1] == 'I') {
    h.littleEndian = true;
  } else if (!(p[0] == 'M' && p[1] == 'M')) {
    return h;
  }
  // Byte order has to be settled first, as 42 is read with it. ifd0 has meaning only when valid is
  // set.
  if (!r.skip(2) || r.u16(h.littleEndian) != kMagic) return h;
  h.ifd0 = r.u32(h.littleEndian);
  h.valid = r.ok();
  return h;
}

uint32_t walkTiffContainer(DecInfo& record, ZIRKJ_StreamBuffer& window, uint32_t base,
                           uint32_t length) {
  WindowReader r(window);
  if (length < 8) return 0;
  if (!r.seek(base) || !r.available(1)) return ZIRK_STATUS_FAIL;
  const TiffHeader h = readTiffHeader(r);
  if (!h.valid || h.ifd0 >= length) return 0;
  // The result is dropped: 1 tells of a good header, not of a JPEG found, and jpegOffset is left
  // untouched if there is none.
  readIfd(record, r, h.ifd0, length, h.littleEndian, 0);
  return 1;
}

uint32_t walkTiffIfd(DecInfo& record, ZIRKJ_StreamBuffer& window, uint32_t ifdOffset,
                     uint32_t length, bool littleEndian) {
  WindowReader r(window);
  return readIfd(record, r, ifdOffset, length, littleEndian, 0);
}

}  // namespace yav

YAV_EXPORT uint32_t ZIRKJ_ReadTiffInfo(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window, uint32_t base,
                                       uint32_t length, ZIRKJ_ExifInfo*) {
  if (pDecInfo == nullptr || window == nullptr || window->pIO == nullptr) return 0;
  return yav::walkTiffContainer(*pDecInfo, *window, base, length);
}

YAV_EXPORT uint32_t ZIRKJ_ReadTiffIFDInfo(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window,
                                          uint32_t ifdOffset, uint32_t length,
                                          uint32_t littleEndian, ZIRKJ_ExifInfo*) {
  if (pDecInfo == nullptr || window == nullptr || window->pIO == nullptr) return 0;
  return yav::walkTiffIfd(*pDecInfo, *window, ifdOffset, length, littleEndian != 0);
}
