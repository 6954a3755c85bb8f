// The EXIF reader: finds the APP1 "Exif" segment of a JPEG, reads its TIFF block (IFD0
// with the Exif and GPS sub-IFDs, and IFD1, the thumbnail directory) and can load the
// thumbnail's bytes. Every entry is taken only in the exact form listed for its tag.
#include <cstring>

#include "jpeg/common/tiff_tags.h"
#include "jpeg/decoder/front/exif.h"
#include "jpeg/decoder/front/marker_scan.h"
#include "jpeg/decoder/front/tiff.h"
#include "runtime/buffer.h"
#include "runtime/byte_reader.h"
#include "runtime/export.h"
#include "runtime/window.h"

namespace yav {
namespace {

using namespace markers;
using namespace tiff;

// The two zero bytes belong to the identifier, so the comparison and the skip both cover six bytes
// and the TIFF block starts right behind them.
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint32_t kExifIdBytes = sizeof kExifId;
// Nineteen characters of date and time plus the terminating zero; an entry with another count is
// ignored.
constexpr uint32_t kDateTimeCount = 20;
constexpr uint32_t kGpsDateCount = 11;

// A TIFF block held in memory; every access is checked.
class Block {
 public:
  // The block only borrows data, so the buffer must outlive it. The byte order is fixed here and
  // applies to each number read through u16 and u32.
  Block(const uint8_t* data, uint32_t length, bool littleEndian)
      : data_(data), length_(length), le_(littleEndian) {}

  uint32_t length() const { return length_; }
  bool littleEndian() const { return le_; }
  // Does no check of its own. Callers pass an offset that readField has already matched against
  // the block, or test it against length() first.
  const uint8_t* at(uint32_t offset) const { return data_ + offset; }
  bool fits(uint64_t offset, uint64_t size) const { return offset + size <= length_; }

  // Each read gets a fresh reader over the whole block, so Block keeps no cursor and reads can
  // come in any order.
  ByteReader from(uint32_t offset) const {
    ByteReader r(data_, length_);
    r.seek(offset);
    return r;
  }
  uint16_t u16(uint32_t offset) const {
    ByteReader r = from(offset);
    return le_ ? r.u16le() : r.u16be();
  }
  uint32_t u32(uint32_t offset) const {
    ByteReader r = from(offset);
    return le_ ? r.u32le() : r.u32be();
  }
  // Writes 2 * count words, numerator before denominator, so out needs room for that many. Three
  // rationals take 24 bytes and fill six words. Signed rationals pass through as raw 32-bit
  // patterns.
  void rationals(uint32_t offset, uint32_t* out, uint32_t count) const {
    for (uint32_t i = 0; i < 2 * count; ++i) out[i] = u32(offset + 4 * i);
  }

