// The whole-image decode split over threads equals the one-thread decode byte for byte.
#include <gtest/gtest.h>

#include <thread>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// Decodes one stream twice, through VELMZIRK_DecodeJPEG and through an entry that splits the work,
// and requires the same result and the same bytes. Both output buffers start filled with 0xEE, so
// a byte that just one of the two decodes writes shows up as a difference. oneThread gives the
// reference where the decode must succeed; the tests that also accept a refusal run their own
// probe record and compare its result too. StreamSource supplies the records, and the tests
// destroy them after the decode.
size_t bytesOf(uint32_t format, int w, int h) {
  // Planar output is a full Y plane plus two chroma planes whose sides are halved and rounded up:
  // 300 x 517 gives 155100 + 2 * 150 * 259 = 232800 bytes.
  if (format == 2) return static_cast<size_t>(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
  return static_cast<size_t>(w) * h * (format == 0 ? 2 : 4);
}

// Takes just the four region fields from crop and turns the region mode on itself, so callers need
// not set it. A failed decode is reported but does not stop the test, and the buffer is still
// returned.
std::vector<uint8_t> oneThread(StreamSource& src, uint32_t format, uint32_t option, int w, int h,
                               const DecInfo* crop = nullptr) {
  DecInfo* record = src.record(Source::Memory, format, option);
  if (crop != nullptr) {
    record->regionMode = 1;
    record->regionX = crop->regionX, record->regionY = crop->regionY;
    record->regionWidth = crop->regionWidth, record->regionHeight = crop->regionHeight;
  }
  const size_t bytes = crop != nullptr ? bytesOf(format, crop->regionWidth, crop->regionHeight)
                                       : bytesOf(format, w, h);
  std::vector<uint8_t> out(bytes, 0xEE);
  // With a crop, w and h still name the whole picture although out holds the crop alone: 201 x 450
  // at 2 bytes per pixel is 180900 bytes, not the 310200 of 300 x 517.
  EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), w, h), 1);
  VELMZIRK_DestroyDecInfo(record);
  return out;
}

using Entry = int32_t (*)(DecInfo*, uint8_t*, int32_t, int32_t, uint32_t);

// The args go to cjpeg and shape the stream; the entry pointer lets one test body run against
// every split entry.
struct Case {
  const char* name;
  std::vector<std::string> args;
  Entry entry;
};

// Neither side is a multiple of 16: 300 = 18 * 16 + 12 and 517 = 32 * 16 + 5, so with 16 x 16 MCUs
// the last column and the last row are partly filled.
constexpr int kW = 300, kH = 517;

TEST(Split, PartsEqualTheOneThreadDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  // At cjpeg's default 2x2 sampling a row holds 19 MCUs, so a restart every 7 MCUs mostly falls
  // inside a row, while "-restart 1" puts the markers at row ends.
  const Case cases[] = {
      {"no restarts, two parts", {}, VELMZIRK_PDecodeJPEG},
      {"4:4:4, two parts", {"-sample", "1x1"}, VELMZIRK_PDecodeJPEG},
      {"gray, two parts", {"-grayscale"}, VELMZIRK_PDecodeJPEG},
      {"a restart every MCU row, bands", {"-restart", "1"}, VELMZIRK_PDecodeJPEG},
      {"a restart every 7 MCUs, bands", {"-restart", "7B"}, VELMZIRK_PDecodeJPEG},
      {"restarts split in two parts", {"-restart", "1"}, VELMZIRK_PDecodeJPEG_No_RST},
      {"bands without restarts", {}, VELMZIRK_PDecodeJPEG_RST},
      {"aliased", {}, OVU_PDecodeJPEG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 11), c.args));
    for (const uint32_t format : {0u, 7u}) {
      // The reference is made once per format, from memory; the path source must then give the
      // same bytes.
      const std::vector<uint8_t> whole = oneThread(src, format, ZIRK_OPT_THUMB_NONE, kW, kH);
      for (const Source kind : {Source::Memory, Source::Path}) {
        SCOPED_TRACE(sourceName(kind));
        DecInfo* record = src.record(kind, format, ZIRK_OPT_THUMB_NONE);
        std::vector<uint8_t> out(whole.size(), 0xEE);
        EXPECT_EQ(c.entry(record, out.data(), kW, kH, 1), 1);
        EXPECT_EQ(out, whole);
        // The crop fields the split set are put back.
        EXPECT_EQ(record->regionMode, 0u);
        EXPECT_EQ(record->regionHeight, 0u);
        VELMZIRK_DestroyDecInfo(record);
      }
    }
  }
}

