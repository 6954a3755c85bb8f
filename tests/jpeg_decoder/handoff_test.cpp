// The hand-off of the two-part whole-image decode, driven through its exported services in
// each order: the second thread first, after a publication, after the take-over.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

constexpr int kW = 64, kH = 256;  // 4:2:0: sixteen iMCU rows of 16
constexpr uint32_t kSplit = 144;  // 256 x 0.6 rounded down to a multiple of 16

struct RecordDeleter {
  void operator()(DecInfo* r) const { VELMZIRK_DestroyDecInfo(r); }
};
using Record = std::unique_ptr<DecInfo, RecordDeleter>;

// One child of a split with its decoding state over the same bytes.
struct Child {
  Record record;
  jpeg::InputWindow window;
  std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> state;
  std::vector<uint8_t> out;
};

class Split {
 public:
  explicit Split(const std::vector<uint8_t>& jpeg, uint32_t split = kSplit) : jpeg_(jpeg) {
    master_.reset(make());
    master_->regionMode = 1;
    master_->regionHeight = kH;
    for (Child* c : {&first_, &second_}) {
      c->record.reset(make());
      c->record->pMaster = master_.get();
      c->record->regionMode = 1;
      c->record->regionWidth = kW;
    }
    first_.record->pPeer = second_.record.get();
    second_.record->pPeer = first_.record.get();
    first_.record->threadRole = ZIRK_ROLE_FIRST;
    second_.record->threadRole = ZIRK_ROLE_SECOND;
    first_.record->regionHeight = split;
    second_.record->regionY = static_cast<int32_t>(split);
    second_.record->regionHeight = kH - split;
    for (Child* c : {&first_, &second_}) {
      c->window.openMemory(jpeg_.data(), static_cast<uint32_t>(jpeg_.size()));
      jpeg::DecoderInfo* raw = nullptr;
      EXPECT_EQ(jpeg::createState(c->window, raw), Status::Ok);
      c->state.reset(raw);
      c->out.assign(static_cast<size_t>(kW) * kH * 2, 0);
      jpeg::DecodeRequest r;
      r.buffer = c->out.data();
      r.width = kW, r.height = kH;
      r.record = c->record.get();
      jpeg::DecodeResult result;
      jpeg::RowWriter writer = nullptr;
      EXPECT_EQ(jpeg::setUpDecode(*raw, r, result, writer), Status::Ok);
    }
  }

  jpeg::DecoderInfo& first() { return *first_.state; }
  jpeg::DecoderInfo& second() { return *second_.state; }
  DecInfo& master() { return *master_; }
  DecInfo& firstRecord() { return *first_.record; }
  DecInfo& secondRecord() { return *second_.record; }

  // Decodes the state's iMCU rows up to `row` (exclusive) into its main buffer.
  static void decodeUpTo(jpeg::DecoderInfo& s, uint32_t row) {
    while (s.iMcuRow < row)
      ASSERT_NE(jpeg::decodeSingleIMcu(s, s.pMainBuf->pXList[0]), jpeg::RowResult::Fail);
  }
  // Stands the state at the start of `row` without reading, as a row counted as done.
  static void standAt(jpeg::DecoderInfo& s, uint32_t row) {
    s.iMcuRow = row;
    s.outputRow = row * s.mcuHeight;
    jpeg::setupIMcu(s);
  }

 private:
  DecInfo* make() {
    return VELMZIRK_CreateDecInfo(1, jpeg_.data(), static_cast<uint32_t>(jpeg_.size()), 0,
                                  ZIRK_OPT_THUMB_NONE);
  }
  const std::vector<uint8_t>& jpeg_;
  Record master_;
  Child first_, second_;
};

std::vector<uint8_t> fixture(const std::vector<std::string>& args = {}) {
  return encodeWithTool(makePicture(kW, kH, 3, 4), args);
}

// The luma rows of the iMCU row that the state's main buffer holds.
std::vector<uint8_t> lumaRows(jpeg::DecoderInfo& s) {
  std::vector<uint8_t> rows;
  uint8_t** list = s.pMainBuf->pXList[0][0];
  for (int r = 0; r < s.mcuHeight; ++r) rows.insert(rows.end(), list[r], list[r] + kW);
  return rows;
}

TEST(Handoff, SecondThreadFirstReadsItsOwnWay) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  Split split(jpeg);
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.second()), ZIRK_STATUS_FAIL);  // claims
  EXPECT_EQ(split.secondRecord().handoffState, uint32_t{ZIRK_HANDOFF_CLAIMED});
  Split::decodeUpTo(split.first(), 1);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_NOT_PUBLISHED);
  EXPECT_EQ(split.master().handoffRow, 0u);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.second()), ZIRK_STATUS_NOT_PUBLISHED);
  // At the take-over row the claim stands: the first thread stops after its part.
  Split::decodeUpTo(split.first(), 8);
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.first()), ZIRK_STATUS_FAIL);
  EXPECT_EQ(split.firstRecord().regionHeight, kSplit);
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.second()), ZIRK_STATUS_FAIL);
}