 private:
  const uint8_t* data_;
  uint32_t length_;
  bool le_;
};

// Decodes one directory entry. On success valueOrOffset has one of two meanings: the number itself
// for a single short or a single four-byte value, or else a block offset at which byteSize bytes
// are known to fit. On failure f may already hold tag, type and count.
bool readField(const Block& b, uint32_t entry, ZIRKJ_ExifField& f) {
  if (!b.fits(entry, kEntrySize)) return false;
  f.tag = b.u16(entry);
  f.type = b.u16(entry + 2);
  f.count = b.u32(entry + 4);
  const uint32_t valueField = entry + 8;
  uint64_t unit = 0;
  switch (f.type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      unit = 1;
      break;
    case kShort:
    case kSShort:
      unit = 2;
      break;
    case kLong:
    case kSLong:
    case kFloat:
      unit = 4;
      break;
    case kRational:
    case kSRational:
    case kDouble:
      unit = 8;
      break;
    default:
      return false;
  }
  // Computed in 64 bits because count comes from the file: 0x20000000 rationals make exactly 2^32
  // bytes, which would wrap to 0 in 32 bits and pass the later range check.
  const uint64_t size = unit * f.count;
  if (size > 0xFFFFFFFFu) return false;
  f.byteSize = static_cast<uint32_t>(size);
  // Up to four one-byte items fit in the value field. Storing the field's own offset lets callers
  // use b.at(valueOrOffset) the same way for inline and for distant bytes.
  if (unit == 1 && f.count < 5) {
    f.valueOrOffset = valueField;  // the bytes sit in the entry itself
    return true;
  }
  // A lone short occupies the first two bytes of the field. In a big-endian block the bytes 00 01
  // 00 00 must give 1; a 32-bit read would give 65536.
  if (unit == 2 && f.count == 1) {
    f.valueOrOffset = b.u16(valueField);
    return true;
  }
  // Two shorts fill the value field themselves, so it holds neither one number nor an offset. The
  // entry is refused, and forEachEntry passes over it.
  if (unit == 2 && f.count == 2) return false;
  if (unit == 4 && f.count == 1) {
    f.valueOrOffset = b.u32(valueField);
    return true;
  }
  // What remains lies elsewhere in the block. This check is what allows the directory readers to
  // copy from the offset without testing it again.
  f.valueOrOffset = b.u32(valueField);
  return b.fits(f.valueOrOffset, size);
}

// Type and count together fix the byte size that readField checked, so a match is what permits the
// fixed-size copies and rational reads that follow it.
bool is(const ZIRKJ_ExifField& f, uint16_t type, uint32_t count) {
  return f.type == type && f.count == count;
}
// For both types a count of 1 means that valueOrOffset is the number itself, already widened to 32
// bits.
bool isShortOrLong1(const ZIRKJ_ExifField& f) {
  return (f.type == kShort || f.type == kLong) && f.count == 1;
}

// Replaces an owned copy with count bytes and a terminating zero.
bool replaceCopy(char*& slot, const uint8_t* bytes, uint32_t count) {
  // The new copy is made before the old one is freed, so a failed allocation leaves slot with its
  // previous, still owned string. A count of 0 gives an empty string.
  auto copy = Buffer<char>::allocate(size_t{count} + 1);
  if (copy.empty()) return false;
  if (count != 0) std::memcpy(copy.data(), bytes, count);
  copy[count] = 0;
  VELMZIRK_OsFree(slot);
  slot = copy.release();
  return true;
}

bool replaceString(const Block& b, const ZIRKJ_ExifField& f, char*& slot) {
  return replaceCopy(slot, b.at(f.valueOrOffset), f.count);
}

// The two inner copies must go first, since their pointers are stored in the structure that is
// freed last.
void freeGps(ZIRKJ_GpsInfo* gps) {
  if (gps == nullptr) return;
  VELMZIRK_OsFree(gps->pMapDatum);
  VELMZIRK_OsFree(gps->pProcessingMethod);
  VELMZIRK_OsFree(gps);
}

// The entries of one IFD, each handed to take(field); take answers false to stop on an
// allocation failure. Answers the next-IFD link, 0 for none or on failure.
template <typename Take>
uint32_t forEachEntry(const Block& b, uint32_t ifd, Take take) {
  if (!b.fits(ifd, 2)) return 0;
  const uint32_t count = b.u16(ifd);
  // The whole table is checked before the first entry is read, which also keeps the 32-bit entry
  // offsets in the loop from wrapping.
  if (!b.fits(uint64_t{ifd} + 2, uint64_t{count} * kEntrySize)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    ZIRKJ_ExifField f{};
    if (readField(b, ifd + 2 + i * kEntrySize, f) && !take(f)) return 0;
  }
  const uint64_t link = uint64_t{ifd} + 2 + uint64_t{count} * kEntrySize;
  return b.fits(link, 4) ? b.u32(static_cast<uint32_t>(link)) : 0;
}

// An entry whose type or count doesn't match leaves its field as it was, and a repeated tag
// overwrites the earlier value. The callback answers false only when a copy can't be allocated.
uint32_t readExifIfd(const Block& b, uint32_t ifd, ZIRKJ_ExifInfo& info) {
  return forEachEntry(b, ifd, [&](const ZIRKJ_ExifField& f) {
    const uint32_t v = f.valueOrOffset;
    switch (f.tag) {
      case kTagExposureTime:
        if (is(f, kRational, 1)) b.rationals(v, info.exposureTime, 1);
        break;
      case kTagFNumber:
        if (is(f, kRational, 1)) b.rationals(v, info.fNumber, 1);
        break;
      case kTagIsoSpeed:
        if (f.type == kShort) info.isoSpeed = v;
        break;
      case kTagExifVersion:
        if (is(f, kUndefined, 4)) {
          // Four raw bytes with no terminating zero, unlike the string fields, so readers must not
          // treat exifVersion as a C string.
          auto copy = Buffer<uint8_t>::allocate(4);
          if (copy.empty()) return false;
          std::memcpy(copy.data(), b.at(v), 4);
          VELMZIRK_OsFree(info.exifVersion);
          info.exifVersion = copy.release();
        }
        break;
      case kTagDateTimeOriginal:
        if (is(f, kAscii, kDateTimeCount) && !replaceString(b, f, info.dateTimeOriginal))
          return false;
        break;
      case kTagDateTimeDigitized:
        if (is(f, kAscii, kDateTimeCount) && !replaceString(b, f, info.dateTimeDigitized))
          return false;
        break;
      case kTagShutterSpeed:
        if (is(f, kSRational, 1)) b.rationals(v, info.shutterSpeed, 1);
        break;
      case kTagExposureBias:
        if (is(f, kSRational, 1)) b.rationals(v, info.exposureBias, 1);
        break;
      case kTagFlash:
        if (is(f, kShort, 1)) info.flash = v;
        break;
      case kTagFocalLength:
        if (is(f, kRational, 1)) b.rationals(v, info.focalLength, 1);
        break;
      case kTagColorSpace:
        if (is(f, kShort, 1)) info.colorSpace = v;
        break;
      case kTagPixelXDimension:
        if (isShortOrLong1(f)) info.pixelXDimension = v;
        break;
      case kTagPixelYDimension:
        if (isShortOrLong1(f)) info.pixelYDimension = v;
        break;
      case kTagExposureMode:
        if (is(f, kShort, 1)) info.exposureMode = v;
        break;
      case kTagWhiteBalance:
        if (is(f, kShort, 1)) info.whiteBalance = v;
        break;
      case kTagDigitalZoomRatio:
        if (is(f, kRational, 1)) b.rationals(v, info.digitalZoomRatio, 1);
        break;
      default:
        break;
    }
    return true;
  });
}

// Fills a structure the caller owns. Its map datum and processing method are replaced by freeing
// the old pointers, so both must be null or owned on entry.
uint32_t readGpsIfd(const Block& b, uint32_t ifd, ZIRKJ_GpsInfo& gps) {
  return forEachEntry(b, ifd, [&](const ZIRKJ_ExifField& f) {
    const uint32_t v = f.valueOrOffset;
    switch (f.tag) {
      case kTagGpsVersionId:
        if (is(f, kByte, 4)) std::memcpy(gps.versionId, b.at(v), 4);
        break;
      case kTagGpsLatitudeRef:
        if (is(f, kAscii, 2)) std::memcpy(gps.latitudeRef, b.at(v), 2);
        break;
      case kTagGpsLatitude:
        // latitude[0] is the first numerator and denominator pair; rationals writes on through the
        // following pairs, six words in all.
        if (is(f, kRational, 3)) b.rationals(v, gps.latitude[0], 3);
        break;
      case kTagGpsLongitudeRef:
        if (is(f, kAscii, 2)) std::memcpy(gps.longitudeRef, b.at(v), 2);
        break;
      case kTagGpsLongitude:
        if (is(f, kRational, 3)) b.rationals(v, gps.longitude[0], 3);
        break;
      case kTagGpsAltitudeRef:
        // A single byte counts as inline data, so v is its offset in the block and has to be
        // dereferenced.
        if (is(f, kByte, 1)) gps.altitudeRef = *b.at(v);
        break;
      case kTagGpsAltitude:
        if (is(f, kRational, 1)) b.rationals(v, gps.altitude, 1);
        break;
      case kTagGpsTimeStamp:
        if (is(f, kRational, 3)) b.rationals(v, gps.timeStamp[0], 3);
        break;
      case kTagGpsMapDatum:
        if (f.type == kAscii && !replaceString(b, f, gps.pMapDatum)) return false;
        break;
      case kTagGpsProcessingMethod:
        // Kept with a zero byte after it: the encoder reads the method up to one.
        if (f.type == kUndefined) {
          // replaceCopy works on a char pointer, so the field goes through a local that must be
          // stored back after success. After a failure the local is unchanged and the field still
          // owns its old bytes.
          char* method = reinterpret_cast<char*>(gps.pProcessingMethod);
          if (!replaceCopy(method, b.at(v), f.count)) return false;
          gps.pProcessingMethod = reinterpret_cast<uint8_t*>(method);
        }
        break;
      case kTagGpsDateStamp:
        if (is(f, kAscii, kGpsDateCount)) {
          std::memcpy(gps.dateStamp, b.at(v), kGpsDateCount);
          // The last byte is forced to zero, so the date is terminated whatever the file held
          // there.
          gps.dateStamp[kGpsDateCount - 1] = 0;
        }
        break;
      default:
        break;
    }
    return true;
  });
}

// The Exif and GPS directories are read at the moment their pointer tag is met, before the
// remaining entries of this one. The answer is the link that readExifBlock uses to find IFD1.
uint32_t read0thIfd(const Block& b, uint32_t ifd, ZIRKJ_ExifInfo& info) {
  return forEachEntry(b, ifd, [&](const ZIRKJ_ExifField& f) {
    const uint32_t v = f.valueOrOffset;
    switch (f.tag) {
      case kTagBitsPerSample:
        // Three shorts take six bytes, too many for the value field, so v is an offset and the
        // samples are at v, v + 2 and v + 4.
        if (is(f, kShort, 3))
          for (uint32_t i = 0; i < 3; ++i) info.bitsPerSample[i] = b.u16(v + 2 * i);
        break;
      case kTagCompression:
        if (is(f, kShort, 1)) info.compression = v;
        break;
      case kTagMake:
        if (f.type == kAscii && !replaceString(b, f, info.make)) return false;
        break;
      case kTagModel:
        if (f.type == kAscii && !replaceString(b, f, info.model)) return false;
        break;
      case kTagOrientation:
        if (is(f, kShort, 1)) info.orientation = v;
        break;
      case kTagXResolution:
        if (is(f, kRational, 1)) b.rationals(v, info.xResolution, 1);
        break;
      case kTagYResolution:
        if (is(f, kRational, 1)) b.rationals(v, info.yResolution, 1);
        break;
      case kTagResolutionUnit:
        if (is(f, kShort, 1)) info.resolutionUnit = v;
        break;
      case kTagSoftware:
        if (f.type == kAscii && !replaceString(b, f, info.software)) return false;
        break;
      case kTagYCbCrPositioning:
        if (is(f, kShort, 1)) info.ycbcrPositioning = v;
        break;
      case kTagCopyright:
        if (f.type == kAscii && !replaceString(b, f, info.rightsNotice)) return false;
        break;
      case kTagExifIfd:
        // For a single long, v is the sub-directory's offset in the block. forEachEntry checks
        // that the directory fits there, and its next-IFD link is not followed.
        readExifIfd(b, v, info);
        break;
      case kTagGpsIfd: {
        // The new structure is allocated before the old one is released, so a repeated GPS tag
        // replaces the earlier data without leaking it. Zeroing matters because readGpsIfd frees
        // the old pointers when it stores strings.
        auto gps = Buffer<ZIRKJ_GpsInfo>::allocateZeroed(1);
        if (gps.empty()) return false;
        freeGps(info.pGps);
        info.pGps = gps.release();
        readGpsIfd(b, v, *info.pGps);
        break;
      }
      default:
        break;
    }
    return true;
  });
}

// Offsets in the block count from its first byte, while thumb.dataOffset counts from the start of
// the stream, hence blockOffset. With a block at 12, a stored offset of 500 becomes 512.
// thumb.pData is not touched here.
void readThumbnailIfd(const Block& b, uint32_t ifd, uint32_t blockOffset,
                      ZIRKJ_ExifThumbInfo& thumb) {
  // Stream offsets of the thumbnail: only those that a 32-bit position can hold.
  auto absolute = [&](uint32_t value, uint32_t& out) {
    if (uint64_t{blockOffset} + value <= 0xFFFFFFFFu) out = blockOffset + value;
  };
  forEachEntry(b, ifd, [&](const ZIRKJ_ExifField& f) {
    const uint32_t v = f.valueOrOffset;
    switch (f.tag) {
      case kTagImageWidth:
        if (isShortOrLong1(f)) thumb.width = v;
        break;
      case kTagImageLength:
        if (isShortOrLong1(f)) thumb.height = v;
        break;
      case kTagCompression:
        if (is(f, kShort, 1)) thumb.compression = v;
        break;
      case kTagPhotometric:
        if (is(f, kShort, 1)) thumb.photometric = v;
        break;
      case kTagStripOffsets:
        if (f.type == kShort || f.type == kLong) absolute(v, thumb.dataOffset);
        break;
      case kTagStripByteCounts:
        if (f.type == kShort || f.type == kLong) {
          // The strip tags and the JPEG tags both set compression and length, so if a directory
          // has both kinds, the entry that comes later decides.
          thumb.compression = 0;
          thumb.length = v;
        }
        break;
      case kTagXResolution:
        if (is(f, kRational, 1)) b.rationals(v, thumb.xResolution, 1);
        break;
      case kTagYResolution:
        if (is(f, kRational, 1)) b.rationals(v, thumb.yResolution, 1);
        break;
      case kTagPlanarConfig:
        if (is(f, kShort, 1)) thumb.planarConfig = v;
        break;
      case kTagJpegOffset:
        if (is(f, kLong, 1)) {
          absolute(v, thumb.dataOffset);
          uint32_t w = 0, h = 0;
          // Here v is still relative to the block, because the header is parsed from memory. The
          // test against length() keeps the subtraction from wrapping. The search runs to the end
          // of the block, as the JPEG length entry may not have been read yet.
          if (v < b.length() && jpegResolution(b.at(v), b.length() - v, w, h) == ZIRK_STATUS_OK) {
            // The size in the thumbnail's own frame header replaces a width and height taken from
            // earlier entries. The locals w and h keep a failed parse from changing them.
            thumb.width = w;
            thumb.height = h;
          }
        }
        break;
      case kTagJpegLength:
        if (is(f, kLong, 1)) {
          thumb.compression = kCompressionOldJpeg;
          thumb.length = v;
        }
        break;
      case kTag104D:
        if (is(f, kShort, 1)) thumb.tag104D = v;
        break;
      default:
        break;
    }
    return true;
  });
}

// Markers that are followed by a length field and can be stepped over as a whole. After a marker
// outside this list, findExifBlock resumes its search directly behind the marker.
bool isPassedSegment(uint8_t m) {
  return m == kSof0 || m == kSof2 || m == kDht || m == kSos || m == kDqt || m == kDri ||
         isAppSegment(m) || m == kCom || m == kDnl;
}

// Moves the cursor to the first byte of the EXIF TIFF block; answers its length.
bool findExifBlock(WindowReader& r, uint32_t& blockLength) {
  if (!r.need(2) || r.peek()[0] != kPrefix || r.peek()[1] != kSoi) return false;
  r.skip(2);
  for (;;) {
    const uint8_t m = nextMarker(r);
    if (!r.ok()) return false;
    if (m == kApp1) {
      // Two length bytes and the six identifier bytes must be in the window before they can be
      // peeked at.
      if (!r.need(8)) return false;
      const uint32_t length = uint32_t{r.peek()[0]} << 8 | r.peek()[1];
      if (length < 2) return false;
      // The stored length includes its own two bytes. A length of 108 means a payload of 106 and,
      // without the identifier, a TIFF block of 100 bytes.
      const uint32_t payload = length - 2;
      if (payload < kExifIdBytes) return false;
      r.skip(2);
      if (r.sizeKnown() && payload >= r.bytesLeft()) return false;
      if (std::memcmp(r.peek(), kExifId, kExifIdBytes) == 0) {
        r.skip(kExifIdBytes);
        blockLength = payload - kExifIdBytes;
        return r.ok();
      }
      // APP1 also carries other kinds of data, so a segment with a different identifier is passed
      // over and the search continues.
      if (!r.skip(payload)) return false;
    } else if (isPassedSegment(m)) {
      if (!skipSegment(r)) return false;
    }
  }
}

// Copies the thumbnail's bytes into thumb.pData, after checking that they lie inside the
// stream (or, for a stream of unknown size, inside the EXIF block).
void loadThumbnail(WindowReader& r, uint32_t blockOffset, uint32_t blockLength,
                   ZIRKJ_ExifThumbInfo& thumb) {
  // Summed in 64 bits, since offset and length both come from the file and can pass 2^32 together.
  const uint64_t end = uint64_t{thumb.dataOffset} + thumb.length;
  const bool inside =
      r.sizeKnown() ? end <= r.total()
                    : thumb.dataOffset >= blockOffset && end <= uint64_t{blockOffset} + blockLength;
  Buffer<uint8_t> bytes;
  // When the range is outside, bytes stays empty, and the next test then fails before the stream
  // is moved or read.
  if (inside) bytes = Buffer<uint8_t>::allocate(thumb.length);
  if (!bytes.empty() && r.seek(thumb.dataOffset) && r.read(bytes.data(), thumb.length)) {
    VELMZIRK_OsFree(thumb.pData);
    thumb.pData = bytes.release();
    return;
  }
  // A thumbnail that can't be loaded is only marked absent. The other EXIF data stays valid and
  // the caller still reports success.
  thumb.present = 0;
}

}  // namespace

// Walks the markers and answers OK only on reaching SOS. The sizes are stored as soon as a frame
// header is read, so they may have changed even when the answer is a failure.
uint32_t jpegResolution(const uint8_t* bytes, uint32_t length, uint32_t& width, uint32_t& height) {
  ByteReader r(bytes, length);
  if (r.u8() != kPrefix || r.u8() != kSoi) return ZIRK_STATUS_FAIL;
  // The length counts its own two bytes, so 16 means 14 more to skip. A value below 2 is refused,
  // as the subtraction would wrap.
  auto skipSegmentIn = [&r] {
    const uint16_t l = r.u16be();
    return r.ok() && l >= 2 && r.skip(l - 2u);
  };
  while (r.ok()) {
    if (r.u8() != kPrefix) continue;
    uint8_t m = r.u8();
    while (m == kPrefix && r.ok()) m = r.u8();
    if (!r.ok()) break;
    if (m == kSof0 || m == kSof2) {
      if (!r.need(17)) break;
      // Parsing works on a copy of the reader, so r still stands at the length field, where
      // skipSegmentIn needs it.
      ByteReader frame = r;
      const uint16_t l = frame.u16be();
      const uint8_t precision = frame.u8();
      const uint16_t h = frame.u16be();
      const uint16_t w = frame.u16be();
      if (l < 2 || precision != 8) break;
      height = h;
      width = w;
      if (!skipSegmentIn()) break;
    } else if (m == kSos) {
      return ZIRK_STATUS_OK;
    } else if (m == kDht || m == kDqt || m == kDri || isAppSegment(m) || m == kCom || m == kDnl) {
      if (!skipSegmentIn()) break;
    }
  }
  return ZIRK_STATUS_FAIL;
}

// The answer is 1 once the header is valid and IFD0 starts inside the block, even if there is no
// usable IFD1. info must be zeroed or hold owned pointers, because the readers free what they
// replace.
int32_t readExifBlock(const uint8_t* data, uint32_t blockOffset, uint32_t length,
                      ZIRKJ_ExifInfo& info) {
  if (data == nullptr || length < 8) return 0;
  const bool le = data[0] == 'I' && data[1] == 'I';
  if (!le && !(data[0] == 'M' && data[1] == 'M')) return 0;
  const Block b(data, length, le);
  // The magic number is read in the byte order just detected, so a wrong order mark fails here as
  // well.
  if (b.u16(2) != kMagic) return 0;
  const uint32_t ifd0 = b.u32(4);
  if (ifd0 >= length) return 0;
  const uint32_t ifd1 = read0thIfd(b, ifd0, info);
  // IFD1 must fit completely before info.thumb is replaced; with a missing or cut-off directory
  // the existing thumbnail stays as it is.
  if (ifd1 == 0 || ifd1 >= length || !b.fits(ifd1, 2) ||
      !b.fits(uint64_t{ifd1} + 2, uint64_t{b.u16(ifd1)} * kEntrySize))
    return 1;
  ZIRKJ_ExifThumbInfo thumb{};
  readThumbnailIfd(b, ifd1, blockOffset, thumb);
  // Set from the length alone: present says that the directory describes a thumbnail, not that its
  // bytes are loaded.
  thumb.present = thumb.length != 0 ? 1 : 0;
  // The assignment below overwrites pData with null, so the old bytes have to be freed first.
  VELMZIRK_OsFree(info.thumb.pData);
  info.thumb = thumb;
  return 1;
}

int32_t readExifFromJpeg(ZIRKJ_StreamBuffer& window, ZIRKJ_ExifInfo& info, bool loadThumb) {
  WindowReader r(window);
  uint32_t blockLength = 0;
  if (!findExifBlock(r, blockLength)) return 0;
  // Must be taken before the read below moves the cursor; it is the base for the thumbnail's
  // stream offsets.
  const uint32_t blockOffset = r.offset();
  auto block = Buffer<uint8_t>::allocate(blockLength);
  // The whole block is read into memory because its directories and values refer to each other by
  // offset, in no fixed order.
  if (block.empty() || !r.read(block.data(), blockLength)) return 0;
  const int32_t result = readExifBlock(block.data(), blockOffset, blockLength, info);
  if (result == 1 && loadThumb && info.thumb.present)
    loadThumbnail(r, blockOffset, blockLength, info.thumb);
  return result;
}

// Frees the structure as well as what it points to, so info must come from the heap and can't be
// used afterwards. A new owned field in ZIRKJ_ExifInfo has to be added here.
int32_t destroyExifInfo(ZIRKJ_ExifInfo* info) {
  if (info == nullptr) return 0;
  VELMZIRK_OsFree(info->make);
  VELMZIRK_OsFree(info->model);
  VELMZIRK_OsFree(info->software);
  VELMZIRK_OsFree(info->rightsNotice);
  VELMZIRK_OsFree(info->exifVersion);
  VELMZIRK_OsFree(info->dateTimeOriginal);
  VELMZIRK_OsFree(info->dateTimeDigitized);
  freeGps(info->pGps);
  VELMZIRK_OsFree(info->thumb.pData);
  VELMZIRK_OsFree(info);
  return 1;
}

}  // namespace yav

