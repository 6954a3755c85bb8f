// Image type detection: the first bytes decide the format, then fixed header fields (or,
// for JPEG, a walk over the markers up to the first scan) give the size.
#include <cstring>

#include "jpeg/decoder/front/marker_scan.h"
#include "jpeg/decoder/front/tiff.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/window.h"

namespace yav {
namespace {

using namespace markers;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kPngHeaderBytes = 29;  // signature, IHDR length, type, size, ..., interlace
constexpr uint32_t kBmpHeaderBytes = 26;  // file header and the size fields of the info header
constexpr uint32_t kGifHeaderBytes = 13;
constexpr uint32_t kGifMaxSide = 5000;
constexpr uint32_t kWbmpMaxSide = 5000;
// Shared by both size fields: no field byte is read from beyond this offset, which also ends a run
// of continuation bytes that never stops.
constexpr uint32_t kWbmpLastFieldOffset = 18;
constexpr uint32_t kJpegMaxSide = 50000;
constexpr uint32_t kMaxSampling = 4;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each half is widened to 32 bits unsigned before the shift, as a 16-bit value would be promoted
// to int and could be shifted into its sign bit.
uint32_t le32(const uint8_t* p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }
uint32_t be32(const uint8_t* p) { return uint32_t{be16(p)} << 16 | be16(p + 2); }

// The absolute value of a two's complement number, worked out unsigned so that it cannot overflow:
// 0xFFFFFF38 (-200) gives 200, and 0x80000000 stays as it is.
uint32_t magnitude(uint32_t v) { return static_cast<int32_t>(v) < 0 ? 0u - v : v; }

// Segments whose content neither scan needs. Stepping over them by their length matters for APP
// data, which can hold a whole thumbnail JPEG whose markers would otherwise be taken for the
// image's own.
bool isSkippedSegment(uint8_t m) {
  return m == kDht || m == kDqt || isAppSegment(m) || m == kCom || m == kDnl;
}

// Starts at 0 and is filled by readFrame, and only when the header passes its checks; the scans
// copy it out when they reach their last marker.
struct FrameFacts {
  uint32_t width = 0;
  uint32_t height = 0;
};

// A frame header at its length field: length, precision 8, size within range. With
// readSampling the length must match the components and their factors must be 1 to 4.
bool readFrame(WindowReader& r, bool readSampling, FrameFacts& frame, uint32_t& maxH,
               uint32_t& maxV) {
  // Eight bytes cover the length, precision, height, width and component count. They are only
  // peeked at, so the skip at the end still starts from the length field.
  if (!r.need(8)) return false;
  const uint8_t* p = r.peek();
  const uint32_t length = be16(p);
  const uint32_t height = be16(p + 3);
  const uint32_t width = be16(p + 5);
  const uint32_t components = p[7];
  if (p[2] != 8 || width < 1 || width > kJpegMaxSide || height < 1 || height > kJpegMaxSide)
    return false;
  if (readSampling) {
    // Three bytes per component follow the first eight, so three components need a length of 17.
    // The whole segment must be at hand before the factors are read.
    if (length != 8 + 3 * components || !r.need(length)) return false;
    p = r.peek();
    uint32_t h = 0;
    uint32_t v = 0;
    for (uint32_t c = 0; c < components; ++c) {
      // The factors share one byte, horizontal in the high half: 0x21 means 2 across and 1 down.
      const uint32_t hc = p[9 + 3 * c] >> 4;
      const uint32_t vc = p[9 + 3 * c] & 0x0F;
      if (hc < 1 || hc > kMaxSampling || vc < 1 || vc > kMaxSampling) return false;
      h = hc > h ? hc : h;
      v = vc > v ? vc : v;
    }
    maxH = h;
    maxV = v;
  } else if (length < 8) {
    // A shorter length would put the skip below inside the fields just read.
    return false;
  }
  frame.width = width;
  frame.height = height;
  // The length counts its own two bytes, so this lands right behind the segment.
  return r.skip(length);
}

// Walks the markers up to the first SOS. Only fields that it meets are written, and the
// progressive flag is set but never cleared, so the caller has to pass zeroed results. Width and
// height are stored at SOS; the others may already be filled in when a scan fails.
uint32_t quickScan(WindowReader& r, uint32_t* result) {
  if (!findSoi(r)) return ZIRK_STATUS_FAIL;
  FrameFacts frame;
  for (;;) {
    const uint8_t m = nextMarker(r);
    // The marker counts only if the reader is still ok, so this test comes before any use of m.
    if (!r.ok()) return ZIRK_STATUS_FAIL;
    bool ok = true;
    if (m == kSof0 || m == kSof1) {
      ok = readFrame(r, true, frame, result[ZIRKJ_HINFO_MAX_H], result[ZIRKJ_HINFO_MAX_V]);
    } else if (m == kSof2) {
      result[ZIRKJ_HINFO_PROGRESSIVE] = 1;
      uint32_t unused = 0;
      // The sampling factors of a progressive frame are not read, and the two maxima keep the
      // caller's values.
      ok = readFrame(r, false, frame, unused, unused);
    } else if (m == kDri) {
      // A DRI segment is always 4 bytes long: the length itself and a 16-bit interval. The final
      // ok() test catches data that ends within it.
      ok = r.u16be() == 4;
      result[ZIRKJ_HINFO_RESTART] = r.u16be();
      ok = ok && r.ok();
    } else if (m == kSos) {
      result[ZIRKJ_HINFO_WIDTH] = frame.width;
      result[ZIRKJ_HINFO_HEIGHT] = frame.height;
      return ZIRK_STATUS_OK;
    } else if (isSkippedSegment(m)) {
      ok = skipSegment(r);
    }
    if (!ok) return ZIRK_STATUS_FAIL;
  }
}

// Like quickScan, but SOS has no branch here: the loop just asks for the next marker and so goes
// on through the scans until EOI. The sizes and the offset are stored only then, and progressive
// is only ever set, so the result must come in zeroed.
uint32_t eoiScan(WindowReader& r, ZIRKJ_EOIInfo& result) {
  if (!findSoi(r)) return ZIRK_STATUS_FAIL;
  FrameFacts frame;
  for (;;) {
    const uint8_t m = nextMarker(r);
    if (!r.ok()) return ZIRK_STATUS_FAIL;
    bool ok = true;
    uint32_t unused = 0;
    if (m == kSof0 || m == kSof2) {
      if (m == kSof2) result.progressive = 1;
      ok = readFrame(r, false, frame, unused, unused);
    } else if (m == kEoi) {
      result.width = frame.width;
      result.height = frame.height;
      // Taken once the EOI marker has been read, so it is where the reader stands after it.
      result.eoiOffset = r.offset();
      return ZIRK_STATUS_OK;
    } else if (m == kDri || isSkippedSegment(m)) {
      ok = skipSegment(r);
    }
    if (!ok) return ZIRK_STATUS_FAIL;
  }
}

// Three bytes for each of 2^(n+1) colours, n being the low three bits: 0 gives 6 bytes and 7 gives
// 768.
uint32_t colourTableBytes(uint8_t flags) { return 3u << ((flags & 7) + 1); }

// Walks the GIF blocks after the signature. A skip that would pass the end of the stream
// fails the walk; running out of bytes ends it when the whole stream has been read.
class GifWalk {
 public:
  explicit GifWalk(WindowReader& r) : r_(r) {}

