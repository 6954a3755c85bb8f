// The failure sites of the thread bodies and the splits are logged under their exported names,
// each with the number of the check that failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jpeg/decoder/state/decoder_info.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavhost/log_capture.h"

namespace yav::test {
namespace {

std::vector<std::string> loggedTexts() {
  std::vector<std::string> texts;
  for (const auto& line : yavhost_loggedLines()) {
    EXPECT_EQ(line.tag, "JSTAT");
    EXPECT_EQ(line.priority, 4);  // information
    texts.push_back(line.text);
  }
  return texts;
}

using Body = void* (*)(void*);

TEST(FailureLog, ThreadBodiesNameTheCheckThatFailed) {
  std::vector<uint8_t> bytes(64, 0x42);
  DecInfo* record = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), 64, 0, 0);
  ASSERT_NE(record, nullptr);  // no JPEG: its output size stays 0, and it has no master
  uint8_t out[4] = {};
  struct Case {
    Body body;
    const char* name;
    int noBlock, noSample, noOutput, unsized;  // 0: the body does not check that
  };
  const Case cases[] = {
      {decode_jpeg, "decode_jpeg", 1587, 1599, 1605, 1616},
      {decode_jpeg_greedy, "decode_jpeg_greedy", 2108, 2122, 0, 2131},
      {decode_jpeg2, "decode_jpeg2", 1640, 1652, 1658, 1666},  // 1666: no master
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = [&](int n) {
      return "[" + std::string(c.name) + ":" + std::to_string(n) + "]\n";
    };
    yavhost_clearLog();
    EXPECT_EQ(c.body(nullptr), nullptr);
    ZIRKJ_ThreadParam block{};
    EXPECT_EQ(c.body(&block), nullptr);
    block.pRecord = record;
    EXPECT_EQ(c.body(&block), nullptr);
    block.sampleSize = 1;
    if (c.noOutput != 0) {
      EXPECT_EQ(c.body(&block), nullptr);
    }
    block.pOutput = out;
    EXPECT_EQ(c.body(&block), nullptr);
    std::vector<std::string> expected{line(c.noBlock), line(c.noBlock + 6), line(c.noSample)};
    if (c.noOutput != 0) expected.push_back(line(c.noOutput));
    expected.push_back(line(c.unsized));
    EXPECT_EQ(loggedTexts(), expected);
  }
  yavhost_clearLog();
  ZIRKJ_ThreadParam block{};
  set_parameter(nullptr, record, out, 0, 0, 1, 1, 1, 0);
  set_parameter(&block, nullptr, out, 0, 0, 1, 1, 1, 0);
  set_parameter(&block, record, nullptr, 0, 0, 1, 1, 1, 0);
  EXPECT_EQ(loggedTexts(),
            (std::vector<std::string>{"[set_parameter:1538]\n", "[set_parameter:1544]\n",
                                      "[set_parameter:1550]\n"}));
  VELMZIRK_DestroyDecInfo(record);
}

TEST(FailureLog, AHeaderWithoutAWindowToReadIsLogged) {
  ZIRKJ_DecoderInfo state{};
  yavhost_clearLog();
  EXPECT_EQ(ZIRKJ_ParseHeader(&state), uint32_t{ZIRK_STATUS_FAIL});
  const auto lines = loggedTexts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[ZIRKJ_ParseHeader:", 0), 0u) << lines[0];
}

// A path that no longer opens leaves the split without children: it says so and decodes nothing.
TEST(FailureLog, ASplitOverAPathThatNoLongerOpensLogsItsSite) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kW = 320, kH = 400;
  struct Case {
    std::vector<std::string> args;
    const char* text;
  };
  const Case cases[] = {{{}, "[VELMZIRK_PDecodeJPEG_No_RST:2918]"},
                        {{"-restart", "1"}, "[VELMZIRK_PDecodeJPEG_RST:2611]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 31), c.args));
    DecInfo* record = src.record(Source::Path, 0, ZIRK_OPT_THUMB_NONE);
    ASSERT_NE(record, nullptr);
    VELMZIRK_ImageInfo info{};
    ASSERT_EQ(VELMZIRK_Parser(record, &info), 1);
    ASSERT_EQ(std::remove(src.path().c_str()), 0);
    std::vector<uint8_t> out(size_t{kW} * kH * 2, 0xEE);
    yavhost_clearLog();
    EXPECT_EQ(VELMZIRK_PDecodeJPEG(record, out.data(), kW, kH, 1), 0);
    // The failed open logs its path first.
    EXPECT_EQ(loggedTexts(), (std::vector<std::string>{src.path() + " open fail", c.text}));
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
    VELMZIRK_DestroyDecInfo(record);
  }
}

// A FILE stream cannot be read at two positions: the two-part split makes no child over it,
// logs that site and decodes nothing.
TEST(FailureLog, ATwoPartSplitOverAFileStreamLogsItsSite) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kW = 320, kH = 400;
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 32), {}));
  DecInfo* record = src.record(Source::File, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(record, nullptr);
  std::vector<uint8_t> out(size_t{kW} * kH * 2, 0xEE);
  yavhost_clearLog();
  EXPECT_EQ(VELMZIRK_PDecodeJPEG_No_RST(record, out.data(), kW, kH, 1), 0);
  EXPECT_EQ(loggedTexts(), (std::vector<std::string>{"[VELMZIRK_PDecodeJPEG_No_RST:2971]"}));
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
  VELMZIRK_DestroyDecInfo(record);
}

}  // namespace
}  // namespace yav::test