using namespace yav;

// entryOffset counts from the start of the block. When the answer is 0, field may already be
// partly filled.
YAV_EXPORT int32_t ZIRKJ_ReadExifField(const uint8_t* block, uint32_t entryOffset, uint32_t length,
                                       uint32_t littleEndian, ZIRKJ_ExifField* field) {
  if (block == nullptr || field == nullptr) return 0;
  return readField(Block(block, length, littleEndian != 0), entryOffset, *field) ? 1 : 0;
}

// Answers the offset of the next IFD. A 0 can mean the end of the chain, a directory that doesn't
// fit, a failed allocation or a null argument.
YAV_EXPORT uint32_t ZIRKJ_Read0thIFDInfo(const uint8_t* block, uint32_t ifdOffset, uint32_t length,
                                         uint32_t littleEndian, ZIRKJ_ExifInfo* info) {
  if (block == nullptr || info == nullptr) return 0;
  return read0thIfd(Block(block, length, littleEndian != 0), ifdOffset, *info);
}

YAV_EXPORT uint32_t ZIRKJ_ReadExifIFDInfo(const uint8_t* block, uint32_t ifdOffset, uint32_t length,
                                          uint32_t littleEndian, ZIRKJ_ExifInfo* info) {
  if (block == nullptr || info == nullptr) return 0;
  return readExifIfd(Block(block, length, littleEndian != 0), ifdOffset, *info);
}

