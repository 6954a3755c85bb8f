// Forward DCT, quantisation and Huffman block coding.
#include "jpeg/encoder/block_coder.h"

#include "jpeg/encoder/destination.h"
#include "jpeg/encoder/fetchers.h"
#include "runtime/export.h"

namespace yav::enc {

namespace {

constexpr int kMaxAc = 1023;
constexpr int kMinDc = -1024;
constexpr int kMaxDc = 1023;
constexpr uint8_t kSymbolZrl = 0xF0;
constexpr uint8_t kSymbolEob = 0x00;
constexpr uint8_t kMarkerRst0 = 0xD0;

// Bits on their way to the destination. The pending bits sit right-aligned in acc; whole
// bytes leave with 0xFF stuffing. Between MCUs fewer than 8 bits remain, stored in the
// Huffman state's layout (left-aligned below bit 24).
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
inline uint32_t valueBits(int v, int n) {
  return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << n) - 1);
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
    w.putRaw(static_cast<uint8_t>(kMarkerRst0 + (info.restartNum & 7)));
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

// Quantises one transformed coefficient: truncation for x >= 0, rounding half up for x < 0.
inline int16_t quantise(int32_t x, uint32_t recip) {
  const int64_t p = static_cast<int64_t>(x) * recip;
  return static_cast<int16_t>(x >= 0 ? p >> 16 : (p + 32768) >> 16);
}

void dummyBlocks(int16_t* const* blocks, int from, int to, int16_t dc) {
  for (int b = from; b < to; ++b) {
    for (int k = 1; k < 64; ++k) blocks[b][k] = 0;
    blocks[b][0] = dc;
  }
}

}  // namespace

// Arai-Agui-Nakajima butterflies with 8-bit constants and no rounding terms; the level
// shift is folded into the row pass's DC output.
void forwardDct(const uint32_t* recip, uint8_t* const* rows, uint32_t col, int16_t* out) {
  int32_t ws[64];
  for (int r = 0; r < 8; ++r) {
    const uint8_t* d = rows[r] + col;
    int32_t* o = ws + 8 * r;
    int32_t t0 = d[0] + d[7], t7 = d[0] - d[7], t1 = d[1] + d[6], t6 = d[1] - d[6];
    int32_t t2 = d[2] + d[5], t5 = d[2] - d[5], t3 = d[3] + d[4], t4 = d[3] - d[4];
    int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    o[0] = t10 + t11 - 1024;
    o[4] = t10 - t11;
    int32_t z1 = ((t12 + t13) * 181) >> 8;
    o[2] = t13 + z1;
    o[6] = t13 - z1;
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    int32_t z5 = ((t10 - t12) * 98) >> 8;
    int32_t z2 = ((t10 * 139) >> 8) + z5;
    int32_t z4 = ((t12 * 334) >> 8) + z5;
    int32_t z3 = (t11 * 181) >> 8;
    int32_t z11 = t7 + z3, z13 = t7 - z3;
    o[5] = z13 + z2;
    o[3] = z13 - z2;
    o[1] = z11 + z4;
    o[7] = z11 - z4;
  }
  for (int c = 0; c < 8; ++c) {
    const int32_t* d = ws + c;
    int32_t t0 = d[0] + d[56], t7 = d[0] - d[56], t1 = d[8] + d[48], t6 = d[8] - d[48];
    int32_t t2 = d[16] + d[40], t5 = d[16] - d[40], t3 = d[24] + d[32], t4 = d[24] - d[32];
    int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    int32_t v[8];
    v[0] = t10 + t11;
    v[4] = t10 - t11;
    int32_t z1 = ((t12 + t13) * 181) >> 8;
    v[2] = t13 + z1;
    v[6] = t13 - z1;
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    int32_t z5 = ((t10 - t12) * 98) >> 8;
    int32_t z2 = ((t10 * 139) >> 8) + z5;
    int32_t z4 = ((t12 * 334) >> 8) + z5;
    int32_t z3 = (t11 * 181) >> 8;
    int32_t z11 = t7 + z3, z13 = t7 - z3;
    v[5] = z13 + z2;
    v[3] = z13 - z2;
    v[1] = z11 + z4;
    v[7] = z11 - z4;
    for (int k = 0; k < 8; ++k) out[8 * k + c] = quantise(v[k], recip[8 * k + c]);
  }
}

bool encodeMcu(EncoderContext& ctx, int16_t* const* blocks) {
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

bool finishCompression(EncoderContext& ctx) {
  BitWriter w(*ctx.info.pHuffState, *ctx.info.pDest);
  if (!w.ensure(kRestartReserve)) return false;
  w.put(0x7F, 7);
  w.store();
  return true;
}

bool compressData(EncoderContext& ctx, uint8_t** const rows[3]) {
  OlkJpegEncInfo& info = ctx.info;
  OlkJpegEncCoefCtrl& coef = ctx.coef;
  int16_t* const* blocks = coef.pBlocks;
  const bool lastMcuRow = coef.mcuRowNum >= info.totalMcuRows - 1;
  for (uint32_t y = coef.mcuVertOffset; y < coef.mcuLinesPerRow; ++y) {
    for (uint32_t x = coef.mcuCtr; x < info.mcusPerRow; ++x) {
      int b = 0;
      for (int ci = 0; ci < info.compsInScan; ++ci) {
        const OlkJpegEncComponent& comp = *info.pCurComp[ci];
        const int width = static_cast<int>(comp.mcuWidth);
        const int n = static_cast<int>(x + 1 < info.mcusPerRow ? comp.mcuWidth : comp.lastColWidth);
        const uint32_t col = x * comp.mcuSampleWidth;
        uint32_t row = 8 * y;
        const uint32_t* recip = info.pRecipTbl[comp.quantTblNo];
        uint8_t** compRows = rows[comp.componentIndex];
        for (uint32_t j = 0; j < comp.mcuHeight; ++j, b += width, row += 8) {
          if (!lastMcuRow || y + j < comp.lastRowHeight) {
            for (int i = 0; i < n; ++i)
              forwardDct(recip, compRows + row, col + 8u * i, blocks[b + i]);
            dummyBlocks(blocks, b + n, b + width, blocks[b + n - 1][0]);
          } else {
            dummyBlocks(blocks, b, b + width, blocks[b - 1][0]);
          }
        }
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
