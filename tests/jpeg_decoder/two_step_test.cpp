// The two-step decode: header first, pixels second.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

constexpr int kW = 157, kH = 93;

TEST(TwoStep, EqualsTheWholeDecodeOnEveryStreamKind) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 3), args), 700);
    const Decoded whole = decodeMemory(src.bytes(), kW, kH, 0);
    ASSERT_EQ(whole.status, Status::Ok);
    for (Source kind : kAllSources) {
      SCOPED_TRACE(sourceName(kind));
      DecInfo* record = src.record(kind, 0, ZIRK_OPT_THUMB_NONE);
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
      EXPECT_EQ(record->width, static_cast<uint32_t>(kW));
      EXPECT_EQ(record->outHeight, static_cast<uint32_t>(kH));
      std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 2, 0xEE);
      EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), 1);
      EXPECT_EQ(out, whole.pixels);
      EXPECT_EQ(record->pJpegInfo, nullptr);
      VELMZIRK_DestroyDecInfo(record);
    }
  }
}

TEST(TwoStep, ReportsTheSampledSizeRoundedUp) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3), {}));
  DecInfo* record = src.record(Source::Memory);
  ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 3), 1);
  EXPECT_EQ(record->outWidth, 53u);  // ceil(157 / 3)
  EXPECT_EQ(record->outHeight, 31u);
  EXPECT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 0), 0);
  EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);  // the record never frees a kept state
  VELMZIRK_DestroyDecInfo(record);
}

TEST(TwoStep, SampledDecodesFillExactlyTheAnnouncedSize) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kOddW = 161, kOddH = 121;  // no sample size divides these
  StreamSource src(encodeWithTool(makePicture(kOddW, kOddH, 3, 5), {}));
  for (const int s : {2, 3, 4, 8}) {
    SCOPED_TRACE(s);
    DecInfo* record = src.record(Source::Memory, 7, ZIRK_OPT_THUMB_NONE);
    ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, s), 1);
    const int w = static_cast<int>(record->outWidth), h = static_cast<int>(record->outHeight);
    EXPECT_EQ(w, (kOddW + s - 1) / s);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0);
    ASSERT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), s), 1);
    // Every pixel is stored (alpha 255), and the picture is the whole decode at that size.
    for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255) << i / 4;
    EXPECT_EQ(out, decodeMemory(src.bytes(), w, h, 7, ZIRK_OPT_FIT_EXACT).pixels);
    VELMZIRK_DestroyDecInfo(record);
  }
}

TEST(TwoStep, AbandonedOrRepeatedFirstStepsLeakNothing) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3), {"-progressive"}), 500);
  DecInfo* record = src.record(Source::Callback);
  ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
  ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
  EXPECT_NE(record->pJpegInfo, nullptr);
  EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);
  EXPECT_EQ(record->pJpegInfo, nullptr);
  EXPECT_EQ(ZIRKJ_DestroyJpegInfo(record), 1);
  VELMZIRK_DestroyDecInfo(record);
}

TEST(TwoStep, SecondStepAloneFailsAndCancelIsReported) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3), {}));
  DecInfo* record = src.record(Source::Memory);
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 2);
  EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), 0);
  ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
  storeCancel(*record, ZIRK_STATUS_CANCELLED);
  EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), ZIRK_STATUS_CANCELLED);
  EXPECT_EQ(record->pJpegInfo, nullptr);
  VELMZIRK_DestroyDecInfo(record);
}

// A check hook that answers 0 fails the second step, wherever it stops it; a cancel answers 6.
TEST(TwoStep, ACheckHookThatSaysStopFailsTheDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 3), args));
    for (const bool cancel : {false, true}) {
      DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
      ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
      if (cancel)
        record->pCheckFn = [](DecInfo* r, uint32_t) -> uint32_t {
          storeCancel(*r, ZIRK_STATUS_CANCELLED);
          return 1;
        };
      else
        record->pCheckFn = [](DecInfo*, uint32_t) -> uint32_t { return 0; };
      std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 2);
      EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), cancel ? ZIRK_STATUS_CANCELLED : 0);
      EXPECT_EQ(record->pJpegInfo, nullptr);
      VELMZIRK_DestroyDecInfo(record);
    }
  }
}

