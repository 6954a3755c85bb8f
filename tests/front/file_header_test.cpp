// The file-header pre-parse: frame facts and the thumbnail's place in JFIF, JFXX, EXIF and
// Photoshop segments, against files built here and exiftool's thumbnail bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "front/fixtures.h"
#include "runtime/window.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_decoder.h"

namespace {

namespace fs = std::filesystem;
using yav::test::Bytes;
using yav::test::put16;
using yav::test::put32;
using yav::test::Source;
using yav::test::StreamSource;

// Both members start zeroed, so a field the parse leaves alone reads as 0 in the expectations.
struct Header {
  uint32_t status = 0;
  ZIRKJ_FileHeaderInfo info{};
};

// Runs one parse over a fresh stream, starting at byte from. Offsets in the answer count from the
// start of the stream, not from that byte.
Header preParse(const Bytes& bytes, uint32_t from = 0, Source s = Source::Memory) {
  StreamSource src(bytes, 700);
  VELMZIRK_IO* io = src.open(s);
  Header h;
  {
    // The window sits on io, so the inner scope ends its life before the stream is closed.
    yav::OwnedWindow win(io);
    // ASSERT_TRUE needs a function returning void, so a failed start is recorded here and the
    // parse still runs.
    EXPECT_TRUE(win.startAt(from));
    h.status = ZIRKJ_ParseFileHeader(&win.window(), 8, &h.info);
  }
  VELMZIRK_Close_IO(io);
  return h;
}

Bytes segment(uint8_t marker, const Bytes& payload) {
  Bytes s = {0xFF, marker, 0, 0};
  // The big-endian length counts its own two bytes but not the marker: a 14-byte payload gives 16.
  // The field holds 16 bits, so a payload may have at most 65533 bytes.
  put16(s, 2, static_cast<uint32_t>(payload.size() + 2), false);
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// SOI, the given segments, a baseline frame of 64 x 48 and an SOS.
Bytes jpegWith(const std::vector<Bytes>& segments, uint8_t sof = 0xC0) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  // Height comes before width in a frame header: after the precision 8, the pair 0, 48 is the
  // height and 0, 64 the width. One component follows.
  const Bytes frame = segment(sof, {8, 0, 48, 0, 64, 1, 1, 0x11, 0});
  b.insert(b.end(), frame.begin(), frame.end());
  const Bytes sos = segment(0xDA, {1, 1, 0, 0, 63, 0});
  b.insert(b.end(), sos.begin(), sos.end());
  b.insert(b.end(), {0x12, 0xFF, 0xD9});
  return b;
}

// The thumbnail's byte count is given apart from w and h, so a test can declare more pixels than
// the segment holds.
Bytes jfif(uint8_t w, uint8_t h, size_t thumbBytes) {
  Bytes p = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, w, h};
  p.resize(p.size() + thumbBytes, 0x55);
  return segment(0xE0, p);
}

TEST(FileHeader, JfifRgbThumbnailIsFoundWhenItsBytesAreAllThere) {
  // 80 x 60 pixels at three bytes each need exactly 14400 bytes.
  Header h = preParse(jpegWith({jfif(80, 60, 14400)}));
  ASSERT_EQ(h.status, 200u);
  EXPECT_EQ(h.info.frameWidth, 64u);
  EXPECT_EQ(h.info.frameHeight, 48u);
  EXPECT_EQ(h.info.thumb.present, 1u);
  EXPECT_EQ(h.info.thumb.compression, 1u);
  EXPECT_EQ(h.info.thumb.photometric, 2u);
  EXPECT_EQ(h.info.thumb.length, 14400u);
  EXPECT_EQ(h.info.thumb.dataOffset, 2u + 4u + 14u);

  // With 400 bytes too few the thumbnail is dropped, yet the parse still succeeds and length stays
  // 0.
  h = preParse(jpegWith({jfif(80, 60, 14000)}));
  ASSERT_EQ(h.status, 200u);
  EXPECT_EQ(h.info.thumb.present, 0u);
  EXPECT_EQ(h.info.thumb.length, 0u);
}

TEST(FileHeader, JfxxFormsUseTheJfifSize) {
  // The identifier with its NUL takes five bytes and the form code 0x10 one, which leaves the
  // three bytes expected as the length.
  const Bytes jpegThumb = segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x10, 1, 2, 3});
  Header h = preParse(jpegWith({jfif(2, 2, 0), jpegThumb}));
  EXPECT_EQ(h.info.thumb.present, 1u);
  EXPECT_EQ(h.info.thumb.compression, 6u);
  EXPECT_EQ(h.info.thumb.length, 3u);
  Bytes palette = {'J', 'F', 'X', 'X', 0, 0x11};
  // Four bytes after the form code, one for each pixel of the 2 x 2 size that the JFIF segment
  // before it declares.
  palette.resize(6 + 4);
  h = preParse(jpegWith({jfif(2, 2, 0), segment(0xE0, palette)}));
  EXPECT_EQ(h.info.thumb.present, 1u);
  h = preParse(jpegWith({segment(0xE0, palette)}));  // no JFIF size: refused
  EXPECT_EQ(h.info.thumb.present, 0u);
}