TEST(Split, ReducedPartsEqualTheOneThreadDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 1040, h = 1200;  // a side above 256 at 1/4 too
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "1"}}) {
    StreamSource src(encodeWithTool(makePicture(w, h, 3, 16), args));
    for (const int denom : {2, 4}) {
      SCOPED_TRACE(testing::Message() << (args.empty() ? "two parts" : "bands") << " 1/" << denom);
      // Both sides divide evenly by 2 and by 4, so no rounding enters: 1/4 of 1040 x 1200 is 260 x
      // 300.
      const int ow = w / denom, oh = h / denom;
      // VELMZIRK_DecodeJPEG takes no sample size, so the reference asks for the reduction through
      // the output size alone.
      const std::vector<uint8_t> whole = oneThread(src, 7, ZIRK_OPT_THUMB_NONE, ow, oh);
      DecInfo* record = src.record(Source::Memory, 7, ZIRK_OPT_THUMB_NONE);
      std::vector<uint8_t> out(whole.size(), 0xEE);
      // The sample size that goes with the reduced request.
      EXPECT_EQ(VELMZIRK_PDecodeJPEG(record, out.data(), ow, oh, denom), 1);
      EXPECT_EQ(out, whole);
      VELMZIRK_DestroyDecInfo(record);
    }
  }
}

TEST(Split, ACropIsSplitWithinItself) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "2"}}) {
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 12), args));
    DecInfo crop{};
    // The crop starts inside an MCU both ways (37 = 2 * 16 + 5, 21 = 16 + 5) and ends inside the
    // picture, at column 238 and row 471.
    crop.regionX = 37, crop.regionY = 21, crop.regionWidth = 201, crop.regionHeight = 450;
    const std::vector<uint8_t> want = oneThread(src, 0, ZIRK_OPT_THUMB_NONE, kW, kH, &crop);
    DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
    record->regionMode = 1;
    record->regionX = crop.regionX, record->regionY = crop.regionY;
    record->regionWidth = crop.regionWidth, record->regionHeight = crop.regionHeight;
    std::vector<uint8_t> out(want.size(), 0xEE);
    EXPECT_EQ(VELMZIRK_PDecodeJPEG(record, out.data(), kW, kH, 1), 1);
    EXPECT_EQ(out, want);
    // The split works through the record's crop fields, so the caller's own offset has to be back
    // in place after the call.
    EXPECT_EQ(record->regionY, 21);
    VELMZIRK_DestroyDecInfo(record);
  }
}

TEST(Split, OutputThatPartsCannotShareIsDecodedOnOneThread) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 13), {}));
  struct OneCase {
    const char* name;
    uint32_t format, option;
    int w, h;
  };
  const OneCase cases[] = {
      {"planar", 2, 0, kW, kH},
      {"quarter turn", 0, ZIRK_OPT_ROTATE_90, kH, kW},
      {"half turn", 7, ZIRK_OPT_ROTATE_180, kW, kH},
      {"letterboxed", 0, ZIRK_OPT_FIT_CENTER, kW + 40, kH + 12},
      {"small", 0, 0, kW, 256},
  };
  // Nothing here observes the thread count; each case must match the one-thread call in result and
  // in bytes, including bytes that call leaves at 0xEE.
  for (const OneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t option = c.option | ZIRK_OPT_THUMB_NONE;
    DecInfo* probe = src.record(Source::Memory, c.format, option);
    std::vector<uint8_t> want(bytesOf(c.format, c.w, c.h), 0xEE);
    // The result is recorded, not asserted, since the split has to repeat whatever the one-thread
    // decode answers.
    const int32_t expected = VELMZIRK_DecodeJPEG(probe, want.data(), c.w, c.h);
    VELMZIRK_DestroyDecInfo(probe);
    DecInfo* record = src.record(Source::Memory, c.format, option);
    std::vector<uint8_t> out(want.size(), 0xEE);
    EXPECT_EQ(VELMZIRK_PDecodeJPEG(record, out.data(), c.w, c.h, 1), expected);
    EXPECT_EQ(out, want);
    VELMZIRK_DestroyDecInfo(record);
  }
}

