// The incremental interface: a context opened with its header written, fed one MCU row of
// samples or of quantised coefficients at a time, or one MCU column at a time with each
// MCU row coded aside and the rows joined with restart markers at the end.
#include <cstdio>
#include <cstring>

#include "jpeg/common/markers.h"
#include "jpeg/encoder/block_coder.h"
#include "jpeg/encoder/context.h"
#include "jpeg/encoder/destination.h"
#include "jpeg/encoder/stream_writer.h"
#include "runtime/export.h"

namespace yav::enc {
namespace {

constexpr uint32_t kColumnRowFallback = 4096;
constexpr uint32_t kColumnRowMinPerBlock = 128;

// Planar YUV and gray rows arrive with each process call, so a raw record of these formats may
// have null pixels.
bool needsPixels(uint32_t format) {
  return format != ZIRK_FORMAT_YUV420P && format != ZIRK_FORMAT_GRAY8;
}

// Swaps one MCU row's pending bits and DC predictors into the single coder state. With storeBits
// afterwards, every row continues its own bit stream although the columns visit the rows in turn.
void loadBits(OlkJpegEncHuffState& huff, const OlkJpegEncColRow& row) {
  huff.bitBuffer = row.bitBuffer;
  huff.bitCount = row.bitCount;
  std::memcpy(huff.lastDc, row.lastDc, sizeof huff.lastDc);
}

void storeBits(const OlkJpegEncHuffState& huff, OlkJpegEncColRow& row) {
  row.bitBuffer = huff.bitBuffer;
  row.bitCount = huff.bitCount;
  std::memcpy(row.lastDc, huff.lastDc, sizeof row.lastDc);
}

// False once all rows are in, and also while column rows exist, which keeps row calls and column
// calls from mixing in one stream.
bool rowsRemain(const OlkJpegEncInfo& info) {
  return info.nextRow < info.imageHeight && info.pColRows == nullptr;
}

uint32_t finishRow(OlkJpegEncInfo& info, uint32_t* nextRow) {
  const uint32_t next = advanceNextRow(info);
  if (nextRow) *nextRow = next;
  return 1;
}

// Converts and codes one MCU row. Planar and gray input comes from mcuRow, while other formats
// ignore that argument.
int processRow(OlkJpegEncInfo* info, uint8_t* mcuRow, uint32_t* nextRow) {
  if (!info || !rowsRemain(*info)) return 0;
  EncoderContext& ctx = owner(info);
  if (info->inputFormat == ZIRK_FORMAT_YUV420P || info->inputFormat == ZIRK_FORMAT_GRAY8) {
    if (!mcuRow) return 0;
    const size_t w = static_cast<size_t>(info->imageWidth);
    info->pInPlane[0] = mcuRow;
    info->pInPlane[1] = mcuRow + 16 * w;
    // The luma part always spans 16 rows of w bytes. Each chroma part takes 8 rows of w / 2
    // rounded up, which the mask computes: w = 5 gives 24 & ~7 = 24 = 8 * 3, and w = 6 gives 28 &
    // ~7 = 24 as well.
    info->pInPlane[2] = info->pInPlane[1] + ((4 * w + 4) & ~size_t{7});
  }
  if (!processImageData(ctx)) return 0;
  return static_cast<int>(finishRow(*info, nextRow));
}

// Codes one MCU row from ready coefficients. The array holds the row's MCUs line by line,
// mcusPerRow to a line, each as a list of block pointers.
int entropyRow(OlkJpegEncInfo* info, int16_t* (*mcus)[10], uint32_t* nextRow) {
  if (!info || !mcus || !rowsRemain(*info)) return 0;
  EncoderContext& ctx = owner(info);
  OlkJpegEncCoefCtrl& coef = ctx.coef;
  for (uint32_t y = coef.mcuVertOffset; y < coef.mcuLinesPerRow; ++y) {
    for (uint32_t x = coef.mcuCtr; x < info->mcusPerRow; ++x) {
      if (!encodeMcu(ctx, mcus[y * info->mcusPerRow + x])) {
        // The position is kept so that a repeated call resumes at the MCU that failed. Indices
        // count from the start of the array, so that call must pass the same whole row again.
        coef.mcuVertOffset = y;
        coef.mcuCtr = x;
        return 0;
      }
    }
    // Without this reset a resumed line would make the next one start in its middle.
    coef.mcuCtr = 0;
  }
  ++coef.mcuRowNum;
  setupNextMcuRow(ctx);
  return static_cast<int>(finishRow(*info, nextRow));
}

// Column encoding needs the coder's own markers off and a DRI of one MCU row in the
// header; the header is still the only thing in the destination, so it can be rewritten.
bool announceRowRestarts(EncoderContext& ctx) {
  // Rewinds the destination and writes the header again with the row length as restart interval.
  // This works only while no bytes have left the buffer, hence the test of totalBytes.
  OlkJpegEncInfo& info = ctx.info;
  info.restartInterval = 0;
  if (ctx.headerRestartInterval == info.mcusPerRow) return true;
  OlkJpegEncDest& dest = ctx.dest;
  if (dest.totalBytes != 0 || dest.failed) return false;
  dest.writePos = 0;
  ctx.headerRestartInterval = static_cast<uint16_t>(info.mcusPerRow);
  return writeHeader(ctx, static_cast<uint32_t>(info.imageHeight), ctx.headerRestartInterval,
                     nullptr);
}

bool initColumns(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  // Column mode needs caller tables and a context that has coded nothing yet; a second call fails
  // because pColRows is set.
  if (!info.pCustomTables || info.pColRows || info.nextRow != 0 || info.mcuCount != -1 ||
      ctx.coef.mcuRowNum != 0)
    return false;
  // The hint is enlarged by a quarter and split over the rows, rounding up: 80000 bytes over 10
  // rows gives 100000 and then 10000 each. The sum is done in 64 bits so that the multiplication
  // cannot wrap.
  const uint64_t share = (uint64_t{info.pCustomTables->expectedSize} * 10) >> 3;
  uint64_t capacity = (share + info.mcuRowsInScan - 1) / info.mcuRowsInScan;
  // With 6 blocks to an MCU, any share below 768 bytes is replaced by 4096.
  if (capacity < uint64_t{kColumnRowMinPerBlock} * info.blocksInMcu) capacity = kColumnRowFallback;
  // The expected size is only a hint: no row starts with more room than its MCUs can fill
  // (some 26 MB at the widest), whatever the caller expects.
  const uint64_t rowBound =
      uint64_t{info.mcusPerRow} * (kRestartReserve + uint64_t{kBlockReserve} * info.blocksInMcu) +
      kRestartReserve;
  if (capacity > rowBound) capacity = rowBound;

  ctx.colRows = Buffer<OlkJpegEncColRow>::allocateZeroed(info.totalMcuRows);
  ctx.colRowPointers = Buffer<OlkJpegEncColRow*>::allocateZeroed(info.totalMcuRows);
  if (!ctx.colRows || !ctx.colRowPointers) {
    freeColumnRows(ctx);
    return false;
  }
  for (uint32_t r = 0; r < info.totalMcuRows; ++r) {
    OlkJpegEncColRow& row = ctx.colRows[r];
    row.dest.kind = OLK_DEST_MEMORY;
    row.dest.pBuffer = static_cast<uint8_t*>(VELMZIRK_OsMalloc(capacity));
    if (!row.dest.pBuffer) {
      freeColumnRows(ctx);
      olk_SetError(kErrMemory);
      return false;
    }
    row.dest.capacity = static_cast<uint32_t>(capacity);
    ctx.colRowPointers[r] = &row;
  }
  // The header is rewritten only after every allocation has succeeded, so running out of memory
  // leaves it as it was.
  if (!announceRowRestarts(ctx)) {
    freeColumnRows(ctx);
    return false;
  }
  // Setting pColRows switches the context to column mode. The main destination is remembered
  // because pDest will point at one row after another.
  info.pColRows = ctx.colRowPointers.data();
  info.pMainDest = info.pDest;
  return true;
}

// Codes one MCU column, with mcus[r] going to the separate buffer of MCU row r.
bool encodeColumn(EncoderContext& ctx, int16_t* (*mcus)[10], uint32_t* nextColumn) {
  OlkJpegEncInfo& info = ctx.info;
  if (!info.pColRows || !mcus || info.nextColumn >= static_cast<uint32_t>(info.imageWidth))
    return false;
  bool ok = true;
  for (uint32_t r = 0; r < info.totalMcuRows && ok; ++r) {
    OlkJpegEncColRow& row = *info.pColRows[r];
    info.pDest = &row.dest;
    loadBits(ctx.huff, row);
    ok = encodeMcu(ctx, mcus[r]);
    storeBits(ctx.huff, row);
    ++ctx.coef.mcuRowNum;
  }
  // Restored before the result is looked at, so that a failure does not leave pDest on a row's
  // buffer.
  info.pDest = info.pMainDest;
  if (!ok) return false;
  ctx.coef.mcuRowNum = 0;
  setupNextMcuRow(ctx);
  // One MCU is 8 * maxHSamp pixels wide. At 16 pixels an image 100 wide takes 7 columns, after
  // which nextColumn is 112 and further calls are refused.
  info.nextColumn += 8u * info.maxHSamp;
  if (nextColumn) *nextColumn = info.nextColumn;
  return true;
}

// Completes each row's last bits first, then appends the rows to the main destination in order.
// Without column rows there is nothing to join and the call succeeds.
bool finishColumns(EncoderContext& ctx) {
  OlkJpegEncInfo& info = ctx.info;
  if (!info.pColRows) return true;
  bool ok = true;
  for (uint32_t r = 0; r < info.totalMcuRows && ok; ++r) {
    OlkJpegEncColRow& row = *info.pColRows[r];
    info.pDest = &row.dest;
    loadBits(ctx.huff, row);
    ok = finishCompression(ctx) && !row.dest.failed;
  }
  info.pDest = info.pMainDest;
  for (uint32_t r = 0; r < info.totalMcuRows && ok; ++r) {
    const OlkJpegEncDest& rowDest = info.pColRows[r]->dest;
    ok = destAppend(*info.pDest, rowDest.pBuffer, rowDest.writePos);
    if (ok && r + 1 < info.totalMcuRows) {
      // Restart markers stand between rows, none after the last, and their number cycles through 0
      // to 7: the marker after row 7 is RST7, the one after row 8 RST0.
      const uint8_t marker[2] = {0xFF, static_cast<uint8_t>(markers::kRst0 + (r & 7))};
      ok = destAppend(*info.pDest, marker, sizeof marker);
    }
  }
  // The rows' last bytes are complete; nothing of them is left to pad.
  ctx.huff.bitBuffer = 0;
  ctx.huff.bitCount = 0;
  freeColumnRows(ctx);
  return ok;
}

}  // namespace
}  // namespace yav::enc