  // Stores the screen size in the record, then counts images until the trailer, the end of the
  // data or a failed step. The loop only breaks; the tests after it decide whether what was read
  // is enough. Delays are added to the record's total, which is not reset here.
  uint32_t run(DecInfo& record, VELMZIRK_ImageInfo* info, uint32_t delayFloorMs) {
    if (!r_.need(kGifHeaderBytes)) return ZIRK_IMAGE_NONE;
    const uint8_t* p = r_.peek();
    record.width = le16(p + 6);
    record.height = le16(p + 8);
    const uint8_t flags = p[10];
    if (record.width < 1 || record.width > kGifMaxSide || record.height < 1 ||
        record.height > kGifMaxSide)
      return ZIRK_IMAGE_NONE;
    // The top bit of the flags says that a global colour table follows the header.
    if (!skip(kGifHeaderBytes) || ((flags & 0x80) && !skip(colourTableBytes(flags))))
      return ZIRK_IMAGE_NONE;
    uint32_t images = 0;
    bool trailer = false;
    while (!trailer && r_.available(1)) {
      const uint8_t introducer = r_.u8();
      if (introducer == ',') {
        if (!r_.need(9)) break;
        const uint8_t local = r_.peek()[8];
        // After the nine descriptor bytes come an optional local colour table, one byte of LZW
        // code size and the pixel sub-blocks. An image is counted only when all of it has been
        // passed.
        if (!skip(9) || ((local & 0x80) && !skip(colourTableBytes(local))) || !skip(1) ||
            !skipSubBlocks())
          break;
        ++images;
      } else if (introducer == ';') {
        trailer = true;
      } else if (introducer == '!') {
        // The label and the byte after it, which is the first block's length.
        if (!r_.need(2)) break;
        const uint8_t label = r_.u8();
        if (label == 0xF9) {
          // A graphic control block has 4 data bytes; the fifth byte is the terminator, skipped
          // along with them.
          if (r_.u8() != 4 || !r_.need(5)) return ZIRK_IMAGE_NONE;
          // The delay follows the packed flags byte and is in hundredths of a second. With a floor
          // of 100 ms, a stored 5 is 50 ms and adds 100, while a stored 20 adds 200.
          const uint32_t delayMs = le16(r_.peek() + 1) * 10u;
          record.gifDelayMs += delayMs > delayFloorMs ? delayMs : delayFloorMs;
          if (!skip(5)) break;
        } else if ((label == 0x01 || label == 0xFE || label == 0xFF) && !skipSubBlocks()) {
          break;
        }
      }
    }
    // A failed skip refuses the file even if complete images came before it.
    if (landedShort_) return ZIRK_IMAGE_NONE;
    // A stream without a known size ends where its data does.
    if (!trailer && r_.sizeKnown() && !r_.wholeStreamFetched()) return ZIRK_IMAGE_NONE;
    // Written before the count is judged, so info also gets a count of 0.
    if (info != nullptr) info->frames = images;
    if (images == 0) return ZIRK_IMAGE_NONE;
    if (images == 1) return ZIRK_IMAGE_GIF;
    return ZIRK_IMAGE_ANIGIF;
  }

