// The encoder's fast kernels against their plain twins on full-range random input: the
// DCT with quantisation, the nonzero mask and the MCU coder with its restart markers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "jpeg/encoder/block_coder.h"
#include "jpeg/encoder/context.h"
#include "jpeg/encoder/destination.h"
#include "jpeg/encoder/fetchers.h"
#include "jpeg/encoder/forward_dct.h"
#include "runtime/cpu_features.h"

namespace yav::enc {
namespace {

// The name is streamed into each failed assertion, so a mismatch says which kernel caused it.
struct NamedKernel {
  const char* name;
  ForwardDctPair kernel;
};

// The kernel returned by forwardDctPairKernel comes first, and the directly named ones follow, so
// a kernel that this machine would not pick is still tested. The same function may run twice under
// two names, which costs time but changes no result.
std::vector<NamedKernel> vectorKernels() {
  std::vector<NamedKernel> k = {{"chosen", forwardDctPairKernel()}};
#if defined(__x86_64__)
  k.push_back({"sse2", forwardDctPairSse2});
  // The CPU is asked first because running AVX2 instructions on a processor without them would
  // kill the whole test program.
  if (cpuHasAvx2()) k.push_back({"avx2", forwardDctPairAvx2});
#endif
#if defined(__ARM_NEON)
  k.push_back({"neon", forwardDctPairNeon});
#endif
  return k;
}

// Samples of one block: uniform, only 0 and 255 (the extremes of every butterfly), or a
// flat value.
void fillSamples(std::mt19937& rng, int kind, uint8_t* s, size_t n) {
  std::uniform_int_distribution<int> byte(0, 255), bit(0, 1);
  const uint8_t flat = static_cast<uint8_t>(byte(rng));
  for (size_t i = 0; i < n; ++i)
    s[i] = kind == 0 ? static_cast<uint8_t>(byte(rng)) : kind == 1 ? (bit(rng) ? 255 : 0) : flat;
}

// Reciprocals: 65536 / d for every step d that a table of 8-bit quantisers can give (1 to
// 3925), with 65536 itself among them.
void fillRecips(std::mt19937& rng, uint32_t* recip, uint16_t* recip16) {
  // One draw in eight takes the step 1, because a uniform draw from 1 to 3925 would almost never
  // hit it.
  std::uniform_int_distribution<uint32_t> step(1, 3925), coin(0, 7);
  for (int k = 0; k < 64; ++k) {
    recip[k] = 65536u / (coin(rng) == 0 ? 1 : step(rng));
    // Step 1 gives 65536, which wraps to 0 in 16 bits. A kernel that works from the narrow table
    // has to give the plain result for that entry too, and the full value stands beside it in
    // recip.
    recip16[k] = static_cast<uint16_t>(recip[k]);
  }
}

TEST(ForwardDct, VectorKernelsEqualThePlainOneOnRandomBlocks) {
  // The fixed seed repeats the same sequence on each run, so a trial number in a failure message
  // can be reproduced.
  std::mt19937 rng(12345);
  // Two blocks side by side in 8 rows of 24 samples, the second at column 8 or 16.
  std::vector<uint8_t> samples(8 * 24);
  uint8_t* rows[8];
  // A stride of 24 leaves room for blocks at columns 0, 8 and 16.
  for (int r = 0; r < 8; ++r) rows[r] = samples.data() + 24 * r;
  uint32_t recipA[64], recipB[64];
  uint16_t recipA16[64], recipB16[64];
  // The sample kind follows trial % 3 and the column trial % 2, so all six pairings occur, 1000
  // times each.
  for (int trial = 0; trial < 6000; ++trial) {
    fillSamples(rng, trial % 3, samples.data(), samples.size());
    fillRecips(rng, recipA, recipA16);
    fillRecips(rng, recipB, recipB16);
    // At 8 the second block touches the first; at 16 there are eight unrelated samples between
    // them, which a kernel must not mix in.
    const uint32_t colB = trial % 2 ? 8 : 16;
    int16_t wantA[64], wantB[64];
    // Each block has its own reciprocals, so a kernel that swapped the tables or the outputs would
    // differ from these results.
    forwardDctPairPlain({rows, 0, recipA, recipA16, wantA}, {rows, colB, recipB, recipB16, wantB});
    for (const NamedKernel& k : vectorKernels()) {
      int16_t gotA[64], gotB[64], gotSelf[64];
      k.kernel({rows, 0, recipA, recipA16, gotA}, {rows, colB, recipB, recipB16, gotB});
      // Both arguments name the same block and the same output array. A kernel must cope with that
      // aliasing and leave the result of block A there.
      const DctBlock self = {rows, 0, recipA, recipA16, gotSelf};
      k.kernel(self, self);
      ASSERT_EQ(std::memcmp(gotA, wantA, sizeof wantA), 0) << k.name << " trial " << trial;
      ASSERT_EQ(std::memcmp(gotB, wantB, sizeof wantB), 0) << k.name << " trial " << trial;
      ASSERT_EQ(std::memcmp(gotSelf, wantA, sizeof wantA), 0) << k.name << " trial " << trial;
    }
  }
}

// Every width up to a few vector steps, with and without the second row, random pixels.
TEST(RowPairFetch, VectorStepsEqualThePlainConversion) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const bool bgr : {false, true}) {
    for (uint32_t width = 1; width <= 70; ++width) {
      for (const bool second : {true, false}) {
        // Room for two rows of four-byte pixels, allocated anew for each width, so the second row
        // ends exactly where the buffer does.
        std::vector<uint8_t> pixels(2 * 4 * size_t{width});
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(byte(rng));
        // A null second row stands for a picture whose last row has no partner.
        const uint8_t* s1 = second ? pixels.data() + 4 * width : nullptr;
        // Rounded up so that an odd last column gets its own chroma sample: width 5 gives 3, width
        // 1 gives 1.
        const size_t chroma = (width + 1) / 2;
        // Two luma rows and two chroma rows lie end to end with no padding. Comparing the whole
        // buffers therefore also catches a vector step that writes past its row into the next one.
        // Both start as zeros, so bytes that neither conversion writes compare equal.
        std::vector<uint8_t> want(2 * width + 2 * chroma), got(want.size());
        const auto rowsOf = [&](std::vector<uint8_t>& v) {
          return RowPairOut{v.data(), v.data() + width, v.data() + 2 * width,
                            v.data() + 2 * width + chroma};
        };
        rowPairToYcc4Plain(bgr, pixels.data(), s1, rowsOf(want), width);
        rowPairToYcc4(bgr, pixels.data(), s1, rowsOf(got), width);
        ASSERT_EQ(got, want) << "width " << width << (bgr ? " BGRA" : " RGBA");
      }
    }
  }
}

