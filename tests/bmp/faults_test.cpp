// Hostile and unusual input: sizes that overflow 32 bits, short palettes, run-length codes,
// files that end early, failing reads, and records left by another entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "bmp_fixtures.h"

namespace yav::test::bmp {
namespace {

// An empty vector passes, and a decoded byte that equals 0xA5 counts as untouched.
bool allMarked(const std::vector<uint8_t>& v) {
  return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0xA5; });
}

// BMP header fields are little-endian. The four bytes from at must exist, as nothing checks the
// range; the tests patch the pixel offset at 10, the width at 18 and the height at 22.
void setLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(BmpFaults, SizesAreComputedInSixtyFourBits) {
  // 32 bits a pixel at width 0x08000001: the stride is 0x20000004 bytes, not 4.
  BmpSpec s = specOf(4, 1, 32, false);
  auto bytes = makeBmp(s);
  // At 32 bits a pixel the row is 0x100000020 bits, which cut to 32 bits would be 0x20 bits, or 4
  // bytes. A decoder with that stride could take the 16 bytes present for rows and write pixels.
  setLe32(bytes, 18, 0x08000001);
  StreamSource src(bytes);
  for (Source kind : kAllSources) {
    SCOPED_TRACE(sourceName(kind));
    const Decoded d = decodeWhole(src, kind, ZIRK_FORMAT_RGBA8888, 4, 1);
    EXPECT_EQ(d.result, 1);  // the data ends before the first row
    EXPECT_TRUE(allMarked(d.pixels));
    Record rec(src, kind, ZIRK_FORMAT_RGBA8888);
    auto band = outBuffer(4, 1, ZIRK_FORMAT_RGBA8888);
    if (kind == Source::Path || kind == Source::Memory) {
      EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 4, 1, 1), 1);
      EXPECT_TRUE(allMarked(band));
    }
  }
  // A stride above INT32_MAX, and a height of INT_MIN, are refused.
  setLe32(bytes, 18, 0x20000000);
  // 0x20000000 pixels of 4 bytes make a stride of 0x80000000, one more than INT32_MAX.
  StreamSource wide(bytes);
  EXPECT_EQ(decodeWhole(wide, Source::Memory, ZIRK_FORMAT_RGBA8888, 4, 1).result, 0);
  bytes = makeBmp(s);
  // A negative height marks a top-down file, and INT_MIN has no positive counterpart in 32 bits.
  // The bytes were rebuilt first, so the width is valid again and the height alone causes the
  // refusal.
  setLe32(bytes, 22, 0x80000000u);
  StreamSource tall(bytes);
  EXPECT_EQ(decodeWhole(tall, Source::Memory, ZIRK_FORMAT_RGBA8888, 4, 1).result, 0);
  EXPECT_EQ(decodeTwoStep(tall, Source::Memory, ZIRK_FORMAT_RGBA8888, 4, 1).result, 0);
}

TEST(BmpFaults, IndexesPastThePaletteAreBlack) {
  BmpSpec s = specOf(3, 1, 8, false);
  s.palette = {0x102030, 0x405060};
  // Index 1 is the last entry of the two-colour palette; 200 and 255 lie past it and must come out
  // as zeros, not as neighbouring memory.
  s.pixels = {1, 200, 255};
  StreamSource src(makeBmp(s));
  const Decoded d = decodeWhole(src, Source::Path, ZIRK_FORMAT_RGB888, 3, 1);
  ASSERT_EQ(d.result, 1);
  EXPECT_EQ(d.pixels, (std::vector<uint8_t>{0x40, 0x50, 0x60, 0, 0, 0, 0, 0, 0}));
}

