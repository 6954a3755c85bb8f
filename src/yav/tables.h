// The codec's constant tables: the difference dictionary and the look-up
// tables derived from it. All are read-only and shared by every call.
#ifndef YAV_YAV_TABLES_H_
#define YAV_YAV_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace yav {

// Dictionary positions 0-507 hold 508 distinct nonzero differences of whole
// RGB565 values; entries 508-512 are never read.
inline constexpr size_t kDictionarySize = 508;
inline constexpr size_t kDictionaryEntries = 513;
// The position given to a difference that is not in the dictionary.
inline constexpr int kNotInDictionary = 508;
// Differences -65536..65535 index yav_index_table from this offset.
inline constexpr int kIndexBias = 65536;
inline constexpr size_t kIndexEntries = 131072;
// yav_range2_table and yav_cost2_table are indexed by position + 1.
inline constexpr size_t kClassEntries = 511;
// Full and region streams: a 3-bit class, then class + 1 value bits; class
// 7 is the escape. The longest code has 10 bits.
inline constexpr int kEscapeClass = 7;
inline constexpr int kClassBits = 3;
inline constexpr int kLongestCode = 10;
inline constexpr size_t kPrefixEntries = size_t{1} << kLongestCode;
// Lite streams store positions 0-255 as one byte; others are raw.
inline constexpr int kLiteLastBytePosition = 255;

inline constexpr std::array<int32_t, kDictionaryEntries> PendorVFDec_deltaRGB_565bit = {
    -32,    32,     -1,     -2080,  -2048,  -33,    1,      2048,   33,     2080,   2113,   -2113,
    -2081,  2081,   -2112,  -65,    65,     -64,    2145,   2112,   31,     2146,   -31,    -2145,
    64,     -2049,  -2016,  2114,   4226,   2016,   -2146,  2049,   4193,   4194,   2047,   -4226,
    -4193,  -2047,  -2114,  -4161,  34,     2178,   -4128,  -4160,  2015,   4161,   2079,   4259,
    66,     4225,   -4194,  -2079,  -2015,  -2178,  -97,    4258,   4160,   -66,    4227,   4128,
    -4259,  -4225,  -34,    -4258,  2,      97,     -2144,  6339,   -4227,  2082,   -98,    -4096,
    2144,   -6339,  -4192,  2177,   -4129,  1983,   -2177,  98,     -2,     6307,   4291,   2179,
    6372,   4192,   2147,   4096,   6306,   -6372,  -2082,  4129,   4162,   6340,   -4291,  6371,
    -1983,  -6307,  6273,   -6340,  -6208,  6338,   -6306,  -2179,  4260,   1984,   -2017,  4292,
    -130,   63,     -1984,  -6241,  8452,   -96,    -63,    6305,   -6273,  -4162,  -2147,  6274,
    4257,   -6371,  4195,   -6240,  -6176,  -2111,  6241,   2211,   6208,   -6338,  2111,   -4095,
    -8452,  -2210,  96,     8485,   2017,   4095,   -4257,  -6274,  -4127,  -6404,  4290,   2210,
    35,     6240,   -4292,  -4290,  67,     -4064,  -2211,  1951,   4127,   -8485,  -4260,  -30,
    -2014,  8420,   30,     2115,   -6209,  8419,   130,    -8453,  -4195,  6404,   -129,   6176,
    -6305,  99,     -4224,  8453,   6405,   -8451,  8484,   -8420,  8451,   4224,   -8419,  -6405,
    1982,   10565,  -8484,  -4063,  4064,   -6373,  -4097,  -1982,  8386,   1950,   -2046,  4063,
    8418,   6370,   -6272,  2014,   6272,   -8288,  8385,   -67,    2212,   4324,   6337,   -8256,
    4159,   3,      -8518,  -131,   6209,   -6144,  8353,   -4159,  -99,    -2176,  6373,   4323,
    4228,   129,    10598,  -35,    2243,   6308,   -8486,  -162,   -8321,  6275,   -8517,  8517,
    -10565, -2115,  8387,   6403,   1918,   2180,   -1951,  -6370,  4097,   -6308,  131,    -10566,
    2046,   8450,   -8320,  8321,   2176,   -8386,  10566,  -6403,  8518,   -4324,  -8289,  -8418,
    -6337,  -6242,  8354,   -10598, -6275,  8486,   -8353,  10465,  -10533, -3,     -8387,  -8450,
    2244,   6144,   -2209,  2050,   -163,   36,     6242,   -2143,  10597,  -10597, -4323,  8288,
    10564,  -12678, 10532,  -6437,  -6175,  -2078,  -8483,  -6177,  2209,   2078,   10531,  -1950,
    6304,   -10564, 8483,   -8224,  -2243,  8256,   -8354,  8320,   -10532, -4228,  -10599, -2050,
    -10531, 10533,  8417,   -2180,  -1981,  12678,  -6143,  -10336, -10499, 6437,   -4031,  -2212,
    68,     -4191,  4031,   6175,   8516,   -36,    1919,   4,      4325,   10466,  4289,   8352,
    10433,  -6341,  6207,   10499,  -8421,  8550,   -6207,  10631,  -2013,  -68,    12545,  -4256,
    -6436,  -6304,  8289,   162,    8421,   -10368, 6143,   -10630, -10631, -4289,  6177,   4293,
    10498,  -8385,  -12711, 10596,  -12677, 4130,   1952,   -12645, -2242,  12711,  -8352,  10630,
    10497,  4191,   6341,   4256,   -4130,  -12710, -8257,  -12679, 163,    10599,  8384,   100,
    -4293,  -14791, 2242,   12710,  1886,   12645,  8224,   -4032,  2148,   -12744, -8516,  -10500,
    -6112,  4163,   -2244,  6436,   -1952,  12677,  -8550,  2143,   4322,   10500,  -12646, -10369,
    12644,  -10304, -29,    -195,   -6438,  -6111,  -1949,  -4325,  6438,   -10563, -10400, -10401,
    -8549,  12679,  12712,  -6402,  -4094,  6369,   10530,  132,    -10663, -4062,  4356,   10563,
    -8454,  -14823, -12712, -4322,  8322,   8388,   14791,  -4357,  -10596, -69,    2083,   12577,
    -10498, -10629, 10432,  12744,  29,     10401,  -12644, -61361, 12675,  -2148,  -100,   6239,
    4261,   10434,  10368,  -2045,  -8388,  -8322,  12646,  4032,   10629,  -14824, -95,    -8223,
    -6406,  -14758, 62,     10336,  6402,   -161,   164,    12513,  14790,  6111,   -12416, -128,
    -37,    -10466, 12676,  10467,  128,    1885,   4357,   -12743, 37,     10400,  -16904, -12709,
    -6239,  12578,  -10467, -4,     -62,    8482,   -4223,  6435,   12643,  12709,  -44428, 12611,
    1949,   -2083,  -10433, -4030,  14823,  8454,   -8519,  -4356,  -194,   69,     6336,   -132,
    -12676, -12612, -2175,  -16900, -14790, -8192,  -4126,  0,      0,
};

