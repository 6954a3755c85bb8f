// Header parsing: what is accepted and what is refused, on fixtures edited byte by byte.
#include <gtest/gtest.h>

#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

constexpr int kW = 24, kH = 16;

std::vector<uint8_t> fixture(const std::vector<std::string>& args = {}) {
  return encodeWithTool(makePicture(kW, kH, 3, 2), args);
}

// Offset of the first marker `code` (its FF byte).
size_t find(const std::vector<uint8_t>& j, uint8_t code) {
  for (size_t i = 0; i + 1 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == code) return i;
  return std::string::npos;
}

Status decode(const std::vector<uint8_t>& jpeg) { return decodeMemory(jpeg, kW, kH, 7).status; }

TEST(Header, AcceptsGarbageBeforeTheImageAndFillBytes) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> j = fixture();
  const Decoded want = decodeMemory(j, kW, kH, 7);
  ASSERT_EQ(want.status, Status::Ok);
  std::vector<uint8_t> garbage{0x00, 0x12, 0xFF, 0x00};
  garbage.insert(garbage.end(), j.begin(), j.end());
  EXPECT_EQ(decodeMemory(garbage, kW, kH, 7).pixels, want.pixels);
  std::vector<uint8_t> filled = j;
  const size_t sof = find(filled, 0xC0);
  filled.insert(filled.begin() + static_cast<ptrdiff_t>(sof), {0xFF, 0xFF});
  EXPECT_EQ(decodeMemory(filled, kW, kH, 7).pixels, want.pixels);
}

TEST(Header, RefusesUnsupportedAndContradictoryHeaders) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> j = fixture();
  const size_t sof = find(j, 0xC0), sos = find(j, 0xDA), dqt = find(j, 0xDB);
  struct Edit {
    const char* what;
    size_t at;
    uint8_t value;
  };
  for (const Edit e :
       {Edit{"extended sequential frame", sof + 1, 0xC1}, Edit{"arithmetic frame", sof + 1, 0xC9},
        Edit{"12-bit samples", sof + 4, 12}, Edit{"16-bit quantisation table", dqt + 4, 0x10},
        Edit{"sampling factor 5", sof + 11, 0x51},
        Edit{"component named twice", sos + 7, j[sos + 5]},
        Edit{"unknown component", sos + 5, 0x77},
        Edit{"Huffman table id 3 never defined", sos + 6, 0x33}, Edit{"width 0", sof + 7, 0}}) {
    std::vector<uint8_t> bad = j;
    bad[e.at] = e.value;
    if (std::string(e.what) == "width 0") bad[sof + 8] = 0;
    EXPECT_NE(decode(bad), Status::Ok) << e.what;
  }
}

// A scan component whose quantisation table was never defined fails the scan, except where the
// stream defined no table 0: then the lowest table it defined serves the ids below it. A gray
// file whose only table moved from id 0 to id 1 decodes as before; a colour file whose luma
// table did so decodes with the chroma table for luma. A single-component progressive scan gets
// no such stand-in.
TEST(Header, MissingQuantisationTablesFailOrTakeTheLowestDefined) {
  YAV_REQUIRE_TOOL("cjpeg");
  enum Outcome { AsBefore, Decodes, Fails };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    uint8_t sofCode;
    bool moveTable;        // the first table's id 0 becomes 1
    int renamedComponent;  // this component names table 2 instead (-1: none)
    Outcome outcome;
  };
  const Case cases[] = {
      {"gray, its table moved", {"-grayscale"}, 0xC0, true, -1, AsBefore},
      {"colour, luma table moved", {}, 0xC0, true, -1, Decodes},
      {"colour, chroma naming table 2", {}, 0xC0, false, 1, Fails},
      {"progressive colour, chroma naming table 2", {"-progressive"}, 0xC2, false, 2, Fails},
      {"progressive gray, its table moved", {"-grayscale", "-progressive"}, 0xC2, true, -1, Fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> j = fixture(c.args);
    const size_t sof = find(j, c.sofCode), dqt = find(j, 0xDB);
    ASSERT_NE(sof, std::string::npos);
    std::vector<uint8_t> edited = j;
    if (c.moveTable) {
      ASSERT_EQ(edited[dqt + 4], 0x00);
      edited[dqt + 4] = 0x01;
    }
    if (c.renamedComponent >= 0) edited[sof + 12 + 3 * c.renamedComponent] = 2;
    const Decoded want = decodeMemory(j, kW, kH, 7);
    ASSERT_EQ(want.status, Status::Ok);
    const Decoded got = decodeMemory(edited, kW, kH, 7);
    EXPECT_EQ(got.status == Status::Ok, c.outcome != Fails);
    if (c.outcome == AsBefore) {
      EXPECT_EQ(got.pixels, want.pixels);
    } else if (c.outcome == Decodes) {
      EXPECT_NE(got.pixels, want.pixels);
    }
  }
}

