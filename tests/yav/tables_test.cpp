// The codec's constant tables, checked against CRC-32s of their stored
// little-endian bytes and against the coding rules they follow.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "yav/tables.h"

namespace {

// Shifting each element out low byte first gives the same bytes on any host byte order. The cast
// to 64 bits sign-extends a negative value, so its low sizeof(T) bytes are its two's complement
// form.
template <class T, size_t N>
uint32_t crcOfLittleEndian(const std::array<T, N>& table) {
  std::vector<uint8_t> bytes;
  for (T v : table)
    for (size_t i = 0; i < sizeof(T); ++i)
      bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(Tables, StoredBytesHaveTheirPublishedChecksums) {
  EXPECT_EQ(crcOfLittleEndian(yav::PendorVFDec_deltaRGB_565bit), 0xd1fa85eau);
  EXPECT_EQ(crcOfLittleEndian(yav::yav_index_table), 0x9539a792u);
  EXPECT_EQ(crcOfLittleEndian(yav::yav_range2_table), 0xcec99ad0u);
  EXPECT_EQ(crcOfLittleEndian(yav::yav_cost2_table), 0xd21339b3u);
  EXPECT_EQ(crcOfLittleEndian(yav::YavDecodeBitsTable), 0xfdeab0e0u);
  EXPECT_EQ(crcOfLittleEndian(yav::YavDecodeCodeTable), 0x766be2efu);
}

TEST(Tables, DictionaryHoldsDistinctNonzeroDifferences) {
  // The set drops duplicates, so a size of 508 proves these entries distinct, and its ordering
  // makes the first and last elements the minimum and maximum.
  std::set<int32_t> seen(yav::PendorVFDec_deltaRGB_565bit.begin(),
                         yav::PendorVFDec_deltaRGB_565bit.begin() + 508);
  EXPECT_EQ(seen.size(), 508u);
  EXPECT_EQ(seen.count(0), 0u);
  EXPECT_EQ(*seen.begin(), -61361);
  EXPECT_EQ(*seen.rbegin(), 14823);
}

TEST(Tables, PrefixesDecodeTheDocumentedCodes) {
  // 000 0 is position 0 (-32); 001 00 is position 2 (-1); 011 0111 is position 21 (2146).
  EXPECT_EQ(yav::YavDecodeBitsTable[0], 4);
  EXPECT_EQ(yav::YavDecodeCodeTable[0], -32);
  // The index is a 10-bit prefix: the code sits in the top bits and zeros fill the rest, so 001 00
  // becomes 0010000000.
  EXPECT_EQ(yav::YavDecodeBitsTable[0b0010000000], 5);
  EXPECT_EQ(yav::YavDecodeCodeTable[0b0010000000], -1);
  EXPECT_EQ(yav::YavDecodeBitsTable[0b0110111000], 7);
  EXPECT_EQ(yav::YavDecodeCodeTable[0b0110111000], 2146);
  // These 128 prefixes are the ones that begin with 111, whatever their last seven bits hold.
  for (unsigned prefix = 0x380; prefix < 0x400; ++prefix) {
    EXPECT_EQ(yav::YavDecodeBitsTable[prefix], 3);
    EXPECT_EQ(yav::YavDecodeCodeTable[prefix], 0);
  }
}

// Adding 65536 lets negative differences index the table: -61361 becomes 4175, and a difference of
// 0 lands on 65536. The range table is read at position + 1, so position -1 would select entry 0.
TEST(Tables, PositionsFromTwoHundredFiftyFourAreEscaped) {
  // -61361 lies at position 439, past the coded classes.
  const int position = yav::yav_index_table[-61361 + 65536];
  EXPECT_EQ(position, 439);
  EXPECT_EQ(yav::yav_range2_table[position + 1], 7);
  EXPECT_EQ(yav::yav_range2_table[253 + 1], 6);
  EXPECT_EQ(yav::yav_range2_table[254 + 1], 7);
  EXPECT_EQ(yav::yav_index_table[65536], -1);
  EXPECT_EQ(yav::yav_index_table[65504 + 65536], 508);
  EXPECT_EQ(yav::yav_cost2_table[0], 1);
  EXPECT_EQ(yav::yav_cost2_table[509], 20);
}

}  // namespace
