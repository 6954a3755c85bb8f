// Huffman coding of MCUs, fast and plain, and the step that transforms and codes an MCU row.
#include "jpeg/encoder/block_coder.h"

#include <array>
#include <bit>
#include <cstring>

#include "jpeg/common/markers.h"
#include "jpeg/encoder/destination.h"
#include "jpeg/encoder/fetchers.h"
#include "jpeg/encoder/forward_dct.h"
#include "jpeg/encoder/tables.h"
#include "runtime/export.h"

namespace yav::enc {

namespace {

constexpr int kMaxAc = 1023;
constexpr int kMinDc = -1024;
constexpr int kMaxDc = 1023;
constexpr uint8_t kSymbolZrl = 0xF0;
constexpr uint8_t kSymbolEob = 0x00;
// One MCU before stuffing: ten blocks of the worst case and the 8 bytes of the last store.
constexpr size_t kMcuScratchSize = kMaxBlocksInMcu * (kBlockReserve / 2) + 8;

// The plain coder's bits on their way to the destination. The pending bits sit right-aligned
// in acc; whole bytes leave with 0xFF stuffing. Between MCUs fewer than 8 bits remain, stored in
// the Huffman state's layout (left-aligned below bit 24).
class BitWriter {
 public:
  BitWriter(OlkJpegEncHuffState& state, OlkJpegEncDest& dest)
      : state_(state),
        dest_(dest),
        acc_(state.bitBuffer >> (24 - state.bitCount)),
        bits_(state.bitCount),
        out_(dest.pBuffer ? dest.pBuffer + dest.writePos : nullptr) {}

  // Room for n more bytes; the buffer may move.
  [[nodiscard]] bool ensure(uint32_t n) {
    sync();
    if (!destEnsure(dest_, n)) return false;
    out_ = dest_.pBuffer + dest_.writePos;
    return true;
  }

  void put(uint32_t code, int size) {
    acc_ = (acc_ << size) | code;
    bits_ += size;
    if (bits_ >= 32) emitBytes(4);
  }

  // Completes a pending byte with 1-bits and drops what is left of it.
  void padToByte() {
    if (bits_ == 0) return;
    put(0x7F, 7);
    emitWhole();
    bits_ = 0;
  }

  void putRaw(uint8_t byte) { *out_++ = byte; }

  // Writes whole bytes and stores the pending bits back.
  void store() {
    emitWhole();
    state_.bitBuffer =
        bits_ ? static_cast<uint32_t>(acc_ & ((1u << bits_) - 1)) << (24 - bits_) : 0;
    state_.bitCount = bits_;
    sync();
  }

 private:
  void emitWhole() { emitBytes(bits_ >> 3); }

  void emitBytes(int n) {
    for (int i = 0; i < n; ++i) {
      bits_ -= 8;
      const uint8_t byte = static_cast<uint8_t>(acc_ >> bits_);
      *out_++ = byte;
      if (byte == 0xFF) *out_++ = 0;
    }
  }

  void sync() {
    if (out_) dest_.writePos = static_cast<uint32_t>(out_ - dest_.pBuffer);
  }

