// The JPEG file-header pre-parse: a light walk from SOI to the first SOS that collects the
// frame size and where a thumbnail is stored (JFIF, JFXX, EXIF IFD1 or a Photoshop
// resource). Every segment's reader is bounded by the segment, and the walk always goes on
// at the segment's end.
#include <cstring>

#include "jpeg/common/tiff_tags.h"
#include "jpeg/decoder/front/marker_scan.h"
#include "runtime/buffer.h"
#include "runtime/byte_reader.h"
#include "runtime/export.h"
#include "runtime/window.h"
#include "yavcoder/yav_decoder.h"

namespace yav {
namespace {

using namespace markers;

// Walks a JPEG's markers once and reports, through the caller's info, the frame size and where a
// thumbnail's bytes lie in the stream, without decoding or copying the thumbnail out. The exported
// entry checks its arguments and builds one HeaderWalk, whose run() loops from SOI to SOS and
// hands frame, APP0, APP1 and APP13 segments to their readers. Findings gather in work_, which
// persists from segment to segment, and reach the caller only through store(). Thumbnail metadata
// that makes no sense is passed over, while a broken segment length, a bad frame or a stream that
// ends early fails the whole walk.
constexpr uint32_t kMaxSide = 50000;
constexpr uint32_t kJfifHeaderBytes = 14;  // "JFIF\0", version, units, densities, size
constexpr uint32_t kJfxxHeaderBytes = 6;   // "JFXX\0" and the extension code
constexpr uint32_t kExifIdBytes = 6;
constexpr uint32_t kPhotoshopIdBytes = 14;  // "Photoshop 3.0\0"
constexpr uint16_t kPhotoshopThumbnail = 0x040C;
constexpr uint32_t kPhotoshopThumbHeader = 28;
constexpr uint32_t kCompressionRgb = 1;
constexpr uint32_t kCompressionJpeg = 6;
constexpr uint32_t kCompressionPhotoshopJpeg = 7;
constexpr uint32_t kPhotometricRgb = 2;
// Byte sizes of the TIFF types 1..12 (TIFF 6.0).
constexpr uint8_t kTypeBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// The fields of a thumbnail that this walk writes; the others stay the caller's.
void store(const ZIRKJ_ExifThumbInfo& from, ZIRKJ_ExifThumbInfo& to) {
  to.present = from.present;
  to.width = from.width;
  to.height = from.height;
  to.compression = from.compression;
  to.photometric = from.photometric;
  to.length = from.length;
  to.tag104D = from.tag104D;
  to.planarConfig = from.planarConfig;
  to.dataOffset = from.dataOffset;
}

// One marker segment: where its payload starts and ends in the stream.
struct Segment {
  // Stream offset just after the two length bytes; end() is therefore the offset of the byte
  // following the segment.
  uint32_t payloadStart = 0;
  uint32_t payload = 0;
  uint32_t end() const { return payloadStart + payload; }
};

class HeaderWalk {
 public:
  HeaderWalk(ZIRKJ_StreamBuffer& window, ZIRKJ_FileHeaderInfo& info) : r_(window), info_(info) {
    // Starting from the caller's thumbnail means that fields no segment sets go back unchanged in
    // store(), and that a thumbnail already marked present keeps app13 from looking for another.
    work_ = info.thumb;
  }