using yav::enc::owner;

// Opens a context and writes its header at once. Callback destinations are refused, and a file
// destination needs an open file.
YAV_EXPORT OlkJpegEncInfo* olk_jpeg_enc_mcu_init(VelmZirkRawInfo* raw, OlkJpegEncDestDesc* desc,
                                                 OlkJpegEncOptions* options,
                                                 const OlkJpegEncTables* tables) {
  if (!raw || !desc || !options || desc->kind == OLK_DEST_CALLBACK) return nullptr;
  if (desc->kind == OLK_DEST_FILE && !desc->pFile) return nullptr;
  if (yav::enc::needsPixels(raw->format) && !raw->pixels) return nullptr;
  yav::enc::ContextPtr ctx = yav::enc::createContext(*raw, *desc, *options, tables);
  if (!ctx) return nullptr;
  if (!yav::enc::writeHeader(*ctx, static_cast<uint32_t>(ctx->info.imageHeight),
                             ctx->headerRestartInterval, nullptr)) {
    // Tell the caller what became of its buffer: kept, or freed by a failed growth.
    if (ctx->dest.kind == OLK_DEST_MEMORY) {
      desc->pBuffer = ctx->dest.pBuffer;
      desc->capacity = ctx->dest.capacity;
    }
    return nullptr;
  }
  // The caller receives the info inside the context and from now on owns the whole context, until
  // olk_jpeg_enc_mcu_finish takes it back.
  return &ctx.release()->info;
}

