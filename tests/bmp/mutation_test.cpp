// Files with damaged header fields and random run-length codes, through every entry point
// into exactly sized buffers: ASan reports any access outside them.
#include <gtest/gtest.h>

#include <iterator>

#include "bmp_fixtures.h"

namespace yav::test::bmp {
namespace {

// A fixed-seed generator, so a failing round repeats on each run. The state wraps modulo 2^32
// through unsigned overflow, and next() drops the low 8 bits, which repeat soonest in such a
// recurrence, so `% n` works on better ones and results stay below 2^24.
struct Lcg {
  uint32_t x;
  uint32_t next() {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  }
};

// Results are cast to void because a refusal is as acceptable as a decode here; only the memory
// accesses count. Callback sources deliver at most 13 bytes a call, so header fields and codes get
// split between reads.
void runEveryEntry(const std::vector<uint8_t>& bytes, uint32_t option) {
  StreamSource src(bytes, 13);
  for (Source kind : {Source::Memory, Source::Path, Source::Callback}) {
    for (uint32_t format : {ZIRK_FORMAT_RGB565, ZIRK_FORMAT_BGRA8888}) {
      (void)decodeWhole(src, kind, format, 9, 7, option);
      (void)decodeTwoStep(src, kind, format, 9, 7, option);
      (void)decodeIter(src, kind, format, 9, 7, {3, 3, 3}, option);
      // Three bands of 3 rows ask for 9 rows of a 7-row picture, so the last call runs past the
      // end. Each band gets a new buffer, so a row written beyond its own band is reported.
      if (kind != Source::Callback) {
        Record rec(src, kind, format, option);
        for (int i = 0; i < 3; ++i) {
          auto band = outBuffer(9, 3, format);
          (void)VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 9, 7, 3);
        }
      }
    }
  }
}

TEST(BmpMutations, DamagedHeaderFieldsStayInsideTheBuffers) {
  // Offsets of the fields that steer the decoder, and values that stress them.
  const size_t fields[] = {10, 14, 18, 20, 22, 24, 28, 30, 54, 58, 62};
  const uint32_t values[] = {0,          1,          2,          3,          12,
                             40,         64,         108,        0x01000000, 0x80000000u,
                             0xFFFFFFFF, 0x08000001, 0x0000FFFF, 0xFFFFFFFE, 53};
  const BmpSpec specs[] = {specOf(9, 7, 8, false), specOf(9, 7, 16, true), specOf(9, 7, 32, false),
                           specOf(9, 7, 4, false)};
  Lcg rng{7};
  for (const BmpSpec& spec : specs) {
    const auto clean = makeBmp(spec);
    for (int round = 0; round < 150; ++round) {
      auto bytes = clean;
      const int changes = 1 + static_cast<int>(rng.next() % 3);
      for (int c = 0; c < changes; ++c) {
        const size_t at = fields[rng.next() % std::size(fields)];
        const uint32_t v = values[rng.next() % std::size(values)];
        // Stores v low byte first: 0x08000001 at offset 18 becomes 01 00 00 08. Four bytes are
        // written even over a two-byte field, so a change at 28 also overwrites 30 and 31. The
        // size test stops writes at the end of the file.
        for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
          bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
      }
      SCOPED_TRACE(round);
      runEveryEntry(bytes, round % 2 ? ZIRK_OPT_FIT_EXACT | ZIRK_OPT_ROTATE_270 : 0);
    }
  }
}

TEST(BmpMutations, RandomRunLengthCodesStayInsideTheBuffers) {
  Lcg rng{11};
  for (uint32_t compression : {1u, 2u}) {
    BmpSpec s = specOf(9, 7, compression == 1 ? 8 : 4, false);
    s.compression = compression;
    s.pixels.clear();
    for (int round = 0; round < 100; ++round) {
      s.rleData.assign(20 + rng.next() % 200, 0);
      for (uint8_t& b : s.rleData) {
        // Mostly small values, so that escapes, deltas and short runs are frequent.
        const uint32_t r = rng.next();
        // When r % 4 is 0 the low two bits of r are 0, so the byte comes from bits 8 to 15
        // instead, which can hold any value. Otherwise it is 0 to 4.
        b = static_cast<uint8_t>(r % 4 == 0 ? r >> 8 : r % 5);
      }
      SCOPED_TRACE(round);
      runEveryEntry(makeBmp(s), round % 2 ? ZIRK_OPT_FIT_EXACT : 0);
    }
  }
}

}  // namespace
}  // namespace yav::test::bmp