YAV_EXPORT uint32_t ZIRKJ_ReadGpsIFDInfo(const uint8_t* block, uint32_t ifdOffset, uint32_t length,
                                         uint32_t littleEndian, ZIRKJ_GpsInfo* gps) {
  if (block == nullptr || gps == nullptr) return 0;
  return readGpsIfd(Block(block, length, littleEndian != 0), ifdOffset, *gps);
}

// Takes a bare TIFF block, without the identifier. blockOffset is only added to thumbnail offsets;
// the thumbnail's bytes are not loaded.
YAV_EXPORT int32_t ZIRKJ_ReadExifInfo(const uint8_t* block, uint32_t blockOffset, uint32_t length,
                                      ZIRKJ_ExifInfo* info) {
  if (info == nullptr) return 0;
  return readExifBlock(block, blockOffset, length, *info);
}

YAV_EXPORT uint32_t ZIRKJ_GetJPEGResolution(const uint8_t* bytes, uint32_t length, uint32_t* width,
                                            uint32_t* height) {
  if (bytes == nullptr || width == nullptr || height == nullptr) return ZIRK_STATUS_FAIL;
  return jpegResolution(bytes, length, *width, *height);
}

// The caller keeps ownership of info, whose pointers must be null or owned on entry. A result of 1
// doesn't promise a thumbnail, so thumb.present has to be checked.
YAV_EXPORT int32_t ZIRKJ_GetExifInfo(ZIRKJ_StreamBuffer* window, ZIRKJ_ExifInfo* info) {
  if (window == nullptr || window->pIO == nullptr || info == nullptr) return 0;
  return readExifFromJpeg(*window, *info, true);
}

