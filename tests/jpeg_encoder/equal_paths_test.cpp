// Paths that must give the same bytes: every destination, the six strips, the packed
// layouts, the MCU-row feed, entropy-only coding by rows and by columns, NV21 and YUYV
// against planar input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "jpeg_encoder/encoder_fixtures.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

// Encodes the same picture or the same coefficients along different routes of the encoder and
// requires identical streams. Whole-image routes are compared with encodeToBuffer. The stepwise
// routes go through a context: memoryContext makes it, the test feeds it rows, fetched samples or
// quantised blocks, and finishToVector ends it and takes the stream, after which no test touches
// that context again. The column route also needs its own init before the first column and its own
// finish before finishToVector.
uint32_t collect(uintptr_t user, uint8_t* data, uint32_t length) {
  // The callback's user value is the address of the receiving vector, cast to an integer by the
  // test.
  auto* out = reinterpret_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), data, data + length);
  return length;
}

std::vector<uint8_t> readBack(const std::filesystem::path& p) { return readFileBytes(p); }

// Every whole-image destination, and the strip encoders where the image is tall enough.
TEST(EqualPaths, FileBufferCallbackAndSixStripsGiveTheSameStream) {
  const TempDir dir;
  for (const uint32_t format :
       {ZIRK_FORMAT_RGB888, ZIRK_FORMAT_RGB565, ZIRK_FORMAT_GRAY8, ZIRK_FORMAT_RGBA8888}) {
    // 512 rows fill 32 MCU rows of 16 exactly, while 530 = 33 * 16 + 2 and 577 = 36 * 16 + 1 leave
    // a last row that is mostly padding.
    for (const int h : {21, 512, 530, 577}) {
      const int w = 50;
      const int bpp = format == ZIRK_FORMAT_RGB888   ? 3
                      : format == ZIRK_FORMAT_RGB565 ? 2
                      : format == ZIRK_FORMAT_GRAY8  ? 1
                                                     : 4;
      std::vector<uint8_t> pixels = patternImage(w, h, bpp);
      VelmZirkRawInfo raw = rawOf(pixels, w, h, format);
      const std::vector<uint8_t> expected = encodeToBuffer(raw, 90);
      // encodeToBuffer answers a failure with an empty vector, so without this check two failed
      // encodes would compare as equal.
      ASSERT_FALSE(expected.empty());
      SCOPED_TRACE(testing::Message() << "format " << format << " height " << h);

      ASSERT_EQ(olk_enc_jpeg_to_file(&raw, (dir / "a.jpg").c_str(), 90), 1);
      EXPECT_EQ(readBack(dir / "a.jpg"), expected);

      // The test never closes this FILE and reads the file back straight after the call, so the
      // bytes must have reached it by the time the call returns.
      OlkJpegEncDestDesc fileDesc = {OLK_DEST_FILE, std::fopen((dir / "b.jpg").c_str(), "wb"),
                                     nullptr, 0};
      ASSERT_EQ(olk_enc_jpeg_to_file_full_buffer(&raw, &fileDesc, 90), 1);
      EXPECT_EQ(readBack(dir / "b.jpg"), expected);

      // 16 bytes are too few for any of these streams, so the encoder has to replace the block. It
      // comes from VELMZIRK_OsMalloc because adoptStream frees the final one with VELMZIRK_OsFree.
      OlkJpegEncDestDesc memDesc = {OLK_DEST_FILE, nullptr,
                                    static_cast<uint8_t*>(VELMZIRK_OsMalloc(16)), 16};
      ASSERT_EQ(olk_enc_jpeg_to_buffer_full_buffer(&raw, &memDesc, 90), 1);
      // After the call, capacity is read as the stream's length, and pBuffer may be another block
      // than the one handed in.
      EXPECT_EQ(adoptStream(memDesc.pBuffer, memDesc.capacity), expected);

      std::vector<uint8_t> streamed;
      ASSERT_EQ(olk_enc_jpeg_to_stream(&raw, collect, 90, reinterpret_cast<uintptr_t>(&streamed)),
                1);
      EXPECT_EQ(streamed, expected);

      // size goes in as the block's capacity and is read back as the stream's length.
      uint8_t* buffer = static_cast<uint8_t*>(VELMZIRK_OsMalloc(3000));
      int32_t size = 3000;
      ASSERT_EQ(VELMZIRK_EncodeJpegToBuffer(&raw, &buffer, &size, 90), 1);
      EXPECT_EQ(adoptStream(buffer, static_cast<size_t>(size)), expected);

      // Here the encoder starts with no block at all and has to provide one.
      buffer = nullptr;
      size = 0;
      ASSERT_EQ(VELMZIRK_PEncodeJpegToBuffer(&raw, &buffer, &size, 90), 1);
      EXPECT_EQ(adoptStream(buffer, static_cast<size_t>(size)), expected);

      ASSERT_EQ(DBG_VELMZIRK_PEncodeJpegToFile(&raw, (dir / "c.jpg").c_str(), 90), 1);
      EXPECT_EQ(readBack(dir / "c.jpg"), expected);
    }
  }
}