 private:
  // Remembers the failure, because run treats a skip that failed differently from a read that
  // merely found no more bytes.
  bool skip(uint32_t n) {
    if (r_.skip(n)) return true;
    landedShort_ = true;
    return false;
  }

  // Sub-blocks: a length byte n and n bytes, until a length of 0.
  bool skipSubBlocks() {
    for (;;) {
      const uint8_t n = r_.u8();
      // Tested before n, so that a failed read is not mistaken for the closing length of 0. It
      // does not set landedShort_, which leaves the verdict to the test for the whole stream.
      if (!r_.ok()) return false;
      if (n == 0) return true;
      if (!skip(n)) return false;
    }
  }

  WindowReader& r_;
  bool landedShort_ = false;
};

uint32_t parseGif(DecInfo& record, WindowReader& r, VELMZIRK_ImageInfo* info,
                  uint32_t delayFloorMs) {
  return GifWalk(r).run(record, info, delayFloorMs);
}

// Reads width and height as multi-byte integers behind the two leading bytes: seven bits per byte,
// highest first, with the top bit set while more follow. The bytes 0x81 0x00 give 1 << 7 | 0 =
// 128.
uint32_t parseWbmp(DecInfo& record, WindowReader& r) {
  if (r.sizeKnown() && r.total() < 4) return ZIRK_IMAGE_NONE;
  if (!r.skip(2)) return ZIRK_IMAGE_NONE;
  uint64_t fields[2] = {0, 0};
  for (uint64_t& value : fields) {
    for (;;) {
      if (r.offset() > kWbmpLastFieldOffset) return ZIRK_IMAGE_NONE;
      // Data that ends within a field sets the last error; a field that runs too far, above, or a
      // size over the limit, below, returns no type without setting one.
      if (!r.available(1)) {
        setLastError(ZIRK_ERR_BAD_HEADER);
        return ZIRK_IMAGE_NONE;
      }
      const uint8_t b = r.u8();
      // The mask keeps the value within 40 bits however many bytes follow.
      value = (value << 7 | (b & 0x7F)) & 0xFFFFFFFFFFull;
      if (!(b & 0x80)) break;
    }
  }
  // Clamped to fit the record, which gets the size even when it is refused. The limit is tested on
  // the wide values.
  record.width = static_cast<uint32_t>(fields[0] > 0xFFFFFFFF ? 0xFFFFFFFF : fields[0]);
  record.height = static_cast<uint32_t>(fields[1] > 0xFFFFFFFF ? 0xFFFFFFFF : fields[1]);
  return fields[0] <= kWbmpMaxSide && fields[1] <= kWbmpMaxSide ? ZIRK_IMAGE_WBMP : ZIRK_IMAGE_NONE;
}

// The size of the info header selects the layout: 12 means 16-bit sides, the larger headers 32-bit
// ones. The two signature bytes are left to the caller.
uint32_t parseBmp(DecInfo& record, WindowReader& r, VELMZIRK_ImageInfo* info) {
  if (!r.need(kBmpHeaderBytes)) {
    setLastError(ZIRK_ERR_BAD_HEADER);
    return ZIRK_IMAGE_NONE;
  }
  const uint8_t* p = r.peek();
  // Only the low byte of the header size is looked at: 108 and 124 are refused.
  const uint8_t headerSize = p[14];
  if (headerSize == 12) {
    record.width = le16(p + 18);
    record.height = le16(p + 20);
  } else if (headerSize == 40 || (headerSize >= 56 && headerSize <= 64)) {
    record.width = magnitude(le32(p + 18));
    // A negative height marks an image stored from the top row down; only its size matters here.
    record.height = magnitude(le32(p + 22));
  } else {
    return ZIRK_IMAGE_NONE;
  }
  if (info != nullptr) info->frames = 1;
  return ZIRK_IMAGE_BMP;
}

// A header that could not be read; a scan that found no memory for its window says so.
void reportBadHeader() {
  if (lastError() != ZIRK_ERR_NO_MEMORY) setLastError(ZIRK_ERR_BAD_HEADER);
}

// Runs a private window over the stream from info->jpegOffset.
template <typename Scan>
bool scanFrom(VELMZIRK_IO* stream, uint32_t offset, Scan scan) {
  if (stream == nullptr) return false;
  OwnedWindow win(stream);
  if (!win.valid()) {
    setLastError(ZIRK_ERR_NO_MEMORY);
    return false;
  }
  // Neither a failed start nor a failed scan sets an error in this method; callers that want one
  // use reportBadHeader, which keeps an out-of-memory error.
  if (!win.startAt(offset)) return false;
  WindowReader r(win.window());
  return scan(r) == ZIRK_STATUS_OK;
}

// The scan starts at info.jpegOffset, which must be set beforehand. Results go through a zeroed
// array, so info stays unchanged on failure and gets 0 for whatever the headers did not give.
bool quickScanInto(VELMZIRK_IO* stream, VELMZIRK_ImageInfo& info) {
  uint32_t result[ZIRKJ_HINFO_COUNT] = {};
  if (!scanFrom(stream, info.jpegOffset, [&](WindowReader& r) { return quickScan(r, result); }))
    return false;
  info.width = result[ZIRKJ_HINFO_WIDTH];
  info.height = result[ZIRKJ_HINFO_HEIGHT];
  info.progressive = result[ZIRKJ_HINFO_PROGRESSIVE];
  info.restartInterval = result[ZIRKJ_HINFO_RESTART];
  info.maxHSamp = result[ZIRKJ_HINFO_MAX_H];
  info.maxVSamp = result[ZIRKJ_HINFO_MAX_V];
  return true;
}

// Returns 0 for failure, which no real result can be, as EOI comes after at least the SOI. On
// success the restart interval and sampling maxima in info are left alone.
uint32_t eoiOffsetOf(VELMZIRK_IO* stream, VELMZIRK_ImageInfo& info) {
  ZIRKJ_EOIInfo result{};
  if (!scanFrom(stream, info.jpegOffset, [&](WindowReader& r) { return eoiScan(r, result); }))
    return 0;
  info.width = result.width;
  info.height = result.height;
  info.progressive = result.progressive;
  return result.eoiOffset;
}

// The JPEG of a TIFF-structured file: its offset goes to record.jpegOffset. False when
// none is found or it does not begin with FF D8.
bool findEmbeddedJpeg(DecInfo& record, ZIRKJ_StreamBuffer& window) {
  // Cleared first, so that an offset from an earlier call cannot pass for a find.
  record.jpegOffset = 0;
  // A total of 0 stands for an unknown size, and the walk then gets the largest one allowed.
  const uint32_t length = window.total != 0 ? window.total : kMaxStreamSize;
  if (walkTiffContainer(record, window, 0, length) != 1 || record.jpegOffset == 0) return false;
  WindowReader r(window);
  // A pointing read: for caller memory the window is the caller's data.
  return r.seek(record.jpegOffset) && r.need(2) && r.peek()[0] == kPrefix && r.peek()[1] == kSoi;
}

// How far a JPEG must be readable to be accepted: to its first SOS, or through to EOI. It makes a
// difference only for a JPEG inside a TIFF container, since parse always uses QuickScan for a
// plain one.
enum class JpegCheck { QuickScan, UpToEoi };

uint32_t parseJpegSize(DecInfo& record, VELMZIRK_ImageInfo& info, JpegCheck check) {
  const bool ok = check == JpegCheck::QuickScan ? quickScanInto(record.pIO, info)
                                                : eoiOffsetOf(record.pIO, info) != 0;
  if (!ok) {
    reportBadHeader();
    return ZIRK_IMAGE_NONE;
  }
  record.width = info.width;
  record.height = info.height;
  info.frames = 1;
  return ZIRK_IMAGE_JPEG;
}

// The first eight bytes, which the format tests look at; fewer make a bad header.
bool haveSignature(WindowReader& r) {
  if (r.need(8)) return true;
  setLastError(ZIRK_ERR_BAD_HEADER);
  return false;
}

// Chooses a parser by the first byte, with the bytes after it as confirmation. The signature is
// only peeked at, so each parser starts at the beginning of the header. A case that does not match
// breaks out to the BMP test at the end.
uint32_t parse(DecInfo& record, ZIRKJ_StreamBuffer& window, VELMZIRK_ImageInfo* info,
               JpegCheck check) {
  WindowReader r(window);
  if (!haveSignature(r)) return ZIRK_IMAGE_NONE;
  uint8_t head[8];
  // A copy, so that the tests do not depend on the window's own bytes.
  std::memcpy(head, r.peek(), sizeof head);
  switch (head[0]) {
    case 'G':
      if (head[1] == 'I' && head[2] == 'F') return parseGif(record, r, info, 0);
      break;
    case 0x89:
      if (std::memcmp(head, kPngSignature, sizeof head) == 0) {
        if (!r.need(kPngHeaderBytes)) {
          setLastError(ZIRK_ERR_BAD_HEADER);
          return ZIRK_IMAGE_NONE;
        }
        // Signature, chunk length and chunk type take 8 + 4 + 4 = 16 bytes, which puts the width
        // at 16, the height at 20 and the interlace method at 28, the last byte asked for.
        record.width = be32(r.peek() + 16);
        record.height = be32(r.peek() + 20);
        if (info != nullptr) {
          info->progressive = r.peek()[28];
          info->frames = 1;
        }
        return ZIRK_IMAGE_PNG;
      }
      break;
    case kPrefix:
      if (head[1] == kSoi) {
        // Without info there is nowhere to put the scan's start and results, so the signature
        // alone decides and the record's size is not updated.
        if (info == nullptr) return ZIRK_IMAGE_JPEG;
        info->jpegOffset = 0;
        return parseJpegSize(record, *info, JpegCheck::QuickScan);
      }
      break;
    case 'M':
    case 'I':
      if (head[1] == head[0]) {
        auto scratch = Buffer<ZIRKJ_ExifInfo>::allocateZeroed(1);
        if (scratch.empty() || !findEmbeddedJpeg(record, window)) return ZIRK_IMAGE_NONE;
        if (info == nullptr) return ZIRK_IMAGE_JPEG;
        // Has to come before the size scan, which takes its starting point from info.
        info->jpegOffset = record.jpegOffset;
        return parseJpegSize(record, *info, check);
      }
      break;
    case 0x00:
      // A second byte with its top bit set would announce further header bytes, which parseWbmp
      // does not handle.
      if (head[1] < 0x80) {
        if (info != nullptr) info->frames = 1;
        return parseWbmp(record, r);
      }
      break;
    case 'B':
      // The second byte is not tested here; the header size that parseBmp accepts is the check
      // that remains.
      return parseBmp(record, r, info);
    default:
      break;
  }
  // Reached by heads that failed their own case or had none: a second byte of M is enough to try
  // the BMP header.
  if (head[1] == 'M') return parseBmp(record, r, info);
  return ZIRK_IMAGE_NONE;
}

// Reads up to eight bytes, so callers go through haveSignature first. Nothing behind the signature
// is examined: an animated GIF is reported as ZIRK_IMAGE_GIF, and a BMP's header size goes
// unchecked.
uint32_t typeFromSignature(const uint8_t* b) {
  if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return ZIRK_IMAGE_GIF;
  if (std::memcmp(b, kPngSignature, sizeof kPngSignature) == 0) return ZIRK_IMAGE_PNG;
  if (b[0] == kPrefix && b[1] == kSoi) return ZIRK_IMAGE_JPEG;
  if (b[0] == 'B') return ZIRK_IMAGE_BMP;
  if (b[0] == 0x00 && b[1] < 0x80) return ZIRK_IMAGE_WBMP;
  if (b[1] == 'M') return ZIRK_IMAGE_BMP;
  return ZIRK_IMAGE_NONE;
}

// Copies what the record holds at that moment, so it must run after the parse. If the parse set no
// size, info gets the record's earlier one.
void fillSizes(const DecInfo& record, VELMZIRK_ImageInfo* info) {
  if (info == nullptr) return;
  info->width = record.width;
  info->height = record.height;
  info->streamSize = record.pIO != nullptr ? record.pIO->size : 0;
}

// The start of the public entries on a decoder record: the last error cleared, and a null
// record refused with ZIRK_ERR_NULL_RECORD.
bool beginEntry(const DecInfo* record) {
  setLastError(ZIRK_ERR_NONE);
  if (record != nullptr) return true;
  setLastError(ZIRK_ERR_NULL_RECORD);
  return false;
}

// The marker scans' arguments: a window over a stream, a result, and a precision of 8 or 2.
bool scanArgumentsValid(const ZIRKJ_StreamBuffer* window, uint32_t precision, const void* result) {
  return window != nullptr && window->pIO != nullptr && result != nullptr &&
         (precision == 8 || precision == 2);
}

// Opens a window at offset 0 for a public entry; sets the last error for no memory.
bool openAtStart(OwnedWindow& win) {
  if (!win.valid()) {
    setLastError(ZIRK_ERR_NO_MEMORY);
    return false;
  }
  // No error is set here for a failed start; the public entries then return 0.
  return win.startAt(0);
}

}  // namespace
}  // namespace yav

