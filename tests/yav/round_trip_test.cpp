// Every stream kind gives back the image it was written from: small odd
// sizes, sides of 1, noise, flat images and photographs, with every buffer
// exactly as large as its documented bound.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "yav/decoder.h"
#include "yav_fixtures.h"

namespace {

using yavt::Bytes;
using yavt::Image;

// Fills the canvas before a region is decoded into it, so that a pixel written outside the
// rectangle stands out.
constexpr uint16_t kSentinel = 0xA5C3;

// Decodes a region at its own position in a canvas of the full image's size, which is what a last
// argument of 0 asks for; 1 packs the rectangle by itself. canvasLike gives the size alone. On
// failure the canvas keeps its sentinels, so a caller that ignores the returned image still sees
// the failure when it compares pixels.
Image decodeRegionInPlace(const Bytes& stream, const Image& canvasLike, Image& canvas) {
  canvas = yavt::flatImage(canvasLike.width, canvasLike.height, kSentinel);
  Bytes out = canvas.bytes();
  if (ZB_DecodeOneFrame_A9LL_partial(stream.data(), out.data(), 0) == 0) return {};
  canvas = yavt::imageFromBytes(canvas.width, canvas.height, out.data());
  return canvas;
}

// The centre square of the container's geometry.
Image centreOf(const Image& image) {
  // An odd difference rounds down: 64 x 61 gives s = 61 and starts at column 1, leaving one column
  // on the left and two on the right. A square image takes the second branch with offset 0 and
  // comes back whole.
  const int s = std::min(image.width, image.height);
  return image.width > image.height ? image.crop((image.width - s) / 2, 0, s, s)
                                    : image.crop(0, (image.height - s) / 2, s, s);
}

// The bounded decoders, given exactly the stream and the output.
Image boundedFrame(yav::StreamKind kind, const Bytes& stream, const Image& like) {
  // The output holds exactly two bytes per pixel, so a decoder that asked for more room would have
  // to refuse. A refusal returns an empty image, which equals none of the images passed in.
  Bytes out(2 * like.px.size());
  uint32_t result = 0;
  if (!yav::ok(
          yav::decodeFrame(kind, {stream.data(), stream.size()}, {out.data(), out.size()}, result)))
    return {};
  return yavt::imageFromBytes(like.width, like.height, out.data());
}

void expectEveryStreamKindRoundTrips(const Image& image) {
  SCOPED_TRACE(yavt::describe(image));
  const Bytes full = yavt::encodeFull(image);
  EXPECT_EQ(full.size() % 4, 0u);
  // The 32-bit header fields at bytes 9 and 13 hold the same value in a full stream; this is not
  // asked of the Lite stream below.
  EXPECT_EQ(yavt::le32(full, 9), yavt::le32(full, 13));
  EXPECT_EQ(yavt::decodeFull(full), image);
  EXPECT_EQ(boundedFrame(yav::StreamKind::Full, full, image), image);

  const Bytes lite = yavt::encodeLite(image);
  EXPECT_EQ(yavt::decodeLite(lite), image);
  EXPECT_EQ(boundedFrame(yav::StreamKind::Lite, lite, image), image);

  // The whole image and an off-centre rectangle that reaches the right edge.
  const int x = image.width / 3, y = image.height / 4;
  // For a 9 x 9 image the second rectangle starts at (3, 2) and is 6 x 6: it touches the right
  // edge but stops a row short of the bottom, so the canvas has untouched pixels above, left and
  // below.
  for (const auto& [rx, ry, rw, rh] :
       {std::tuple{0, 0, image.width, image.height},
        std::tuple{x, y, image.width - x, std::max(1, image.height - y - image.height / 5)}}) {
    SCOPED_TRACE(testing::Message() << "region " << rx << "," << ry << " " << rw << "x" << rh);
    const Bytes region = yavt::encodeRegion(image, rx, ry, rw, rh);
    const Image crop = image.crop(rx, ry, rw, rh);
    Bytes out(2 * crop.px.size());
    EXPECT_NE(ZB_DecodeOneFrame_A9LL_partial(region.data(), out.data(), 1), 0u);
    EXPECT_EQ(yavt::imageFromBytes(rw, rh, out.data()), crop);
    Image canvas;
    decodeRegionInPlace(region, image, canvas);
    // Mismatches are counted and reported once, since an expectation per pixel would flood the log
    // when a large image goes wrong.
    size_t wrong = 0;
    for (int py = 0; py < image.height; ++py)
      for (int px = 0; px < image.width; ++px) {
        const bool inside = px >= rx && px < rx + rw && py >= ry && py < ry + rh;
        wrong += canvas.at(px, py) != (inside ? image.at(px, py) : kSentinel);
      }
    EXPECT_EQ(wrong, 0u);
  }

  // One stream serves two decoders: ONE delivers the centre square packed by itself, ALL the whole
  // image, so the output buffers differ in size unless the image is square.
  const Bytes stn = yavt::encodeStn(image);
  const Image centre = centreOf(image);
  Bytes one(2 * centre.px.size());
  EXPECT_NE(YavDecoder_DecodeFrame_PartialSTN_ONE(stn.data(), one.data()), 0u);
  EXPECT_EQ(yavt::imageFromBytes(centre.width, centre.height, one.data()), centre);
  Bytes all(2 * image.px.size());
  EXPECT_NE(YavDecoder_DecodeFrame_PartialSTN_ALL(stn.data(), all.data()), 0u);
  EXPECT_EQ(yavt::imageFromBytes(image.width, image.height, all.data()), image);
}

// Blocks are four pixels on a side, and sides of 1 to 9 give each remainder modulo 4 at least
// twice. The noise seed is different for each size because h stays below 16: 3 x 2 gives 50 and 2
// x 3 gives 35.
TEST(RoundTrip, EverySizeUpToNineByNine) {
  for (int h = 1; h <= 9; ++h)
    for (int w = 1; w <= 9; ++w) {
      expectEveryStreamKindRoundTrips(yavt::noiseImage(w, h, static_cast<uint32_t>(w * 16 + h)));
      expectEveryStreamKindRoundTrips(yavt::smoothImage(w, h, static_cast<uint32_t>(h)));
    }
}

TEST(RoundTrip, SidesOfOne) {
  // An image one pixel wide or high has no interior blocks, so these sizes exercise the first
  // column and the first strip by themselves.
  for (int n : {1, 2, 3, 4, 5, 8, 13, 17, 33, 100}) {
    expectEveryStreamKindRoundTrips(yavt::noiseImage(1, n, static_cast<uint32_t>(n)));
    expectEveryStreamKindRoundTrips(yavt::smoothImage(n, 1, static_cast<uint32_t>(n)));
  }
}

TEST(RoundTrip, FlatNoiseAndSmoothImages) {
  expectEveryStreamKindRoundTrips(yavt::flatImage(13, 11, 0x0000));
  expectEveryStreamKindRoundTrips(yavt::flatImage(16, 16, 0xFFFF));
  expectEveryStreamKindRoundTrips(yavt::noiseImage(64, 61, 11));
  // The same sides in both orders send centreOf down both of its branches, with an offset of 11
  // columns and then 11 rows.
  expectEveryStreamKindRoundTrips(yavt::smoothImage(67, 45, 12));
  expectEveryStreamKindRoundTrips(yavt::smoothImage(45, 67, 13));
}

// Bytes placed one past an aligned address, ending exactly where the buffer ends.
struct OddBytes {
  explicit OddBytes(const Bytes& b) : storage(b.size() + 1) {
    std::copy(b.begin(), b.end(), storage.begin() + 1);
  }
  explicit OddBytes(size_t n) : storage(n + 1) {}
  // The vector's own storage is aligned by the allocator, so one byte further is an odd address.
  // The pointer is good for as long as the object lives and storage is not resized.
  uint8_t* data() { return storage.data() + 1; }
  Bytes bytes() const { return Bytes(storage.begin() + 1, storage.end()); }
  Bytes storage;
};

TEST(RoundTrip, BuffersAtOddAddresses) {
  const Image image = yavt::smoothImage(11, 7, 21);
  OddBytes source(image.bytes());
  // Raw entries are 16 bits wide, hence the factor 2, while the byte area takes one byte for each
  // of the 11 x 7 = 77 pixels. Both encoders share raw, so the Lite one must not depend on what it
  // finds there.
  OddBytes raw(2 * yavt::rawEntriesBound(11, 7)), byteArea(77);
  OddBytes full(yavt::fullStreamBound(11, 7)), lite(yavt::liteStreamBound(11, 7));
  const int32_t fullLength = YavEncodeImage(source.data(), full.data(), raw.data(), 11, 7);
  const int32_t liteLength =
      YavEncodeImageLite(source.data(), lite.data(), raw.data(), byteArea.data(), 11, 7);
  ASSERT_GT(fullLength, 0);
  ASSERT_GT(liteLength, 0);
  EXPECT_EQ(Bytes(full.storage.begin() + 1, full.storage.begin() + 1 + fullLength),
            yavt::encodeFull(image));
  EXPECT_EQ(Bytes(lite.storage.begin() + 1, lite.storage.begin() + 1 + liteLength),
            yavt::encodeLite(image));
  OddBytes fullIn(yavt::encodeFull(image)), liteIn(yavt::encodeLite(image));
  OddBytes regionIn(yavt::encodeRegion(image, 2, 1, 9, 6)), stnIn(yavt::encodeStn(image));
  // Two bytes a pixel for the whole image (77), the 9 x 6 region (54) and the 7 x 7 centre square
  // (49).
  OddBytes out(2 * 77), part(2 * 54), centre(2 * 49);
  EXPECT_NE(YavDecoder_DecodeFrame(fullIn.data(), out.data()), 0u);
  EXPECT_EQ(out.bytes(), image.bytes());
  EXPECT_NE(YavDecoder_DecodeFrameLite(liteIn.data(), out.data()), 0u);
  EXPECT_EQ(out.bytes(), image.bytes());
  EXPECT_NE(ZB_DecodeOneFrame_A9LL_partial(regionIn.data(), part.data(), 1), 0u);
  EXPECT_EQ(part.bytes(), image.crop(2, 1, 9, 6).bytes());
  EXPECT_NE(YavDecoder_DecodeFrame_PartialSTN_ONE(stnIn.data(), centre.data()), 0u);
  EXPECT_EQ(centre.bytes(), centreOf(image).bytes());
  EXPECT_NE(YavDecoder_DecodeFrame_PartialSTN_ALL(stnIn.data(), out.data()), 0u);
  EXPECT_EQ(out.bytes(), image.bytes());
}

// A photograph reduced by the JPEG decoder, as RGB565 by truncation.
Image photograph(const std::filesystem::path& jpeg, const char* scale) {
  const auto r = yav::test::runTool({"djpeg", "-scale", scale, "-pnm", jpeg.string()});
  if (r.exitCode != 0) return {};
  // The text header is parsed from a short copy of the first bytes, so the pixels are not copied
  // into the string stream; the minimum covers an output shorter than that.
  std::istringstream head(
      std::string(r.out.begin(), r.out.begin() + std::min<size_t>(64, r.out.size())));
  std::string magic;
  int w = 0, h = 0, max = 0;
  head >> magic >> w >> h >> max;
  if (magic != "P6" || max != 255) return {};
  // Counting back from the end avoids having to find where the header stops: a 100 x 50 image is
  // the last 15000 bytes.
  const size_t start = r.out.size() - 3 * static_cast<size_t>(w) * h;
  Image image{w, h, {}};
  for (size_t i = start; i < r.out.size(); i += 3)
    image.px.push_back(static_cast<uint16_t>((r.out[i] & 0xF8) << 8 | (r.out[i + 1] & 0xFC) << 3 |
                                             r.out[i + 2] >> 3));
  return image;
}

TEST(RoundTrip, Photographs) {
  YAV_REQUIRE_CORPUS(corpus);
  YAV_REQUIRE_TOOL("djpeg");
  for (const char* scale : {"1/8", "1/4"}) {
    const Image photo = photograph(corpus / "photos" / "8mp_420_under_1mib.jpg", scale);
    // This must stop the test, not just record a failure, because an empty photograph would give
    // the crop below negative sides.
    ASSERT_FALSE(photo.px.empty());
    // The crop that follows takes both sides from the height, so a height of 306 gives 299 x 303.
    // It needs a photograph at least as wide as its height less 4.
    expectEveryStreamKindRoundTrips(photo);
    // Odd sizes in both directions, portrait.
    expectEveryStreamKindRoundTrips(photo.crop(3, 1, photo.height - 7, photo.height - 3));
  }
}

}  // namespace
