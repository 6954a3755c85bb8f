// Refusals and failures: arguments that cannot be served, failed writes, out-of-range
// coefficients, custom tables the encoder cannot use, and the limits of the front end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jpeg_encoder/encoder_fixtures.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

std::vector<uint8_t> finishToVector(OlkJpegEncInfo* ctx, uint32_t* sizeOut = nullptr) {
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 1;
  olk_jpeg_enc_mcu_finish(ctx, &buffer, &size);
  if (sizeOut) *sizeOut = size;
  return buffer ? adoptStream(buffer, size) : std::vector<uint8_t>{};
}

TEST(Faults, WritesToAFullDeviceFailTheEncode) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device";
  for (const int h : {40, 600}) {
    std::vector<uint8_t> pixels = patternImage(64, h, 3);
    VelmZirkRawInfo raw = rawOf(pixels, 64, h, ZIRK_FORMAT_RGB888);
    EXPECT_EQ(olk_enc_jpeg_to_file(&raw, "/dev/full", 90), 0) << h;
    EXPECT_EQ(DBG_VELMZIRK_PEncodeJpegToFile(&raw, "/dev/full", 90), 0) << h;
    OlkJpegEncDestDesc desc = {OLK_DEST_FILE, std::fopen("/dev/full", "wb"), nullptr, 0};
    EXPECT_EQ(olk_enc_jpeg_to_file_full_buffer(&raw, &desc, 90), 0) << h;
  }
}

TEST(Faults, McuFinishAfterAFailedWriteReportsNothing) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device";
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::vector<uint8_t> pixels = patternImage(300, 64, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 300, 64, ZIRK_FORMAT_RGB888);
  OlkJpegEncDestDesc desc = {OLK_DEST_FILE, full, nullptr, 0};
  OlkJpegEncOptions options = {100, nullptr, 0};
  OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, nullptr);
  ASSERT_NE(ctx, nullptr);
  bool failed = false;
  for (uint32_t next = 0; !failed && next < 64;)
    failed = olk_jpeg_enc_muc_process(ctx, nullptr, &next) == 0;
  EXPECT_TRUE(failed);
  uint32_t size = 1;
  EXPECT_TRUE(finishToVector(ctx, &size).empty());
  EXPECT_EQ(size, 0u);
  std::fclose(full);
}

// A small stream sits whole in the FILE's own buffer until the finish: the count is reported
// only once the bytes have left it.
TEST(Faults, McuFinishToAFileReportsOnlyFlushedBytes) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device";
  std::vector<uint8_t> pixels = patternImage(32, 16, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 32, 16, ZIRK_FORMAT_RGB888);
  for (const char* path : {"/dev/full", "/dev/null"}) {
    SCOPED_TRACE(path);
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    OlkJpegEncDestDesc desc = {OLK_DEST_FILE, file, nullptr, 0};
    OlkJpegEncOptions options = {90, nullptr, 0};
    OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, nullptr);
    ASSERT_NE(ctx, nullptr);
    for (uint32_t next = 0; next < 16;) ASSERT_EQ(olk_jpeg_enc_muc_process(ctx, nullptr, &next), 1);
    uint8_t* buffer = nullptr;
    uint32_t size = 1;
    olk_jpeg_enc_mcu_finish(ctx, &buffer, &size);
    EXPECT_EQ(buffer, nullptr);
    if (std::string(path) == "/dev/full") {
      EXPECT_EQ(size, 0u);
    } else {
      EXPECT_GT(size, 100u);
    }
    std::fclose(file);
  }
}