  OlkJpegEncHuffState& state_;
  OlkJpegEncDest& dest_;
  uint64_t acc_;
  int bits_;
  uint8_t* out_;
};

inline int clampTo(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The bits value of a coefficient or difference: v itself, or v - 1 for negative v, in
// its low n bits.
constexpr uint32_t valueBits(int v, int n) {
  return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << n) - 1);
}

// The same without a branch on the sign, which is a coin toss for AC coefficients.
inline uint32_t valueBitsBranchless(int v, int n) {
  return static_cast<uint32_t>(v + (v >> 31)) & ((1u << n) - 1);
}

// Before every MCU: a marker whenever the MCU counter reaches a multiple of the interval.
void restartLogic(EncoderContext& ctx, BitWriter& w) {
  OlkJpegEncInfo& info = ctx.info;
  if (info.restartInterval == 0) return;
  if (info.mcuCount == -1) {
    info.mcuCount = 1;
    return;
  }
  if (info.mcuCount % static_cast<int32_t>(info.restartInterval) == 0) {
    w.padToByte();
    w.putRaw(0xFF);
    w.putRaw(static_cast<uint8_t>(markers::kRst0 + (info.restartNum & 7)));
    for (int ci = 0; ci < info.compsInScan; ++ci) ctx.huff.lastDc[ci] = 0;
    ++info.restartNum;
  }
  ++info.mcuCount;
}

void codeBlock(const OlkJpegEncInfo& info, BitWriter& w, int16_t* block, int32_t& lastDc,
               const OlkJpegEncDcCodes& dcCodes, const OlkJpegEncAcCodes& acCodes) {
  const uint8_t* nbits = info.nbitsTbl;
  const uint8_t* natural = info.pNaturalOrder;
  const int dc = clampTo(block[0], kMinDc, kMaxDc);
  const int diff = dc - lastDc;
  lastDc = dc;
  int n = nbits[diff < 0 ? -diff : diff];
  w.put(dcCodes.code[n], dcCodes.size[n]);
  if (n) w.put(valueBits(diff, n), n);

  block[natural[63]] = 0;
  int run = 0;
  for (int k = 1; k < 63; ++k) {
    const int raw = block[natural[k]];
    if (raw == 0) {
      ++run;
      continue;
    }
    const int v = clampTo(raw, -kMaxAc, kMaxAc);
    for (; run > 15; run -= 16) w.put(acCodes.code[kSymbolZrl], acCodes.size[kSymbolZrl]);
    n = nbits[v < 0 ? -v : v];
    const int symbol = run * 16 + n;
    w.put((static_cast<uint32_t>(acCodes.code[symbol]) << n) | valueBits(v, n),
          acCodes.size[symbol] + n);
    run = 0;
  }
  w.put(acCodes.code[kSymbolEob], acCodes.size[kSymbolEob]);
}

// Bit k set when the coefficient at zigzag position k is nonzero, for the AC positions
// 1..62 that are coded.
constexpr uint64_t kCodedAc = ~uint64_t{1} & ~(uint64_t{1} << 63);

// Entry v + 1023 for the AC values v of -1023..1023: bits(v) << 16 | the value bits.
constexpr std::array<uint32_t, 2 * kMaxAc + 1> makeSizedValues() {
  std::array<uint32_t, 2 * kMaxAc + 1> t{};
  for (int v = -kMaxAc; v <= kMaxAc; ++v) {
    uint32_t n = 0;
    while ((v < 0 ? -v : v) >> n) ++n;
    t[v + kMaxAc] = n << 16 | valueBits(v, static_cast<int>(n));
  }
  return t;
}
constexpr std::array<uint32_t, 2 * kMaxAc + 1> kSizedValues = makeSizedValues();

using I16x8 = int16_t __attribute__((vector_size(16)));
using I8x8 = int8_t __attribute__((vector_size(8)));

}  // namespace

uint64_t prepareBlockPlain(const int16_t* block, BlockTerms& terms) {
  for (int i = 0; i < 64; ++i)
    terms.value[i] = static_cast<int16_t>(clampTo(block[i], -kMaxAc, kMaxAc));
  uint64_t mask = 0;
  for (int k = 1; k < 63; ++k) mask |= uint64_t{block[kNaturalOrder[k]] != 0} << k;
  return mask;
}