// Indexes of a hand-coded run-length image, top row first, through the grey palette.
std::vector<uint8_t> indexedRgb(const std::vector<uint8_t>& indexes, const BmpSpec& s) {
  std::vector<uint8_t> out;
  for (uint8_t i : indexes) {
    const uint32_t c = s.palette[i];
    out.push_back(static_cast<uint8_t>(c >> 16));
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

struct RleCase {
  const char* name;
  BmpSpec spec;
  // Holds width * height entries. Pixels that no code writes are index 0, and the plain copy in
  // the resampling test is built from the same list.
  std::vector<uint8_t> topFirst;  // expected indexes
};

std::vector<RleCase> rleCases() {
  BmpSpec r8 = specOf(5, 4, 8, false);
  r8.compression = 1;
  r8.pixels.clear();
  // Bottom row: run, literal, end of line. Next: one pixel, then a delta of (1, 1).
  // Third: a run from column 2. Then end of bitmap: the top row stays index 0.
  r8.rleData = {2, 5, 0, 3, 7, 8, 9, 0, 0, 0, 1, 3, 0, 2, 1, 1, 3, 6, 0, 0, 0, 1};
  BmpSpec r4 = specOf(6, 2, 4, false);
  r4.compression = 2;
  r4.pixels.clear();
  // Each data byte holds two pixels. The run 4, 0x12 alternates 1, 2, 1, 2; the literal of three
  // uses 0x56 and the high half of 0x70, already an even number of bytes; the run 3, 0x8F gives 8,
  // 15, 8.
  r4.rleData = {4, 0x12, 2, 0x34, 0, 0, 0, 3, 0x56, 0x70, 3, 0x8F, 0, 1};
  return {{"rle8", r8, {0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 3, 0, 0, 0, 0, 5, 5, 7, 8, 9}},
          {"rle4", r4, {5, 6, 7, 8, 15, 8, 1, 2, 1, 2, 3, 4}}};
}

TEST(BmpFaults, RunLengthCodesHonourEndOfLineEndOfBitmapAndDelta) {
  for (const RleCase& c : rleCases()) {
    SCOPED_TRACE(c.name);
    StreamSource src(makeBmp(c.spec), 5);
    const std::vector<uint8_t> want = indexedRgb(c.topFirst, c.spec);
    for (Source kind : kAllSources) {
      SCOPED_TRACE(sourceName(kind));
      const Decoded d = decodeTwoStep(src, kind, ZIRK_FORMAT_RGB888, c.spec.width, c.spec.height);
      ASSERT_EQ(d.result, 1);
      EXPECT_EQ(d.pixels, want);
      // The one-step set-up refuses run-length files.
      EXPECT_EQ(decodeWhole(src, kind, ZIRK_FORMAT_RGB888, c.spec.width, c.spec.height).result, 0);
    }
    if (haveMagick()) {
      const auto magick = magickPixelsOfSize(src.path(), want.size());
      ASSERT_TRUE(magick.has_value());
      EXPECT_EQ(*magick, want);
    }
  }
}

TEST(BmpFaults, ResampledRunLengthEqualsTheSamePixelsStoredPlain) {
  for (const RleCase& c : rleCases()) {
    SCOPED_TRACE(c.name);
    BmpSpec plain = c.spec;
    plain.compression = 0;
    plain.rleData.clear();
    // The expected indexes become ordinary pixels, so both files show the same picture and differ
    // in storage alone.
    plain.pixels.assign(c.topFirst.begin(), c.topFirst.end());
    StreamSource rle(makeBmp(c.spec), 5);
    StreamSource stored(makeBmp(plain));
    // A run-length row can be reached only by walking the codes before it, so rows that are not
    // sampled must still be parsed. 4x3 is taller than the two-row image, so its rows are sampled
    // more than once.
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{2, 1}, std::pair{4, 3}}) {
      const Decoded want =
          decodeTwoStep(stored, Source::Memory, ZIRK_FORMAT_RGB888, w, h, ZIRK_OPT_FIT_EXACT);
      ASSERT_EQ(want.result, 1);
      for (Source kind : kAllSources) {
        SCOPED_TRACE(sourceName(kind));
        const Decoded d = decodeTwoStep(rle, kind, ZIRK_FORMAT_RGB888, w, h, ZIRK_OPT_FIT_EXACT);
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.pixels, want.pixels) << w << "x" << h;
      }
    }
  }
}