// The first step marks a record that no type detection has seen as a JPEG; the second resets
// the decode mode of a frame that is not above 1023 both ways, in the record too.
TEST(TwoStep, MarksTheRecordAsJpegAndResetsTheModeOfSmallFrames) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3), {}));
  DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_EQ(record->imageType, 0u);
  VELMZIRK_SetDecMode(record, ZIRK_MODE_SPEED_FULL);
  ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
  EXPECT_EQ(record->imageType, static_cast<uint32_t>(ZIRK_IMAGE_JPEG));
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 2);
  ASSERT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), 1);
  EXPECT_EQ(record->decodeMode, static_cast<uint32_t>(ZIRK_MODE_DEFAULT));
  VELMZIRK_DestroyDecInfo(record);
}

}  // namespace
}  // namespace yav::test

#include "runtime/window.h"

namespace yav::test {
namespace {

TEST(SetUpChain, DecodeFrameEqualsTheEntryAndStatesRelease) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 12), {"-progressive"}), 900);
  const Decoded whole = decodeMemory(src.bytes(), kW, kH, 8);
  for (Source kind : kAllSources) {
    SCOPED_TRACE(sourceName(kind));
    DecInfo* record = src.record(kind, 8, ZIRK_OPT_THUMB_NONE);
    ASSERT_NE(record, nullptr);
    {
      OwnedWindow window(record->pIO);
      ASSERT_TRUE(window.startAt(0));
      std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, 0xEE);
      EXPECT_EQ(ZIRKJ_DecodeFrame(record, &window.window(), out.data(), kW, kH), 1);
      EXPECT_EQ(out, whole.pixels);
      EXPECT_EQ(record->outWidth, static_cast<uint32_t>(kW));
    }
    {
      OwnedWindow window(record->pIO);
      ASSERT_TRUE(window.startAt(0));
      ZIRKJ_DecoderInfo* state = ZIRKJ_PreInitialize(record, &window.window());
      ASSERT_NE(state, nullptr);
      ZIRKJ_DeleteDecoderInfo(state);
      ZIRKJ_DeleteDecoderInfo(state);  // harmless twice
      VELMZIRK_OsFree(state);
    }
    VELMZIRK_DestroyDecInfo(record);
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The exported scaled row loops over a state from the set-up chain give the whole decode's
// bytes, and refuse what they do not serve.
TEST(RowLoops, ScaledLoopsEqualTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kSw = 80, kSh = 60;  // 1/2 of 160 x 120
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    StreamSource src(encodeWithTool(
        makePicture(160, 120, 3, 14),
        progressive ? std::vector<std::string>{"-progressive"} : std::vector<std::string>{}));
    const Decoded whole = decodeMemory(src.bytes(), kSw, kSh, 8);
    ASSERT_EQ(whole.status, Status::Ok);
    for (const bool eighthLoop : {false, true}) {
      DecInfo* record = src.record(Source::Memory, 8, ZIRK_OPT_THUMB_NONE);
      ASSERT_NE(record, nullptr);
      auto window = std::make_unique<OwnedWindow>(record->pIO);
      ASSERT_TRUE(window->startAt(0));
      std::vector<uint8_t> out(static_cast<size_t>(kSw) * kSh * 4, 0xEE);
      ZIRKJ_OutputRequest request{0, 0, out.data(), kSw, kSh};
      ZIRKJ_DecoderInfo* state = ZIRKJ_Initialize(record, &window->window(), &request);
      ASSERT_NE(state, nullptr);
      const uint32_t r = eighthLoop ? ZIRKJ_Decode_Dualcore_8to1(record, &request, state, kSh)
                                    : ZIRKJ_Decode_Dualcore_Nowait(record, &request, state, kSh, 1);
      if (progressive) {
        EXPECT_EQ(r, 0u);  // sequential frames only
      } else {
        EXPECT_NE(r, uint32_t{ZIRK_STATUS_FAIL});
        EXPECT_EQ(out, whole.pixels);
      }
      ZIRKJ_DeleteDecoderInfo(state);
      VELMZIRK_OsFree(state);
      window.reset();  // the window reads through the record's stream
      VELMZIRK_DestroyDecInfo(record);
    }
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// A sequential image cut in its lower half counts as decoded, one cut in its upper half does
// not; a progressive image cut in its AC scans counts as decoded at 1/8, which reads DC alone:
// from its first scan when that holds DC at full precision, else from the DC scans that the
// walk reached.
TEST(TwoStep, CutImagesAreDecodedByTheirKindAndScale) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 160, h = 480;
  TempDir dir;
  const std::string fullDc = (dir / "scans.txt").string();
  std::ofstream(fullDc) << "0,1,2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n";
  struct Case {
    std::vector<std::string> args;
    double keep;
    int32_t sampleSize, result;
  };
  const Case cases[] = {{{}, 0.8, 1, 1},
                        {{}, 0.25, 1, 0},
                        {{"-scans", fullDc}, 0.5, 8, 1},
                        {{"-progressive"}, 0.5, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " " << c.keep << " " << c.sampleSize);
    std::vector<uint8_t> bytes = encodeWithTool(makePicture(w, h, 3, 41), c.args);
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keep));
    StreamSource src(bytes);
    DecInfo* record = src.record(Source::Memory);
    ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, c.sampleSize), 1);
    std::vector<uint8_t> out(size_t{record->outWidth} * record->outHeight * 2);
    EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), c.sampleSize), c.result);
    EXPECT_EQ(record->pJpegInfo, nullptr);
    VELMZIRK_DestroyDecInfo(record);
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The full-size row loop over a state from the set-up chain polls the record's cancel word
// before every driver call, gives the whole decode's bytes and answers the last driver's
// status, and 0 once no row is left; the crop loop of a scaled state does the same.
TEST(RowLoops, FullSizeAndCropLoopsAnswerTheLastDriverStatus) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 15), {}));
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "Nto1 at 1/2" : "1to1");
    const int w = scaled ? kW / 2 : kW, h = scaled ? kH / 2 : kH;
    const Decoded whole = decodeMemory(src.bytes(), w, h, 8);
    ASSERT_EQ(whole.status, Status::Ok);
    DecInfo* record = src.record(Source::Memory, 8, ZIRK_OPT_THUMB_NONE);
    ASSERT_NE(record, nullptr);
    auto window = std::make_unique<OwnedWindow>(record->pIO);
    ASSERT_TRUE(window->startAt(0));
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0xEE);
    ZIRKJ_OutputRequest request{0, 0, out.data(), w, h};
    ZIRKJ_DecoderInfo* state = ZIRKJ_Initialize(record, &window->window(), &request);
    ASSERT_NE(state, nullptr);
    const auto loop = [&] {
      return scaled ? ZIRKJ_Decode_Dualcore_Nto1(record, &request, state, h, 1)
                    : ZIRKJ_Decode_Dualcore_1to1(record, &request, state, h);
    };
    storeCancel(*record, ZIRK_STATUS_CANCELLED);
    EXPECT_EQ(loop(), uint32_t{ZIRK_STATUS_CANCELLED});
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));  // no driver ran
    storeCancel(*record, 0);
    const uint32_t r = loop();
    EXPECT_TRUE(r == ZIRK_STATUS_ROW_MORE || r == ZIRK_STATUS_ROWS_DONE) << r;
    EXPECT_EQ(out, whole.pixels);
    EXPECT_EQ(loop(), 0u);
    ZIRKJ_DeleteDecoderInfo(state);
    VELMZIRK_OsFree(state);
    window.reset();  // the window reads through the record's stream
    VELMZIRK_DestroyDecInfo(record);
  }
}

}  // namespace
}  // namespace yav::test
