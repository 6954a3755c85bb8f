// Header and end of the stream.
#include "jpeg/encoder/stream_writer.h"

#include <cstring>

#include "jpeg/common/markers.h"
#include "jpeg/encoder/block_coder.h"
#include "jpeg/encoder/destination.h"
#include "jpeg/encoder/exif_writer.h"

namespace yav::enc {

namespace {

// APP0: JFIF 1.01, density 1 x 1 without units, no thumbnail.
constexpr uint8_t kJfifApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                   0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kApp1Overhead = 2 + 2 + sizeof kExifId;  // marker, length, identifier
// A segment's length field has 16 bits and counts itself but not the marker.
constexpr size_t kMaxSegmentLength = 65535;
constexpr size_t kDqtSize = 2 + 2 + 1 + 64;
constexpr size_t kDriSize = 6;

// A write cursor with no bounds check. Every byte put through it must have been counted in the
// size that writeHeader allocates.
class Out {
 public:
  explicit Out(uint8_t* p) : p_(p) {}
  void u8(uint32_t v) { *p_++ = static_cast<uint8_t>(v); }
  // JPEG stores its 16-bit fields high byte first, so 0x1234 goes out as 0x12, 0x34.
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void marker(uint8_t m) {
    u8(0xFF);
    u8(m);
  }
  void bytes(const void* data, size_t n) {
    // An absent thumbnail comes with length 0 and possibly a null pointer, which memcpy must not
    // be given.
    if (n) std::memcpy(p_, data, n);
    p_ += n;
  }
  uint8_t* pos() { return p_; }
  void skip(size_t n) { p_ += n; }