using namespace yav;

// Works on the caller's window and leaves the last error, the record's imageType and the old
// contents of info to the caller, unlike VELMZIRK_Parser.
YAV_EXPORT uint32_t ZIRK_Parse(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window,
                               VELMZIRK_ImageInfo* info) {
  if (pDecInfo == nullptr || window == nullptr || window->pIO == nullptr) return 0;
  return parse(*pDecInfo, *window, info, JpegCheck::QuickScan);
}

// Differs from ZIRK_Parse only for a JPEG in a TIFF container, which must be readable up to its
// EOI.
YAV_EXPORT uint32_t ZIRK_ParseJPEGOffset(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window,
                                         VELMZIRK_ImageInfo* info) {
  if (pDecInfo == nullptr || window == nullptr || window->pIO == nullptr) return 0;
  return parse(*pDecInfo, *window, info, JpegCheck::UpToEoi);
}

// Opens a window of its own and clears info, then stores the type in the record, including
// ZIRK_IMAGE_NONE when nothing matched.
YAV_EXPORT uint32_t VELMZIRK_Parser(DecInfo* pDecInfo, VELMZIRK_ImageInfo* info) {
  if (!beginEntry(pDecInfo)) return 0;
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  OwnedWindow win(pDecInfo->pIO);
  if (!openAtStart(win)) return 0;
  const uint32_t type = parse(*pDecInfo, win.window(), info, JpegCheck::QuickScan);
  pDecInfo->imageType = type;
  fillSizes(*pDecInfo, info);
  return type;
}

