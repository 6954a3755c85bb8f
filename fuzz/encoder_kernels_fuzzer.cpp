// The encoder's vector kernels against their plain twins on inputs of the fuzzer's choice:
// the first byte picks the DCT, the block preparation, the MCU coder or the row fetch, the
// rest is their input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jpeg/encoder/block_coder.h"
#include "jpeg/encoder/context.h"
#include "jpeg/encoder/destination.h"
#include "jpeg/encoder/fetchers.h"
#include "jpeg/encoder/forward_dct.h"
#include "runtime/cpu_features.h"

namespace {

using namespace yav::enc;

// Aborts rather than asserts, so a mismatch still ends the run in a build with NDEBUG.
void check(bool same) {
  if (!same) std::abort();
}

// Bytes of the input, repeated to fill n; zeros when the input is empty.
std::vector<uint8_t> bytesOf(const uint8_t* data, size_t size, size_t n) {
  std::vector<uint8_t> v(n);
  // Testing size in the loop condition keeps the modulo from dividing by zero on empty input.
  for (size_t i = 0; i < n && size; ++i) v[i] = data[i % size];
  return v;
}

// The first 128 bytes are 8 rows of 16 samples, two blocks side by side; the other 256 are two
// tables of 64 little-endian two-byte steps.
void dct(const uint8_t* data, size_t size) {
  std::vector<uint8_t> samples = bytesOf(data, size, 8 * 16 + 128 * 2);
  uint8_t* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = samples.data() + 16 * r;
  uint32_t recip[2][64];
  uint16_t recip16[2][64];
  const uint8_t* steps = samples.data() + 128;
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) {
      // Steps lie in 1..3925, so no division by zero follows. Step 3925 gives the reciprocal 16;
      // step 1 gives 65536, which the 16-bit copy stores as 0.
      const uint32_t step = 1 + (steps[128 * t + 2 * k] | steps[128 * t + 2 * k + 1] << 8) % 3925;
      recip[t][k] = 65536u / step;
      recip16[t][k] = static_cast<uint16_t>(recip[t][k]);
    }
  }
  int16_t want[2][64], got[2][64];
  const DctBlock wa = {rows, 0, recip[0], recip16[0], want[0]};
  const DctBlock wb = {rows, 8, recip[1], recip16[1], want[1]};
  forwardDctPairPlain(wa, wb);
  // The dispatcher's choice comes first, then each kernel this CPU can run by name, so SSE2 is
  // also tested where AVX2 is available.
  std::vector<ForwardDctPair> kernels = {forwardDctPairKernel()};
#if defined(__x86_64__)
  kernels.push_back(forwardDctPairSse2);
  if (yav::cpuHasAvx2()) kernels.push_back(forwardDctPairAvx2);
#endif
#if defined(__ARM_NEON)
  kernels.push_back(forwardDctPairNeon);
#endif
  for (const ForwardDctPair k : kernels) {
    k({rows, 0, recip[0], recip16[0], got[0]}, {rows, 8, recip[1], recip16[1], got[1]});
    check(std::memcmp(got, want, sizeof want) == 0);
  }
}

std::vector<int16_t> coefficientsOf(const uint8_t* data, size_t size) {
  // An odd last byte is dropped: 5 bytes give 2 coefficients.
  std::vector<int16_t> c(size / 2);
  for (size_t i = 0; i < c.size(); ++i)
    c[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return c;
}

void terms(const uint8_t* data, size_t size) {
  std::vector<int16_t> c = coefficientsOf(data, size);
  // Cuts the input to one block or pads it with zeros.
  c.resize(64);
  BlockTerms fast, plain;
  check(prepareBlock(c.data(), fast) == prepareBlockPlain(c.data(), plain));
  check(std::memcmp(&fast, &plain, sizeof fast) == 0);
}

// Codes the input's coefficients as MCUs of a 4:2:0 context with restart markers.
std::vector<uint8_t> coded(bool fast, const std::vector<int16_t>& coefficients) {
  // The blank picture only serves to set up a context; the coefficients bypass the pixel path and
  // go straight to the MCU coder.
  std::vector<uint8_t> pixels(32 * 32 * 3);
  VelmZirkRawInfo raw = {};
  raw.width = 32;
  raw.height = 32;
  raw.pixels = pixels.data();
  raw.format = ZIRK_FORMAT_RGB888;
  const OlkJpegEncOptions options = {90, nullptr, 0};
  const OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, nullptr, 0};
  ContextPtr ctx = createContext(raw, desc, options, nullptr);
  check(ctx != nullptr);
  std::vector<int16_t> mcu(6 * 64);
  int16_t* blocks[kMaxBlocksInMcu];
  for (int b = 0; b < 6; ++b) blocks[b] = mcu.data() + 64 * b;
  // Only whole MCUs of 384 coefficients are coded: 1000 coefficients make two, and the last 232
  // are ignored.
  for (size_t at = 0; at + mcu.size() <= coefficients.size(); at += mcu.size()) {
    std::memcpy(mcu.data(), coefficients.data() + at, mcu.size() * sizeof(int16_t));
    check(fast ? encodeMcu(*ctx, blocks) : encodeMcuPlain(*ctx, blocks));
  }
  check(finishCompression(*ctx) && destFlush(ctx->dest));
  // The bytes are copied out before the buffer is freed, and the pointer is then cleared because
  // the context lives until the return.
  std::vector<uint8_t> out(ctx->dest.pBuffer, ctx->dest.pBuffer + ctx->dest.writePos);
  VELMZIRK_OsFree(ctx->dest.pBuffer);
  ctx->dest.pBuffer = nullptr;
  return out;
}

void coder(const uint8_t* data, size_t size) {
  const std::vector<int16_t> c = coefficientsOf(data, size);
  // Vector equality compares lengths too, so a stream that merely starts like the other fails.
  check(coded(true, c) == coded(false, c));
}

void fetch(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const uint32_t width = 1 + data[0] % 96u;
  const bool bgr = data[1] & 1, second = data[1] & 2;
  // Two rows of four-byte pixels.
  const std::vector<uint8_t> pixels = bytesOf(data + 2, size - 2, 8 * size_t{width});
  const size_t chroma = (width + 1) / 2;
  // Two luma rows, then two chroma rows rounded up: width 5 gives 5 + 5 + 3 + 3 = 16 bytes. Both
  // buffers start zeroed and are compared whole, so a write that strays into a neighbouring row
  // shows up.
  std::vector<uint8_t> want(2 * width + 2 * chroma), got(want.size());
  const auto rowsOf = [&](std::vector<uint8_t>& v) {
    return RowPairOut{v.data(), v.data() + width, v.data() + 2 * width,
                      v.data() + 2 * width + chroma};
  };
  const uint8_t* s1 = second ? pixels.data() + 4 * width : nullptr;
  rowPairToYcc4Plain(bgr, pixels.data(), s1, rowsOf(want), width);
  rowPairToYcc4(bgr, pixels.data(), s1, rowsOf(got), width);
  check(got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no selector to read.
  if (size == 0) return 0;
  switch (data[0] % 4) {
    case 0:
      dct(data + 1, size - 1);
      break;
    case 1:
      terms(data + 1, size - 1);
      break;
    case 2:
      coder(data + 1, size - 1);
      break;
    default:
      fetch(data + 1, size - 1);
      break;
  }
  return 0;
}
