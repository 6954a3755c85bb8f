// iMCU-row decoding at full size, sequential and progressive.
#include "jpeg/decoder/rows/image_rows.h"

#include <atomic>
#include <cstring>

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/state/setup.h"

namespace yav::jpeg {

namespace {

// An MCU that fails this far above the picture's end fails the decode; nearer to the end it
// decodes as zero coefficients, so that files cut in their last rows still show.
constexpr uint32_t kTolerableTailRows = 15;

uint32_t mcusAcross(const DecoderInfo& s) {
  return (static_cast<uint32_t>(s.imageWidth) + s.mcuWidth - 1) / s.mcuWidth;
}

const uint8_t* rangeCentre(const DecoderInfo& s, int frameIndex) {
  return (frameIndex == 0 ? s.pRangeLimit : s.pRangeLimitChroma) + 128;
}

// Polled once per iMCU row.
Status checkProgress(DecoderInfo& s) {
  if (s.pCancel != nullptr && *s.pCancel != 0) return Status::Cancelled;
  if (s.pCheckFn != nullptr && s.pCheckFn(s.pDecInfo, s.rowsWritten) == 0) return Status::Cancelled;
  return Status::Ok;
}

}  // namespace

Status decodeSequentialImage(DecoderInfo& s) {
  Status st = Status::Ok;
  s.outputRow = 0;
  alignas(16) int16_t store[kMaxBlocksInMcu][64];
  int16_t* blocks[kMaxBlocksInMcu];
  for (int b = 0; b < kMaxBlocksInMcu; ++b) blocks[b] = store[b];
  const bool interleaved = s.compsInScan > 1;
  const ZIRKJ_ComponentInfo& only = *s.pScanComp[0];
  for (s.iMcuRow = 0; s.iMcuRow < s.totalIMcuRows; ++s.iMcuRow) {
    st = checkProgress(s);
    if (!ok(st)) return st;
    const uint32_t row0 = s.iMcuRow * s.mcuHeight;
    uint32_t mcuRows = 1;
    if (!interleaved) {
      const uint32_t first = s.iMcuRow * only.vSampFactor;
      mcuRows = only.heightInBlocks - first < only.vSampFactor ? only.heightInBlocks - first
                                                               : only.vSampFactor;
    }
    for (uint32_t y = 0; y < mcuRows; ++y) {
      s.mcuRowInIMcu = y;
      for (uint32_t x = 0; x < s.mcusPerRow; ++x) {
        s.mcuCol = x;
        std::memset(store, 0, sizeof(int16_t) * 64 * s.blocksInMcu);
        if (!decodeSequentialMcu<Keep::All>(s, blocks)) {
          if (s.inputFailed) return Status::IoError;
          if (s.imageHeight - row0 > kTolerableTailRows) return Status::Corrupt;
          std::memset(store, 0, sizeof store);
          for (int32_t& p : s.lastCoefPos) p = 0;
        }
        int b = 0;
        for (int k = 0; k < s.compsInScan; ++k) {
          const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
          for (uint32_t by = 0; by < c.mcuBlocksHigh; ++by) {
            for (uint32_t bx = 0; bx < c.mcuBlocksWide; ++bx, ++b) {
              const int slot = s.lastCoefPos[b] < 28 ? s.lastCoefPos[b] : 28;
              s.pIDct[slot](rangeCentre(s, c.index), c.pIDctMult, blocks[b],
                            sampleRows(s, c.index) + (y + by) * 8, (x * c.mcuBlocksWide + bx) * 8);
            }
          }
        }
      }
    }
    const uint32_t count = s.imageHeight - row0 < s.mcuHeight ? s.imageHeight - row0 : s.mcuHeight;
    emitIMcuRow(s, StepKind::Output, (count + s.maxVSampFactor - 1) / s.maxVSampFactor);
    s.outputRow = row0 + count;
  }
  return Status::Ok;
}

Status decodeProgressiveImage(DecoderInfo& s) {
  ScanWalk walk;
  Status st = Status::Ok;
  while (ok(st) && !walk.done()) st = walk.step(s);
  if (!ok(st)) return st;
  // Tables defined between scans count: the multipliers follow the last definitions.
  st = buildMultipliers(s);
  if (!ok(st)) return st;
  s.outputRow = 0;
  // One iMCU row of coefficients for every component: v block rows of `across` x h blocks.
  const uint32_t across = mcusAcross(s);
  size_t offsets[kMaxComponents + 1] = {};
  for (int c = 0; c < s.numComponents; ++c) {
    size_t blocks = 0;
    if (!checkedMul(across, size_t{s.pCompInfo[c].hSampFactor} * s.pCompInfo[c].vSampFactor,
                    blocks))
      return Status::OutOfMemory;
    offsets[c + 1] = offsets[c] + blocks * 64;
  }
  Buffer<int16_t> coef = Buffer<int16_t>::allocate(offsets[s.numComponents]);
  if (coef.empty()) return Status::OutOfMemory;
  auto block = [&](int c, uint32_t by, uint32_t bx) {
    return coef.data() + offsets[c] + (size_t{by} * across * s.pCompInfo[c].hSampFactor + bx) * 64;
  };
  int16_t* blocks[kMaxBlocksInMcu];
  for (s.iMcuRow = 0; s.iMcuRow < s.totalIMcuRows; ++s.iMcuRow) {
    st = checkProgress(s);
    if (!ok(st)) return st;
    const uint32_t row0 = s.iMcuRow * s.mcuHeight;
    std::memset(coef.data(), 0, coef.bytes());
    for (uint32_t n = 0; n < s.scanCount; ++n) {
      ZIRKJ_ScanInfo& scan = s.scans[n];
      st = enterScan(s, scan);
      if (!ok(st)) return st;
      const McuDecoder decode = progressiveDecoderFor(s);
      bool failed = false;
      if (scan.compsInScan > 1) {
        for (uint32_t x = 0; x < across && !failed; ++x) {
          int b = 0;
          for (int k = 0; k < scan.compsInScan; ++k) {
            const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
            for (uint32_t by = 0; by < c.vSampFactor; ++by)
              for (uint32_t bx = 0; bx < c.hSampFactor; ++bx)
                blocks[b++] = block(c.index, by, x * c.hSampFactor + bx);
          }
          s.mcuCol = x;
          failed = !decode(s, blocks);
        }
      } else {
        const ZIRKJ_ComponentInfo& c = *s.pScanComp[0];
        for (uint32_t by = 0; by < c.vSampFactor && !failed; ++by) {
          if (s.iMcuRow * c.vSampFactor + by >= c.heightInBlocks) break;
          for (uint32_t bx = 0; bx < c.widthInBlocks && !failed; ++bx) {
            blocks[0] = block(c.index, by, bx);
            s.mcuCol = bx;
            failed = !decode(s, blocks);
          }
        }
      }
      if (failed) {
        if (s.inputFailed) return Status::IoError;
        if (s.imageHeight - row0 > kTolerableTailRows) return Status::Corrupt;
        s.pHuffState->insufficientData = 1;  // the rest of this scan has no data
      }
      capturePosition(s, scan.position);
    }
    for (int c = 0; c < s.numComponents; ++c) {
      const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
      for (uint32_t by = 0; by < k.vSampFactor; ++by)
        for (uint32_t bx = 0; bx < across * k.hSampFactor; ++bx)
          idctIslow(rangeCentre(s, c), k.pIDctMult, block(c, by, bx), sampleRows(s, c) + by * 8,
                    bx * 8);
    }
    const uint32_t count = s.imageHeight - row0 < s.mcuHeight ? s.imageHeight - row0 : s.mcuHeight;
    emitIMcuRow(s, StepKind::Output, (count + s.maxVSampFactor - 1) / s.maxVSampFactor);
    s.outputRow = row0 + count;
  }
  return Status::Ok;
}

}  // namespace yav::jpeg