TEST(Faults, CoefficientsOutOfRangeStillGiveAStrictStream) {
  YAV_REQUIRE_TOOL("djpeg");
  std::vector<uint8_t> none(1);
  VelmZirkRawInfo raw = rawOf(none, 16, 8, ZIRK_FORMAT_GRAY8);
  OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, nullptr, 0};
  OlkJpegEncOptions options = {100, nullptr, 0};
  OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, nullptr);
  ASSERT_NE(ctx, nullptr);
  int16_t blocks[2][64] = {};
  for (int k = 0; k < 64; ++k) {
    blocks[0][k] = static_cast<int16_t>(k % 2 ? 30000 : -30000);
    blocks[1][k] = static_cast<int16_t>(k % 3 ? -2048 : 1024);
  }
  int16_t* mcus[2][10] = {{blocks[0]}, {blocks[1]}};
  uint32_t next = 0;
  ASSERT_EQ(__olk_jpeg_enc_entroy_encoder(ctx, mcus, &next), 1);
  const std::vector<uint8_t> jpeg = finishToVector(ctx);
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(runTool({"djpeg", "-strict", "-pnm"}, jpeg).exitCode, 0);
}

TEST(Faults, MissingArgumentsAndBadCapacitiesAreRefused) {
  std::vector<uint8_t> pixels = patternImage(8, 8, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 8, 8, ZIRK_FORMAT_RGB888);
  VelmZirkRawInfo noPixels = raw;
  noPixels.pixels = nullptr;
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  EXPECT_EQ(olk_enc_jpeg_to_buffer(&raw, nullptr, &size, 75), 0);
  EXPECT_EQ(olk_enc_jpeg_to_buffer(&raw, &buffer, nullptr, 75), 0);
  EXPECT_EQ(olk_enc_jpeg_to_buffer(&noPixels, &buffer, &size, 75), 0);
  EXPECT_EQ(olk_enc_jpeg_to_file(&raw, nullptr, 75), 0);
  EXPECT_EQ(olk_enc_jpeg_to_stream(&raw, nullptr, 75, 1), 0);
  EXPECT_EQ(olk_enc_jpeg_to_stream_ex(&raw, nullptr, nullptr, 1), 0);
  size = -1;
  EXPECT_EQ(olk_enc_jpeg_to_buffer(&raw, &buffer, &size, 75), 0);
  EXPECT_EQ(VELMZIRK_PEncodeJpegToBuffer(&raw, &buffer, &size, 75), 0);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(buffer, nullptr);
  // A null buffer means a capacity of 0, whatever the size says.
  size = 1 << 20;
  ASSERT_EQ(olk_enc_jpeg_to_buffer(&raw, &buffer, &size, 75), 1);
  EXPECT_FALSE(adoptStream(buffer, static_cast<size_t>(size)).empty());
  // The front end wants a real buffer.
  buffer = nullptr;
  size = 0;
  debug_ZirkCodecError = 0;
  EXPECT_EQ(VELMZIRK_EncodeJpegToBuffer(&raw, &buffer, &size, 75), 0);
  EXPECT_EQ(debug_ZirkCodecError, 15u);
  OlkJpegEncDestDesc noFile = {OLK_DEST_FILE, nullptr, nullptr, 0};
  EXPECT_EQ(olk_enc_jpeg_to_file_full_buffer(&raw, &noFile, 75), 0);
}

TEST(Faults, StripsOutsideTheFrameHeightAndWidthLimitsAreRefused) {
  std::vector<uint8_t> pixels = patternImage(16, 16, 3);
  VelmZirkRawInfo strip = rawOf(pixels, 16, 16, ZIRK_FORMAT_RGB888);
  strip.stripMode = 1;
  strip.moreStrips = 1;
  for (const int32_t fullHeight : {0, 65536, 70000}) {
    strip.fullHeight = fullHeight;
    EXPECT_TRUE(encodeToBuffer(strip, 75).empty()) << fullHeight;
  }
  strip.fullHeight = 65535;
  EXPECT_FALSE(encodeToBuffer(strip, 75).empty());

  std::vector<uint8_t> row(50000 * 3);
  VelmZirkRawInfo wide = rawOf(row, 50000, 600, ZIRK_FORMAT_RGB888);  // pixels are not read
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  EXPECT_EQ(VELMZIRK_PEncodeJpegToBuffer(&wide, &buffer, &size, 75), 0);
  EXPECT_EQ(buffer, nullptr);
}