 private:
  uint8_t* p_;
};

// Caller tables are all written, as many as the context counted; otherwise gray needs one table
// and colour two.
int quantTablesWritten(const EncoderContext& ctx) {
  if (ctx.info.pCustomTables) return ctx.numQuantTables;
  return ctx.info.numComponents == 1 ? 1 : 2;
}

int huffTablePairs(const EncoderContext& ctx) { return ctx.info.numComponents == 1 ? 1 : 2; }

// Code counts sit at indices 1 to 16, one per code length. A table of 12 values takes 2 + 2 + 1 +
// 16 + 12 = 33 bytes.
size_t dhtSize(const OlkJpegEncHuffSpec& spec) {
  size_t n = 0;
  for (int l = 1; l <= 16; ++l) n += spec.bits[l];
  return 2 + 2 + 1 + 16 + n;
}

void writeDht(Out& o, const OlkJpegEncHuffSpec& spec, int tableClass, int number) {
  size_t n = 0;
  for (int l = 1; l <= 16; ++l) n += spec.bits[l];
  o.marker(markers::kDht);
  // The length leaves out the marker, so 12 values give 31, two less than dhtSize.
  o.u16(static_cast<uint32_t>(19 + n));
  // Class in the high four bits, number in the low ones: AC table 1 is written as 0x11.
  o.u8(static_cast<uint32_t>(tableClass * 16 + number));
  o.bytes(spec.bits + 1, 16);
  o.bytes(spec.values, n);
}

}  // namespace

// Sizes the whole header first, builds it in a buffer of its own and appends it in one go. A
// change to any segment below has to be made in the size sum too.
bool writeHeader(EncoderContext& ctx, uint32_t frameHeight, uint16_t driInterval,
                 const OlkExifInfo* exif) {
  const OlkJpegEncInfo& info = ctx.info;
  const int comps = info.numComponents;
  char dateTime[kDateTimeRoom] = {};
  size_t tiffSize = 0, thumbSize = 0;
  if (exif) {
    if (exif->pDateTimeOriginal) formatExifDateTime(dateTime);
    tiffSize = exifBlockSize(*exif, dateTime);
    if (hasThumbnail(*exif)) thumbSize = exif->thumbLength;
    // The 8 stands for the length field and the Exif identifier. Oversized metadata fails here,
    // before anything is written.
    if (tiffSize + 8 + thumbSize > kMaxSegmentLength) return false;
  }
  const size_t app1Size = exif ? kApp1Overhead + tiffSize + thumbSize : 0;
  // For three components, two quantisation tables, no Exif and no DRI this comes to 191 bytes, to
  // which the Huffman tables are added.
  size_t size = 2 + sizeof kJfifApp0 + app1Size + kDqtSize * quantTablesWritten(ctx) + 2 + 8 +
                3 * comps + (driInterval ? kDriSize : 0) + 2 + 6 + 2 * comps;
  for (int t = 0; t < huffTablePairs(ctx); ++t)
    size += dhtSize(ctx.dcSpec[t]) + dhtSize(ctx.acSpec[t]);

  Buffer<uint8_t> header = Buffer<uint8_t>::allocate(size);
  if (!header) {
    olk_SetError(kErrMemory);
    return false;
  }
  Out o(header.data());
  o.marker(markers::kSoi);
  o.bytes(kJfifApp0, sizeof kJfifApp0);
  if (exif) {
    o.marker(markers::kApp1);
    o.u16(static_cast<uint32_t>(tiffSize + 8 + thumbSize));
    o.bytes(kExifId, sizeof kExifId);
    o.skip(writeExifBlock(o.pos(), *exif, dateTime));
    o.bytes(exif->pThumbData, thumbSize);
  }
  for (int t = 0; t < quantTablesWritten(ctx); ++t) {
    o.marker(markers::kDqt);
    o.u16(67);
    o.u8(static_cast<uint32_t>(t));
    // The tables are held in natural order but the stream wants zigzag, so entry k is looked up
    // through pNaturalOrder.
    for (int k = 0; k < 64; ++k) o.u8(info.pQuantTbl[t][info.pNaturalOrder[k]]);
  }
  o.marker(markers::kSof0);
  o.u16(static_cast<uint32_t>(8 + 3 * comps));
  o.u8(8);
  o.u16(frameHeight);
  o.u16(static_cast<uint32_t>(info.imageWidth));
  o.u8(static_cast<uint32_t>(comps));
  for (int ci = 0; ci < comps; ++ci) {
    const OlkJpegEncComponent& c = info.pCompInfo[ci];
    o.u8(c.componentId);
    // Sampling factors share a byte, horizontal ones high: 2 x 2 is 0x22.
    o.u8(c.hSamp * 16u + c.vSamp);
    o.u8(c.quantTblNo);
  }
  for (int t = 0; t < huffTablePairs(ctx); ++t) {
    writeDht(o, ctx.dcSpec[t], 0, t);
    writeDht(o, ctx.acSpec[t], 1, t);
  }
  // An interval of 0 means no restarts, and the segment is left out of both the size and the
  // stream.
  if (driInterval) {
    o.marker(markers::kDri);
    o.u16(4);
    o.u16(driInterval);
  }
  o.marker(markers::kSos);
  o.u16(static_cast<uint32_t>(6 + 2 * info.compsInScan));
  o.u8(info.compsInScan);
  for (int ci = 0; ci < info.compsInScan; ++ci) {
    const OlkJpegEncComponent& c = *info.pCurComp[ci];
    o.u8(c.componentId);
    o.u8(c.dcTblNo * 16u + c.acTblNo);
  }
  // Coefficients 0 to 63 in full precision, which makes this a single sequential scan.
  o.u8(0);
  o.u8(63);
  o.u8(0);
  return destAppend(*info.pDest, header.data(), size);
}

// Pending bits must be completed before the end marker, or the marker would land in front of the
// last coded data. The destination is flushed even when the marker is not wanted.
bool writeEnd(EncoderContext& ctx, bool withEoi) {
  OlkJpegEncDest& dest = *ctx.info.pDest;
  if (!finishCompression(ctx)) return false;
  if (withEoi) {
    // Room for both bytes is secured first because they are stored directly, without a further
    // check.
    if (!destEnsure(dest, 2)) return false;
    dest.pBuffer[dest.writePos++] = 0xFF;
    dest.pBuffer[dest.writePos++] = markers::kEoi;
  }
  return destFlush(dest);
}

}  // namespace yav::enc