TEST(EqualPaths, LaterStripsBeginWithTheRestartMarkerOfTheirFirstRow) {
  // 512 rows: strips of 96 rows start at MCU rows 6, 12, 18, 24 and 30.
  const int w = 20, h = 512;
  std::vector<uint8_t> pixels = patternImage(w, h, 3);
  VelmZirkRawInfo raw = rawOf(pixels, w, h, ZIRK_FORMAT_RGB888);
  // The marker before MCU row n is 0xD0 + (n - 1) % 8. For row 12 that is 11 % 8 = 3, so 0xD3; for
  // row 24 it is 23 % 8 = 7, so 0xD7.
  const uint8_t expected[] = {0xD5, 0xD3, 0xD1, 0xD7, 0xD5};
  for (int i = 1; i < 6; ++i) {
    VelmZirkRawInfo strip = raw;
    strip.pixels = pixels.data() + static_cast<size_t>(96 * i) * w * 3;
    // Five strips of 96 rows cover 480 of the 512, which leaves 32 for the sixth.
    strip.height = i < 5 ? 96 : 32;
    strip.stripMode = 1;
    strip.notFirstStrip = 1;
    strip.moreStrips = i < 5;
    strip.fullHeight = h;
    // Counted in pixel rows of the full image, not in MCU rows: strip 2 starts at 192.
    strip.stripFirstRow = 96 * i;
    const std::vector<uint8_t> bytes = encodeToBuffer(strip, 75);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], expected[i - 1]) << "strip " << i;
  }
}

TEST(EqualPaths, Rgb888RgbaAndBgraGiveTheSameStream) {
  const int w = 45, h = 33;
  std::vector<uint8_t> rgb = patternImage(w, h, 3), rgba, bgra;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // The two layouts get opposite alpha bytes, for example 21 and 234 at i = 3, so an encoder
    // that let alpha into the colours would give different streams.
    const uint8_t alpha = static_cast<uint8_t>(i * 7);
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], alpha});
    bgra.insert(bgra.end(), {rgb[i + 2], rgb[i + 1], rgb[i], static_cast<uint8_t>(~alpha)});
  }
  const std::vector<uint8_t> expected = encodeToBuffer(rawOf(rgb, w, h, ZIRK_FORMAT_RGB888), 85);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(encodeToBuffer(rawOf(rgba, w, h, ZIRK_FORMAT_RGBA8888), 85), expected);
  EXPECT_EQ(encodeToBuffer(rawOf(bgra, w, h, ZIRK_FORMAT_BGRA8888), 85), expected);
}

