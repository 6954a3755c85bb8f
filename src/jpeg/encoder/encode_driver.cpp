// The whole-image encode over a context.
#include "jpeg/encoder/encode_driver.h"

#include "jpeg/encoder/block_coder.h"
#include "jpeg/encoder/context.h"
#include "jpeg/encoder/stream_writer.h"

namespace yav::enc {

namespace {

// A strip that continues an image starts with the restart marker that a single pass
// writes before its first MCU row.
void continueStrip(EncoderContext& ctx, const VelmZirkRawInfo& raw) {
  // The counters are preset here because the strip has no header of its own. Example:
  // stripFirstRow 64 with maxVSamp 2 is MCU row 4; with 10 MCUs per row and an interval of 10, r
  // is 4 finished intervals. Restart markers count from 0 and wrap after 7, so the one before this
  // row is (4 - 1) & 7 = 3.
  OlkJpegEncInfo& info = ctx.info;
  info.mcuCount = 0;
  if (info.restartInterval == 0) return;
  const uint32_t firstMcuRow = static_cast<uint32_t>(raw.stripFirstRow) / (8u * info.maxVSamp);
  const uint32_t r = firstMcuRow * info.mcusPerRow / info.restartInterval;
  info.restartNum = (r - 1) & 7;
}

}  // namespace

EncodeOutcome runEncode(const EncodeRequest& request) {
  EncodeOutcome out;
  const VelmZirkRawInfo& raw = *request.raw;
  const bool strip = request.honourStrips && raw.stripMode != 0;
  out.buffer = request.desc.pBuffer;
  if (!raw.pixels) return out;
  if (strip && (raw.fullHeight < 1 || raw.fullHeight > kMaxFrameHeight || raw.stripFirstRow < 0 ||
                raw.stripFirstRow >= raw.fullHeight))
    return out;

  ContextPtr ctx = createContext(raw, request.desc, request.options, nullptr);
  if (!ctx) {
    out.stage = EncodeStage::Context;
    return out;
  }
  OlkJpegEncInfo& info = ctx->info;
  OlkJpegEncDest& dest = ctx->dest;
  dest.pWriteFn = request.writeFn;
  dest.userData = request.user;
  info.pExifInfo = raw.pExifInfo;

  const auto fail = [&](EncodeStage stage) {
    // The block in dest is released, not the one in the request, because dest is what the writing
    // steps work on. File and callback targets have no block to free.
    if (dest.kind == OLK_DEST_MEMORY) VELMZIRK_OsFree(dest.pBuffer);
    dest.pBuffer = nullptr;
    out.buffer = nullptr;
    out.length = 0;
    out.stage = stage;
    return out;
  };

  if (strip && raw.notFirstStrip) {
    continueStrip(*ctx, raw);
  } else {
    // The first strip writes the only frame header, so it must state the height of the full image:
    // strips of 64 and 36 rows need a header that says 100.
    const uint32_t frameHeight =
        strip ? static_cast<uint32_t>(raw.fullHeight) : static_cast<uint32_t>(info.imageHeight);
    if (!writeHeader(*ctx, frameHeight, ctx->headerRestartInterval, info.pExifInfo))
      return fail(EncodeStage::Header);
  }
  while (info.nextRow < info.imageHeight) {
    if (!processImageData(*ctx)) return fail(EncodeStage::Rows);
    advanceNextRow(info);
  }
  // The flag is true for a lone image and for the last strip, false while more strips follow.
  if (!writeEnd(*ctx, !(strip && raw.moreStrips))) return fail(EncodeStage::End);
  out.stage = EncodeStage::Done;
  out.buffer = dest.kind == OLK_DEST_MEMORY ? dest.pBuffer : nullptr;
  out.length = dest.totalBytes;
  dest.pBuffer = nullptr;
  return out;
}

}  // namespace yav::enc