TEST(Faults, PlanarInputIsRefusedForStrips) {
  std::vector<uint8_t> pixels(16 * 600 + 2 * 8 * 300, 128);
  VelmZirkRawInfo raw = rawOf(pixels, 16, 600, ZIRK_FORMAT_YUV420P);
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  EXPECT_EQ(VELMZIRK_PEncodeJpegToBuffer(&raw, &buffer, &size, 75), 0);
  raw.height = 300;
  ASSERT_EQ(VELMZIRK_PEncodeJpegToBuffer(&raw, &buffer, &size, 75), 1);
  VELMZIRK_OsFree(buffer);
}

TEST(Faults, RawRecordsWhoseBufferWouldNotFit32BitsAreRefused) {
  EXPECT_EQ(VELMZIRK_CreateRawInfo(50000, 50000, ZIRK_FORMAT_RGBA8888), nullptr);
  VelmZirkRawInfo* raw = VELMZIRK_CreateRawInfo(10, 10, ZIRK_FORMAT_GRAY8);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->format, static_cast<uint32_t>(ZIRK_FORMAT_RGB565));
  EXPECT_EQ(debug_ZirkCodecError, 7u);
  VELMZIRK_DestroyRawInfo(raw);
  EXPECT_EQ(VELMZIRK_CreateRawInfo(0, 10, 0), nullptr);
  EXPECT_EQ(debug_ZirkCodecError, 12u);
  debug_ZirkCodecError = 99;
  EXPECT_EQ(VELMZIRK_CreateRawInfo(50001, 10, 0), nullptr);
  EXPECT_EQ(debug_ZirkCodecError, 99u);
  raw = VELMZIRK_CreateRawInfo(3, 3, ZIRK_FORMAT_YUV420P);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->pixels[16], 0);  // 9 + 2 x 2 x 2 = 17 bytes, cleared
  VELMZIRK_DestroyRawInfo(raw);
}

OlkJpegEncTables tables(uint32_t comps, const uint8_t (&c)[3][3], int numQuant = 2) {
  OlkJpegEncTables t = {};
  t.numComponents = comps;
  t.numQuantTables = numQuant;
  std::memset(t.quantTables, 16, sizeof t.quantTables);
  std::memcpy(t.compTables, c, sizeof c);
  return t;
}

OlkJpegEncInfo* open(VelmZirkRawInfo& raw, const OlkJpegEncTables* t) {
  OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, nullptr, 0};
  OlkJpegEncOptions options = {75, nullptr, 0};
  return olk_jpeg_enc_mcu_init(&raw, &desc, &options, t);
}

