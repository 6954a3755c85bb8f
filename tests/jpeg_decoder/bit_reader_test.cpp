// The bit reader and the exported bit-reading doors: unstuffing, the bits invented past a
// marker, and what a stream that just ends gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

using test::table;

// A state over `bytes` with an empty bit buffer.
struct ReaderFixture {
  explicit ReaderFixture(std::vector<uint8_t> b) : bytes(std::move(b)) {
    window.openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    state.pStream = &window;
    state.pHuffState = &state.huffStore;
    state.pMarkers = &state.markerStore;
  }
  std::vector<uint8_t> bytes;
  InputWindow window;
  DecoderInfo state;
};

TEST(BitReader, UnstuffsDataAndInventsBitsOnlyWhenTheyAreUsed) {
  ReaderFixture f({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9});
  BitReader in(f.state);
  uint32_t v;
  ASSERT_TRUE(in.get(8, v));
  EXPECT_EQ(v, 0x12u);
  ASSERT_TRUE(in.get(16, v));
  EXPECT_EQ(v, 0xFF34u);  // FF 00 is one data byte
  EXPECT_FALSE(in.usedInventedBits());
  ASSERT_TRUE(in.get(4, v));  // past the data: the marker pads zeros
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(in.usedInventedBits());
  EXPECT_FALSE(in.starved());  // a marker, not the bare end of the stream
  in.commit(f.state);
  EXPECT_EQ(f.state.unreadMarker, 0xD9u);
  EXPECT_EQ(f.state.pHuffState->insufficientData, 1);
  EXPECT_EQ(f.state.pHuffState->bitsLeft, 0);
}

TEST(BitReader, PeekingPastTheDataIsNotAShortage) {
  ReaderFixture f({0xA5, 0xFF, 0xD9});
  BitReader in(f.state);
  ASSERT_TRUE(in.ensure(17));  // looks further than the data goes
  EXPECT_EQ(in.peek(8), 0xA5u);
  in.drop(8);
  EXPECT_FALSE(in.usedInventedBits());
  in.commit(f.state);
  EXPECT_EQ(f.state.pHuffState->insufficientData, 0);
}

TEST(BitReader, AStreamThatJustEndsStarvesTheMcu) {
  ReaderFixture f({0xA5});
  BitReader in(f.state);
  uint32_t v;
  ASSERT_TRUE(in.get(8, v));
  EXPECT_FALSE(in.starved());
  ASSERT_TRUE(in.get(1, v));
  EXPECT_TRUE(in.starved());
}

TEST(BitReaderDoors, ReadBitsUnstuffsAndPadsPastAMarker) {
  ReaderFixture f({0xFF, 0x00, 0x12, 0xAB, 0xFF, 0xD9});
  ZIRKJ_BitReadState r{0, 0, &f.state};
  ASSERT_EQ(ZIRKJ_ReadBits(&r, 0, 0, 16), 1u);
  ASSERT_GE(r.bitsLeft, 16);
  EXPECT_EQ((r.bitBuf >> (r.bitsLeft - 16)) & 0xFFFF, 0xFF12u);
  // Past 0xAB the marker stands: zero bits fill up to 25.
  ASSERT_EQ(ZIRKJ_ReadBits(&r, r.bitBuf, r.bitsLeft, 25), 1u);
  EXPECT_EQ(r.bitsLeft, 25);
  EXPECT_EQ(r.bitBuf & 0x1FFFFFF, 0xFF12ABu << 1);
  EXPECT_EQ(f.state.unreadMarker, 0xD9u);
  EXPECT_EQ(ZIRKJ_ReadBits(&r, 0, 0, 26), 0u);
}

TEST(BitReaderDoors, DecodeHuffManWalksCodesFromTheGivenLength) {
  // Codes 00 -> 5, 01 -> 6, 100 -> 7; the stream holds 00 01 100 100 00...
  const ZIRKJ_HuffTbl t = table({0, 2, 1}, {5, 6, 7});
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(t, false, d), Status::Ok);
  ReaderFixture f({0x19, 0x00});
  ZIRKJ_BitReadState r{0, 0, &f.state};
  std::vector<int32_t> symbols;
  for (int i = 0; i < 5; ++i)
    symbols.push_back(ZIRKJ_DecodeHuffMan(&r, r.bitBuf, r.bitsLeft, &d, 1));
  EXPECT_EQ(symbols, (std::vector<int32_t>{5, 6, 7, 7, 5}));
  // Ones match no code of any length: symbol 0, and the 17 bits are gone. (The zero bytes
  // after them are data: the stream ends without a marker.)
  ReaderFixture ones({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00});
  ZIRKJ_BitReadState q{0, 0, &ones.state};
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&q, 0, 0, &d, 1), 0);
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&q, q.bitBuf, q.bitsLeft, &d, 1), 0);  // 1111111 0...: no code
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&q, q.bitBuf, q.bitsLeft, &d, 1), 5);
}

// A stream that ends without a marker has no bits past its end: asking for them fails,
// whereas a marker pads with zero bits (above).
TEST(BitReaderDoors, BitsPastAStreamEndWithoutAMarkerFail) {
  struct Case {
    int32_t need;
    uint32_t result;
  };
  for (const Case c : {Case{1, 1}, Case{8, 1}, Case{16, 1}, Case{17, 0}, Case{25, 0}}) {
    ReaderFixture f({0x12, 0x34});
    ZIRKJ_BitReadState r{0, 0, &f.state};
    EXPECT_EQ(ZIRKJ_ReadBits(&r, 0, 0, c.need), c.result) << c.need;
  }
  // 0x19 is 00 01 100 1: the fourth code would need two bits past the end.
  const ZIRKJ_HuffTbl t = table({0, 2, 1}, {5, 6, 7});
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(t, false, d), Status::Ok);
  ReaderFixture f({0x19});
  ZIRKJ_BitReadState r{0, 0, &f.state};
  std::vector<int32_t> symbols;
  for (int i = 0; i < 4; ++i)
    symbols.push_back(ZIRKJ_DecodeHuffMan(&r, r.bitBuf, r.bitsLeft, &d, 1));
  EXPECT_EQ(symbols, (std::vector<int32_t>{5, 6, 7, -1}));
}

}  // namespace
}  // namespace yav::jpeg
