// The word-loading reader and the byte-wise one leave the same state after every MCU of damaged
// files, the MCUs that fail included; a failed MCU leaves the state that it found.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::jpeg {
namespace {

// The damaged JPEGs of the corpus index whose frame either reader serves.
std::vector<std::pair<std::string, bool>> damagedFiles(const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, bool>> out;  // file, progressive
  std::ifstream in(dir / "index.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::string file, cell, frame;
    std::getline(cells, file, '\t');
    for (int i = 1; i <= 4 && std::getline(cells, cell, '\t'); ++i) frame = cell;
    if (file.rfind("jpeg-bad/", 0) == 0 && (frame == "baseline" || frame == "progressive"))
      out.emplace_back(file, frame == "progressive");
  }
  return out;
}

// One of the twins: a state over its own window of the file, at its first scan.
struct Twin {
  Twin(const std::vector<uint8_t>& jpeg, bool progressive) {
    window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    DecoderInfo* raw = nullptr;
    if (!ok(createState(window, raw))) return;
    state.reset(raw);
    if (progressive) {
      // Set up as the whole decode sets up, its scans walked and recorded.
      pixels.resize(size_t{4} * state->imageWidth * state->imageHeight);
      request.buffer = pixels.data();
      request.width = static_cast<int>(state->imageWidth);
      request.height = static_cast<int>(state->imageHeight);
      request.format = 7;
      RowWriter writer = nullptr;
      ready = ok(setUpDecode(*state, request, result, writer)) && ok(startProgressive(*state));
      return;
    }
    state->wantSkipTables = true;  // the reduced forms pass blocks by the skip tables
    ready = ok(prepareComponents(*state)) && ok(buildMultipliers(*state)) && ok(setupScan(*state));
  }

  bool run(McuDecoder decoder) {
    std::memset(store, 0, sizeof store);
    int16_t* blocks[kMaxBlocksInMcu];
    for (int b = 0; b < kMaxBlocksInMcu; ++b) blocks[b] = store[b];
    return decoder(*state, blocks);
  }