// For streams that start with a JPEG: clearing info also sets jpegOffset to 0, where the scan
// begins. It needs info and returns 1 for success rather than an image type; the record's
// imageType is not changed.
YAV_EXPORT uint32_t VELMZIRK_JpgParser(DecInfo* pDecInfo, VELMZIRK_ImageInfo* info) {
  if (!beginEntry(pDecInfo)) return 0;
  if (info == nullptr || pDecInfo->pIO == nullptr) return 0;
  std::memset(info, 0, sizeof *info);
  if (!quickScanInto(pDecInfo->pIO, *info)) {
    reportBadHeader();
    return 0;
  }
  pDecInfo->width = info->width;
  pDecInfo->height = info->height;
  info->frames = 1;
  info->streamSize = pDecInfo->pIO->size;
  return 1;
}

// Only peeks, and stores nothing in the record; VELMZIRK_GetImageType does that with the result.
YAV_EXPORT uint32_t ZIRK_GetImageType(DecInfo* pDecInfo, ZIRKJ_StreamBuffer* window) {
  if (pDecInfo == nullptr || window == nullptr || window->pIO == nullptr) return 0;
  WindowReader r(*window);
  if (!haveSignature(r)) return ZIRK_IMAGE_NONE;
  return typeFromSignature(r.peek());
}