// Planar 4:2:0 frame of the pattern: Y plane, then U, then V.
struct Planar {
  // cw and ch are the chroma sides, halved and rounded up: 37 x 53 has chroma planes of 19 x 27.
  // y(), u() and v() point into bytes and hold only while that vector is not reallocated.
  int w, h, cw, ch;
  std::vector<uint8_t> bytes;
  uint8_t* y() { return bytes.data(); }
  uint8_t* u() { return bytes.data() + static_cast<size_t>(w) * h; }
  uint8_t* v() { return u() + static_cast<size_t>(cw) * ch; }
};

Planar planarPattern(int w, int h) {
  Planar p{w, h, (w + 1) / 2, (h + 1) / 2, {}};
  const std::vector<uint8_t> y = patternImage(w, h, 1);
  const std::vector<uint8_t> c = patternImage(p.cw, p.ch, 2);
  p.bytes = y;
  // The chroma pattern is interleaved in pairs; the pass with i = 0 appends the first byte of each
  // pair as the U plane, the pass with i = 1 the second as V.
  for (int i = 0; i < 2; ++i)
    for (size_t k = 0; k < c.size() / 2; ++k) p.bytes.push_back(c[2 * k + i]);
  return p;
}

std::vector<uint8_t> finishToVector(OlkJpegEncInfo* ctx) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  olk_jpeg_enc_mcu_finish(ctx, &buffer, &size);
  // A null buffer becomes an empty vector, which the callers' checks then see as a failure.
  return buffer ? adoptStream(buffer, size) : std::vector<uint8_t>{};
}

OlkJpegEncInfo* memoryContext(VelmZirkRawInfo& raw, uint32_t quality,
                              const OlkJpegEncTables* tables = nullptr) {
  OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, static_cast<uint8_t*>(VELMZIRK_OsMalloc(64)),
                             64};
  OlkJpegEncOptions options = {quality, nullptr, 0};
  OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, tables);
  // The starting block stays with this function only if no context was made; otherwise the
  // stream's block comes back through finishToVector, which frees it.
  if (!ctx) VELMZIRK_OsFree(desc.pBuffer);
  return ctx;
}

TEST(EqualPaths, McuRowFeedEqualsTheWholeEncode) {
  for (const auto& size : {std::pair{16, 16}, std::pair{40, 40}, std::pair{37, 53}}) {
    const int w = size.first, h = size.second;
    Planar p = planarPattern(w, h);
    VelmZirkRawInfo raw = rawOf(p.bytes, w, h, ZIRK_FORMAT_YUV420P);
    const std::vector<uint8_t> expected = encodeToBuffer(raw, 80);

    OlkJpegEncInfo* ctx = memoryContext(raw, 80);
    ASSERT_NE(ctx, nullptr);
    uint8_t* header = nullptr;
    uint32_t headerBytes = 0;
    olk_jpeg_enc_mcu__get_encdata(ctx, &header, &headerBytes);
    // The header can be read before any row is fed, and its length is the same for all three
    // sizes.
    EXPECT_EQ(headerBytes, 629u);
    uint32_t next = 0;
    for (int row = 0; row < h; row += 16) {
      // One MCU row: 16 Y rows of w bytes, then 8 rows of U and of V (only those the image has).
      const int rows = std::min(16, h - row), crows = (rows + 1) / 2;
      // For w = 37 the Y rows take 592 bytes, U starts at 592 and V at 592 + 8 * 19 = 744, 896
      // bytes in all. These offsets stay put in a short last row, where the unused Y and U rows
      // remain zero and must not affect the stream.
      std::vector<uint8_t> mcu(16 * static_cast<size_t>(w) + 16 * static_cast<size_t>(p.cw));
      std::memcpy(mcu.data(), p.y() + static_cast<size_t>(row) * w, static_cast<size_t>(rows) * w);
      std::memcpy(mcu.data() + 16 * w, p.u() + static_cast<size_t>(row / 2) * p.cw,
                  static_cast<size_t>(crows) * p.cw);
      std::memcpy(mcu.data() + 16 * w + 8 * p.cw, p.v() + static_cast<size_t>(row / 2) * p.cw,
                  static_cast<size_t>(crows) * p.cw);
      // Cuts the block after the last V row the image has: at h = 53 the last feed has 5 Y rows
      // and 3 chroma rows, so 592 + 152 + 57 = 801 bytes.
      mcu.resize(16 * static_cast<size_t>(w) + 8 * static_cast<size_t>(p.cw) +
                 static_cast<size_t>(crows) * p.cw);
      ASSERT_EQ(olk_jpeg_enc_muc_process(ctx, mcu.data(), &next), 1);
      // Progress is counted in whole MCU rows, so it ends at 64 for a height of 53.
      EXPECT_EQ(next, static_cast<uint32_t>(row + 16));
    }
    EXPECT_EQ(finishToVector(ctx), expected) << w << "x" << h;
  }
}