// A Photoshop segment: one other resource (of the given size field), then a thumbnail.
Bytes photoshop(uint32_t format, uint32_t w, uint32_t h, uint32_t length, uint32_t otherSize = 2) {
  Bytes p(14, 0);
  // Thirteen characters and the terminating NUL fill the 14 bytes.
  std::memcpy(p.data(), "Photoshop 3.0", 14);
  // Signature, id, an empty name padded to two bytes, a four-byte size at offset 8, then two data
  // bytes that the default size matches.
  Bytes other = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB};
  put32(other, 8, otherSize, false);
  p.insert(p.end(), other.begin(), other.end());
  // The name's length byte and its three letters make four bytes, already even, so no padding
  // precedes the size field.
  Bytes res = {'8', 'B', 'I', 'M', 0x04, 0x0C, 3, 'a', 'b', 'c', 0, 0, 0, 0};
  // Taken before the header and data are appended, while the size field is still the last four
  // bytes: 14 - 4 = 10.
  const size_t sizeAt = res.size() - 4;
  Bytes header(28, 0);
  put32(header, 0, format, false);
  put32(header, 4, w, false);
  put32(header, 8, h, false);
  put32(header, 20, length, false);
  res.insert(res.end(), header.begin(), header.end());
  res.resize(res.size() + length, 0x77);
  // The resource size covers the thumbnail header too: 100 image bytes give 128.
  put32(res, sizeAt, 28 + length, false);
  p.insert(p.end(), res.begin(), res.end());
  return segment(0xED, p);
}

TEST(FileHeader, PhotoshopThumbnailOnlyWithoutAnother) {
  Header h = preParse(jpegWith({photoshop(1, 40, 30, 100)}));
  ASSERT_EQ(h.status, 200u);
  EXPECT_EQ(h.info.thumb.present, 1u);
  EXPECT_EQ(h.info.thumb.compression, 7u);
  EXPECT_EQ(h.info.thumb.width, 40u);
  EXPECT_EQ(h.info.thumb.height, 30u);
  EXPECT_EQ(h.info.thumb.length, 100u);
  // SOI, the segment header, the identifier, the first resource, the thumbnail resource's
  // 14 bytes and its 28-byte header.
  EXPECT_EQ(h.info.thumb.dataOffset, 2u + 4u + 14u + 14u + 14u + 28u);
  // The JFIF thumbnail is complete, 1 x 1 at three bytes, and comes first, so the Photoshop one
  // must not replace it.
  h = preParse(jpegWith({jfif(1, 1, 3), photoshop(1, 40, 30, 100)}));
  EXPECT_EQ(h.info.thumb.compression, 1u);  // the JFIF one stays
  EXPECT_EQ(h.info.thumb.width, 1u);
}

TEST(FileHeader, SegmentsThatLieAboutTheirSizeStayInsideThemselves) {
  // A JFIF segment too short for its fixed fields, and a Photoshop resource whose size is
  // near 2^32: the walk goes on at each segment's end and reaches the frame.
  const Bytes shortJfif = segment(0xE0, {'J', 'F', 'I', 'F', 0});
  // The false size belongs to the resource ahead of the thumbnail. Its data starts at stream
  // offset 32, and 32 + 0xFFFFFFF0 wraps to 16 in 32 bits, so an unchecked sum would send the walk
  // backwards.
  const Bytes huge = photoshop(1, 4, 4, 8, 0xFFFFFFF0);
  for (const Bytes& file : {jpegWith({shortJfif}), jpegWith({huge}), jpegWith({shortJfif, huge})}) {
    const Header h = preParse(file);
    EXPECT_EQ(h.status, 200u);
    EXPECT_EQ(h.info.frameWidth, 64u);
    EXPECT_EQ(h.info.thumb.present, 0u);
  }
}

TEST(FileHeader, ProgressiveFrameAfterTheAppSegmentsAndGarbageBeforeSoi) {
  Bytes file = jpegWith({jfif(0, 0, 0)}, 0xC2);
  // The 0xFF followed by 0x12 checks that the search for SOI needs both marker bytes and does not
  // settle on the first 0xFF.
  file.insert(file.begin(), {0x00, 0xFF, 0x12});
  const Header h = preParse(file);
  ASSERT_EQ(h.status, 200u);
  EXPECT_EQ(h.info.progressive, 1u);
  EXPECT_EQ(h.info.frameWidth, 64u);
}