TEST(BmpFaults, RowsAfterEndOfBitmapAreBlankWithoutExpandingEach) {
  // Two billion rows, of which only the bottom one is coded; resampled to two rows, the
  // decode reads rows far past the end of bitmap, and passes over millions between them.
  BmpSpec s;
  s.width = 4;
  s.height = 0x7FFFFFFF;
  s.bits = 8;
  s.palette = grayPalette(256);
  s.compression = 1;
  // Four pixels of 9, an end of line, then end of bitmap: the file stays tiny while its header
  // promises 2147483647 rows.
  s.rleData = {4, 9, 0, 0, 0, 1};
  StreamSource src(makeBmp(s));
  const auto start = std::chrono::steady_clock::now();
  for (Source kind : kAllSources) {
    SCOPED_TRACE(sourceName(kind));
    const Decoded d = decodeTwoStep(src, kind, ZIRK_FORMAT_RGB888, 4, 2, ZIRK_OPT_FIT_EXACT);
    ASSERT_EQ(d.result, 1);
    // The top row samples only blank rows (the bottom one also the coded row).
    const std::vector<uint8_t> top(d.pixels.begin(), d.pixels.begin() + 12);
    EXPECT_EQ(top, indexedRgb(std::vector<uint8_t>(4, 0), s));
  }
  // The limit covers all stream kinds together. It is what tells skipping blank rows in bulk from
  // expanding each one, since both would give the same pixels.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(BmpFaults, RunLengthPixelsPastTheWidthAreDropped) {
  BmpSpec s = specOf(3, 2, 8, false);
  s.compression = 1;
  s.pixels.clear();
  // A run of 5 and a literal of 4 into rows of 3.
  s.rleData = {5, 1, 0, 0, 0, 4, 2, 3, 4, 5, 0, 0, 0, 1};
  StreamSource src(makeBmp(s));
  const Decoded d = decodeTwoStep(src, Source::Memory, ZIRK_FORMAT_RGB888, 3, 2);
  ASSERT_EQ(d.result, 1);
  // The run leaves three 1s in the bottom row and the literal leaves 2, 3, 4 above it. The
  // literal's fourth byte must still be consumed, or 5 would be taken for the start of the next
  // code.
  EXPECT_EQ(d.pixels, indexedRgb({2, 3, 4, 1, 1, 1}, s));
}