// Differs from ZIRKJ_GetExifInfo only in leaving the thumbnail in the stream: its offset and
// length are filled in, its bytes are not copied.
YAV_EXPORT int32_t ZIRKJ_GetTiffInfo(ZIRKJ_StreamBuffer* window, ZIRKJ_ExifInfo* info) {
  if (window == nullptr || window->pIO == nullptr || info == nullptr) return 0;
  return readExifFromJpeg(*window, *info, false);
}

YAV_EXPORT ZIRKJ_ExifInfo* ZIRKJ_CreatExifInfo(DecInfo* pDecInfo) {
  if (pDecInfo == nullptr || pDecInfo->pIO == nullptr) return nullptr;
  // Zeroed memory is required, since reading and destroying both free the pointers found in the
  // structure.
  auto info = Buffer<ZIRKJ_ExifInfo>::allocateZeroed(1);
  if (info.empty()) return nullptr;
  OwnedWindow win(pDecInfo->pIO);
  if (!win.startAt(pDecInfo->jpegOffset) || readExifFromJpeg(win.window(), info[0], true) != 1) {
    // A failed read may already have stored strings in info. destroyExifInfo frees those too,
    // whereas Buffer knows only the outer structure, so ownership is released to it.
    destroyExifInfo(info.release());
    return nullptr;
  }
  return info.release();
}