// Coefficients of every magnitude class: mostly zero with long runs, or dense, over the
// whole int16 range (the coder clamps) or within the codable one.
void fillBlock(std::mt19937& rng, int kind, int16_t* block) {
  std::uniform_int_distribution<int> any(-32768, 32767), codable(-1023, 1023), pct(0, 99);
  std::uniform_int_distribution<int> magnitude(0, 10);
  // Percent of nonzero draws: 4 gives long zero runs, 30 a mixture, and 100 a block with hardly
  // any zeros.
  const int density = kind == 0 ? 4 : kind == 1 ? 30 : 100;
  for (int k = 0; k < 64; ++k) {
    int v = 0;
    if (pct(rng) < density) {
      if (kind == 2) {
        v = any(rng);
      } else {
        // The limit is drawn first, as a power of two from 1 to 1024, and then the value within
        // it. A single uniform draw would make nearly all values large and leave the short codes
        // untested.
        const int m = 1 << magnitude(rng);
        v = std::uniform_int_distribution<int>(-m, m)(rng);
      }
    }
    // In kinds 0 and 1 the first coefficient is replaced whatever the density says, so it is
    // present even in sparse blocks. Kind 2 keeps its full-range value there.
    block[k] = static_cast<int16_t>(k == 0 && kind != 2 ? codable(rng) : v);
  }
}

bool sameTerms(const BlockTerms& a, const BlockTerms& b) {
  return std::memcmp(a.value, b.value, sizeof a.value) == 0;
}

TEST(BlockTerms, EqualThePlainOnesOnRandomBlocks) {
  std::mt19937 rng(777);
  int16_t block[64];
  // Neither object is cleared, here or between trials, so the comparison holds only if both
  // functions write the whole value array each time.
  BlockTerms fast, plain;
  for (int trial = 0; trial < 20000; ++trial) {
    fillBlock(rng, trial % 3, block);
    ASSERT_EQ(prepareBlock(block, fast), prepareBlockPlain(block, plain)) << trial;
    ASSERT_TRUE(sameTerms(fast, plain)) << trial;
  }
  // Flat blocks hit the ends of the nonzero mask, no bit set or all of them. -32768 has no
  // positive counterpart in int16_t, so taking its magnitude in 16 bits would overflow.
  for (const int16_t v : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{32767}}) {
    for (int16_t& c : block) c = v;
    EXPECT_EQ(prepareBlock(block, fast), prepareBlockPlain(block, plain)) << v;
    EXPECT_TRUE(sameTerms(fast, plain)) << v;
  }
}

