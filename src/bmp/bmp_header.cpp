// Header, palette and bit-field parsing of BMP files.
#include "bmp/bmp_header.h"

#include <climits>
#include <cstring>

#include "runtime/byte_reader.h"
#include "yavcoder/yav_bmp.h"

namespace yav::bmp {
namespace {

// Turns the first bytes of a BMP file into the numbers a decode runs on, without touching the
// stream itself. Calls go in one order: readLayout fills a Layout, checkLayout accepts or refuses
// it for a decoding path and sets the row coding, then paletteSpan with fillPalette, or bitFields,
// prepares the colour lookup. fitImage stands apart and works on sizes alone. No state is kept
// between calls.
constexpr uint8_t kCoreHeader = 12;
constexpr uint8_t kInfoHeader = 40;
constexpr uint8_t kInfoHeaderExtendedMin = 56;
constexpr uint8_t kInfoHeaderExtendedMax = 64;
constexpr uint32_t kCompressionJpeg = 4;
constexpr uint32_t kCompressionPng = 5;
constexpr size_t kSmallPaletteEntries = 13;

bool acceptedHeaderSize(uint8_t size) {
  return size == kCoreHeader || size == kInfoHeader ||
         (size >= kInfoHeaderExtendedMin && size <= kInfoHeaderExtendedMax);
}

// The masks pick a field out of the stored pixel; the left shifts then bring its top bit to where
// RGB565 has it. For 4-4-4, red 0xF00 << 4 is 0xF000, green 0xF0 << 3 is 0x780 and blue 0xF << 1
// is 0x1E.
struct FieldLayout {
  uint32_t red, green, blue;
  uint32_t redShift, greenShift, blueShift;
};

constexpr FieldLayout kFieldLayouts[] = {
    {0xF800, 0x7E0, 0x1F, 0, 0, 0},  // 5-6-5
    {0xF00, 0xF0, 0xF, 4, 3, 1},     // 4-4-4
    {0x7C00, 0x3E0, 0x1F, 1, 1, 0},  // 5-5-5
};
constexpr const FieldLayout& kLayout555 = kFieldLayouts[2];

}  // namespace

Status readLayout(const uint8_t* header, Rules rules, Layout& out) {
  ByteReader r(header, kHeaderBytes);
  if (r.u8() != 'B' || r.u8() != 'M') return Status::Corrupt;
  r.seek(10);
  out.dataOffset = r.u32le();
  out.headerSize = r.u8();
  if (rules != Rules::TwoStep && !acceptedHeaderSize(out.headerSize)) return Status::Unsupported;
  out.core = out.headerSize == kCoreHeader;
  r.seek(18);
  int64_t height = 0;
  if (out.core) {
    out.width = r.u16le();
    height = r.u16le();
    r.skip(2);
    out.bitCount = r.u16le();
    out.compression = 0;
  } else {
    out.width = static_cast<int32_t>(r.u32le());
    height = static_cast<int32_t>(r.u32le());
    r.skip(2);
    out.bitCount = r.u16le();
    out.compression = r.u32le();
  }
  if (!r.ok()) return Status::Truncated;
  // Its absolute value, 2147483648, does not fit the int32_t height.
  if (height == INT32_MIN) return Status::Unsupported;
  out.topDown = height < 0;
  out.height = static_cast<int32_t>(out.topDown ? -height : height);
  // A negative width counts as 0 and gives stride 0, which checkLayout refuses later. Example: 24
  // bits and width 5 make 15 bytes, stored as 16.
  const uint64_t stride =
      rowStride(out.bitCount, out.width < 0 ? 0 : static_cast<uint64_t>(out.width));
  if (stride > INT32_MAX) return Status::Unsupported;
  out.stride = static_cast<size_t>(stride);
  return Status::Ok;
}

Status checkLayout(const Layout& l, Rules rules, RowCoding& coding) {
  if (l.width < 1 || l.stride == 0) return Status::Corrupt;
  if (rules != Rules::Band && l.height < 1) return Status::Corrupt;
  coding = RowCoding::Plain;
  switch (l.compression) {
    case ZIRKI_BMP_RLE8:
    case ZIRKI_BMP_RLE4:
      if (rules != Rules::TwoStep) return Status::Unsupported;
      // A run-length code that does not match its depth leaves the coding Plain instead of
      // failing.
      if (l.compression == ZIRKI_BMP_RLE8 && l.bitCount == 8) coding = RowCoding::Rle8;
      if (l.compression == ZIRKI_BMP_RLE4 && l.bitCount == 4) coding = RowCoding::Rle4;
      return Status::Ok;
    case kCompressionJpeg:
    case kCompressionPng:
      return Status::Unsupported;
    case ZIRKI_BMP_BITFIELDS:
      return l.bitCount == 16 ? Status::Ok : Status::Unsupported;
    default:
      return Status::Ok;
  }
}

Status paletteSpan(const Layout& l, Rules rules, PaletteSpan& out) {
  const uint32_t start = static_cast<uint32_t>(kFileHeaderBytes) + l.headerSize;
  out.offset = start;
  out.entryBytes = l.core ? 3 : 4;
  size_t count = 0;
  if (rules == Rules::Whole && !l.core && l.dataOffset < start) {
    // Pixel data that begins inside the header leaves the palette 13 entries.
    count = kSmallPaletteEntries;
  } else if (l.dataOffset < start) {
    // The count truncates toward zero: less than one entry short of the palette's start is
    // an empty palette, more a negative count.
    if (start - l.dataOffset >= out.entryBytes) return Status::Corrupt;
  } else {
    count = (l.dataOffset - start) / out.entryBytes;
  }
  // An 8-bit image with a 40-byte header and pixel data at 1078 has (1078 - 54) / 4 = 256 entries;
  // a 4-bit image with the same gap is cut to 16, so fillPalette stays inside its table.
  const size_t most = size_t{1} << (l.bitCount <= 8 ? l.bitCount : 8);
  out.count = count < most ? count : most;
  return Status::Ok;
}

void fillPalette(const uint8_t* stored, const PaletteSpan& span, uint8_t* table) {
  std::memset(table, 0, kPaletteTableBytes);
  for (size_t i = 0; i < span.count; ++i) {
    const uint8_t* e = stored + i * span.entryBytes;
    table[4 * i + 0] = e[0];
    table[4 * i + 1] = e[1];
    table[4 * i + 2] = e[2];
  }
}

Status bitFields(const uint8_t* masks, BitFields& out) {
  const FieldLayout* found = &kLayout555;
  if (masks) {
    ByteReader r(masks, kMaskBytes);
    const uint32_t red = r.u32le(), green = r.u32le(), blue = r.u32le();
    found = nullptr;
    for (const FieldLayout& f : kFieldLayouts)
      if (f.red == red && f.green == green && f.blue == blue) found = &f;
    if (!found) return Status::Unsupported;
  }
  out.mask[0] = found->red;
  out.mask[1] = found->green;
  out.mask[2] = found->blue;
  out.shift[0] = found->redShift;
  out.shift[1] = found->greenShift;
  out.shift[2] = found->blueShift;
  return Status::Ok;
}

Fit fitImage(int64_t W, int64_t H, int64_t tw, int64_t th, bool exact) {
  Fit f;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
  // Exact stretching leaves noScale false even when the sizes are equal, so such an image still
  // takes the resampling route.
  if (exact) {
    f.width = clamp(tw);
    f.height = clamp(th);
    return f;
  }
  if (tw >= W && th >= H) {
    f.width = clamp(W);
    f.height = clamp(H);
    f.noScale = true;
    return f;
  }
  if (W < 1 || H < 1 || tw < 1 || th < 1) return f;
  // Products of two 32-bit sides fit in 64 bits.
  const int64_t widthAtTh = th * W / H;
  const int64_t heightAtTw = tw * H / W;
  if (tw >= W) {
    f.width = clamp(widthAtTh);
    f.height = clamp(th);
  } else if (widthAtTh == tw || heightAtTw == th) {
    // Truncation can cost one side a pixel, so when either product meets its target the full
    // target is used. 300 x 200 into 100 x 67 gives width 100 but height 66, and the result is 100
    // x 67.
    f.width = clamp(tw);
    f.height = clamp(th);
  } else if (heightAtTw <= th) {
    // A very flat image can reach height 0 here: 1000 x 1 into 10 x 10 gives 10 x 0, which counts
    // as empty.
    f.width = clamp(tw);
    f.height = clamp(heightAtTw);
  } else {
    f.width = clamp(widthAtTh);
    f.height = clamp(th);
  }
  return f;
}

}  // namespace yav::bmp