YAV_EXPORT int olk_jpeg_enc_muc_process(OlkJpegEncInfo* ctx, uint8_t* mcuRow, uint32_t* nextRow) {
  return yav::enc::processRow(ctx, mcuRow, nextRow);
}

YAV_EXPORT int olk_jpeg_enc_col_muc_process(OlkJpegEncInfo* ctx, uint8_t* mcuRow,
                                            uint32_t* nextRow) {
  return yav::enc::processRow(ctx, mcuRow, nextRow);
}

YAV_EXPORT int __olk_jpeg_enc_entroy_encoder(OlkJpegEncInfo* ctx, int16_t* (*mcus)[10],
                                             uint32_t* nextRow) {
  return yav::enc::entropyRow(ctx, mcus, nextRow);
}

YAV_EXPORT int __PendorJpegEncEntroyEncoder(OlkJpegEncInfo* ctx, int16_t* (*mcus)[10],
                                            uint32_t* nextRow) {
  return yav::enc::entropyRow(ctx, mcus, nextRow);
}

YAV_EXPORT int __olk_jpeg_enc_col_encoder_init(OlkJpegEncInfo* ctx) {
  return ctx && yav::enc::initColumns(owner(ctx)) ? 1 : 0;
}

YAV_EXPORT int __olk_jpeg_enc_col_entroy_encoder(OlkJpegEncInfo* ctx, int16_t* (*mcus)[10],
                                                 uint32_t* nextColumn) {
  return ctx && yav::enc::encodeColumn(owner(ctx), mcus, nextColumn) ? 1 : 0;
}