TEST(EqualPaths, Nv21AndYuyvFetchersEqualPlanarInput) {
  const int w = 38, h = 27;
  Planar p = planarPattern(w, h);
  VelmZirkRawInfo raw = rawOf(p.bytes, w, h, ZIRK_FORMAT_YUV420P);
  const std::vector<uint8_t> expected = encodeToBuffer(raw, 70);

  std::vector<uint8_t> nv21(p.y(), p.y() + static_cast<size_t>(w) * h);
  // NV21 stores each chroma pair with V first.
  for (int i = 0; i < p.cw * p.ch; ++i) nv21.insert(nv21.end(), {p.v()[i], p.u()[i]});
  // YUYV whose even rows carry the planar chroma and odd rows other values.
  std::vector<uint8_t> yuyv;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      const size_t c = static_cast<size_t>(y / 2) * p.cw + x / 2;
      // XOR with a non-zero constant changes each odd-row value, so a fetcher that averaged row
      // pairs or read the odd row would not match the planar stream.
      const uint8_t u = y % 2 ? uint8_t(p.u()[c] ^ 0x55) : p.u()[c];
      const uint8_t v = y % 2 ? uint8_t(p.v()[c] ^ 0x33) : p.v()[c];
      yuyv.insert(yuyv.end(), {p.y()[y * w + x], u, p.y()[y * w + x + 1], v});
    }

  for (const bool useNv21 : {true, false}) {
    OlkJpegEncInfo* ctx = memoryContext(raw, 70);
    ASSERT_NE(ctx, nullptr);
    ctx->pInPlane[0] = nv21.data();
    ctx->pInPlane[2] = nv21.data() + static_cast<size_t>(w) * h;
    ctx->pInPixels = yuyv.data();
    // The test drives the steps itself: fetch at nextRow, compress, then move nextRow on by 16. 27
    // rows take two turns.
    while (ctx->nextRow < h) {
      ASSERT_EQ(useNv21 ? __olk_jpeg_enc_get_raw_pvu_data(ctx)
                        : __olk_jpeg_enc_get_raw_mirovan422_data(ctx),
                1u);
      ASSERT_EQ(__olk_jpeg_enc_compress_data(ctx, ctx->pSampleRows->pRows), 1);
      ctx->nextRow = static_cast<uint16_t>(ctx->nextRow + 16);
    }
    EXPECT_EQ(finishToVector(ctx), expected) << (useNv21 ? "NV21" : "YUYV");
  }
}