  uint32_t run() {
    if (!r_.need(1) || !findSoi(r_) || !r_.available(1)) return ZIRK_STATUS_FAIL;
    for (;;) {
      const uint8_t m = nextMarker(r_);
      if (!r_.ok()) return ZIRK_STATUS_FAIL;
      // Success means only that SOS was reached: if no frame header came first, the frame size is
      // still what the caller passed in.
      if (m == kSos) return ZIRK_STATUS_OK;
      bool ok = true;
      if (m == kSof0 || m == kSof2) {
        ok = frame(m == kSof2);
      } else if (m == kApp0 || m == kApp1 || m == kApp13) {
        Segment s;
        ok = appSegment(s);
        if (ok && m == kApp0) ok = app0(s);
        if (ok && m == kApp1) ok = app1(s);
        if (ok && m == kApp13) ok = app13(s);
        // Readers leave the cursor at different places, some after a peek and some after copying
        // the payload, so the jump to the segment's end is made here for all three.
        ok = ok && r_.seek(s.end());
      } else if (m == kDht || m == kDqt || m == kDri || isAppSegment(m) || m == kCom || m == kDnl) {
        Segment s;
        ok = segment(s) && r_.seek(s.end());
      }
      if (!ok) return ZIRK_STATUS_FAIL;
    }
  }

 private:
  // Reads a segment's length; the cursor is then at its payload.
  bool segment(Segment& s) {
    // The length field counts its own two bytes: 16 means a payload of 14. A value below 2 is
    // refused because the subtraction would wrap to a huge payload.
    const uint16_t length = r_.u16be();
    if (!r_.ok() || length < 2) return false;
    s.payloadStart = r_.offset();
    s.payload = length - 2u;
    return true;
  }

  // An APPn segment of interest must be shorter than the rest of the stream.
  bool appSegment(Segment& s) {
    return segment(s) && !(r_.sizeKnown() && s.payload >= r_.bytesLeft());
  }