TEST(BmpFaults, MagickRunLengthFilesDecodeThroughEveryStream) {
  YAV_REQUIRE_MAGICK();
  TempDir dir;
  for (int width : {61, 64}) {
    const std::string path = (dir / ("rle" + std::to_string(width) + ".bmp")).string();
    const ToolResult made = runTool({"/usr/bin/convert", "-size", std::to_string(width) + "x37",
                                     "gradient:red-blue", "-swirl", "120", "-colors", "64", "-type",
                                     "Palette", "-compress", "RLE", "BMP3:" + path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto want = magickPixels(path, false);
    ASSERT_TRUE(want.has_value());
    StreamSource src(readFileBytes(path), 100);
    // Byte 30 is the low byte of the compression field, 1 for eight-bit run-length. Without this
    // check an uncompressed file would let the test pass without touching the run-length path.
    ASSERT_EQ(src.bytes()[30], 1) << "not run-length coded";
    // The same picture stored uncompressed must resample to the same bytes.
    const std::string plainPath = (dir / ("plain" + std::to_string(width) + ".bmp")).string();
    ASSERT_EQ(
        runTool({"/usr/bin/convert", path, "-compress", "None", "BMP3:" + plainPath}).exitCode, 0);
    StreamSource plain(readFileBytes(plainPath));
    ASSERT_EQ(plain.bytes()[30], 0);
    // 61x37 goes to 30x18 and 64x37 to 32x18, by exact fit, so no margins enter the comparison.
    const Decoded small =
        decodeTwoStep(plain, Source::Memory, ZIRK_FORMAT_RGB888, width / 2, 18, ZIRK_OPT_FIT_EXACT);
    ASSERT_EQ(small.result, 1);
    for (Source kind : kAllSources) {
      SCOPED_TRACE(std::to_string(width) + " " + sourceName(kind));
      const Decoded d = decodeTwoStep(src, kind, ZIRK_FORMAT_RGB888, width, 37);
      ASSERT_EQ(d.result, 1);
      EXPECT_EQ(d.pixels, *want);
      const Decoded resampled =
          decodeTwoStep(src, kind, ZIRK_FORMAT_RGB888, width / 2, 18, ZIRK_OPT_FIT_EXACT);
      EXPECT_EQ(resampled.result, 1);
      EXPECT_EQ(resampled.pixels, small.pixels);
    }
  }
}

TEST(BmpFaults, AFileThatEndsEarlyKeepsItsWholeRows) {
  const BmpSpec s = specOf(10, 10, 24, false, 7);
  auto bytes = makeBmp(s);
  const size_t dataOffset = 54, stride = 32;
  // Ten 24-bit pixels take 30 bytes, padded to 32, so the file is cut to 54 + 96 + 16 = 166 bytes.
  bytes.resize(dataOffset + 3 * stride + stride / 2);  // three and a half stored rows
  StreamSource full(makeBmp(s));
  const Decoded ref = decodeWhole(full, Source::Memory, ZIRK_FORMAT_RGB888, 10, 10);
  StreamSource cut(bytes, 9);
  for (Source kind : kAllSources) {
    SCOPED_TRACE(sourceName(kind));
    for (int path = 0; path < 2; ++path) {
      const Decoded d = path == 0 ? decodeWhole(cut, kind, ZIRK_FORMAT_RGB888, 10, 10)
                                  : decodeIter(cut, kind, ZIRK_FORMAT_RGB888, 10, 10, {4, 4, 4});
      // Data that ends early is no failure for these entries, unlike a read error: the result
      // stays 1 and the half row is not written.
      EXPECT_EQ(d.result, 1);
      // The bottom three rows as in the whole file; the rest untouched.
      const size_t split = 7 * 10 * 3;
      EXPECT_TRUE(allMarked(std::vector<uint8_t>(d.pixels.begin(), d.pixels.begin() + split)));
      EXPECT_TRUE(std::equal(d.pixels.begin() + split, d.pixels.end(), ref.pixels.begin() + split));
    }
  }
}

TEST(BmpFaults, CallbackStreamsSkipToThePixelsAndNeedARewindToIterate) {
  // Twelve bytes between the palette and the pixels.
  const BmpSpec s = specOf(9, 5, 8, false, 4);
  auto bytes = makeBmp(s);
  const uint32_t dataOffset = 54 + 256 * 4;
  // The rows move from 54 + 1024 = 1078 to 1090, and the header is patched to match. A decoder
  // that ignored the new offset would show the filler as pixels.
  bytes.insert(bytes.begin() + dataOffset, 12, 0xEE);
  setLe32(bytes, 10, dataOffset + 12);
  StreamSource src(bytes, 5);
  const Decoded ref = decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, 9, 5);
  ASSERT_EQ(ref.result, 1);
  EXPECT_EQ(decodeWhole(src, Source::Callback, ZIRK_FORMAT_RGB888, 9, 5).pixels, ref.pixels);
  EXPECT_EQ(decodeTwoStep(src, Source::Callback, ZIRK_FORMAT_RGB888, 9, 5).pixels, ref.pixels);
  EXPECT_EQ(decodeIter(src, Source::Callback, ZIRK_FORMAT_RGB888, 9, 5, {2, 2, 2}).pixels,
            ref.pixels);

  CallbackStream& cb = src.callback();
  cb.pos = 0;
  DecInfo* dec =
      VELMZIRK_CreateDecInfoWithStream(&cb, src.size(), &CallbackStream::read,
                                       &CallbackStream::skip, nullptr, ZIRK_FORMAT_RGB888, 0);
  ASSERT_NE(dec, nullptr);
  auto out = outBuffer(9, 5, ZIRK_FORMAT_RGB888);
  // With no rewind callback the band iterator refuses the stream. The whole decode that follows
  // still finds the header, so the refusal must not consume any bytes.
  EXPECT_EQ(VELMZIRKI_DecodeBMPIterLine(dec, out.data(), 9, 5, 2), 0);
  EXPECT_EQ(dec->pDecodeState, nullptr);
  // A whole decode reads it in one pass from its start.
  EXPECT_EQ(VELMZIRKI_DecodeBMP(dec, out.data(), 9, 5), 1);
  EXPECT_EQ(out, ref.pixels);
  VELMZIRK_DestroyDecInfo(dec);
}

// Callbacks whose reads fail once `failAt` bytes have been delivered.
struct FailingStream {
  CallbackStream inner;
  uint32_t failAt = 0;
  static int32_t read(void* h, void* buffer, int32_t n) {
    auto& s = *static_cast<FailingStream*>(h);
    // Delivery is trimmed so that exactly failAt bytes can be read before the error: with failAt
    // 150 and position 140, a request for 32 is cut to 10 and the next read gives -1.
    if (s.inner.pos >= s.failAt) return -1;
    const int32_t room = static_cast<int32_t>(s.failAt - s.inner.pos);
    return CallbackStream::read(&s.inner, buffer, n < room ? n : room);
  }
  // Neither skip nor rewind looks at failAt, so a skip may pass it and the next read fails. After
  // a rewind, reads work again up to the same point.
  static int32_t skip(void* h, void* b, int32_t n) {
    return CallbackStream::skip(&static_cast<FailingStream*>(h)->inner, b, n);
  }
  static int32_t rewind(void* h, void* b, int32_t n) {
    return CallbackStream::rewind(&static_cast<FailingStream*>(h)->inner, b, n);
  }
};

TEST(BmpFaults, AReadErrorFailsTheEntriesAndReachesTheRowDecoders) {
  const BmpSpec s = specOf(10, 8, 24, false, 3);
  const auto bytes = makeBmp(s);
  // The callbacks get the address of fs, so fs must outlive the record. The full size is announced
  // while reads fail after the header and three rows, which makes this an error and not a file
  // that ends early.
  auto open = [&](FailingStream& fs) {
    fs.inner.data = bytes.data();
    fs.inner.size = static_cast<uint32_t>(bytes.size());
    fs.failAt = 54 + 3 * 32;
    return VELMZIRK_CreateDecInfoWithStream(&fs, fs.inner.size, &FailingStream::read,
                                            &FailingStream::skip, &FailingStream::rewind,
                                            ZIRK_FORMAT_RGB888, 0);
  };
  auto out = outBuffer(10, 8, ZIRK_FORMAT_RGB888);
  for (int entry = 0; entry < 3; ++entry) {
    SCOPED_TRACE(entry);
    FailingStream fs;
    DecInfo* dec = open(fs);
    ASSERT_NE(dec, nullptr);
    int32_t r = -1;
    if (entry == 0) r = VELMZIRKI_DecodeBMP(dec, out.data(), 10, 8);
    if (entry == 1) r = VELMZIRKI_DecodeBMPIter(dec, out.data(), 10, 8);
    if (entry == 2) {
      // The header lies before the failing point, so the set-up must succeed and the error must
      // surface in the second step.
      ASSERT_EQ(VELMZIRKI_PreInitBMP(dec, 1), 1);
      r = VELMZIRKI_DecodeBMPSKIA(dec, out.data(), 10, 8);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(dec->pDecodeState, nullptr);
    VELMZIRK_DestroyDecInfo(dec);
  }
  FailingStream fs;
  DecInfo* dec = open(fs);
  // Drives the row decoders directly. They report ZIRKI_BMP_READ_ERROR, where the entry points
  // above give 0, and the state is destroyed by hand here because no entry point does it.
  ZirkiBmpDecInfo* bmp = ZIRKI_BMP_Initialize(dec, 10, 8, out.data());
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(ZIRKI_BMP_Decode8bitBMP(bmp, bmp->pOutStart, 8), 0);  // not its depth
  EXPECT_EQ(ZIRKI_BMP_Decode24bitBMP(bmp, bmp->pOutStart, 8), ZIRKI_BMP_READ_ERROR);
  EXPECT_EQ(ZIRKI_BMP_DestroyBMP(dec), 1);
  EXPECT_EQ(dec->pDecodeState, nullptr);
  VELMZIRK_DestroyDecInfo(dec);
}

TEST(BmpFaults, UnknownDepthsAreRefusedByEveryEntry) {
  BmpSpec s = specOf(8, 4, 8, false);
  auto bytes = makeBmp(s);
  bytes[28] = 2;  // two bits a pixel
  StreamSource src(bytes);
  EXPECT_EQ(decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, 8, 4).result, 0);
  EXPECT_EQ(decodeTwoStep(src, Source::Memory, ZIRK_FORMAT_RGB888, 8, 4).result, 0);
  EXPECT_EQ(decodeIter(src, Source::Memory, ZIRK_FORMAT_RGB888, 8, 4, {4}).result, 0);
  Record rec(src, Source::Memory, ZIRK_FORMAT_RGB888);
  auto band = outBuffer(8, 4, ZIRK_FORMAT_RGB888);
  EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 8, 4, 4), 0);
  EXPECT_EQ(rec->pDecodeState, nullptr);
}