// A row at a time: the clamp as a vector minimum and maximum; a byte of 0 or -1 per coefficient
// from one more, gathered into the row's 8 bits by one multiply and moved to zigzag positions by a
// table.
uint64_t prepareBlock(const int16_t* block, BlockTerms& terms) {
  uint64_t zigzag = 0;
  for (int r = 0; r < 8; ++r) {
    I16x8 row;
    std::memcpy(&row, block + 8 * r, sizeof row);
    I16x8 clamped = row > kMaxAc ? I16x8{} + kMaxAc : row;
    clamped = clamped < -kMaxAc ? I16x8{} - kMaxAc : clamped;
    std::memcpy(terms.value + 8 * r, &clamped, sizeof clamped);

    const I8x8 set = __builtin_convertvector(row != 0, I8x8);
    uint64_t bytes;
    std::memcpy(&bytes, &set, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    zigzag |= kZigzagMasks.byRow[r][((bytes & 0x0101010101010101u) * 0x0102040810204080u) >> 56];
  }
  return zigzag & kCodedAc;
}

namespace {

// Bits of one MCU on their way to a scratch area, without stuffing. The pending bits sit
// left-aligned in acc; after every symbol the whole 8 bytes are stored and the pointer
// advances by the complete ones, so that no symbol needs a branch on the bit count.
class ScratchBits {
 public:
  ScratchBits(uint64_t acc, int bits, uint8_t* out) : acc_(acc), bits_(bits), out_(out) {}

  // size 1..27, with no bits of code above it.
  void put(uint32_t code, int size) {
    bits_ += size;
    acc_ |= static_cast<uint64_t>(code) << (64 - bits_);
    storeBigEndian(out_, acc_);
    const int whole = bits_ >> 3;
    out_ += whole;
    acc_ <<= 8 * whole;  // at most 32
    bits_ &= 7;
  }

  // Completes a pending byte with 1-bits.
  void padToByte() {
    if (bits_) put(0x7Fu >> (bits_ - 1), 8 - bits_);
  }

  uint64_t acc() const { return acc_; }
  int bits() const { return bits_; }
  uint8_t* out() const { return out_; }

 private:
  static void storeBigEndian(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
  }

  uint64_t acc_;
  int bits_;  // 0..7 between symbols
  uint8_t* out_;
};

// Codes one block, walking the set bits of its zigzag mask.
void codeBlockFast(const OlkJpegEncInfo& info, ScratchBits& w, int16_t* block, int32_t& lastDc,
                   const OlkJpegEncDcCodes& dcCodes, const OlkJpegEncAcCodes& acCodes) {
  const uint8_t* natural = info.pNaturalOrder;
  const int dc = clampTo(block[0], kMinDc, kMaxDc);
  const int diff = dc - lastDc;
  lastDc = dc;
  int n = info.nbitsTbl[diff < 0 ? -diff : diff];
  w.put((static_cast<uint32_t>(dcCodes.code[n]) << n) | valueBitsBranchless(diff, n),
        dcCodes.size[n] + n);

  // The mask leaves position 63 out; clearing it only after the vector loads keeps them
  // from waiting on the store.
  BlockTerms terms;
  uint64_t mask = prepareBlock(block, terms);
  block[natural[63]] = 0;
  int last = 0;
  while (mask) {
    const int k = std::countr_zero(mask);
    mask &= mask - 1;
    int run = k - last - 1;
    last = k;
    for (; run > 15; run -= 16) w.put(acCodes.code[kSymbolZrl], acCodes.size[kSymbolZrl]);
    const uint32_t sized = kSizedValues[terms.value[kNaturalOrder[k]] + kMaxAc];
    n = static_cast<int>(sized >> 16);
    const int symbol = run * 16 + n;
    w.put((static_cast<uint32_t>(acCodes.code[symbol]) << n) | (sized & 0xFFFF),
          acCodes.size[symbol] + n);
  }
  w.put(acCodes.code[kSymbolEob], acCodes.size[kSymbolEob]);
}

// Copies n unstuffed bytes to the destination with a 0 after every 0xFF, eight bytes at a
// time where none of them is 0xFF. The source may be read, and the destination written, up
// to 8 bytes beyond the n.
[[nodiscard]] bool appendStuffed(OlkJpegEncDest& dest, const uint8_t* p, size_t n) {
  constexpr size_t kPiece = kStagingSize / 2 - 8;
  while (n) {
    const size_t piece = n < kPiece ? n : kPiece;
    if (!destEnsure(dest, static_cast<uint32_t>(2 * piece + 8))) return false;
    uint8_t* out = dest.pBuffer + dest.writePos;
    for (size_t i = 0; i < piece; i += 8) {
      const size_t take = piece - i < 8 ? piece - i : 8;
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if constexpr (std::endian::native == std::endian::little) {
        const uint64_t inverted = ~w;
        uint64_t ff = (inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u;
        if (take < 8) ff &= (uint64_t{1} << (8 * take)) - 1;
        if (ff == 0) {
          std::memcpy(out, &w, 8);
          out += take;
          continue;
        }
      }
      for (size_t j = 0; j < take; ++j) {
        *out++ = p[i + j];
        if (p[i + j] == 0xFF) *out++ = 0;
      }
    }
    dest.writePos = static_cast<uint32_t>(out - dest.pBuffer);
    p += piece;
    n -= piece;
  }
  return true;
}

void dummyBlocks(int16_t* const* blocks, int from, int to, int16_t dc) {
  for (int b = from; b < to; ++b) {
    for (int k = 1; k < 64; ++k) blocks[b][k] = 0;
    blocks[b][0] = dc;
  }
}

}  // namespace

bool encodeMcuPlain(EncoderContext& ctx, int16_t* const* blocks) {
  OlkJpegEncInfo& info = ctx.info;
  OlkJpegEncHuffState& huff = *info.pHuffState;
  BitWriter w(huff, *info.pDest);
  if (!w.ensure(kRestartReserve)) return false;
  restartLogic(ctx, w);
  for (int b = 0; b < info.blocksInMcu; ++b) {
    if (!w.ensure(kBlockReserve)) return false;
    const uint32_t ci = info.mcuMembership[b];
    const OlkJpegEncComponent& comp = *info.pCurComp[ci];
    codeBlock(info, w, blocks[b], huff.lastDc[ci], *huff.pDcCodes[comp.dcTblNo],
              *huff.pAcCodes[comp.acTblNo]);
  }
  w.store();
  return true;
}

bool encodeMcu(EncoderContext& ctx, int16_t* const* blocks) {
  OlkJpegEncInfo& info = ctx.info;
  OlkJpegEncHuffState& huff = *info.pHuffState;
  OlkJpegEncDest& dest = *info.pDest;
  if (dest.failed) return false;
  alignas(8) uint8_t scratch[kMcuScratchSize];
  const uint64_t pending = huff.bitCount ? static_cast<uint64_t>(huff.bitBuffer) << (64 - 24) : 0;
  ScratchBits w(pending, huff.bitCount, scratch);
  if (info.restartInterval != 0) {
    if (info.mcuCount == -1) {
      info.mcuCount = 1;
    } else {
      if (info.mcuCount % static_cast<int32_t>(info.restartInterval) == 0) {
        w.padToByte();
        if (!appendStuffed(dest, scratch, static_cast<size_t>(w.out() - scratch)) ||
            !destEnsure(dest, 2))
          return false;
        dest.pBuffer[dest.writePos++] = 0xFF;
        dest.pBuffer[dest.writePos++] =
            static_cast<uint8_t>(markers::kRst0 + (info.restartNum & 7));
        for (int ci = 0; ci < info.compsInScan; ++ci) huff.lastDc[ci] = 0;
        ++info.restartNum;
        w = ScratchBits(0, 0, scratch);
      }
      ++info.mcuCount;
    }
  }
  for (int b = 0; b < info.blocksInMcu; ++b) {
    const uint32_t ci = info.mcuMembership[b];
    const OlkJpegEncComponent& comp = *info.pCurComp[ci];
    codeBlockFast(info, w, blocks[b], huff.lastDc[ci], *huff.pDcCodes[comp.dcTblNo],
                  *huff.pAcCodes[comp.acTblNo]);
  }
  if (!appendStuffed(dest, scratch, static_cast<size_t>(w.out() - scratch))) return false;
  huff.bitCount = w.bits();
  huff.bitBuffer = static_cast<uint32_t>(w.acc() >> (64 - 24)) & ~((1u << (24 - w.bits())) - 1);
  return true;
}

bool finishCompression(EncoderContext& ctx) {
  BitWriter w(*ctx.info.pHuffState, *ctx.info.pDest);
  if (!w.ensure(kRestartReserve)) return false;
  w.put(0x7F, 7);
  w.store();
  return true;
}

namespace {

// The blocks of one MCU line as the DCT sees them, for MCU column 0: the blocks of the
// image in MCU order with the column step of their component, and the blocks beyond the
// image's edges, which copy the DC before them once the others are done.
struct McuPlan {
  DctBlock image[kMaxBlocksInMcu];
  uint32_t colStep[kMaxBlocksInMcu];
  bool beyond[kMaxBlocksInMcu];
  int count;   // blocks of the image
  int blocks;  // all blocks of the MCU
};

void planMcu(const EncoderContext& ctx, uint8_t** const rows[3], uint32_t y, bool lastMcuRow,
             bool lastColumn, McuPlan& plan) {
  const OlkJpegEncInfo& info = ctx.info;
  int16_t* const* blocks = ctx.coef.pBlocks;
  plan.count = 0;
  int b = 0;
  for (int ci = 0; ci < info.compsInScan; ++ci) {
    const OlkJpegEncComponent& comp = *info.pCurComp[ci];
    const int width = static_cast<int>(comp.mcuWidth);
    const int n = static_cast<int>(lastColumn ? comp.lastColWidth : comp.mcuWidth);
    uint32_t row = 8 * y;
    const uint32_t* recip = info.pRecipTbl[comp.quantTblNo];
    const uint16_t* recip16 = ctx.recip16[comp.quantTblNo];
    uint8_t** compRows = rows[comp.componentIndex];
    for (uint32_t j = 0; j < comp.mcuHeight; ++j, b += width, row += 8) {
      const bool rowInside = !lastMcuRow || y + j < comp.lastRowHeight;
      for (int i = 0; i < width; ++i) {
        plan.beyond[b + i] = !(rowInside && i < n);
        if (plan.beyond[b + i]) continue;
        plan.colStep[plan.count] = comp.mcuSampleWidth;
        plan.image[plan.count++] = {compRows + row, 8u * i, recip, recip16, blocks[b + i]};
      }
    }
  }
  plan.blocks = b;
}

// Transforms the blocks of MCU column x of a plan and fills those beyond the edges.
void transformMcu(ForwardDctPair transform, McuPlan& plan, const McuPlan& column0,
                  int16_t* const* blocks, uint32_t x) {
  for (int i = 0; i < plan.count; ++i)
    plan.image[i].col = column0.image[i].col + x * column0.colStep[i];
  for (int i = 0; i + 1 < plan.count; i += 2) transform(plan.image[i], plan.image[i + 1]);
  if (plan.count % 2) transform(plan.image[plan.count - 1], plan.image[plan.count - 1]);
  for (int i = 0; i < plan.blocks; ++i)
    if (plan.beyond[i]) dummyBlocks(blocks, i, i + 1, blocks[i - 1][0]);
}

}  // namespace

bool compressData(EncoderContext& ctx, uint8_t** const rows[3]) {
  OlkJpegEncInfo& info = ctx.info;
  OlkJpegEncCoefCtrl& coef = ctx.coef;
  int16_t* const* blocks = coef.pBlocks;
  const bool lastMcuRow = coef.mcuRowNum >= info.totalMcuRows - 1;
  const ForwardDctPair transform = forwardDctPairKernel();
  for (uint32_t y = coef.mcuVertOffset; y < coef.mcuLinesPerRow; ++y) {
    // Every MCU of the line but the last has the same blocks at its own columns.
    McuPlan inner, last;
    planMcu(ctx, rows, y, lastMcuRow, false, inner);
    planMcu(ctx, rows, y, lastMcuRow, true, last);
    McuPlan work = inner;
    for (uint32_t x = coef.mcuCtr; x < info.mcusPerRow; ++x) {
      if (x + 1 < info.mcusPerRow) {
        transformMcu(transform, work, inner, blocks, x);
      } else {
        work = last;
        transformMcu(transform, work, last, blocks, x);
      }
      if (!encodeMcu(ctx, blocks)) {
        coef.mcuVertOffset = y;
        coef.mcuCtr = x;
        return false;
      }
    }
    coef.mcuCtr = 0;
  }
  ++coef.mcuRowNum;
  setupNextMcuRow(ctx);
  return true;
}

bool processImageData(EncoderContext& ctx) {
  const Fetcher fetch = fetcherFor(ctx.info);
  if (!fetch) return false;
  (void)fetch(&ctx.info);
  if (!compressData(ctx, ctx.sampleRows.pRows)) return false;
  ++ctx.sampleRows.mcuRow;
  return true;
}

}  // namespace yav::enc

YAV_EXPORT int __olk_jpeg_enc_compress_data(OlkJpegEncInfo* ctx, uint8_t** rows[3]) {
  if (!ctx || !rows) return 0;
  return yav::enc::compressData(yav::enc::owner(ctx), rows) ? 1 : 0;
}