TEST(Faults, CustomTablesThatCannotBeServedAreRefused) {
  std::vector<uint8_t> pixels = patternImage(32, 32, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 32, 32, ZIRK_FORMAT_RGB888);
  const uint8_t c420[3][3] = {{0, 2, 2}, {1, 1, 1}, {1, 1, 1}};
  const uint8_t zeroFactor[3][3] = {{0, 2, 0}, {1, 1, 1}, {1, 1, 1}};
  const uint8_t missing[3][3] = {{0, 2, 2}, {3, 1, 1}, {1, 1, 1}};
  const uint8_t twelveBlocks[3][3] = {{0, 2, 2}, {1, 2, 2}, {1, 2, 2}};
  OlkJpegEncTables bad[] = {tables(2, c420),       tables(3, c420, 0), tables(3, c420, 5),
                            tables(3, zeroFactor), tables(3, missing), tables(3, twelveBlocks),
                            tables(3, c420)};
  bad[6].quantTables[1][10] = 0;
  for (const OlkJpegEncTables& t : bad) EXPECT_EQ(open(raw, &t), nullptr);

  // A layout that the RGB fetcher cannot fill fails the process call, not the set-up.
  const uint8_t c444[3][3] = {{0, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  const OlkJpegEncTables t444 = tables(3, c444);
  OlkJpegEncInfo* ctx = open(raw, &t444);
  ASSERT_NE(ctx, nullptr);
  uint32_t next = 0;
  EXPECT_EQ(olk_jpeg_enc_muc_process(ctx, nullptr, &next), 0);
  finishToVector(ctx);

  // One component is always sampled 1x1.
  const uint8_t gray22[3][3] = {{0, 2, 2}, {0, 0, 0}, {0, 0, 0}};
  const OlkJpegEncTables tGray = tables(1, gray22, 1);
  std::vector<uint8_t> plane(32 * 32, 77);
  VelmZirkRawInfo gray = rawOf(plane, 32, 32, ZIRK_FORMAT_GRAY8);
  ctx = open(gray, &tGray);
  ASSERT_NE(ctx, nullptr);
  for (uint32_t row = 0; row < 32; row += 8) {
    ASSERT_EQ(olk_jpeg_enc_muc_process(ctx, plane.data() + row * 32, &next), 1);
    EXPECT_EQ(next, row + 8);
  }
  const std::vector<uint8_t> jpeg = finishToVector(ctx);
  ASSERT_FALSE(jpeg.empty());
  if (haveTool("djpeg")) {
    EXPECT_EQ(runTool({"djpeg", "-strict", "-pnm"}, jpeg).exitCode, 0);
  }
}

TEST(Faults, McuInterfaceRefusesCallbacksAndNullFiles) {
  std::vector<uint8_t> pixels = patternImage(16, 16, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 16, 16, ZIRK_FORMAT_RGB888);
  OlkJpegEncOptions options = {75, nullptr, 0};
  OlkJpegEncDestDesc callback = {OLK_DEST_CALLBACK, nullptr, nullptr, 0};
  OlkJpegEncDestDesc noFile = {OLK_DEST_FILE, nullptr, nullptr, 0};
  EXPECT_EQ(olk_jpeg_enc_mcu_init(&raw, &callback, &options, nullptr), nullptr);
  EXPECT_EQ(olk_jpeg_enc_mcu_init(&raw, &noFile, &options, nullptr), nullptr);
  olk_jpeg_enc_mcu_finish(nullptr, nullptr, nullptr);
  // Column encoding needs a tables record.
  OlkJpegEncInfo* ctx = open(raw, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(__olk_jpeg_enc_col_encoder_init(ctx), 0);
  EXPECT_EQ(__olk_jpeg_enc_col_encoder_finish(ctx), 1);
  finishToVector(ctx);
}

TEST(Faults, QualityIsClampedDifferentlyByTheFrontEndAndTheCore) {
  std::vector<uint8_t> pixels = patternImage(24, 24, 3);
  VelmZirkRawInfo raw = rawOf(pixels, 24, 24, ZIRK_FORMAT_RGB888);
  const std::vector<uint8_t> q1 = encodeToBuffer(raw, 1), q100 = encodeToBuffer(raw, 100);
  EXPECT_EQ(encodeToBuffer(raw, 0), q1);
  EXPECT_EQ(encodeToBuffer(raw, 101), q100);
  EXPECT_EQ(encodeToBuffer(raw, UINT32_MAX), q100);
  const TempDir dir;
  for (const auto& [quality, expected] :
       {std::pair{-1, &q1}, std::pair{0, &q1}, std::pair{150, &q100}}) {
    ASSERT_EQ(VELMZIRK_EncodeJpegToFile(&raw, (dir / "q.jpg").c_str(), quality), 1);
    EXPECT_EQ(readFileBytes(dir / "q.jpg"), *expected) << quality;
  }
}

}  // namespace
}  // namespace yav::test
