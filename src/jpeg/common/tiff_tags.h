// The TIFF structure that EXIF blocks and TIFF-structured camera files share: field types,
// the entry size and the tags that the readers and the EXIF writer name (TIFF 6.0, EXIF 2.3).
#pragma once

#include <cstdint>

namespace yav::tiff {

inline constexpr uint16_t kMagic = 42;
// An IFD entry: tag, type, count and the value or its offset.
inline constexpr uint32_t kEntrySize = 12;

// Field types (TIFF 6.0, section 2).
enum Type : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
};

// Values of the Compression tag that the thumbnail readers tell apart.
enum Compression : uint16_t {
  kCompressionNone = 1,
  kCompressionOldJpeg = 6,  // a JPEG stream at JPEGInterchangeFormat, as EXIF thumbnails are
  kCompressionJpeg = 7,
};

enum Tag : uint16_t {
  // The GPS IFD.
  kTagGpsVersionId = 0,
  kTagGpsLatitudeRef = 1,
  kTagGpsLatitude = 2,
  kTagGpsLongitudeRef = 3,
  kTagGpsLongitude = 4,
  kTagGpsAltitudeRef = 5,
  kTagGpsAltitude = 6,
  kTagGpsTimeStamp = 7,
  kTagGpsMapDatum = 18,
  kTagGpsProcessingMethod = 27,
  kTagGpsDateStamp = 29,
  // IFD0 and IFD1.
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagMake = 271,
  kTagModel = 272,
  kTagStripOffsets = 273,
  kTagOrientation = 274,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagResolutionUnit = 296,
  kTagSoftware = 305,
  kTagDateTime = 306,
  kTagSubIfds = 330,
  kTagJpegOffset = 513,  // JPEGInterchangeFormat
  kTagJpegLength = 514,  // JPEGInterchangeFormatLength
  kTagYCbCrPositioning = 531,
  kTag104D = 4173,  // a camera maker's thumbnail tag, kept as found
  kTagCopyright = 33432,
  kTagExifIfd = 34665,
  kTagGpsIfd = 34853,
  // The Exif IFD.
  kTagExposureTime = 33434,
  kTagFNumber = 33437,
  kTagIsoSpeed = 34855,
  kTagExifVersion = 36864,
  kTagDateTimeOriginal = 36867,
  kTagDateTimeDigitized = 36868,
  kTagShutterSpeed = 37377,
  kTagExposureBias = 37380,
  kTagFlash = 37385,
  kTagFocalLength = 37386,
  kTagColorSpace = 40961,
  kTagPixelXDimension = 40962,
  kTagPixelYDimension = 40963,
  kTagExposureMode = 41986,
  kTagWhiteBalance = 41987,
  kTagDigitalZoomRatio = 41988,
};

}  // namespace yav::tiff