// Expects bytes to begin at the APP1 marker itself. Thumbnail offsets in the result count from
// bytes, and the thumbnail is described but not copied.
YAV_EXPORT ZIRKJ_ExifInfo* ZIRKJ_CreatExifInfoUseExifBuffer(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < 4 || bytes[0] != kPrefix || bytes[1] != kApp1) return nullptr;
  const uint32_t segment = uint32_t{bytes[2]} << 8 | bytes[3];
  // segment leaves out the two marker bytes, hence the + 2. Together the tests guarantee at least
  // 10 bytes, enough for the identifier comparison below.
  if (segment < 8 || uint64_t{segment} + 2 > length) return nullptr;
  if (std::memcmp(bytes + 4, kExifId, kExifIdBytes) != 0) return nullptr;
  auto info = Buffer<ZIRKJ_ExifInfo>::allocateZeroed(1);
  if (info.empty()) return nullptr;
  const uint32_t headerBytes = 4 + kExifIdBytes;
  // The block starts after 10 header bytes, but segment covers only 8 of them. A segment of 108
  // leaves a block of 100 bytes at offset 10, ending at byte 110.
  if (readExifBlock(bytes + headerBytes, headerBytes, segment - 8, info[0]) != 1) {
    destroyExifInfo(info.release());
    return nullptr;
  }
  return info.release();
}

// Releases what the two ZIRKJ_Creat functions answer, and gives 0 for null and 1 otherwise.
YAV_EXPORT int32_t ZIRKJ_DestroyExifInfo(ZIRKJ_ExifInfo* info) { return destroyExifInfo(info); }

YAV_EXPORT int32_t ZIRKJ_DecodeUncompressThumbnail(void) { return 1; }