// Quantised blocks of random small values, one MCU of ten block pointers each.
struct Mcus {
  // Owns the values; mcus only points into this vector, so it must not be resized. Of the ten
  // slots per MCU just the first "blocks" are set, the rest stay null.
  std::vector<int16_t> coefficients;
  std::unique_ptr<int16_t*[][10]> mcus;
  Mcus(size_t count, int blocks, unsigned seed)
      : coefficients(count * blocks * 64), mcus(std::make_unique<int16_t*[][10]>(count)) {
    // A fixed seed makes equal arguments give equal coefficients, so a test can build the same set
    // again for a second encoder. It needs a fresh set, since coding can write to the blocks.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(-40, 40), dc(-1000, 1000), pick(0, 9);
    // Index 0 of each 64 is the DC value. Of the others at least seven in ten are zero on average,
    // which gives the entropy coder zero runs to code.
    for (size_t i = 0; i < coefficients.size(); ++i)
      coefficients[i] = static_cast<int16_t>(i % 64 == 0     ? dc(rng)
                                             : pick(rng) < 7 ? 0
                                                             : small(rng));
    for (size_t m = 0; m < count; ++m)
      for (int b = 0; b < blocks; ++b) mcus[m][b] = &coefficients[(m * blocks + b) * 64];
  }
};

OlkJpegEncTables tables420(uint32_t restartFlag) {
  OlkJpegEncTables t = {};
  t.numComponents = 3;
  t.numQuantTables = 2;
  for (int k = 0; k < 64; ++k) {
    t.quantTables[0][k] = olk_luminanceQuantTbl[k];
    t.quantTables[1][k] = olk_chrominanceQuantTbl[k];
  }
  t.restartFlag = restartFlag;
  t.expectedSize = 20000;
  // Sampling 2 x 2, 1 x 1 and 1 x 1 makes 4 + 1 + 1 = 6 blocks per MCU, the count the callers pass
  // to Mcus.
  const uint8_t comps[3][3] = {{0, 2, 2}, {1, 1, 1}, {1, 1, 1}};
  std::memcpy(t.compTables, comps, sizeof comps);
  return t;
}

TEST(EqualPaths, CoefficientsByColumnsEqualCoefficientsByRowsWithRestarts) {
  YAV_REQUIRE_TOOL("djpeg");
  const int w = 70, h = 50;  // 5 MCUs across, 4 MCU rows
  const int across = 5, down = 4;
  std::vector<uint8_t> none(1);
  VelmZirkRawInfo raw = rawOf(none, w, h, ZIRK_FORMAT_YUV420P);

  const OlkJpegEncTables withRestarts = tables420(1);
  Mcus byRows(across * down, 6, 7);
  OlkJpegEncInfo* ctx = memoryContext(raw, 0, &withRestarts);
  ASSERT_NE(ctx, nullptr);
  uint32_t next = 0;
  for (int r = 0; r < down; ++r)
    ASSERT_EQ(__olk_jpeg_enc_entroy_encoder(ctx, &byRows.mcus[r * across], &next), 1);
  // 4 MCU rows of 16, beyond the image's 50 rows.
  EXPECT_EQ(next, 64u);
  const std::vector<uint8_t> expected = finishToVector(ctx);
  ASSERT_FALSE(expected.empty());
  // Equality alone would not show that the reference is a valid stream; with -strict, djpeg treats
  // warnings as errors too.
  EXPECT_EQ(runTool({"djpeg", "-strict", "-pnm"}, expected).exitCode, 0);

  // The reference was made with restartFlag 1, yet the joined columns must equal it for 0 as well:
  // the column route puts in restarts whatever the flag says.
  for (const uint32_t restartFlag : {1u, 0u}) {
    const OlkJpegEncTables t = tables420(restartFlag);
    Mcus columns(across * down, 6, 7);
    auto column = std::make_unique<int16_t*[][10]>(down);
    ctx = memoryContext(raw, 0, &t);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(__olk_jpeg_enc_col_encoder_init(ctx), 1);
    uint32_t nextColumn = 0;
    for (int c = 0; c < across; ++c) {
      // Gathers one column from blocks stored row by row: for c = 2, r = 1, b = 3 the block is (1
      // * 5 + 2) * 6 + 3 = 45, at coefficient 2880.
      for (int r = 0; r < down; ++r)
        for (int b = 0; b < 6; ++b)
          column[r][b] = &columns.coefficients[((r * across + c) * 6 + b) * 64];
      ASSERT_EQ(__olk_jpeg_enc_col_entroy_encoder(ctx, column.get(), &nextColumn), 1);
    }
    // 5 MCUs of 16 columns, past the image's width of 70.
    EXPECT_EQ(nextColumn, 80u);
    ASSERT_EQ(__olk_jpeg_enc_col_encoder_finish(ctx), 1);
    const std::vector<uint8_t> joined = finishToVector(ctx);
    EXPECT_EQ(joined, expected) << "restartFlag " << restartFlag;
    EXPECT_EQ(runTool({"djpeg", "-strict", "-pnm"}, joined).exitCode, 0);
  }
}