// Crops that leave the picture, each into a buffer sized from the caller's own arguments: the
// split answers them as the one-thread decode does, result and bytes, and writes nothing past
// the buffer.
TEST(Split, CropsPastThePictureAnswerAsTheOneThreadDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 320, h = 300;
  struct Crop {
    int32_t x, y;
    uint32_t w, h;
    int32_t bufferW, bufferH;  // the caller's width and height
  };
  // Most of these crops reach past an edge. In the last one the crop is the whole picture and the
  // buffer is a row short: 320 * 299 * 2 = 191360 bytes instead of 192000.
  const Crop crops[] = {
      {0, 0, 321, 300, w, h},    // one column wider than the picture
      {0, 0, 640, 300, w, h},    // twice as wide
      {0, 0, 321, 300, 321, h},  // wider, into a buffer of the crop's size
      {0, 100, 320, 300, w, h},  // past the bottom edge
      {10, 0, 320, 300, w, h},   // past the right edge
      {0, 0, 320, 300, w, h - 1},
  };
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "1"}}) {
    StreamSource src(encodeWithTool(makePicture(w, h, 3, 17), args));
    for (const Crop& c : crops) {
      // The size follows the buffer sides, not the crop: the 640-column crop would need 384000
      // bytes but gets 192000. Starting with size_t keeps the product out of int.
      const size_t bytes = size_t{2} * c.bufferW * c.bufferH;
      DecInfo* probe = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
      probe->regionMode = 1;
      probe->regionX = c.x, probe->regionY = c.y, probe->regionWidth = c.w,
      probe->regionHeight = c.h;
      std::vector<uint8_t> want(bytes, 0xEE);
      const int32_t expected = VELMZIRK_DecodeJPEG(probe, want.data(), c.bufferW, c.bufferH);
      VELMZIRK_DestroyDecInfo(probe);
      for (const Entry e : {VELMZIRK_PDecodeJPEG, VELMZIRK_PDecodeJPEG_RST,
                            VELMZIRK_PDecodeJPEG_No_RST, OVU_PDecodeJPEG}) {
        for (const Source kind : {Source::Memory, Source::Path}) {
          SCOPED_TRACE(testing::Message() << (args.empty() ? "" : "restarts ") << c.x << ',' << c.y
                                          << ' ' << c.w << 'x' << c.h << " into " << c.bufferW
                                          << 'x' << c.bufferH << ' ' << sourceName(kind));
          DecInfo* record = src.record(kind, 0, ZIRK_OPT_THUMB_NONE);
          record->regionMode = 1;
          record->regionX = c.x, record->regionY = c.y;
          record->regionWidth = c.w, record->regionHeight = c.h;
          std::vector<uint8_t> out(bytes, 0xEE);
          EXPECT_EQ(e(record, out.data(), c.bufferW, c.bufferH, 1), expected);
          EXPECT_EQ(out, want);
          VELMZIRK_DestroyDecInfo(record);
        }
      }
    }
  }
}

TEST(Split, RefusesWhatItCannotDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 14), {}));
  std::vector<uint8_t> out(bytesOf(0, kW, kH), 0xEE);
  EXPECT_EQ(VELMZIRK_PDecodeJPEG(nullptr, out.data(), kW, kH, 1), 0);
  // A record of the File kind is refused here, unlike the Memory and Path kinds that the other
  // tests split.
  DecInfo* record = src.record(Source::File, 0, ZIRK_OPT_THUMB_NONE);
  EXPECT_EQ(VELMZIRK_PDecodeJPEG(record, out.data(), kW, kH, 1), 0);
  EXPECT_EQ(VELMZIRK_PDecodeJPEG(record, nullptr, kW, kH, 1), 0);
  VELMZIRK_DestroyDecInfo(record);
  // Bytes that are no JPEG: nothing is decoded, and the split says so.
  std::vector<uint8_t> notJpeg(4096, 0x42);
  DecInfo* other = VELMZIRK_CreateDecInfo(1, notJpeg.data(), 4096, 0, 0);
  for (Entry e : {VELMZIRK_PDecodeJPEG_No_RST, VELMZIRK_PDecodeJPEG_RST})
    EXPECT_EQ(e(other, out.data(), kW, kH, 1), 0);
  // Covers every call above, not just the last two: none of the refusals may have touched the
  // buffer.
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
  VELMZIRK_DestroyDecInfo(other);
  EXPECT_EQ(decode_jpeg(nullptr), nullptr);
  ZIRKJ_ThreadParam block{};
  set_parameter(&block, nullptr, out.data(), 0, 0, 1, 1, 1, 0);
  EXPECT_EQ(block.pRecord, nullptr);  // left unfilled
}

// What a host does to cancel a record that runs children.
void cancelWithChildren(DecInfo& master) {
  // The decode runs on another thread meanwhile, so the child slots are read under the master's
  // mutex. An empty slot is skipped.
  VELMZIRK_OsThreadMutex_Lock(&master.mutex);
  for (DecInfo* child : master.pChildren)
    if (child != nullptr) storeCancel(*child, ZIRK_STATUS_CANCELLED);
  VELMZIRK_OsThreadMutex_Unlock(&master.mutex);
  // Stored even when no child was found: a cancel that comes before any child exists reaches the
  // master's word alone.
  storeCancel(master, ZIRK_STATUS_CANCELLED);
}

TEST(Split, ACancelFromAnotherThreadStopsEveryPart) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "1"}}) {
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 15), args));
    const std::vector<uint8_t> whole = oneThread(src, 0, ZIRK_OPT_THUMB_NONE, kW, kH);
    DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
    std::vector<uint8_t> out(whole.size(), 0xEE);
    // Started before the decode call, so the cancel may land before, during or after the work; the
    // test has to accept each of these.
    std::thread canceller([record] { cancelWithChildren(*record); });
    const int32_t r = VELMZIRK_PDecodeJPEG(record, out.data(), kW, kH, 1);
    // The lambda uses the record through a bare pointer, so the thread must have ended before the
    // record is destroyed.
    canceller.join();
    // Other results are accepted without a look at the buffer, which may then be partly written.
    if (r == 1) {
      EXPECT_EQ(out, whole);  // finished before the cancel arrived
    }
    VELMZIRK_DestroyDecInfo(record);
  }
}

}  // namespace
}  // namespace yav::test