struct CodedStream {
  std::vector<uint8_t> bytes;
  OlkJpegEncHuffState state;
  int32_t restartNum;
};

// The user value is the address of a byte vector, which must outlive the coding. Returning the
// full length reports everything as written.
uint32_t collect(uintptr_t user, uint8_t* data, uint32_t length) {
  auto* out = reinterpret_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), data, data + length);
  return length;
}

// Codes the same MCUs with one coder over a 4:2:0 context of 64 x 32 pixels (four MCUs a
// row, a restart marker every row) into memory or through a callback.
CodedStream codeMcus(bool fast, uint32_t destKind, const std::vector<int16_t>& coefficients) {
  // These pixels only let a context be created; the coefficients go to the coder directly.
  std::vector<uint8_t> pixels(64 * 32 * 3);
  VelmZirkRawInfo raw = {};
  raw.width = 64;
  raw.height = 32;
  raw.pixels = pixels.data();
  raw.format = ZIRK_FORMAT_RGB888;
  const OlkJpegEncOptions options = {90, nullptr, 0};
  const OlkJpegEncDestDesc desc = {destKind, nullptr, nullptr, 0};
  ContextPtr ctx = createContext(raw, desc, options, nullptr);
  CodedStream out;
  // An empty stream reports the failure, and the caller asserts that the plain stream is not
  // empty.
  if (!ctx) return out;
  ctx->dest.pWriteFn = collect;
  ctx->dest.userData = reinterpret_cast<uintptr_t>(&out.bytes);
  const int blocksInMcu = ctx->info.blocksInMcu;
  std::vector<int16_t> mcu(64 * static_cast<size_t>(blocksInMcu));
  int16_t* blocks[kMaxBlocksInMcu];
  for (int b = 0; b < blocksInMcu; ++b) blocks[b] = mcu.data() + 64 * b;
  for (size_t at = 0; at + mcu.size() <= coefficients.size(); at += mcu.size()) {
    // The coder gets a scratch copy, so the shared input stays the same for both coders even if
    // one changes its blocks.
    std::memcpy(mcu.data(), coefficients.data() + at, mcu.size() * sizeof(int16_t));
    const bool ok = fast ? encodeMcu(*ctx, blocks) : encodeMcuPlain(*ctx, blocks);
    EXPECT_TRUE(ok);
    if (!ok) return out;
  }
  // The stream is finished before the flush, so that what finishing adds also reaches the
  // destination.
  EXPECT_TRUE(finishCompression(*ctx));
  EXPECT_TRUE(destFlush(ctx->dest));
  if (destKind == OLK_DEST_MEMORY)
    out.bytes.assign(ctx->dest.pBuffer, ctx->dest.pBuffer + ctx->dest.writePos);
  out.state = ctx->huff;
  out.restartNum = ctx->info.restartNum;
  if (destKind == OLK_DEST_MEMORY) VELMZIRK_OsFree(ctx->dest.pBuffer);
  ctx->dest.pBuffer = nullptr;
  return out;
}

TEST(McuCoder, EqualsThePlainCoderOnRandomBlocks) {
  std::mt19937 rng(4242);
  for (int kind = 0; kind < 3; ++kind) {
    // Six blocks make one MCU in 4:2:0, so this is 40 MCUs, or ten rows of four, enough for the
    // restart number to go past 7.
    std::vector<int16_t> coefficients(6 * 64 * 40);
    for (size_t b = 0; b < coefficients.size() / 64; ++b)
      fillBlock(rng, kind, coefficients.data() + 64 * b);
    for (const uint32_t destKind : {OLK_DEST_MEMORY, OLK_DEST_CALLBACK}) {
      const CodedStream plain = codeMcus(false, destKind, coefficients);
      const CodedStream fast = codeMcus(true, destKind, coefficients);
      ASSERT_FALSE(plain.bytes.empty());
      EXPECT_EQ(fast.bytes, plain.bytes) << "kind " << kind << " destination " << destKind;
      // The coder's remaining state is compared as well, since a difference there could stay
      // invisible in the finished bytes.
      EXPECT_EQ(fast.state.bitBuffer, plain.state.bitBuffer);
      EXPECT_EQ(fast.state.bitCount, plain.state.bitCount);
      EXPECT_EQ(std::memcmp(fast.state.lastDc, plain.state.lastDc, sizeof plain.state.lastDc), 0);
      EXPECT_EQ(fast.restartNum, plain.restartNum);
    }
  }
}

}  // namespace
}  // namespace yav::enc
