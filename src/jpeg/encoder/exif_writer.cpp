// The EXIF TIFF block. One walk serves sizing and writing, so that the two always agree.
#include "jpeg/encoder/exif_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "jpeg/common/tiff_tags.h"

namespace yav::enc {

namespace {

using namespace tiff;

// Byte-order mark (2 bytes), magic (2) and the offset of IFD0 (4). IFD0 follows at once, so the
// same constant serves as its offset.
constexpr uint32_t kTiffHeaderSize = 8;
constexpr size_t kRefChars = 4;

// A rational is two words, so count rationals are 2 * count words. One non-zero word is enough:
// 0/1 counts as given, 0/0 as absent.
bool given(const uint32_t* r, int count) {
  for (int i = 0; i < 2 * count; ++i)
    if (r[i]) return true;
  return false;
}

// A reference letter text: up to four characters, read no further.
size_t refLength(const char* ref) {
  size_t n = 0;
  while (n < kRefChars && ref[n]) ++n;
  return n;
}

// Writes into out, or only counts when out is null.
class TiffWriter {
 public:
  explicit TiffWriter(uint8_t* out) : out_(out) {}

  // The next free byte of the block. IFDs open here and values too long for their entry are placed
  // here, so its final value is the size of the block. It moves the same way with or without an
  // output.
  uint32_t valueOffset = kTiffHeaderSize;