  InputWindow window;
  std::unique_ptr<DecoderInfo, StateDeleter> state;
  std::vector<uint8_t> pixels;
  DecodeRequest request;
  DecodeResult result;
  bool ready = false;
  int16_t store[kMaxBlocksInMcu][64] = {};
};

// Everything an MCU leaves for the next one, and what it decoded.
::testing::AssertionResult sameAfterMcu(const Twin& word, const Twin& bytewise) {
  const DecoderInfo& a = *word.state;
  const DecoderInfo& b = *bytewise.state;
  const ZIRKJ_HuffDecState& p = *a.pHuffState;
  const ZIRKJ_HuffDecState& q = *b.pHuffState;
  auto differs = [](const char* what, int64_t x, int64_t y) {
    return ::testing::AssertionFailure() << what << ' ' << x << " against " << y;
  };
  if (p.bitsLeft != q.bitsLeft) return differs("bit count", p.bitsLeft, q.bitsLeft);
  if (p.bitBuf != q.bitBuf) return differs("bit buffer", p.bitBuf, q.bitBuf);
  if (a.pStream->position() != b.pStream->position())
    return differs("window position", a.pStream->position(), b.pStream->position());
  if (p.insufficientData != q.insufficientData)
    return differs("invented bits", p.insufficientData, q.insufficientData);
  if (a.unreadMarker != b.unreadMarker) return differs("marker", a.unreadMarker, b.unreadMarker);
  if (p.restartsToGo != q.restartsToGo) return differs("restarts", p.restartsToGo, q.restartsToGo);
  if (a.eobRun != b.eobRun) return differs("EOB run", a.eobRun, b.eobRun);
  if (std::memcmp(p.lastDcVal, q.lastDcVal, sizeof p.lastDcVal) != 0)
    return ::testing::AssertionFailure() << "predictors";
  if (std::memcmp(a.lastCoefPos, b.lastCoefPos, sizeof a.lastCoefPos) != 0)
    return ::testing::AssertionFailure() << "last positions";
  if (std::memcmp(word.store, bytewise.store, sizeof word.store) != 0)
    return ::testing::AssertionFailure() << "coefficients";
  return ::testing::AssertionSuccess();
}

// Calls both forms on every MCU of the twins' current scan; returns the MCUs that failed.
uint32_t walkScan(Twin& word, Twin& bytewise, McuDecoder fast, McuDecoder plain,
                  const std::string& where) {
  uint32_t failed = 0;
  const uint32_t count = word.state->mcusPerRow * word.state->mcuRows;
  for (uint32_t i = 0; i < count; ++i) {
    const DecoderInfo& s = *word.state;
    // Without restart processing due, a failed MCU must leave the state as it found it.
    const bool restartDue = s.restartInterval != 0 && s.pHuffState->restartsToGo == 0;
    const ZIRKJ_HuffDecState before = *s.pHuffState;
    const uint32_t at = s.pStream->position(), marker = s.unreadMarker;
    const bool a = word.run(fast), b = bytewise.run(plain);
    EXPECT_EQ(a, b) << where << " MCU " << i;
    const ::testing::AssertionResult same = sameAfterMcu(word, bytewise);
    EXPECT_TRUE(same) << where << " MCU " << i << (a ? "" : " (failed)");
    if (a != b || !same) return failed;
    if (a) continue;
    ++failed;
    if (restartDue) continue;
    const ZIRKJ_HuffDecState& after = *s.pHuffState;
    EXPECT_TRUE(s.pStream->position() == at && s.unreadMarker == marker &&
                after.bitBuf == before.bitBuf && after.bitsLeft == before.bitsLeft &&
                after.insufficientData == before.insufficientData &&
                after.restartsToGo == before.restartsToGo &&
                std::memcmp(after.lastDcVal, before.lastDcVal, sizeof before.lastDcVal) == 0)
        << where << " MCU " << i << " moved from " << at << " to " << s.pStream->position();
  }
  return failed;
}

bool skipWord(DecoderInfo& s, int16_t* const*) { return skipSequentialMcu(s); }
bool skipBytewise(DecoderInfo& s, int16_t* const*) { return skipSequentialMcuBytewise(s); }

TEST(ReaderAgreement, BothReadersLeaveTheSameStateAfterEveryMcuOfDamagedFiles) {
  YAV_REQUIRE_CORPUS(dir);
  const struct {
    const char* name;
    McuDecoder word, bytewise;
  } sequential[] = {
      {"1/1", decodeSequentialMcu<Keep::All>, decodeSequentialMcuBytewise<Keep::All>},
      {"1/2", decodeSequentialMcu<Keep::Eighteen>, decodeSequentialMcuBytewise<Keep::Eighteen>},
      {"3/8", decodeSequentialMcu<Keep::Eight>, decodeSequentialMcuBytewise<Keep::Eight>},
      {"1/4", decodeSequentialMcu<Keep::Four>, decodeSequentialMcuBytewise<Keep::Four>},
      {"1/8", decodeSequentialMcu<Keep::Dc>, decodeSequentialMcuBytewise<Keep::Dc>},
      {"passed", skipWord, skipBytewise},
  };
  uint32_t files = 0, progressive = 0, failures = 0;
  for (const auto& [name, isProgressive] : damagedFiles(dir)) {
    const std::vector<uint8_t> jpeg = test::readFileBytes(dir / name);
    if (!isProgressive) {
      for (const auto& form : sequential) {
        Twin word(jpeg, false), bytewise(jpeg, false);
        ASSERT_EQ(word.ready, bytewise.ready) << name;
        if (!word.ready) break;  // headers that no decode gets past
        files += form.word == sequential[0].word ? 1 : 0;
        failures += walkScan(word, bytewise, form.word, form.bytewise, name + ' ' + form.name);
      }
      continue;
    }
    Twin word(jpeg, true), bytewise(jpeg, true);
    ASSERT_EQ(word.ready, bytewise.ready) << name;
    if (!word.ready) continue;
    ++files;
    ++progressive;
    for (uint32_t n = 0; n < word.state->scanCount; ++n) {
      ASSERT_TRUE(ok(enterScan(*word.state, word.state->scans[n])));
      ASSERT_TRUE(ok(enterScan(*bytewise.state, bytewise.state->scans[n])));
      failures += walkScan(word, bytewise, progressiveDecoderFor(*word.state),
                           progressiveDecoderFor(*bytewise.state, true),
                           name + " scan " + std::to_string(n));
    }
  }
  // The table must reach files of both frames, and MCUs that fail.
  EXPECT_GT(files, 10u);
  EXPECT_GT(progressive, 2u);
  EXPECT_GT(failures, 0u);
}

}  // namespace
}  // namespace yav::jpeg