TEST(Header, ColourSpaceFollowsComponentIdsWithoutJfif) {
  YAV_REQUIRE_TOOL("cjpeg");
  std::vector<uint8_t> j = fixture({"-sample", "1x1"});
  // Drop the APP0 segment, then name the components R, G, B in frame and scan.
  const size_t app0 = find(j, 0xE0);
  const size_t length = (j[app0 + 2] << 8) | j[app0 + 3];
  j.erase(j.begin() + static_cast<ptrdiff_t>(app0),
          j.begin() + static_cast<ptrdiff_t>(app0 + 2 + length));
  EXPECT_EQ(decode(j), Status::Ok);  // ids 1, 2, 3: YCbCr
  const size_t sof = find(j, 0xC0), sos = find(j, 0xDA);
  std::vector<uint8_t> rgb = j;
  for (int k = 0; k < 3; ++k) {
    rgb[sof + 10 + 3 * k] = static_cast<uint8_t>("RGB"[k]);
    rgb[sos + 5 + 2 * k] = static_cast<uint8_t>("RGB"[k]);
  }
  const Decoded asRgb = decodeMemory(rgb, kW, kH, 7);
  ASSERT_EQ(asRgb.status, Status::Ok);
  // Stored YCbCr read as RGB: the first channel is the luma plane itself.
  const Decoded planar = decodeMemory(j, kW, kH, 2);
  for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
    ASSERT_EQ(asRgb.pixels[i * 4], planar.pixels[i]) << i;
  std::vector<uint8_t> unknown = j;
  for (int k = 0; k < 3; ++k)
    unknown[sof + 10 + 3 * k] = unknown[sos + 5 + 2 * k] = static_cast<uint8_t>(4 + k);
  EXPECT_NE(decode(unknown), Status::Ok);
}

TEST(Header, DataCutInTheLastRowsStillDecodes) {
  YAV_REQUIRE_TOOL("cjpeg");
  // One block column, eight block rows: each iMCU row is one block.
  const std::vector<uint8_t> j = encodeWithTool(makePicture(8, 64, 1, 4), {"-grayscale"});
  const Decoded whole = decodeMemory(j, 8, 64, 7);
  ASSERT_EQ(whole.status, Status::Ok);
  bool sawTolerated = false, sawFailure = false;
  for (size_t keep = j.size() - 2; keep > find(j, 0xDA) + 14; --keep) {
    const std::vector<uint8_t> cut(j.begin(), j.begin() + static_cast<ptrdiff_t>(keep));
    const Decoded d = decodeMemory(cut, 8, 64, 7);
    if (d.status == Status::Ok) {
      ASSERT_FALSE(sawFailure) << "a longer cut failed";
      if (d.pixels != whole.pixels) {
        sawTolerated = true;
        // Rows above the last 15 are intact.
        EXPECT_TRUE(
            std::equal(whole.pixels.begin(), whole.pixels.begin() + 8 * 49 * 4, d.pixels.begin()));
      }
    } else {
      sawFailure = true;
    }
  }
  EXPECT_TRUE(sawTolerated);
  EXPECT_TRUE(sawFailure);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Serves bytes until `failAt`, then fails every read.
struct FailingSource {
  const std::vector<uint8_t>* bytes;
  uint32_t pos = 0, failAt = 0;
  static int32_t read(void* c, uint8_t* out, uint32_t n) {
    auto& s = *static_cast<FailingSource*>(c);
    if (s.pos >= s.failAt) return -1;
    const uint32_t k = std::min<uint32_t>(n, std::min<uint32_t>(s.failAt - s.pos, 7));
    std::memcpy(out, s.bytes->data() + s.pos, k);
    s.pos += k;
    return static_cast<int32_t>(k);
  }
};

// Decodes through a source that reads at most 7 bytes at a time and cannot seek.
Status decodeThrough(const std::vector<uint8_t>& j, uint32_t failAt) {
  FailingSource src{&j, 0, failAt};
  jpeg::InputSource source;
  source.context = &src;
  source.read = FailingSource::read;
  source.size = static_cast<uint32_t>(j.size());
  jpeg::InputWindow window;
  if (window.openSource(source, 0) != Status::Ok) return Status::OutOfMemory;
  std::vector<uint8_t> out(8 * 64 * 4);
  jpeg::DecodeRequest r;
  r.buffer = out.data();
  r.width = 8, r.height = 64, r.format = 7;
  jpeg::DecodeResult result;
  return jpeg::decodeImage(window, r, result);
}

TEST(Header, AReadErrorFailsTheDecodeEvenInTheLastRows) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> j = encodeWithTool(makePicture(8, 64, 1, 4), {"-grayscale"});
  EXPECT_EQ(decodeThrough(j, static_cast<uint32_t>(j.size())), Status::Ok);
  const uint32_t failAt = static_cast<uint32_t>(j.size()) - 6;  // inside the last block's data
  // Cut there, the data runs short within the last rows and the decode succeeds.
  const std::vector<uint8_t> cut(j.begin(), j.begin() + failAt);
  EXPECT_EQ(decodeMemory(cut, 8, 64, 7).status, Status::Ok);
  EXPECT_EQ(decodeThrough(j, failAt), Status::IoError);
}

}  // namespace
}  // namespace yav::test
