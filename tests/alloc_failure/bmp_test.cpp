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
  DecInfo* dec = src.record(kind, ZIRK_FORMAT_RGBA8888, option);
  if (!dec) return d;
  // The C++ runtime allocates this vector, out of reach of the wrapped functions, so a sweep does
  // not fail it.
  d.pixels = outBuffer(w, h, ZIRK_FORMAT_RGBA8888);
  switch (entry) {
    case Entry::Whole:
      d.result = VELMZIRKI_DecodeBMP(dec, d.pixels.data(), w, h);
      break;
    case Entry::Iterative:
      // r starts as ZIRK_ITER_MORE so that the first call is made. The loop ends on any other
      // value, which stays in d.result.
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
      // Bands have at most 60 rows: height 140 gives 60, 60 and 20. The loop stops after the first
      // band whose result is not 1.
      for (int32_t row = 0; row < h && d.result == 1; row += 60) {
        const int32_t rows = std::min(60, h - row);
        // The cast comes first so that the whole byte offset, at 4 bytes a pixel, is computed in
        // size_t.
        d.result = VELMZIRKI_DecodeBMPLine(dec, d.pixels.data() + static_cast<size_t>(row) * w * 4,
                                           w, h, rows);
      }
      break;
  }
  // A failed band leaves its record for the caller to release, as a stopped band decode does.
  if (entry != Entry::Band) {
    EXPECT_TRUE(d.result != 0 || dec->pDecodeState == nullptr);
  }
  // The decode state goes before the record that points to it. Both calls run after success and
  // failure alike, so a leak reported later is not one that this helper left.
  ZIRKI_BMP_DestroyBMP(dec);
  VELMZIRK_DestroyDecInfo(dec);
  return d;
}

TEST(FailingAllocations, BmpEntriesDecodeWholeOrFailCleanly) {
  BmpSpec rle = specOf(40, 150, 8, false, 3);
  rle.compression = 1;
  rle.pixels.clear();
  // Each row is one run of 40 pixels of index y, then the end-of-line pair 0, 0. The pair 0, 1
  // after the loop ends the bitmap.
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
      // Decoded before the sweep is armed, as the reference for the runs below.
      const Decoded want = run(src, kind, c.entry, c.w, c.h, c.option);
      ASSERT_EQ(want.result, 1);
      const auto sweep = failEachInTurn(Failing::Allocations, [&] {
        const Decoded got = run(src, kind, c.entry, c.w, c.h, c.option);
        // A failed run is accepted here, since run() has already checked its record. A run that
        // reports 1 in spite of a refused allocation must give the same bytes, so a fallback may
        // not change the picture.
        if (got.result == 1) {
          EXPECT_EQ(got.pixels, want.pixels);
        }
      });
      EXPECT_TRUE(sweep.finished);
      // Guards against an empty sweep: with no failure points, the checks above would pass without
      // any allocation having been refused.
      EXPECT_GT(sweep.failurePoints, 1u);
    }
  }
}

// A 54-byte info header and a few bytes after it, claiming a size far beyond the file.
std::vector<uint8_t> hugeClaim(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  // Four bytes an entry: 1024 for 8 bits, 64 for 4, 8 for 1 and none above 8. The pixel data then
  // starts at 1078, 118, 62 or 54.
  const uint32_t palette = bits <= 8 ? 4u << bits : 0;
  const uint32_t dataOffset = 54 + palette;
  std::vector<uint8_t> v = {'B', 'M'};
  // The file size field is true, 64 being the bytes pushed by the last loop; the false claims are
  // in the width and height.
  put32(v, dataOffset + 64);
  put32(v, 0);
  put32(v, dataOffset);
  put32(v, 40);
  put32(v, static_cast<uint32_t>(width));
  put32(v, static_cast<uint32_t>(height));
  put16(v, 1);
  put16(v, bits);
  put32(v, compression);
  for (int i = 0; i < 5; ++i) put32(v, 0);
  for (uint32_t i = 0; i < palette; ++i) v.push_back(static_cast<uint8_t>(i * 37));
  // Pixel bytes, or runs of 3 pixels of index 5 for run-length data.
  for (int i = 0; i < 32; ++i) {
    v.push_back(compression ? 3 : static_cast<uint8_t>(i * 11));
    v.push_back(compression ? 5 : static_cast<uint8_t>(i * 7));
  }
  return v;
}

TEST(HugeClaims, TinyBmpClaimingAHugeSizeAsksForAtMost64MiB) {
  constexpr size_t kLimit = size_t{64} << 20;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Several sizes sit at the edge of 32-bit arithmetic: 0x01000000 * 4 is exactly 64 MiB a row,
  // 0x2AAAAAA0 * 3 is 0x7FFFFFE0, and 0x40000000 * 2 is 0x80000000, one past INT32_MAX.
  const Case cases[] = {
      {"32-bit rows of 64 MiB", hugeClaim(0x01000000, 1000, 32, 0)},
      {"24-bit rows near 2 GiB", hugeClaim(0x2AAAAAA0, 0x7FFFFFFF, 24, 0)},
      {"1-bit, widest and tallest", hugeClaim(0x7FFFFFFF, 0x7FFFFFFF, 1, 0)},
      {"16-bit top-down", hugeClaim(0x40000000, -0x7FFFFFFF, 16, 0)},
      {"run-length 8-bit, widest", hugeClaim(0x7FFFFFFF, 3, 8, 1)},
      {"run-length 4-bit, wide and tall", hugeClaim(0x7FFFFFF0, 0x7FFFFFFF, 4, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSource src(c.file);
    for (Source kind : {Source::Memory, Source::Path, Source::File, Source::Callback}) {
      SCOPED_TRACE(sourceName(kind));
      for (Entry entry : {Entry::Whole, Entry::Iterative, Entry::TwoStep, Entry::Band}) {
        SCOPED_TRACE(static_cast<int>(entry));
        for (bool giveSize : {true, false}) {
          // The tally spans the record, the decode and the release. What the decode calls return
          // is ignored, as refusing the file and decoding it are both accepted; only the memory
          // asked for is judged.
          const AllocationTally t = tallyAllocations([&] {
            DecInfo* dec = src.record(kind, ZIRK_FORMAT_RGBA8888, 0, giveSize);
            ASSERT_NE(dec, nullptr);
            std::vector<uint8_t> out = outBuffer(64, 48, ZIRK_FORMAT_RGBA8888);
            switch (entry) {
              case Entry::Whole:
                VELMZIRKI_DecodeBMP(dec, out.data(), 64, 48);
                break;
              case Entry::Iterative:
                // Three steps at most, because a picture of the claimed height could go on
                // returning ZIRK_ITER_MORE for a very long time.
                for (int i = 0; i < 3; ++i)
                  if (VELMZIRKI_DecodeBMPIter(dec, out.data(), 64, 48) != ZIRK_ITER_MORE) break;
                break;
              case Entry::TwoStep:
                if (VELMZIRKI_PreInitBMP(dec, 1) == 1)
                  VELMZIRKI_DecodeBMPSKIA(dec, out.data(), 64, 48);
                break;
              case Entry::Band:
                VELMZIRKI_DecodeBMPLine(dec, out.data(), 64, 48, 48);
                break;
            }
            ZIRKI_BMP_DestroyBMP(dec);
            VELMZIRK_DestroyDecInfo(dec);
          });
          // bytes is a sum, so many small requests count against the limit just as one large
          // request does.
          EXPECT_LE(t.bytes, kLimit) << "largest request " << t.largest;
        }
      }
    }
  }
}

}  // namespace
}  // namespace yav::test::bmp