TEST(BmpFaults, ThePathStreamKeepsItsSource) {
  StreamSource src(makeBmp(specOf(6, 6, 24, false)));
  Record rec(src, Source::Path, ZIRK_FORMAT_RGB888);
  void* const source = rec->pIO->source;
  auto out = outBuffer(6, 6, ZIRK_FORMAT_RGB888);
  ASSERT_EQ(VELMZIRKI_DecodeBMP(rec.get(), out.data(), 6, 6), 1);
  ASSERT_EQ(VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), 6, 6), ZIRK_ITER_DONE);
  EXPECT_EQ(rec->pIO->source, source);
  // The stream still reads: a second decode gives the same pixels.
  auto again = outBuffer(6, 6, ZIRK_FORMAT_RGB888);
  ASSERT_EQ(VELMZIRKI_DecodeBMP(rec.get(), again.data(), 6, 6), 1);
  EXPECT_EQ(again, out);
}

TEST(BmpFaults, AnEntryReleasesAnotherEntrysRecord) {
  // 250 rows need three iterator calls, so after one call a decode is still pending when the next
  // entry takes over.
  StreamSource src(makeBmp(specOf(12, 250, 24, true, 8)));
  const Decoded ref = decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, 12, 250);
  for (Source kind : {Source::Memory, Source::Path}) {
    SCOPED_TRACE(sourceName(kind));
    Record rec(src, kind, ZIRK_FORMAT_RGB888);
    auto out = outBuffer(12, 250, ZIRK_FORMAT_RGB888);
    // Two-step header, then a whole decode.
    ASSERT_EQ(VELMZIRKI_PreInitBMP(rec.get(), 1), 1);
    EXPECT_EQ(VELMZIRKI_DecodeBMP(rec.get(), out.data(), 12, 250), 1);
    EXPECT_EQ(out, ref.pixels);
    EXPECT_EQ(rec->pDecodeState, nullptr);
    // An iterative decode under way, then the second step: refused, nothing left linked.
    ASSERT_EQ(VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), 12, 250), ZIRK_ITER_MORE);
    // The state left by the iterator is not a two-step header, so the second step must not decode
    // with it.
    EXPECT_EQ(VELMZIRKI_DecodeBMPSKIA(rec.get(), out.data(), 12, 250), 0);
    EXPECT_EQ(rec->pDecodeState, nullptr);
    // A band decode under way, then the iterator starts afresh.
    auto band = outBuffer(12, 10, ZIRK_FORMAT_RGB888);
    // Ten rows of 250 leave the band decoder's state linked; the iterator must drop it and begin
    // at the first row.
    ASSERT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 12, 250, 10), 1);
    out = outBuffer(12, 250, ZIRK_FORMAT_RGB888);
    int32_t r = ZIRK_ITER_MORE;
    while (r == ZIRK_ITER_MORE) r = VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), 12, 250);
    EXPECT_EQ(r, ZIRK_ITER_DONE);
    EXPECT_EQ(out, ref.pixels);
    // Negative row counts are refused.
    EXPECT_EQ(VELMZIRKI_DecodeBMPIterLine(rec.get(), out.data(), 12, 250, -1), 0);
    EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 12, 250, -1), 0);
  }
}