  // Stores single bytes, which keeps the order little-endian on any host and allows odd offsets; a
  // text of odd length leaves the value area at one.
  void u16(uint32_t at, uint32_t v) {
    if (out_) {
      out_[at] = static_cast<uint8_t>(v);
      out_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  void u32(uint32_t at, uint32_t v) {
    u16(at, v & 0xFFFF);
    u16(at + 2, v >> 16);
  }
  void bytes(uint32_t at, const void* p, size_t n) {
    if (out_ && n) std::memcpy(out_ + at, p, n);
  }

  // Opens an IFD of n entries at the value offset and moves the offset behind it.
  void beginIfd(uint32_t n) {
    // An IFD is a 2-byte count, the entries and a 4-byte link to the next IFD. With n = 3 at
    // offset 8, the 12-byte entries start at 10, the link sits at 46 and values start at 50. n
    // must equal the number of tags written afterwards, or entries run into the link and values.
    ifdStart_ = valueOffset;
    entries_ = n;
    u16(ifdStart_, n);
    entry_ = ifdStart_ + 2;
    valueOffset = ifdStart_ + 2 + kEntrySize * n + 4;
  }
  uint32_t ifdStart() const { return ifdStart_; }
  // Valid for the IFD opened last; a caller that needs it later has to save it before the next
  // beginIfd.
  uint32_t nextIfdField() const { return ifdStart_ + 2 + kEntrySize * entries_; }
  uint32_t entryPos() const { return entry_; }

  // Fills the current entry without moving past it. The value field is zeroed first, so the bytes
  // a short value leaves unused are defined; the value must therefore be written after this call.
  void header(uint16_t tag, uint16_t type, uint32_t count) {
    u16(entry_, tag);
    u16(entry_ + 2, type);
    u32(entry_ + 4, count);
    u32(entry_ + 8, 0);
  }
  void shortTag(uint16_t tag, uint32_t v) {
    header(tag, kShort, 1);
    u16(entry_ + 8, v & 0xFFFF);
    entry_ += kEntrySize;
  }
  void longTag(uint16_t tag, uint32_t v) {
    header(tag, kLong, 1);
    u32(entry_ + 8, v);
    entry_ += kEntrySize;
  }
  // One rational takes 8 bytes and cannot fit the 4-byte value field, so the entry holds an
  // offset. Three of them, as in a GPS latitude, move the value area on by 24.
  void rationalTag(uint16_t tag, const uint32_t* r, uint32_t count) {
    header(tag, kRational, count);
    u32(entry_ + 8, valueOffset);
    for (uint32_t i = 0; i < 2 * count; ++i) u32(valueOffset + 4 * i, r[i]);
    valueOffset += 8 * count;
    entry_ += kEntrySize;
  }
  // Bytes that include their terminating zero. ASCII texts always go to the value area
  // too; a short one also sits in the entry.
  void bytesTag(uint16_t tag, uint16_t type, const uint8_t* data, uint32_t count, bool alwaysCopy) {
    header(tag, type, count);
    // Up to four bytes fit in the entry itself. "Abc" with its zero is exactly 4: it sits in the
    // entry, and with alwaysCopy the value area still grows by 4. Five bytes or more are reached
    // by offset.
    if (count <= 4) {
      bytes(entry_ + 8, data, count);
      if (alwaysCopy) {
        bytes(valueOffset, data, count);
        valueOffset += count;
      }
    } else {
      u32(entry_ + 8, valueOffset);
      bytes(valueOffset, data, count);
      valueOffset += count;
    }
    entry_ += kEntrySize;
  }
  void asciiTag(uint16_t tag, const char* text) {
    bytesTag(tag, kAscii, reinterpret_cast<const uint8_t*>(text),
             static_cast<uint32_t>(std::strlen(text) + 1), true);
  }
  // The reference may fill its four characters without a zero, so it is copied into a zeroed array
  // that supplies one. "N" gives a count of 2.
  void refTag(uint16_t tag, const char* ref) {
    uint8_t text[kRefChars + 1] = {};
    const size_t n = refLength(ref);
    std::memcpy(text, ref, n);
    bytesTag(tag, kAscii, text, static_cast<uint32_t>(n + 1), true);
  }

 private:
  uint8_t* out_;
  uint32_t ifdStart_ = 0;
  uint32_t entries_ = 0;
  uint32_t entry_ = 0;
};

bool latitudeRefGiven(const OlkGpsInfo& g) {
  return g.latitudeRef[0] == 'N' || g.latitudeRef[0] == 'S';
}
bool longitudeRefGiven(const OlkGpsInfo& g) {
  return g.longitudeRef[0] == 'E' || g.longitudeRef[0] == 'W';
}

// Each IFD's entry count adds up the same conditions that guard its tag lines below. A tag that is
// added or removed must change in both places, since beginIfd reserves the space from the count.
size_t walk(uint8_t* out, const OlkExifInfo& e, const char* dateTime) {
  TiffWriter w(out);
  // The letters "II", the TIFF mark for little-endian data.
  w.u16(0, 0x4949);
  w.u16(2, kMagic);
  w.u32(4, kTiffHeaderSize);

  const OlkGpsInfo* gps = e.pGpsInfo;
  const bool thumb = hasThumbnail(e);
  // The record's own text is only tested for presence; the text written is the dateTime argument.
  const bool dated = e.pDateTimeOriginal != nullptr;

  // IFD0
  const uint32_t n0 = (e.pMake != nullptr) + (e.pModel != nullptr) + (e.orientation != 0) +
                      given(e.xResolution, 1) + given(e.yResolution, 1) + (e.resolutionUnit != 0) +
                      dated + (e.ycbcrPositioning != 0) + 1 + (gps != nullptr);
  // The constant 1 in the count is the Exif IFD pointer, which is always written. The GPS
  // pointer's slot is reserved here too, though it is filled much later.
  w.beginIfd(n0);
  // Saved now because later beginIfd calls replace the current IFD, while the link to the
  // thumbnail IFD is patched at the end.
  const uint32_t ifd0Next = w.nextIfdField();
  if (e.pMake) w.asciiTag(kTagMake, e.pMake);
  if (e.pModel) w.asciiTag(kTagModel, e.pModel);
  if (e.orientation) w.shortTag(kTagOrientation, e.orientation);
  if (given(e.xResolution, 1)) w.rationalTag(kTagXResolution, e.xResolution, 1);
  if (given(e.yResolution, 1)) w.rationalTag(kTagYResolution, e.yResolution, 1);
  if (e.resolutionUnit) w.shortTag(kTagResolutionUnit, e.resolutionUnit);
  if (dated) w.asciiTag(kTagDateTime, dateTime);
  if (e.ycbcrPositioning) w.shortTag(kTagYCbCrPositioning, e.ycbcrPositioning);
  const uint32_t exifPointer = w.entryPos();
  // Written as 0 and patched below, once the values of IFD0 are placed and the position of the
  // Exif IFD is known.
  w.longTag(kTagExifIfd, 0);
  const uint32_t gpsPointer = w.entryPos();
  // A zero link ends the chain; a thumbnail replaces it with the offset of IFD1.
  w.u32(ifd0Next, 0);

  // Exif IFD
  w.u32(exifPointer + 8, w.valueOffset);
  // The constant 1 is white balance, which is written even when it is 0, so this IFD is never
  // empty.
  const uint32_t n1 = given(e.exposureTime, 1) + given(e.fNumber, 1) + (e.isoSpeedRatings != 0) +
                      (e.flash != 0) + given(e.focalLength, 1) + 1;
  w.beginIfd(n1);
  if (given(e.exposureTime, 1)) w.rationalTag(kTagExposureTime, e.exposureTime, 1);
  if (given(e.fNumber, 1)) w.rationalTag(kTagFNumber, e.fNumber, 1);
  if (e.isoSpeedRatings) w.shortTag(kTagIsoSpeed, e.isoSpeedRatings);
  if (e.flash) w.shortTag(kTagFlash, e.flash);
  if (given(e.focalLength, 1)) w.rationalTag(kTagFocalLength, e.focalLength, 1);
  w.shortTag(kTagWhiteBalance, e.whiteBalance);
  w.u32(w.nextIfdField(), 0);

  if (gps) {
    const OlkGpsInfo& g = *gps;
    // The pointer's slot follows the Exif IFD pointer in IFD0.
    w.u16(gpsPointer, kTagGpsIfd);
    // The entry is written field by field because the writer's own entry position is in the Exif
    // IFD by now; longTag would put it there.
    w.u16(gpsPointer + 2, kLong);
    w.u32(gpsPointer + 4, 1);
    w.u32(gpsPointer + 8, w.valueOffset);
    // Zero is a real value here (above sea level, 1 is below), so the usual non-zero test would
    // drop it. Other values leave the tag out.
    const bool altRef = g.altitudeRef == 0 || g.altitudeRef == 1;
    const uint32_t n2 = latitudeRefGiven(g) + given(g.latitude, 3) + longitudeRefGiven(g) +
                        given(g.longitude, 3) + altRef + given(g.altitude, 1) +
                        given(g.timeStamp, 3) + (g.pProcessingMethod != nullptr);
    w.beginIfd(n2);
    if (latitudeRefGiven(g)) w.refTag(kTagGpsLatitudeRef, g.latitudeRef);
    if (given(g.latitude, 3)) w.rationalTag(kTagGpsLatitude, g.latitude, 3);
    if (longitudeRefGiven(g)) w.refTag(kTagGpsLongitudeRef, g.longitudeRef);
    if (given(g.longitude, 3)) w.rationalTag(kTagGpsLongitude, g.longitude, 3);
    if (altRef) w.bytesTag(kTagGpsAltitudeRef, kByte, &g.altitudeRef, 1, false);
    if (given(g.altitude, 1)) w.rationalTag(kTagGpsAltitude, g.altitude, 1);
    if (given(g.timeStamp, 3)) w.rationalTag(kTagGpsTimeStamp, g.timeStamp, 3);
    if (g.pProcessingMethod)
      w.bytesTag(kTagGpsProcessingMethod, kUndefined,
                 reinterpret_cast<const uint8_t*>(g.pProcessingMethod),
                 static_cast<uint32_t>(std::strlen(g.pProcessingMethod) + 1), false);
    w.u32(w.nextIfdField(), 0);
  }

  if (thumb) {
    w.u32(ifd0Next, w.valueOffset);
    const uint32_t n3 = (e.thumbWidth != 0) + (e.thumbHeight != 0) + (e.thumbCompression != 0) +
                        given(e.thumbXResolution, 1) + given(e.thumbYResolution, 1) + 1 +
                        (e.thumbLength != 0);
    w.beginIfd(n3);
    if (e.thumbWidth) w.shortTag(kTagImageWidth, e.thumbWidth);
    if (e.thumbHeight) w.shortTag(kTagImageLength, e.thumbHeight);
    if (e.thumbCompression) w.shortTag(kTagCompression, e.thumbCompression);
    if (given(e.thumbXResolution, 1)) w.rationalTag(kTagXResolution, e.thumbXResolution, 1);
    if (given(e.thumbYResolution, 1)) w.rationalTag(kTagYResolution, e.thumbYResolution, 1);
    // The value area ends here, and the thumbnail bytes follow the block, so this offset is
    // theirs. Tags that add to the value area must come before this line; the length tag after it
    // stays inside its entry.
    w.longTag(kTagJpegOffset, w.valueOffset);
    if (e.thumbLength) w.longTag(kTagJpegLength, e.thumbLength);
    w.u32(w.nextIfdField(), 0);
  }
  return w.valueOffset;
}

}  // namespace

void formatExifDateTime(char (&out)[kDateTimeRoom]) {
  // Zeroed first, so the text is empty when the local time cannot be had, and the last byte stays
  // a terminator after the copy.
  std::memset(out, 0, sizeof out);
  const time_t now = time(nullptr);
  struct tm local = {};
  if (!localtime_r(&now, &local)) return;
  // Larger than the result, so odd field values cannot overrun it; the copy then keeps at most 19
  // characters, which a four-digit year with two-digit fields fills exactly.
  char text[64];
  std::snprintf(text, sizeof text, "%d:%d:%d %d:%d:%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::memcpy(out, text, std::min(std::strlen(text), sizeof out - 1));
}

// Pass the same dateTime text here and to writeExifBlock. Its length varies without zero padding:
// a time of 9:5:9 is one byte shorter than 9:5:10 a second later, and the block would outgrow its
// room.
size_t exifBlockSize(const OlkExifInfo& exif, const char* dateTime) {
  return walk(nullptr, exif, dateTime);
}

size_t writeExifBlock(uint8_t* out, const OlkExifInfo& exif, const char* dateTime) {
  return walk(out, exif, dateTime);
}

}  // namespace yav::enc
