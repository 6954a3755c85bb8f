// The EXIF record that the reader fills and the one that the encoder writes share one
// layout, so a caller can hand one to the other. Checked field by field at compile time.
#include <gtest/gtest.h>

#include <cstddef>

#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_encoder.h"

namespace {

#define YAV_SAME_FIELD(Read, readField, Write, writeField)                  \
  static_assert(offsetof(Read, readField) == offsetof(Write, writeField) && \
                    sizeof(Read::readField) == sizeof(Write::writeField),   \
                #readField " and " #writeField " must lie at one offset with one width")

YAV_SAME_FIELD(ZIRKJ_GpsInfo, versionId, OlkGpsInfo, versionId);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, latitudeRef, OlkGpsInfo, latitudeRef);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, latitude, OlkGpsInfo, latitude);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, longitudeRef, OlkGpsInfo, longitudeRef);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, longitude, OlkGpsInfo, longitude);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, altitudeRef, OlkGpsInfo, altitudeRef);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, altitude, OlkGpsInfo, altitude);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, timeStamp, OlkGpsInfo, timeStamp);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, pMapDatum, OlkGpsInfo, pMapDatum);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, pProcessingMethod, OlkGpsInfo, pProcessingMethod);
YAV_SAME_FIELD(ZIRKJ_GpsInfo, dateStamp, OlkGpsInfo, dateStamp);
static_assert(sizeof(ZIRKJ_GpsInfo) == sizeof(OlkGpsInfo));

YAV_SAME_FIELD(ZIRKJ_ExifInfo, reserved1, OlkExifInfo, reserved1);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, bitsPerSample, OlkExifInfo, bitsPerSample);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, compression, OlkExifInfo, compression);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, make, OlkExifInfo, pMake);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, model, OlkExifInfo, pModel);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, orientation, OlkExifInfo, orientation);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, xResolution, OlkExifInfo, xResolution);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, yResolution, OlkExifInfo, yResolution);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, resolutionUnit, OlkExifInfo, resolutionUnit);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, software, OlkExifInfo, pSoftware);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, ycbcrPositioning, OlkExifInfo, ycbcrPositioning);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, rightsNotice, OlkExifInfo, pRightsNotice);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, exposureTime, OlkExifInfo, exposureTime);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, exifVersion, OlkExifInfo, pExifVersion);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, dateTimeOriginal, OlkExifInfo, pDateTimeOriginal);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, dateTimeDigitized, OlkExifInfo, pDateTimeDigitized);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, flash, OlkExifInfo, flash);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, colorSpace, OlkExifInfo, colorSpace);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, pixelXDimension, OlkExifInfo, pixelXDimension);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, pixelYDimension, OlkExifInfo, pixelYDimension);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, exposureMode, OlkExifInfo, exposureMode);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, whiteBalance, OlkExifInfo, whiteBalance);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, digitalZoomRatio, OlkExifInfo, digitalZoomRatio);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, focalLength, OlkExifInfo, focalLength);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, isoSpeed, OlkExifInfo, isoSpeedRatings);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, exposureBias, OlkExifInfo, exposureBiasValue);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, fNumber, OlkExifInfo, fNumber);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, shutterSpeed, OlkExifInfo, shutterSpeedValue);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, reserved2, OlkExifInfo, reserved2);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.present, OlkExifInfo, thumbPresent);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.width, OlkExifInfo, thumbWidth);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.height, OlkExifInfo, thumbHeight);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.compression, OlkExifInfo, thumbCompression);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.photometric, OlkExifInfo, thumbPhotometric);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.length, OlkExifInfo, thumbLength);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.tag104D, OlkExifInfo, thumbTag104D);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.planarConfig, OlkExifInfo, thumbPlanarConfig);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.dataOffset, OlkExifInfo, thumbFileOffset);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.reserved, OlkExifInfo, reserved3);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.pData, OlkExifInfo, pThumbData);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.xResolution, OlkExifInfo, thumbXResolution);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, thumb.yResolution, OlkExifInfo, thumbYResolution);
YAV_SAME_FIELD(ZIRKJ_ExifInfo, pGps, OlkExifInfo, pGpsInfo);
static_assert(sizeof(ZIRKJ_ExifInfo) == sizeof(OlkExifInfo));

}  // namespace