namespace tables_detail {

constexpr int floorLog2(unsigned v) {
  int r = -1;
  while (v != 0) {
    v >>= 1;
    ++r;
  }
  return r;
}

constexpr std::array<int16_t, kIndexEntries> makeIndexTable() {
  std::array<int16_t, kIndexEntries> t{};
  for (size_t i = 0; i < kIndexEntries; ++i) t[i] = kNotInDictionary;
  t[kIndexBias] = -1;
  for (size_t p = 0; p < kDictionarySize; ++p)
    t[static_cast<size_t>(PendorVFDec_deltaRGB_565bit[p] + kIndexBias)] = static_cast<int16_t>(p);
  return t;
}

// Entry i is the code class of position i - 1; entry 0 is the zero difference.
constexpr std::array<uint8_t, kClassEntries> makeRangeTable() {
  std::array<uint8_t, kClassEntries> t{};
  for (unsigned i = 1; i < kClassEntries; ++i) t[i] = static_cast<uint8_t>(floorLog2(i + 1) - 1);
  return t;
}

// Bits a pixel takes in a full stream, its mask bit included: 1 when equal
// to its predictor, 5 + class for a code, 20 for an escape (3 bits and a
// 16-bit raw entry).
constexpr std::array<uint8_t, kClassEntries> makeCostTable() {
  constexpr auto range = makeRangeTable();
  std::array<uint8_t, kClassEntries> t{};
  t[0] = 1;
  for (size_t i = 1; i < kClassEntries; ++i)
    t[i] = static_cast<uint8_t>(range[i] == kEscapeClass ? 20 : 5 + range[i]);
  return t;
}

// Indexed by the next 10 bits of a stream: the code's length (3 for the escape).
constexpr std::array<uint8_t, kPrefixEntries> makeDecodeBitsTable() {
  std::array<uint8_t, kPrefixEntries> t{};
  for (size_t i = 0; i < kPrefixEntries; ++i) {
    const int k = static_cast<int>(i >> (kLongestCode - kClassBits));
    t[i] = static_cast<uint8_t>(k == kEscapeClass ? kClassBits : k + 1 + kClassBits);
  }
  return t;
}

// Indexed like the bits table: the difference the code stands for (0 for the escape).
constexpr std::array<int32_t, kPrefixEntries> makeDecodeCodeTable() {
  std::array<int32_t, kPrefixEntries> t{};
  for (size_t i = 0; i < kPrefixEntries; ++i) {
    const int k = static_cast<int>(i >> (kLongestCode - kClassBits));
    if (k == kEscapeClass) continue;
    const size_t value = (i >> (6 - k)) & ((size_t{1} << (k + 1)) - 1);
    t[i] = PendorVFDec_deltaRGB_565bit[value + (size_t{1} << (k + 1)) - 2];
  }
  return t;
}

}  // namespace tables_detail

// Defined as constexpr data in tables.cpp.
extern const std::array<int16_t, kIndexEntries> yav_index_table;
extern const std::array<uint8_t, kClassEntries> yav_range2_table;
extern const std::array<uint8_t, kClassEntries> yav_cost2_table;
extern const std::array<uint8_t, kPrefixEntries> YavDecodeBitsTable;
extern const std::array<int32_t, kPrefixEntries> YavDecodeCodeTable;

}  // namespace yav

#endif  // YAV_YAV_TABLES_H_