// Rows that start inside the info header: an offset up to three bytes short of the palette's
// start gives the two-step and band decoders an empty palette (the count truncates toward
// zero), so every index is past it and comes out black; four bytes short is a negative count.
TEST(BmpFaults, PixelDataStartingJustInsideTheHeaderHasAnEmptyPalette) {
  BmpSpec s = specOf(4, 2, 8, false);
  s.palette.clear();
  s.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> plain = makeBmp(s);
  for (const uint32_t offset : {50u, 51u, 52u, 53u, 54u}) {
    SCOPED_TRACE(offset);
    std::vector<uint8_t> bytes = plain;
    // At offset 51 the last three header bytes go and the first pixels take their place; at 54
    // nothing is removed.
    bytes.erase(bytes.begin() + offset, bytes.begin() + 54);  // the rows move up to the offset
    bytes[10] = static_cast<uint8_t>(offset);
    StreamSource src(bytes);
    // (51 - 54) / 4 truncates to 0 entries, which is accepted; (50 - 54) / 4 is -1, which is
    // refused.
    const int32_t expected = offset >= 51 ? 1 : 0;
    const std::vector<uint8_t> black(4 * 2 * 3, 0);
    for (const Source kind : {Source::Memory, Source::Path}) {
      SCOPED_TRACE(sourceName(kind));
      const Decoded twoStep = decodeTwoStep(src, kind, ZIRK_FORMAT_RGB888, 4, 2);
      EXPECT_EQ(twoStep.result, expected);
      if (expected == 1) {
        EXPECT_EQ(twoStep.pixels, black);
      }
      Record rec(src, kind, ZIRK_FORMAT_RGB888);
      std::vector<uint8_t> band = outBuffer(4, 2, ZIRK_FORMAT_RGB888);
      EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 4, 2, 2), expected);
      if (expected == 1) {
        EXPECT_EQ(band, black);
      }
    }
  }
}