YAV_EXPORT int __olk_jpeg_enc_col_encoder_finish(OlkJpegEncInfo* ctx) {
  return ctx && yav::enc::finishColumns(owner(ctx)) ? 1 : 0;
}

// Gives a view of the bytes now in the current destination's buffer. The buffer stays with the
// encoder, so the pointer should be fetched anew after further coding, which may have to grow it.
YAV_EXPORT void olk_jpeg_enc_mcu__get_encdata(OlkJpegEncInfo* ctx, uint8_t** buffer,
                                              uint32_t* position) {
  if (!ctx) return;
  if (buffer) *buffer = ctx->pDest->pBuffer;
  if (position) *position = ctx->pDest->writePos;
}

// Ends the stream and destroys the context on every path, so ctx must not be used afterwards.
YAV_EXPORT void olk_jpeg_enc_mcu_finish(OlkJpegEncInfo* ctx, uint8_t** buffer, uint32_t* size) {
  if (!ctx) return;
  yav::enc::ContextPtr owned(&owner(ctx));
  OlkJpegEncDest& dest = owned->dest;
  // Column rows left over mean an unjoined stream: it cannot be completed.
  const bool complete = ctx->pColRows == nullptr;
  ctx->pDest = &dest;
  // A file's count stands only once its own buffer has taken the bytes to the file.
  const bool ok = complete && yav::enc::writeEnd(*owned, true) &&
                  (dest.kind != OLK_DEST_FILE || std::fflush(dest.pFile) == 0);
  uint8_t* out = nullptr;
  uint32_t length = 0;
  if (ok) {
    // A memory buffer passes to the caller here. File output reports a null buffer and only the
    // byte count.
    out = dest.kind == OLK_DEST_MEMORY ? dest.pBuffer : nullptr;
    length = dest.totalBytes;
  } else if (dest.kind == OLK_DEST_MEMORY) {
    VELMZIRK_OsFree(dest.pBuffer);
  }
  // Cleared before the context is destroyed on return, since the buffer now belongs to the caller
  // or has already been freed.
  dest.pBuffer = nullptr;
  if (buffer) *buffer = out;
  if (size) *size = length;
}
