// The decoder front end under failing allocations: every failure gives a plain answer and
// leaks nothing (LeakSanitizer checks at the end of the program).
#include <gtest/gtest.h>

#include "alloc_failure/failing_allocator.h"
#include "front/fixtures.h"
#include "runtime/last_error.h"
#include "runtime/window.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_decoder.h"

namespace {

using yav::test::Bytes;
using yav::test::failEachInTurn;
using yav::test::Failing;
using yav::test::Source;
using yav::test::StreamSource;

// A JPEG whose EXIF block has strings, a GPS directory and a thumbnail, and a Photoshop
// segment: every allocation of the readers is on its path.
Bytes exifJpeg() {
  // Big-endian; the same flag goes to each TIFF helper, so header and directories agree.
  const bool le = false;
  Bytes tiff = yav::test::tiffHeader(le);
  const Bytes text = {'M', 'a', 'k', 'e', 'r', 0};
  // TIFF wants values that are stored by offset to begin on an even byte.
  if (tiff.size() % 2) tiff.push_back(0);
  const uint32_t textAt = static_cast<uint32_t>(tiff.size());
  tiff.insert(tiff.end(), text.begin(), text.end());
  // Entries are tag, type, count, value. Six bytes do not fit the 4-byte value field, so textAt,
  // the offset of the text, stands there. Directories are appended before those that refer to
  // them, because their offsets must be known by then.
  const uint32_t gps = yav::test::appendIfd(tiff, {{18, 2, 6, textAt}, {27, 7, 6, textAt}}, le);
  // Four bytes fit in the value field itself: 0x30323330 is the text "0230".
  const uint32_t exif = yav::test::appendIfd(tiff, {{36864, 7, 4, 0x30323330}}, le);
  const Bytes thumb = {0xFF, 0xD8, 0xFF, 0xD9};
  const uint32_t thumbAt = static_cast<uint32_t>(tiff.size());
  tiff.insert(tiff.end(), thumb.begin(), thumb.end());
  const uint32_t ifd1 = yav::test::appendIfd(tiff, {{513, 4, 1, thumbAt}, {514, 4, 1, 4}}, le);
  const uint32_t ifd0 = yav::test::appendIfd(
      tiff, {{271, 2, 6, textAt}, {272, 2, 6, textAt}, {34665, 4, 1, exif}, {34853, 4, 1, gps}}, le,
      ifd1);
  yav::test::setIfd0(tiff, ifd0, le);
  // The two zeros after the marker are the length, filled in once the segment is complete. It
  // counts itself but not the marker, hence size - 2.
  Bytes seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  yav::test::put16(seg, 2, static_cast<uint32_t>(seg.size() - 2), false);
  Bytes jpeg = {0xFF, 0xD8};
  jpeg.insert(jpeg.end(), seg.begin(), seg.end());
  Bytes ps(14, 0);
  // 14 bytes take the 13 characters and the terminating zero.
  std::memcpy(ps.data(), "Photoshop 3.0", 14);
  Bytes app13 = {0xFF, 0xED, 0, 0};
  app13.insert(app13.end(), ps.begin(), ps.end());
  yav::test::put16(app13, 2, static_cast<uint32_t>(app13.size() - 2), false);
  jpeg.insert(jpeg.end(), app13.begin(), app13.end());
  // A frame header for 8 x 8 pixels with one component, then a scan header followed at once by the
  // end marker. There is no coded data, so the file serves for parsing headers, not for decoding
  // pixels.
  const Bytes rest = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8,  1, 1,    0x11, 0,
                      0xFF, 0xDA, 0, 8,  1, 1, 0, 0, 63, 0, 0xFF, 0xD9};
  jpeg.insert(jpeg.end(), rest.begin(), rest.end());
  return jpeg;
}

TEST(FailingAllocations, RecordsStreamsAndDetection) {
  StreamSource src(exifJpeg());
  for (Source s : yav::test::kAllSources) {
    int created = 0;
    const auto sweep = failEachInTurn(Failing::Allocations, [&] {
      DecInfo* r = src.record(s);
      if (r == nullptr) {
        EXPECT_TRUE(yav::lastError() == ZIRK_ERR_NO_MEMORY || yav::lastError() == ZIRK_ERR_NONE);
        return;
      }
      ++created;
      VELMZIRK_ImageInfo info{};
      const uint32_t type = VELMZIRK_Parser(r, &info);
      // Type 0 is accepted only together with the no-memory error, so a refused allocation may not
      // pass for an unknown format.
      EXPECT_TRUE(type == ZIRK_IMAGE_JPEG || (type == 0 && yav::lastError() == ZIRK_ERR_NO_MEMORY));
      if (type == ZIRK_IMAGE_JPEG) {
        EXPECT_EQ(info.width, 8u);
      }
      VELMZIRK_DestroyDecInfo(r);
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GE(sweep.failurePoints, 2u) << sourceName(s);
    // The counting run refuses nothing, so at least that run must have produced a record.
    EXPECT_GE(created, 1);
  }
}

TEST(FailingAllocations, ExifReaderAndPreParse) {
  StreamSource src(exifJpeg());
  const auto sweep = failEachInTurn(Failing::Allocations, [&] {
    DecInfo* r = src.record(Source::Memory);
    if (r == nullptr) return;
    if (ZIRKJ_ExifInfo* info = ZIRKJ_CreatExifInfo(r)) {
      // The info may come back incomplete after a refused allocation. A missing string is
      // accepted, but one that is there must be whole, and a thumbnail marked present must have
      // its data.
      if (info->make != nullptr) {
        EXPECT_STREQ(info->make, "Maker");
      }
      if (info->thumb.present) {
        EXPECT_NE(info->thumb.pData, nullptr);
      }
      ZIRKJ_DestroyExifInfo(info);
    }
    {
      // The inner block ends the window's life before the record is destroyed, as the window is
      // built on the record's pIO.
      yav::OwnedWindow win(r->pIO);
      ZIRKJ_FileHeaderInfo header{};
      if (win.startAt(0)) {
        const uint32_t status = ZIRKJ_ParseFileHeader(&win.window(), 8, &header);
        EXPECT_TRUE(status == 200 || status == 201);
      }
    }
    VELMZIRK_DestroyDecInfo(r);
  });
  EXPECT_TRUE(sweep.finished);
  EXPECT_GE(sweep.failurePoints, 8u);
}

TEST(FailingAllocations, HandleTable) {
  StreamSource src(exifJpeg());
  const auto sweep = failEachInTurn(Failing::Allocations, [&] {
    const int32_t h = VELMZIRK_OpenDecHandle(src.path().c_str(), 0, ZIRK_IO_PATH);
    if (h == 0) return;
    EXPECT_EQ(h, 1);  // a failed opening left no slot taken
    if (DecInfo* r = VELMZIRK_SetDecInfoFromHandle(h, 0)) {
      EXPECT_TRUE(r->imageType == ZIRK_IMAGE_JPEG || r->imageType == 0);
    }
    // Closing matters to the next run as well: a handle left open would keep its slot, and the
    // check for handle 1 would then fail.
    EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);
  });
  EXPECT_TRUE(sweep.finished);
  EXPECT_GE(sweep.failurePoints, 4u);
}

}  // namespace