YAV_EXPORT uint32_t VELMZIRK_GetImageType(DecInfo* pDecInfo) {
  if (!beginEntry(pDecInfo)) return 0;
  OwnedWindow win(pDecInfo->pIO);
  if (!openAtStart(win)) return 0;
  pDecInfo->imageType = ZIRK_GetImageType(pDecInfo, &win.window());
  return pDecInfo->imageType;
}

// delayFloorMs is the least that each graphic control block adds to the record's gifDelayMs,
// whereas VELMZIRK_Parser passes 0 and so adds the delays as stored.
YAV_EXPORT uint32_t VELMZIRK_SimpleParserGIF(DecInfo* pDecInfo, VELMZIRK_ImageInfo* info,
                                             uint32_t delayFloorMs) {
  if (!beginEntry(pDecInfo)) return 0;
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  OwnedWindow win(pDecInfo->pIO);
  if (!openAtStart(win)) return 0;
  WindowReader r(win.window());
  if (!haveSignature(r)) return 0;
  pDecInfo->imageType = parseGif(*pDecInfo, r, info, delayFloorMs);
  fillSizes(*pDecInfo, info);
  return pDecInfo->imageType;
}

YAV_EXPORT int32_t VELMZIRK_GetJpegOffset(DecInfo* pDecInfo, uint32_t* start, uint32_t* end) {
  if (!beginEntry(pDecInfo)) return 0;
  // Zeroed before anything can fail, so that the caller never reads stale offsets.
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  OwnedWindow win(pDecInfo->pIO);
  if (!openAtStart(win)) return 0;
  WindowReader r(win.window());
  if (!haveSignature(r)) return 0;
  const uint8_t* p = r.peek();
  if (!((p[0] == 'M' && p[1] == 'M') || (p[0] == 'I' && p[1] == 'I'))) return 0;
  if (!findEmbeddedJpeg(*pDecInfo, win.window())) return 0;
  VELMZIRK_ImageInfo info{};
  info.jpegOffset = pDecInfo->jpegOffset;
  const uint32_t eoi = eoiOffsetOf(pDecInfo->pIO, info);
  if (eoi == 0) {
    reportBadHeader();
    return 0;
  }
  pDecInfo->width = info.width;
  pDecInfo->height = info.height;
  // The offsets are handed out only if the record's type is JPEG, which VELMZIRK_Parser stores
  // when it accepts such a container. With another type the call still returns 1, and both stay 0.
  if (pDecInfo->imageType == ZIRK_IMAGE_JPEG) {
    if (start != nullptr) *start = pDecInfo->jpegOffset;
    if (end != nullptr) *end = eoi;
  }
  return 1;
}