  bool frame(bool progressive) {
    Segment s;
    if (!segment(s)) return false;
    // Set before the checks below, so the flag stays set even when the frame is then refused.
    if (progressive) info_.progressive = 1;
    if (s.payload < 6 || !r_.need(6)) return false;
    const uint8_t* p = r_.peek();
    // Sizes are big-endian, height first: bytes 08 04 38 07 80 give height 0x0438 = 1080 and width
    // 0x0780 = 1920.
    const uint32_t height = uint32_t{p[1]} << 8 | p[2];
    const uint32_t width = uint32_t{p[3]} << 8 | p[4];
    if (p[0] != 8 || width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return false;
    // The first accepted frame header wins. The caller has to pass both sizes as 0, or the walk
    // keeps the values it was given.
    if (info_.frameWidth == 0 && info_.frameHeight == 0) {
      info_.frameWidth = width;
      info_.frameHeight = height;
    }
    return r_.seek(s.end());
  }

  // Copies a payload (at most 65533 bytes) for parsing in memory.
  Buffer<uint8_t> payloadBytes(const Segment& s) {
    // An empty result stands for a failed allocation or a short read; app13 also allows for a
    // payload of zero bytes, which app1 has ruled out by its length check.
    auto bytes = Buffer<uint8_t>::allocate(s.payload);
    if (bytes.empty() || !r_.read(bytes.data(), s.payload)) return {};
    return bytes;
  }

  bool app0(const Segment& s) {
    if (s.payload < 5 || !r_.need(5)) return true;
    const uint8_t* p = r_.peek();
    if (std::memcmp(p, "JFIF", 5) == 0 && s.payload >= kJfifHeaderBytes) {
      if (!r_.need(kJfifHeaderBytes)) return false;
      p = r_.peek();
      // Kept in work_ even when no pixels follow, since the JFXX branch computes its pixel count
      // from them.
      work_.width = p[12];
      work_.height = p[13];
      work_.present = 0;
      const uint32_t rest = s.payload - kJfifHeaderBytes;
      // The thumbnail counts only if the remaining bytes match its size exactly: 10 x 8 pixels
      // need 240 bytes, so a payload of 254. With one-byte sides the product cannot overflow.
      if (work_.width != 0 && work_.height != 0 && rest == work_.width * work_.height * 3) {
        work_.present = 1;
        work_.compression = kCompressionRgb;
        work_.photometric = kPhotometricRgb;
        work_.length = rest;
        work_.dataOffset = s.payloadStart + kJfifHeaderBytes;
        store(work_, info_.thumb);
      }
    } else if (std::memcmp(p, "JFXX", 5) == 0 && s.payload >= kJfxxHeaderBytes) {
      if (!r_.need(kJfxxHeaderBytes)) return false;
      const uint8_t extension = r_.peek()[5];
      const uint32_t n = s.payload - kJfxxHeaderBytes;
      const uint32_t pixels = work_.width * work_.height;
      work_.present = 1;
      work_.length = n;
      work_.dataOffset = s.payloadStart + kJfxxHeaderBytes;
      if (extension == 0x10) {
        work_.compression = kCompressionJpeg;
      } else if (extension == 0x11 || extension == 0x13) {
        work_.compression = kCompressionRgb;
        work_.photometric = kPhotometricRgb;
        if (n != (extension == 0x11 ? pixels : pixels * 3)) work_.present = 0;
      }
      store(work_, info_.thumb);
    }
    return true;
  }

  // Follows IFD0's next-IFD link to IFD1, the thumbnail's directory. Only a failed copy of the
  // payload ends the walk; a block that is not EXIF or has bad offsets just yields no thumbnail.
  bool app1(const Segment& s) {
    if (s.payload < kExifIdBytes || !r_.need(kExifIdBytes)) return true;
    if (std::memcmp(r_.peek(), "Exif\0\0", kExifIdBytes) != 0) return true;
    // Offsets inside the block count from the TIFF header. With APP1 right after SOI the payload
    // starts at 6 and the header at 12, so a stored offset of 500 becomes stream offset 512.
    const uint32_t tiffStart = s.payloadStart + kExifIdBytes;
    Buffer<uint8_t> bytes = payloadBytes(s);
    if (bytes.empty()) return false;
    ByteReader block(bytes.data() + kExifIdBytes, s.payload - kExifIdBytes);
    const uint8_t order0 = block.u8();
    const uint8_t order1 = block.u8();
    const bool le = order0 == 'I' && order1 == 'I';
    if (!le && !(order0 == 'M' && order1 == 'M')) return true;
    auto u16 = [&](ByteReader& b) { return le ? b.u16le() : b.u16be(); };
    auto u32 = [&](ByteReader& b) { return le ? b.u32le() : b.u32be(); };
    if (u16(block) != tiff::kMagic) return true;
    const uint32_t ifd0 = u32(block);
    if (!block.ok() || !block.seek(ifd0)) return true;
    const uint32_t entries0 = u16(block);
    // The link to IFD1 follows the last entry: an IFD0 at 8 with 10 entries of 12 bytes has it at
    // 8 + 2 + 120 = 130.
    if (!block.skip(size_t{entries0} * tiff::kEntrySize)) return true;
    const uint32_t ifd1 = u32(block);
    if (!block.ok() || ifd1 == 0 || !block.seek(ifd1)) return true;
    const uint32_t entries1 = u16(block);
    uint32_t value = 0;
    for (uint32_t i = 0; i < entries1 && block.ok(); ++i) {
      const uint16_t tag = u16(block);
      const uint16_t type = u16(block);
      u32(block);  // count: a larger count gives its first element
      // A separate reader over the four value bytes lets a short value be taken from the front in
      // either byte order while block moves on to the next entry.
      ByteReader field = block.sub(4);
      // Keeps the index into kTypeBytes within 1 to 12. Entries read before the break still count
      // below.
      if (!block.ok() || type < tiff::kByte || type > tiff::kDouble) break;
      if (kTypeBytes[type] == 1) value = field.u8();
      if (kTypeBytes[type] == 2) value = u16(field);
      if (kTypeBytes[type] == 4) value = u32(field);
      switch (tag) {
        case tiff::kTagImageWidth:
          work_.width = value;
          break;
        case tiff::kTagImageLength:
          work_.height = value;
          break;
        case tiff::kTagCompression:
          work_.compression = value;
          break;
        case tiff::kTagPhotometric:
          work_.photometric = value;
          break;
        case tiff::kTagStripOffsets:
        case tiff::kTagJpegOffset:
          // An absolute stream offset: the TIFF header's own offset is counted once.
          work_.dataOffset = tiffStart + value;
          break;
        case tiff::kTagStripByteCounts:
          work_.length = value;
          work_.compression = 0;
          break;
        case tiff::kTagPlanarConfig:
          work_.planarConfig = value;
          break;
        case tiff::kTagJpegLength:
          work_.length = value;
          work_.compression = kCompressionJpeg;
          break;
        case tiff::kTag104D:
          work_.tag104D = value;
          break;
        default:
          break;
      }
    }
    // A nonzero length is what makes a thumbnail; without one nothing is stored, though work_
    // keeps the other values for later segments.
    if (work_.length != 0) {
      work_.present = 1;
      store(work_, info_.thumb);
    }
    return true;
  }

  bool app13(const Segment& s) {
    // Photoshop's thumbnail is a fallback, used only while no earlier segment has supplied one.
    if (work_.present) return true;
    Buffer<uint8_t> bytes = payloadBytes(s);
    if (bytes.empty()) return s.payload == 0;
    ByteReader b(bytes.data(), bytes.size());
    if (!b.skip(kPhotoshopIdBytes)) return true;
    while (b.remaining() >= 4 && std::memcmp(b.bytes(4), "8BIM", 4) == 0) {
      const uint16_t id = b.u16be();
      const uint8_t nameLength = b.u8();
      // The length byte and the name together take an even size: an empty name skips 1 byte, a
      // 3-byte name 3, a 4-byte name 5.
      b.skip(nameLength + ((nameLength + 1u) & 1u));  // name padded to an even size
      const uint32_t size = b.u32be();
      if (!b.ok()) break;
      if (id == kPhotoshopThumbnail) {
        // Reading through a copy leaves b at the start of the resource data, which the offset
        // below depends on.
        ByteReader header = b;
        const uint32_t format = header.u32be();
        const uint32_t width = header.u32be();
        const uint32_t height = header.u32be();
        header.skip(8);
        // Three fields of 4 bytes and the 8 skipped put this one at byte 20 of the 28-byte header.
        const uint32_t compressed = header.u32be();
        if (!header.ok() || size < kPhotoshopThumbHeader) break;
        work_.compression = format == 0 ? kCompressionRgb : kCompressionPhotoshopJpeg;
        if (format == 0) work_.photometric = kPhotometricRgb;
        work_.width = width;
        work_.height = height;
        work_.length = compressed;
        // For a payload at 100 whose first resource has an empty name, b stands at 14 + 4 + 2 + 2
        // + 4 = 26, giving 100 + 26 + 28 = 154.
        work_.dataOffset =
            s.payloadStart + static_cast<uint32_t>(b.offset()) + kPhotoshopThumbHeader;
        work_.present = 1;
        store(work_, info_.thumb);
        break;
      }
      // Resource data is padded to an even size, so 5 bytes take 6.
      if (!b.skip(size_t{size} + (size & 1u))) break;
    }
    return true;
  }

  WindowReader r_;
  ZIRKJ_FileHeaderInfo& info_;
  ZIRKJ_ExifThumbInfo work_{};
};

}  // namespace
}  // namespace yav

YAV_EXPORT uint32_t ZIRKJ_ParseFileHeader(ZIRKJ_StreamBuffer* window, uint32_t precision,
                                          ZIRKJ_FileHeaderInfo* info) {
  // Precision is only checked here and not passed on; frame() accepts 8-bit samples whichever
  // value is given.
  if (window == nullptr || window->pIO == nullptr || info == nullptr ||
      (precision != 8 && precision != 2))
    return ZIRK_STATUS_FAIL;
  return yav::HeaderWalk(*window, *info).run();
}
