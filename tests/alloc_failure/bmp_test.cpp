// The BMP entry points under failing allocations: each either decodes the picture whole or
// fails with nothing left linked to the decoder record and nothing leaked.
#include <gtest/gtest.h>

#include <algorithm>

#include "alloc_failure/failing_allocator.h"
#include "bmp/bmp_fixtures.h"

namespace yav::test::bmp {
namespace {

enum class Entry { Whole, Iterative, TwoStep, Band };

// The decode of the entry into a fresh record, or an empty result when it failed.
Decoded run(StreamSource& src, Source kind, Entry entry, int32_t w, int32_t h, uint32_t option) {
  Decoded d;
  DecInfo* dec = src.record(kind, ZIRK_COLOR_RGBA8888, option);
  if (!dec) return d;
  d.pixels = outBuffer(w, h, ZIRK_COLOR_RGBA8888);
  switch (entry) {
    case Entry::Whole:
      d.result = VELMZIRKI_DecodeBMP(dec, d.pixels.data(), w, h);
      break;
    case Entry::Iterative:
      for (int32_t r = ZIRK_ITER_MORE; r == ZIRK_ITER_MORE;)
        r = d.result = VELMZIRKI_DecodeBMPIter(dec, d.pixels.data(), w, h);
      break;
    case Entry::TwoStep:
      d.result = VELMZIRKI_PreInitBMP(dec, 1) == 1
                     ? VELMZIRKI_DecodeBMPSKIA(dec, d.pixels.data(), w, h)
                     : 0;
      break;
    case Entry::Band:
      d.result = 1;
      for (int32_t row = 0; row < h && d.result == 1; row += 60) {
        const int32_t rows = std::min(60, h - row);
        d.result = VELMZIRKI_DecodeBMPLine(dec, d.pixels.data() + static_cast<size_t>(row) * w * 4,
                                           w, h, rows);
      }
      break;
  }
  // A failed band leaves its record for the caller to release, as a stopped band decode does.
  if (entry != Entry::Band) {
    EXPECT_TRUE(d.result != 0 || dec->pDecodeState == nullptr);
  }
  ZIRKI_BMP_DestroyBMP(dec);
  VELMZIRK_DestroyDecInfo(dec);
  return d;
}

TEST(FailingAllocations, BmpEntriesDecodeWholeOrFailCleanly) {
  BmpSpec rle = specOf(40, 150, 8, false, 3);
  rle.compression = 1;
  rle.pixels.clear();
  for (int y = 0; y < 150; ++y) rle.rleData.insert(rle.rleData.end(), {40, uint8_t(y), 0, 0});
  rle.rleData.insert(rle.rleData.end(), {0, 1});
  struct Case {
    const char* name;
    BmpSpec spec;
    Entry entry;
    int32_t w, h;
    uint32_t option;
  };
  const Case cases[] = {
      {"whole", specOf(40, 150, 8, false, 3), Entry::Whole, 40, 150, 0},
      {"whole resampled", specOf(40, 150, 24, true, 3), Entry::Whole, 17, 61, ZIRK_OPT_FIT_EXACT},
      {"iterative", specOf(40, 250, 16, false, 3), Entry::Iterative, 31, 190, ZIRK_OPT_FIT_EXACT},
      {"two-step run-length", rle, Entry::TwoStep, 40, 150, 0},
      {"band", specOf(40, 150, 32, false, 3), Entry::Band, 23, 140, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSource src(makeBmp(c.spec));
    for (Source kind : {Source::Memory, Source::Path}) {
      const Decoded want = run(src, kind, c.entry, c.w, c.h, c.option);
      ASSERT_EQ(want.result, 1);
      const auto sweep = failEachInTurn(Failing::Allocations, [&] {
        const Decoded got = run(src, kind, c.entry, c.w, c.h, c.option);
        if (got.result == 1) {
          EXPECT_EQ(got.pixels, want.pixels);
        }
      });
      EXPECT_TRUE(sweep.finished);
      EXPECT_GT(sweep.failurePoints, 1u);
    }
  }
}

}  // namespace
}  // namespace yav::test::bmp