// The expected size only sizes the rows' first buffers: a hint of gigabytes for one MCU row
// neither fails the set-up nor changes a byte.
TEST(EqualPaths, CoefficientsByColumnsServeAnyExpectedSize) {
  // Two MCUs in a single MCU row, so a column is one MCU and mcus[c] can be passed as it is, with
  // no regrouping.
  const int w = 32, h = 16, across = 2;
  std::vector<uint8_t> none(1);
  VelmZirkRawInfo raw = rawOf(none, w, h, ZIRK_FORMAT_YUV420P);
  const OlkJpegEncTables reference = tables420(1);
  Mcus byRows(across, 6, 11);
  OlkJpegEncInfo* ctx = memoryContext(raw, 0, &reference);
  ASSERT_NE(ctx, nullptr);
  uint32_t next = 0;
  ASSERT_EQ(__olk_jpeg_enc_entroy_encoder(ctx, byRows.mcus.get(), &next), 1);
  const std::vector<uint8_t> expected = finishToVector(ctx);
  ASSERT_FALSE(expected.empty());

  // Runs from no hint at all to the largest the field holds; 0x80000000 is the first value that no
  // longer fits a signed 32-bit integer.
  for (const uint32_t expectedSize : {0u, 20000u, 0x80000000u, UINT32_MAX}) {
    OlkJpegEncTables t = tables420(1);
    t.expectedSize = expectedSize;
    Mcus columns(across, 6, 11);
    ctx = memoryContext(raw, 0, &t);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(__olk_jpeg_enc_col_encoder_init(ctx), 1) << expectedSize;
    uint32_t nextColumn = 0;
    for (int c = 0; c < across; ++c)
      ASSERT_EQ(__olk_jpeg_enc_col_entroy_encoder(ctx, &columns.mcus[c], &nextColumn), 1);
    ASSERT_EQ(__olk_jpeg_enc_col_encoder_finish(ctx), 1);
    EXPECT_EQ(finishToVector(ctx), expected) << expectedSize;
  }
}

TEST(EqualPaths, CoefficientSixtyThreeIsNeverCodedAndIsCleared) {
  std::vector<uint8_t> none(1);
  VelmZirkRawInfo raw = rawOf(none, 8, 8, ZIRK_FORMAT_GRAY8);
  // The same seed makes both sets equal until the next line. 77 lies outside the -40 to 40 drawn
  // for AC values, so they are sure to differ at index 63.
  Mcus a(1, 1, 3), b(1, 1, 3);
  b.coefficients[63] = 77;  // natural index 63 is zigzag position 63
  std::vector<uint8_t> streams[2];
  Mcus* sets[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    OlkJpegEncInfo* ctx = memoryContext(raw, 50);
    ASSERT_NE(ctx, nullptr);
    uint32_t next = 0;
    ASSERT_EQ(__PendorJpegEncEntroyEncoder(ctx, sets[i]->mcus.get(), &next), 1);
    streams[i] = finishToVector(ctx);
  }
  EXPECT_EQ(streams[0], streams[1]);
  // The encoder writes the zero into the caller's own block, so the input is not left as it was.
  EXPECT_EQ(b.coefficients[63], 0);
}

}  // namespace
}  // namespace yav::test