// info->jpegOffset is an input as well: the scan starts there, so the caller sets it first, to 0
// for a plain JPEG.
YAV_EXPORT int32_t ZIRKJ_GetHInfo(VELMZIRK_IO* stream, VELMZIRK_ImageInfo* info) {
  if (stream == nullptr || info == nullptr) return 0;
  return quickScanInto(stream, *info) ? 1 : 0;
}

// Scans from where the caller's window stands. precision is checked but has no effect on the scan,
// and result needs room for the ZIRKJ_HINFO entries, zeroed by the caller.
YAV_EXPORT uint32_t ZIRKJ_SimpleParser(ZIRKJ_StreamBuffer* window, uint32_t precision,
                                       uint32_t* result) {
  if (!scanArgumentsValid(window, precision, result)) return ZIRK_STATUS_FAIL;
  WindowReader r(*window);
  return quickScan(r, result);
}

YAV_EXPORT uint32_t ZIRKJ_EOIParser(ZIRKJ_StreamBuffer* window, uint32_t precision,
                                    ZIRKJ_EOIInfo* result) {
  if (!scanArgumentsValid(window, precision, result)) return ZIRK_STATUS_FAIL;
  WindowReader r(*window);
  return eoiScan(r, *result);
}

// Also starts at info->jpegOffset; a return of 0 means that no EOI was reached, and info is then
// unchanged.
YAV_EXPORT uint32_t ZIRKJ_GetEOIOffset(VELMZIRK_IO* stream, VELMZIRK_ImageInfo* info) {
  if (stream == nullptr || info == nullptr) return 0;
  return eoiOffsetOf(stream, *info);
}