TEST(FileHeader, Ifd1EndsAtATypeOutsideTiff) {
  const bool le = true;
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  // Built in its own buffer because TIFF offsets count from the byte-order mark, not from the Exif
  // identifier before it.
  Bytes tiff = yav::test::tiffHeader(le);
  // IFD1 goes in first, at offset 8, because IFD0 must store its offset as the next link; IFD0
  // then lands at 8 + 2 + 4 * 12 + 4 = 62.
  const uint32_t ifd1 = yav::test::appendIfd(
      tiff, {{256, 3, 1, 160}, {514, 4, 1, 500}, {300, 13, 1, 0}, {257, 3, 1, 120}}, le);
  const uint32_t ifd0 = yav::test::appendIfd(tiff, {{274, 3, 1, 1}}, le, ifd1);
  yav::test::setIfd0(tiff, ifd0, le);
  b.insert(b.end(), tiff.begin(), tiff.end());
  const Header h = preParse(jpegWith({segment(0xE1, b)}));
  ASSERT_EQ(h.status, 200u);
  EXPECT_EQ(h.info.thumb.width, 160u);
  EXPECT_EQ(h.info.thumb.height, 0u);  // after the entry of type 13
  EXPECT_EQ(h.info.thumb.length, 500u);
  // The length entry is enough here: the directory has no offset entry (tag 513), and the file
  // does not hold 500 thumbnail bytes.
  EXPECT_EQ(h.info.thumb.present, 1u);
}

// The EXIF thumbnail's stream offset, also for a JPEG inside a TIFF container, holds the
// bytes that exiftool extracts.
TEST(FileHeader, ExifThumbnailOffsetHoldsExifToolsThumbnail) {
  YAV_REQUIRE_TOOL("exiftool");
  YAV_REQUIRE_TOOL("cjpeg");
  for (const char* order : {"II", "MM"}) {
    yav::test::TempDir dir;
    yav::test::writeFileBytes(dir / "main.jpg", yav::test::cjpeg(64, 48, {"-progressive"}));
    yav::test::writeFileBytes(dir / "thumb.jpg", yav::test::cjpeg(24, 16));
    ASSERT_EQ(yav::test::runTool({"exiftool", "-q", std::string("-ExifByteOrder=") + order,
                                  "-ThumbnailImage<=" + (dir / "thumb.jpg").string(), "-o",
                                  (dir / "t.jpg").string(), (dir / "main.jpg").string()})
                  .exitCode,
              0);
    const Bytes jpeg = yav::test::readFileBytes(dir / "t.jpg");
    const Bytes thumb =
        yav::test::runTool({"exiftool", "-b", "-ThumbnailImage", (dir / "t.jpg").string()}).out;
    ASSERT_FALSE(thumb.empty());
    uint32_t at = 0;
    // The container is big-endian for both EXIF orders, so in the II round the outer and inner
    // byte orders differ.
    const Bytes tiff = yav::test::tiffWithJpeg(jpeg, false, at);
    for (const auto& [file, start] : {std::pair{jpeg, 0u}, std::pair{tiff, at}}) {
      for (Source s : yav::test::kAllSources) {
        const Header h = preParse(file, start, s);
        ASSERT_EQ(h.status, 200u) << order;
        EXPECT_EQ(h.info.progressive, 1u);
        EXPECT_EQ(h.info.frameWidth, 64u);
        EXPECT_EQ(h.info.frameHeight, 48u);
        ASSERT_EQ(h.info.thumb.present, 1u);
        EXPECT_EQ(h.info.thumb.compression, 6u);
        ASSERT_EQ(h.info.thumb.length, thumb.size());
        // Fatal on purpose: the comparison below reads thumb.size() bytes from this offset and
        // must stay inside file.
        ASSERT_LE(h.info.thumb.dataOffset + thumb.size(), file.size());
        EXPECT_EQ(std::memcmp(file.data() + h.info.thumb.dataOffset, thumb.data(), thumb.size()), 0)
            << order << " from " << start << " via " << sourceName(s);
      }
    }
  }
}

TEST(FileHeader, EveryCutAndEveryDamagedFileEndsPlainly) {
  std::vector<Bytes> files;
  const Bytes whole = jpegWith({jfif(2, 2, 12), photoshop(0, 2, 2, 12)});
  // Cuts run from one byte to one short of the whole, so they fall inside each segment, its header
  // and the frame.
  for (size_t n = 1; n < whole.size(); ++n)
    files.emplace_back(whole.begin(), whole.begin() + static_cast<long>(n));
  if (const auto corpus = yav::test::corpusDir()) {
    for (const auto& e : fs::recursive_directory_iterator(*corpus / "jpeg-bad"))
      if (e.is_regular_file()) files.push_back(yav::test::readFileBytes(e.path()));
  }
  for (const Bytes& f : files) {
    if (f.empty()) continue;
    yav::test::ExactBytes exact(f);
    VELMZIRK_IO* io = VELMZIRK_Open_IO(ZIRK_IO_MEMORY, exact.data(), exact.size());
    {
      yav::OwnedWindow win(io);
      ASSERT_TRUE(win.startAt(0));
      ZIRKJ_FileHeaderInfo info{};
      const uint32_t status = ZIRKJ_ParseFileHeader(&win.window(), 8, &info);
      // Damaged input may end in either status; what matters is that the parse returns one of the
      // two.
      EXPECT_TRUE(status == 200 || status == 201);
    }
    VELMZIRK_Close_IO(io);
  }
  ZIRKJ_FileHeaderInfo info{};
  // A null window is answered with 201 and not dereferenced.
  EXPECT_EQ(ZIRKJ_ParseFileHeader(nullptr, 8, &info), 201u);
}

}  // namespace