TEST(Handoff, AfterAPublicationTheSecondThreadReadsOnFromThere) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  Split split(jpeg);
  Split::decodeUpTo(split.first(), 3);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_PUBLISHED);
  Split::decodeUpTo(split.first(), 5);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_PUBLISHED);  // replaces row 3
  EXPECT_EQ(split.master().handoffRow, 5u);
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.second()), ZIRK_STATUS_FAIL);  // claims
  Split::decodeUpTo(split.first(), 6);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_NOT_PUBLISHED);
  EXPECT_EQ(split.master().handoffRow, 5u);
  for (uint32_t row = 0; row < 5; ++row) {
    Split::standAt(split.second(), row);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.second()), ZIRK_STATUS_BEHIND) << row;
  }
  Split::standAt(split.second(), 5);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.second()), ZIRK_STATUS_ADOPTED);
  // From the adopted position the second thread decodes what a thread that read every row
  // decodes.
  Split reference(jpeg);
  Split::decodeUpTo(reference.first(), 5);
  ZIRKJ_EntropySnapshot want, got;
  jpeg::capturePosition(reference.first(), want);
  jpeg::capturePosition(split.second(), got);
  EXPECT_EQ(got.streamPos, want.streamPos);
  EXPECT_EQ(got.bitsLeft, want.bitsLeft);
  EXPECT_EQ(got.bitBuf, want.bitBuf);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(got.lastDcVal[c], want.lastDcVal[c]);
  for (int row = 5; row < 16; ++row) {
    Split::decodeUpTo(reference.first(), row + 1);
    Split::decodeUpTo(split.second(), row + 1);
    ASSERT_EQ(lumaRows(split.second()), lumaRows(reference.first())) << row;
  }
  Split::standAt(split.second(), 6);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.second()), ZIRK_STATUS_PAST);
}

TEST(Handoff, AfterTheTakeOverTheSecondThreadEnds) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  Split split(jpeg);
  Split::decodeUpTo(split.first(), 7);
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.first()), ZIRK_STATUS_FAIL);  // below T = 8
  Split::decodeUpTo(split.first(), 8);
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.first()), ZIRK_STATUS_OK);
  EXPECT_EQ(split.firstRecord().regionHeight, static_cast<uint32_t>(kH));
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.first()), ZIRK_STATUS_FAIL);  // decided
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.second()), ZIRK_STATUS_ROWS_DONE);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_NOT_PUBLISHED);
}

TEST(Handoff, NothingIsPublishedOrTakenThatTheOtherPartNeeds) {
  YAV_REQUIRE_TOOL("cjpeg");
  {
    // A scan with restart markers: its parts start by marker jumps.
    const std::vector<uint8_t> jpeg = fixture({"-restart", "1"});
    Split split(jpeg);
    Split::decodeUpTo(split.first(), 1);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_FAIL);
    EXPECT_EQ(split.master().handoffRow, 0u);
  }
  const std::vector<uint8_t> jpeg = fixture();
  {
    // A second part from row 32 needs iMCU row 2 on: row 3 is not published.
    Split split(jpeg, 32);
    Split::decodeUpTo(split.first(), 2);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_PUBLISHED);
    Split::decodeUpTo(split.first(), 3);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_FAIL);
    EXPECT_EQ(split.master().handoffRow, 2u);
  }
  {
    // Past the first half nothing is published; past the split nothing is taken over.
    Split split(jpeg, 128);
    Split::decodeUpTo(split.first(), 7);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_FAIL);
    Split::standAt(split.first(), 9);  // row 144 passed, beyond the split at 128
    EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.first()), ZIRK_STATUS_FAIL);
    EXPECT_EQ(split.secondRecord().handoffState, uint32_t{ZIRK_HANDOFF_NONE});
  }
  {
    // Outside a pair.
    Split split(jpeg);
    split.firstRecord().threadRole = ZIRK_ROLE_NONE;
    EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&split.first()), ZIRK_STATUS_FAIL);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.first()), ZIRK_STATUS_FAIL);
    split.secondRecord().pMaster = nullptr;
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(&split.second()), ZIRK_STATUS_FAIL);
    EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(nullptr), ZIRK_STATUS_FAIL);
    EXPECT_EQ(ZIRKJ_LookUpOtherThread(nullptr), ZIRK_STATUS_FAIL);
  }
}

TEST(Handoff, ClaimAndTakeOverOnTwoThreadsDecideOnce) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  for (int round = 0; round < 20; ++round) {
    Split split(jpeg);
    Split::standAt(split.first(), 8);
    uint32_t took = 0, claimed = 0;
    std::thread second([&] { claimed = ZIRKJ_CheckOtherThreadStatus(&split.second()); });
    took = ZIRKJ_CheckOtherThreadStatus(&split.first());
    second.join();
    // Whichever came first decided: the other sees the decision.
    const uint32_t again = ZIRKJ_CheckOtherThreadStatus(&split.second());
    if (took == ZIRK_STATUS_OK) {
      EXPECT_EQ(claimed, ZIRK_STATUS_ROWS_DONE);
      EXPECT_EQ(again, ZIRK_STATUS_ROWS_DONE);
      EXPECT_EQ(split.firstRecord().regionHeight, static_cast<uint32_t>(kH));
    } else {
      EXPECT_EQ(took, ZIRK_STATUS_FAIL);
      EXPECT_EQ(claimed, ZIRK_STATUS_FAIL);
      EXPECT_EQ(again, ZIRK_STATUS_FAIL);
      EXPECT_EQ(split.firstRecord().regionHeight, kSplit);
    }
  }
}

}  // namespace
}  // namespace yav::test
