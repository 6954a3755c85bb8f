// The encoder context and its companion records: one per encode or strip, allocated as a
// single block that owns every table, buffer and record the encode needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/buffer.h"
#include "runtime/status.h"
#include "yavcoder/yav_jpeg_encoder.h"

// Named by the public header as incomplete types; defined here.
struct OlkJpegEncHuffSpec {
  uint8_t bits[17];  // entry 0 is 0, entry L = codes of length L
  uint8_t values[256];
};

struct OlkJpegEncDcCodes {
  uint16_t code[12];  // per category 0..11
  uint8_t size[12];
};

struct OlkJpegEncAcCodes {
  uint16_t code[256];  // per symbol run * 16 + size
  uint8_t size[256];   // 0 for a symbol without a code
};

// The entropy coder's state between MCUs. bitBuffer holds bitCount (0..7) pending bits
// left-aligned below bit 24.
struct OlkJpegEncHuffState {
  uint32_t bitBuffer;
  int32_t bitCount;
  int32_t lastDc[3];
  OlkJpegEncDcCodes* pDcCodes[2];
  OlkJpegEncAcCodes* pAcCodes[2];
};

struct OlkJpegEncCoefCtrl {
  uint32_t mcuRowNum;       // MCU rows completed
  uint32_t mcuCtr;          // next MCU column within the row
  uint32_t mcuVertOffset;   // MCU line within the MCU row
  uint32_t mcuLinesPerRow;  // MCU lines in one MCU row
  int16_t* pBlocks[10];     // coefficient blocks of one MCU, natural order
};

// One MCU row of column encoding: its own memory destination and bit state.
struct OlkJpegEncColRow {
  OlkJpegEncDest dest;
  uint32_t bitBuffer;
  int32_t bitCount;
  int32_t lastDc[3];
};

namespace yav::enc {

inline constexpr int kMinDimension = 1;
inline constexpr int kMaxDimension = 49999;
inline constexpr uint32_t kStagingSize = 4096;
inline constexpr int kMaxBlocksInMcu = 10;
inline constexpr int kMaxComponents = 3;
inline constexpr int kMaxQuantTables = 4;
inline constexpr int kMaxSampleRows = 16;  // 8 x the largest factor, 2

// Error hook codes.
inline constexpr uint32_t kErrMemory = 3;
inline constexpr uint32_t kErrInputFormat = 6;
inline constexpr uint32_t kErrComponents = 7;
inline constexpr uint32_t kErrSize = 14;

// The context and everything it owns. `info` comes first, so that the public pointer to it
// is also the pointer to the whole.
struct EncoderContext {
  OlkJpegEncInfo info;
  OlkJpegEncComponent components[kMaxComponents];
  OlkJpegEncSampleRows sampleRows;
  uint8_t* rowPointers[kMaxComponents][kMaxSampleRows];
  OlkJpegEncCoefCtrl coef;
  alignas(16) int16_t blocks[kMaxBlocksInMcu * 64];
  OlkJpegEncHuffState huff;
  OlkJpegEncHuffSpec dcSpec[2];
  OlkJpegEncHuffSpec acSpec[2];
  OlkJpegEncDcCodes dcCodes[2];
  OlkJpegEncAcCodes acCodes[2];
  uint32_t recip[kMaxQuantTables][64];
  uint16_t recip16[kMaxQuantTables][64];  // recip in 16 bits, 0 standing for 65536
  uint32_t quant[kMaxQuantTables][64];
  uint8_t naturalOrder[64];
  uint8_t numQuantTables;
  uint32_t extraOptions[2];        // kept from the options record, not used
  uint16_t headerRestartInterval;  // the DRI interval that the header announces
  OlkJpegEncDest dest;
  uint8_t staging[kStagingSize];
  Buffer<uint8_t> sampleStorage;
  Buffer<OlkJpegEncColRow> colRows;
  Buffer<OlkJpegEncColRow*> colRowPointers;
};

static_assert(std::is_standard_layout_v<EncoderContext>);

// The public record is the context's first member, so the two addresses are one
// (standard layout); the cast goes through void* because the record alone is less aligned.
inline EncoderContext& owner(OlkJpegEncInfo* info) {
  return *static_cast<EncoderContext*>(static_cast<void*>(info));
}

struct ContextDeleter {
  void operator()(EncoderContext* ctx) const;
};
using ContextPtr = std::unique_ptr<EncoderContext, ContextDeleter>;

// Builds a context over the raw record, destination and options (tables may be null).
// Null on failure, with the code passed to the error hook. Memory destinations keep the
// caller's buffer in dest.pBuffer; it is not owned by the context.
ContextPtr createContext(const VelmZirkRawInfo& raw, const OlkJpegEncDestDesc& desc,
                         const OlkJpegEncOptions& options, const OlkJpegEncTables* tables);

// Prepares the coefficient controller for the next MCU row.
void setupNextMcuRow(EncoderContext& ctx);

// Frees the column rows and their buffers, if any.
void freeColumnRows(EncoderContext& ctx);

}  // namespace yav::enc