TEST(BmpFaults, HeadersOutsideTheRulesAreRefused) {
  struct Case {
    const char* name;
    BmpSpec spec;
    // The two entries accept different headers, so each case states both results: the 52-, 108-
    // and 124-byte headers pass the two-step entry alone.
    int wholeResult, twoStepResult;
  };
  BmpSpec v4 = specOf(5, 3, 8, false);
  v4.headerSize = 108;
  BmpSpec v5 = specOf(5, 3, 24, false);
  v5.headerSize = 124;
  BmpSpec h52 = specOf(5, 3, 24, false);
  h52.headerSize = 52;
  BmpSpec bf32 = specOf(5, 3, 32, false);
  bf32.compression = 3;
  // These are plain byte-wide masks, yet both entries refuse bit fields at 32 bits.
  bf32.masks = {0xFF0000, 0xFF00, 0xFF};
  BmpSpec badMasks = specOf(5, 3, 16, false);
  // The blue mask 0x1E lacks the lowest bit of 0x1F, so the set matches neither 5-6-5 nor 5-5-5.
  badMasks.masks = {0xF800, 0x7E0, 0x1E};
  BmpSpec mask555 = specOf(5, 3, 16, false);
  mask555.masks = {0x7C00, 0x3E0, 0x1F};
  BmpSpec jpeg = specOf(5, 3, 24, false);
  jpeg.compression = 4;
  BmpSpec zeroWidth = specOf(5, 3, 24, false);
  zeroWidth.width = 0;
  zeroWidth.pixels.clear();
  const Case cases[] = {{"108-byte header", v4, 0, 1},
                        {"124-byte header", v5, 0, 1},
                        {"52-byte header", h52, 0, 1},
                        {"32-bit bit fields", bf32, 0, 0},
                        {"masks off the table", badMasks, 0, 0},
                        {"5-5-5 masks", mask555, 1, 1},
                        {"JPEG inside", jpeg, 0, 0},
                        {"zero width", zeroWidth, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSource src(makeBmp(c.spec));
    EXPECT_EQ(decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, 5, 3).result, c.wholeResult);
    EXPECT_EQ(decodeTwoStep(src, Source::Memory, ZIRK_FORMAT_RGB888, 5, 3).result, c.twoStepResult);
  }
  // A memory stream of 53 bytes.
  std::vector<uint8_t> shortFile = makeBmp(specOf(5, 3, 24, false));
  // One byte short of the 14-byte file header plus the 40-byte info header.
  shortFile.resize(53);
  StreamSource tiny(shortFile);
  EXPECT_EQ(decodeWhole(tiny, Source::Memory, ZIRK_FORMAT_RGB888, 5, 3).result, 0);
}

}  // namespace
}  // namespace yav::test::bmp
