// Output stage set-up, the row-group step and the upsampling methods.
#include "jpeg/decoder/output/output_stage.h"

#include <cstring>

#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/output/pixel_writers.h"
#include "jpeg/decoder/output/resample.h"
#include "jpeg/decoder/state/geometry.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"

namespace yav::jpeg {

namespace {

// Turns each decoded iMCU row in the main buffer into output pixels. initUpsampler first fixes
// block sizes, an upsampling method per component, the buffers and, where the layout allows it, a
// merged writer. emitIMcuRow then calls outputStep until the row's groups are used up; a step
// either upsamples a group into the colour buffers and runs the installed converter, or hands rows
// straight to the merged writer. The steps share nextRowOut (position in the current group),
// rowsToGo, convPending and rowGroupCtr, so initUpsampler must succeed before any step runs.
constexpr uint32_t kLayout420 = 1, kLayoutH2V1 = 2, kLayoutH1V2 = 3, kLayout444 = 4;
// Luma rows of one merged call, by layout.
constexpr uint32_t kRowsPerCall[5] = {0, 2, 1, 2, 1};
// The first row of a two-row call is even: these masks round the window's top down.
constexpr int32_t kRowStartMask[5] = {0, -1, -2, -1, -1};
// Preview sizes that previewStep accepts; another non-zero size makes the step return without
// progress, which ends the row.
constexpr uint32_t kPreviewSizes[4] = {8, 16, 32, 64};

// Rounds up to a multiple of 32, so 33 becomes 64 and 64 stays 64.
size_t roundUp32(size_t n) { return (n + 31) & ~size_t{31}; }

// Fullsize borrows the decoded rows, while the other three methods write into a colour buffer of
// their own.
enum class Method : uint8_t { Fullsize, H2V1, H2V2, Integral };

struct Choice {
  Method method;
  uint32_t hExpand, vExpand;
};

// The method of one component, or false for a sampling ratio that is not integral.
// A component's factors count its block size: with per-component kernels a chroma block may
// already be as wide as the luma ones it covers.
bool chooseMethod(const DecoderInfo& s, const ZIRKJ_ComponentInfo& k, Choice& out) {
  // The division by the smallest block size turns blocks into samples per group: factor 1 with
  // 8-sample blocks against a minimum of 4 counts as 2, so chroma at half the luma's factor
  // already has full size.
  const uint32_t hIn = k.hSampFactor * k.dctHScaledSize / s.minDctHScaledSize;
  const uint32_t vIn = k.vSampFactor * k.dctVScaledSize / s.minDctVScaledSize;
  // A zero here would be a divisor in the modulo tests below.
  if (hIn == 0 || vIn == 0) return false;
  const uint32_t hOut = s.maxHSampFactor, vOut = s.maxVSampFactor;
  if (hIn == hOut && vIn == vOut) {
    out = {Method::Fullsize, 1, 1};
  } else if (2 * hIn == hOut && vIn == vOut) {
    // Only the width doubles; with maxima 2 and 1, a chroma component of factors 1 and 1 lands
    // here.
    out = {Method::H2V1, 2, 1};
  } else if (2 * hIn == hOut && 2 * vIn == vOut && k.downsampledWidth > 1) {
    // The downsampledWidth test in this branch sends a one-sample-wide component on to Integral
    // with factors 2 and 2, which mergedLayout does not match, so such a picture takes the
    // converter path.
    out = {Method::H2V2, 2, 2};
  } else {
    // Two samples where the maximum is 3 cannot be replicated a whole number of times, and
    // initUpsampler reports Unsupported for it.
    if (hOut % hIn != 0 || vOut % vIn != 0) return false;
    out = {Method::Integral, hOut / hIn, vOut / vIn};
  }
  return true;
}

// The merged layout that every component agrees with, or 0: luma at full size, both chroma
// components alike, and one merged call taking exactly one row group.
uint32_t mergedLayout(const DecoderInfo& s, const Choice* c) {
  // Relies on the choices being made already: it reads methods and factors, not the sampling
  // factors in the headers.
  if (s.colorSpace != kColorYCbCr || s.numComponents != 3) return 0;
  if (c[0].method != Method::Fullsize) return 0;
  if (c[1].method != c[2].method || c[1].hExpand != c[2].hExpand || c[1].vExpand != c[2].vExpand)
    return 0;
  // Stays 0 for combinations without a merged writer, such as chroma at a third of the width.
  uint32_t layout = 0;
  if (c[1].method == Method::Fullsize)
    layout = kLayout444;
  else if (c[1].method == Method::H2V1)
    layout = kLayoutH2V1;
  else if (c[1].method == Method::H2V2)
    layout = kLayout420;
  else if (c[1].hExpand == 1 && c[1].vExpand == 2)
    layout = kLayoutH1V2;
  // A picture with every factor at 2 is Fullsize throughout, but its row group has 2 rows while
  // layout 4 takes 1 per call, so it is turned down; mergedStep depends on one call finishing one
  // group.
  if (layout == 0 || kRowsPerCall[layout] != s.maxVSampFactor) return 0;
  return layout;
}

// Lets the merged path in only for an unscaled, unrotated-by-a-quarter picture in decode mode 0
// whose output is exactly the requested size. These tests look at the request; mergedLayout looks
// at the sampling.
bool mergedAllowed(const DecoderInfo& s) {
  const DecInfo* rec = s.pDecInfo;
  if (s.scaleShift != 0 || (rec != nullptr && rec->previewSample != 0)) return false;
  if (!s.exactScale || s.decodeMode != 0) return false;
  // ARGB is stored by the row writers only: the merged family would leave it empty.
  if (s.outputFormat == ZIRK_FORMAT_ARGB8888) return false;
  if (s.reqWidth == 1 || s.reqHeight == 1) return false;
  // The merged writer gets source rows and a width but no resampling step, so the sizes must
  // agree.
  if (s.reqWidth != s.outputWidth || s.reqHeight != s.outputHeight) return false;
  return s.rotation != kOptRotate90 && s.rotation != kOptRotate270;
}

// The order of the cases does not matter, but a new Method needs its own case, or it falls through
// to the integral routine.
ZIRKJ_UpsampleProc procOf(Method m) {
  switch (m) {
    case Method::Fullsize:
      return ZIRKJ_DoFullsizeUpsample;
    case Method::H2V1:
      return ZIRKJ_DoH2V1Upsample;
    case Method::H2V2:
      return ZIRKJ_DoH2V2Upsample;
    default:
      return ZIRKJ_DoIntegralUpsample;
  }
}

// Samples that a method writes into each colour buffer row.
size_t colorRowWidth(const DecoderInfo& s, const ZIRKJ_ComponentInfo& k, const Choice& c) {
  // The extra maxHSampFactor samples are room for overshoot: ZIRKJ_DoIntegralUpsample stores whole
  // runs of hExpand samples and may pass the right edge by up to hExpand - 1.
  const size_t frame = size_t{s.scaledWidth} + s.maxHSampFactor;
  const size_t written = size_t{c.hExpand} * k.scaledWidth;
  return written > frame ? written : frame;
}

// The block size of every component, and the columns each really produces.
void sizeBlocks(DecoderInfo& s) {
  const uint32_t m = s.minDctScaledSize;
  // Both minimums are set before any component grows, because chooseMethod and rowGroupHeight
  // divide by them.
  s.minDctHScaledSize = s.minDctVScaledSize = m;
  for (int c = 0; c < s.numComponents; ++c) {
    ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    uint32_t w = m, h = m;
    if (s.perCompIdct != 0) {
      // Scaled down less where the component is subsampled, up to 8 samples a block.
      for (uint32_t f = 1; m * f <= 4 && s.maxHSampFactor % (2 * k.hSampFactor * f) == 0; f *= 2)
        w = 2 * m * f;
      // The same doubling for the height. With m = 2, maximum 4 and factor 1, f = 1 gives 4 and f
      // = 2 gives 8; then m * f exceeds 4 and the loop ends.
      for (uint32_t f = 1; m * f <= 4 && s.maxVSampFactor % (2 * k.vSampFactor * f) == 0; f *= 2)
        h = 2 * m * f;
      // Keeps the block's sides within 2:1. For m = 2 and chroma subsampled 4:1 across only, w = 8
      // and h = 2 become 4 and 2, and chooseMethod then picks H2V1 for the remaining doubling.
      if (w > 2 * h)
        w = 2 * h;
      else if (h > 2 * w)
        h = 2 * w;
      // Rounded up, so a partly filled last block keeps its final sample: 9 columns at w = 4 give
      // (36 + 7) / 8 = 5.
      k.scaledWidth = static_cast<uint16_t>((uint32_t{k.downsampledWidth} * w + 7) / 8);
    }
    k.dctHScaledSize = w;
    k.dctVScaledSize = h;
  }
}

// The main buffer of component c: kListGroups row groups of v rows, each as wide as the MCU
// row's blocks, filled with mid-grey; and both row lists over them, with every entry set.
Status allocateMainBuffer(DecoderInfo& s, int c) {
  OutputStore& o = s.outputStore;
  const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
  const uint32_t v = k.vSampFactor;
  const uint32_t rows = kListGroups * v;
  // Counts the partial MCU at the right edge too: 100 pixels with 16-pixel MCUs need 7, since the
  // inverse DCT stores whole blocks.
  const uint32_t mcus = (uint32_t{s.imageWidth} + s.mcuWidth - 1) / s.mcuWidth;
  size_t width = 0, bytes = 0;
  if (!checkedMul(mcus, size_t{k.hSampFactor} * k.dctHScaledSize, width))
    return Status::OutOfMemory;
  // For 7 MCUs of two 8-sample blocks the width is 112 and the stride 128.
  o.sampleStride[c] = roundUp32(width);
  if (!checkedMul(o.sampleStride[c], rows, bytes)) return Status::OutOfMemory;
  o.samples[c] = Buffer<uint8_t>::allocate(bytes);
  o.sampleRows[c] = Buffer<uint8_t*>::allocate(rows);
  o.lists[c] = Buffer<uint8_t*>::allocate(size_t{kListStorePerFactor} * v);
  // Checked before the first use; the owners in outputStore keep whatever was allocated when this
  // fails.
  if (o.samples[c].empty() || o.sampleRows[c].empty() || o.lists[c].empty())
    return Status::OutOfMemory;
  std::memset(o.samples[c].data(), 128, bytes);
  uint8_t** buf = o.sampleRows[c].data();
  // Row pointers are fixed here for the life of the buffer; both lists below only reorder them and
  // own nothing.
  for (uint32_t i = 0; i < rows; ++i) buf[i] = o.samples[c].data() + i * o.sampleStride[c];
  ZIRKJ_MainBuffer& m = o.mainBuf;
  m.pSampleArray[c] = buf;
  m.pListStore[c] = o.lists[c].data();
  // Each list leaves v entries in front of its start for the negative indexes below. List 0 fills
  // (M + 3) * v entries of the store and list 1's lead begins at 12 * v, so M + 3 must not exceed
  // 12 or the lists overlap.
  uint8_t** l0 = m.pListStore[c] + v;
  uint8_t** l1 = m.pListStore[c] + 13 * v;
  m.pXList[0][c] = l0;
  m.pXList[1][c] = l1;
  const uint32_t M = kListRowsPerFactor;
  // Reads the first M + 2 groups of buf, so kListGroups has to be at least M + 2.
  for (uint32_t i = 0; i < (M + 2) * v; ++i) l0[i] = l1[i] = buf[i];
  // List 1 sees groups M - 2 and M - 1 exchanged with groups M and M + 1. Switching whichList
  // therefore changes which samples a group index reaches without moving any samples.
  for (uint32_t i = 0; i < 2 * v; ++i) {
    l1[(M - 2) * v + i] = buf[M * v + i];
    l1[M * v + i] = buf[(M - 2) * v + i];
  }
  // The entries above the first row repeat row 0, so a read just above the list lands on valid
  // samples.
  for (uint32_t i = 1; i <= v; ++i)
    l0[-static_cast<ptrdiff_t>(i)] = l1[-static_cast<ptrdiff_t>(i)] = buf[0];
  return Status::Ok;
}

// One row group at full resolution: maxVSampFactor rows, each at least width samples long. It
// starts zeroed and is overwritten for every group upsampled.
Status allocateColorBuffer(DecoderInfo& s, int c, size_t width) {
  OutputStore& o = s.outputStore;
  const uint32_t rows = s.maxVSampFactor;
  size_t bytes = 0;
  const size_t stride = roundUp32(width);
  if (!checkedMul(stride, rows, bytes)) return Status::OutOfMemory;
  // The row pointers built below point into this block, so the two must be replaced together.
  o.colorSamples[c] = Buffer<uint8_t>::allocateZeroed(bytes);
  o.colorRows[c] = Buffer<uint8_t*>::allocate(rows);
  if (o.colorSamples[c].empty() || o.colorRows[c].empty()) return Status::OutOfMemory;
  for (uint32_t r = 0; r < rows; ++r) o.colorRows[c][r] = o.colorSamples[c].data() + r * stride;
  return Status::Ok;
}

// Moves to the next group only when the rows of the current one are used up. The counter runs in
// units of `step` per group, matching rowGroupsAvail, which emitIMcuRow sets to groups *
// scaleDenom.
void advanceGroup(DecoderInfo& s, ZIRKJ_Upsampler& u, uint32_t step) {
  if (u.nextRowOut >= s.maxVSampFactor) s.pMainBuf->rowGroupCtr += step;
}

// Index of the row group being output within the decoded iMCU row.
uint32_t currentGroup(const DecoderInfo& s) {
  // Converts counter units back to a group: with scaleNum 1, scaleDenom 2 and scaleShift 1,
  // counters 0, 2 and 4 give groups 0, 1 and 2.
  return (s.scaleNum * s.pMainBuf->rowGroupCtr) >> s.scaleShift;
}

// Runs each component's method on group g, read through the active row list. The slot is passed by
// address because the full-size method replaces the pointer with the input rows instead of
// copying.
void upsampleGroup(DecoderInfo& s, ZIRKJ_Upsampler& u) {
  const uint32_t g = currentGroup(s);
  const uint8_t which = s.pMainBuf->whichList;
  for (int c = s.numComponents - 1; c >= 0; --c)
    u.pUpsample[c](&s, &s.pCompInfo[c], s.pMainBuf->pXList[which][c] + g * u.rowGroupHeight[c],
                   &u.pColorBuf[c]);
  // Marks the colour buffers as full; a value of maxVSampFactor means they are used up and the
  // next step must refill them.
  u.nextRowOut = 0;
}

// The smallest of the rows left in the picture, in the caller's allowance and in the colour
// buffers. Both subtractions are unsigned: outputStep ensures done < rowsAvail, and the refill
// before this call ensures nextRowOut < maxVSampFactor.
uint32_t rowsThisStep(const DecoderInfo& s, const ZIRKJ_Upsampler& u, uint32_t done,
                      uint32_t rowsAvail) {
  uint32_t n = u.rowsToGo;
  if (rowsAvail - done < n) n = rowsAvail - done;
  if (s.maxVSampFactor - u.nextRowOut < n) n = s.maxVSampFactor - u.nextRowOut;
  return n;
}

// Retires n source rows once the converter has finished with them; a row still pending must not
// come here, or its remaining output would be lost.
void consume(DecoderInfo& s, ZIRKJ_Upsampler& u, uint32_t* rowCtr, uint32_t n) {
  *rowCtr += n;
  u.rowsToGo -= n;
  u.nextRowOut += n;
  s.vertAcc += static_cast<uint32_t>(s.outputHeight);
}

// Outputs a whole row group with one writer call, bypassing the colour buffers. It may report 2
// rows even when the caller allowed 1, and emitIMcuRow adds whatever is reported.
void mergedStep(DecoderInfo& s, ZIRKJ_Upsampler& u, uint32_t* rowCtr) {
  const uint32_t m = s.mergedMode;
  if (u.nextRowOut >= s.maxVSampFactor) u.nextRowOut = 0;
  const ZIRKJ_OutputWindow& w = s.window;
  // With two rows per call and a window starting at row 5, top is 4, so the call for rows 4 and 5
  // is still made.
  const uint32_t top = w.y0 & static_cast<uint32_t>(kRowStartMask[m]);
  const bool inWindow = top <= s.outputRow && s.outputRow < w.y0 + w.height;
  if (s.skipOutput != 0) {
    // Nothing is stored, yet the output pointer moves past the rows as if it had been.
    s.pOut += static_cast<ptrdiff_t>(m) * s.rowStep;
  } else if (inWindow) {
    const uint32_t g = currentGroup(s);
    uint8_t** const* lists = s.pMainBuf->pXList[s.pMainBuf->whichList];
    uint8_t* y0 = lists[0][g * u.rowGroupHeight[0]];
    // Returns before any counter moves, so the caller sees no progress and stops.
    if (y0 == nullptr) return;
    // Also read when a call takes one row; the list has entries beyond the last group, so the
    // index stays inside it.
    uint8_t* y1 = lists[0][g * u.rowGroupHeight[0] + 1];
    if (s.regionMapOpt == 0)
      s.outputFuncs.pMergedWrite(&s, y0, y1, lists[1][g * u.rowGroupHeight[1]],
                                 lists[2][g * u.rowGroupHeight[2]], w.width);
  }
  *rowCtr += m;
  // Clamped because the count is unsigned: a picture of odd height has 1 row left when the last
  // two-row call is made.
  u.rowsToGo -= u.rowsToGo < m ? u.rowsToGo : m;
  u.nextRowOut += m;
  // Since a call's rows equal maxVSampFactor, nextRowOut has reached the limit here and the group
  // advances.
  advanceGroup(s, u, s.scaleDenom);
}

// Refills the colour buffers if needed, then has the converter write the source rows. The rows are
// retired only after the converter clears convPending; otherwise they stay current for the next
// step.
void convertStep(DecoderInfo& s, ZIRKJ_Upsampler& u, uint8_t** outRows, uint32_t* rowCtr,
                 uint32_t rowsAvail) {
  if (u.nextRowOut >= s.maxVSampFactor) upsampleGroup(s, u);
  const uint32_t n = rowsThisStep(s, u, *rowCtr, rowsAvail);
  bool advance = true;
  // Set before the call, as the converter reports completion by clearing it. With regionMapOpt on,
  // the flag keeps its earlier value, and a clear flag retires the rows unconverted.
  if (s.regionMapOpt == 0) s.convPending = 1;
  if (s.regionMapOpt == 0 || s.convPending != 0) {
    // With all output written nothing advances, which is how emitIMcuRow learns to stop.
    if (s.rowsWritten >= s.totalOutRows) {
      advance = false;
    } else {
      // One source row can be needed for several output rows, so the converter is called again on
      // the same row until it clears the flag or the output is complete.
      do {
        s.outputFuncs.pColorConvert(&s, outRows + *rowCtr, static_cast<int32_t>(n));
      } while (s.convPending != 0 && s.rowsWritten < s.totalOutRows);
      advance = s.convPending == 0;
    }
  }
  if (advance) consume(s, u, rowCtr, n);
  advanceGroup(s, u, s.scaleDenom);
}

bool isPreviewSize(uint32_t p) {
  for (const uint32_t q : kPreviewSizes)
    if (p == q) return true;
  return false;
}

// Like convertStep, but with a single converter call per step and, for a preview size, with rows
// and width thinned out.
void previewStep(DecoderInfo& s, ZIRKJ_Upsampler& u, uint8_t** outRows, uint32_t* rowCtr,
                 uint32_t rowsAvail) {
  const uint32_t p = s.pDecInfo != nullptr ? s.pDecInfo->previewSample : 0;
  if (p != 0 && !isPreviewSize(p)) return;
  if (u.nextRowOut >= s.maxVSampFactor) upsampleGroup(s, u);
  const uint32_t n = rowsThisStep(s, u, *rowCtr, rowsAvail);
  s.convPending = 1;
  if (p == 0) {
    s.outputFuncs.pColorConvert(&s, outRows + *rowCtr, static_cast<int32_t>(n));
    if (s.convPending == 0) consume(s, u, rowCtr, n);
  } else {
    const uint32_t k = p / 8;
    // Rows in whole preview cells: height 107 at size 32 gives 13 rows, k = 4 and full = 12, so
    // row 12 is consumed without output.
    const uint32_t full = ((s.pDecInfo->regionHeight >> 3) / k) * k;
    if (s.outputRow >= full) {
      s.convPending = 0;
      ++s.outputRow;
      consume(s, u, rowCtr, n);
    } else {
      const uint16_t width = s.scaledWidth;
      // The converter works on the narrowed width, 40 for 640 at size 16. The old value goes back
      // right after the call because ZIRKJ_DoIntegralUpsample also reads scaledWidth.
      s.scaledWidth = static_cast<uint16_t>(width / p);
      // Of each k rows the first is converted; the others clear the flag themselves so that they
      // are consumed.
      if (s.outputRow % k == 0)
        s.outputFuncs.pColorConvert(&s, outRows + *rowCtr, static_cast<int32_t>(n));
      else
        s.convPending = 0;
      s.scaledWidth = width;
      if (s.convPending == 0) consume(s, u, rowCtr, n);
    }
  }
  // A preview group counts 8 units whatever the scale denominator is.
  advanceGroup(s, u, p != 0 ? 8 : s.scaleDenom);
}

// Passes over rows without calling a converter or touching vertAcc. The upsampling call cannot
// simply be dropped, since it also resets nextRowOut.
void skipStep(DecoderInfo& s, ZIRKJ_Upsampler& u, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (u.nextRowOut >= s.maxVSampFactor) upsampleGroup(s, u);
  const uint32_t n = rowsThisStep(s, u, *rowCtr, rowsAvail);
  *rowCtr += n;
  u.rowsToGo -= n;
  u.nextRowOut += n;
  advanceGroup(s, u, s.scaleDenom);
}

// 1:1 conversion: each row in the window goes to the state's row writer.
void convertExact(DecoderInfo& s, RowWriter writer, int32_t count) {
  ZIRKJ_Upsampler& u = *s.pUpsampler;
  const ZIRKJ_OutputWindow& w = s.window;
  // Gathers one pointer per component, the form in which a RowWriter takes a source row.
  const uint8_t* rows[kMaxComponents] = {};
  for (int32_t k = 0; k < count && writer != nullptr; ++k) {
    const uint32_t y = s.outputRow + static_cast<uint32_t>(k);
    // Rows outside the window are still finished rows: they write nothing, but the flag below is
    // cleared for them too.
    if (y < w.y0 || y >= w.y0 + w.height) continue;
    for (int c = 0; c < s.numComponents; ++c) rows[c] = u.pColorBuf[c][u.nextRowOut + k];
    // Buffer column 0 stands for picture column originX, so x0 = 20 with originX = 16 starts
    // reading at column 4.
    writer(s, rows, w.x0 - w.originX, w.width);
  }
  // Cleared even for a null writer; otherwise convertStep would repeat the call, as rowsWritten
  // would not rise either.
  s.convPending = 0;
}

// Common body of the exported converters. Scaled output goes to the resampler, which is where
// `points` matters; 1:1 output goes to a row writer.
void convertAs(ZIRKJ_DecoderInfo* s, uint8_t colorSpace, int32_t rows,
               Points points = Points::Quarter) {
  if (s == nullptr || s->pUpsampler == nullptr) return;
  if (s->exactScale == 0) {
    resampleRows(*s, colorSpace, points, rows);
    return;
  }
  // The state's own writer is valid for its own colour space only, so a converter called for a
  // different one looks its writer up by format.
  const RowWriter writer = colorSpace == s->colorSpace && s->pRowWriter != nullptr
                               ? s->pRowWriter
                               : rowWriterFor(colorSpace, s->outputFormat);
  convertExact(*s, writer, rows);
}

}  // namespace

Status initUpsampler(DecoderInfo& s) {
  OutputStore& o = s.outputStore;
  s.pUpsampler = &o.upsampler;
  s.pMainBuf = &o.mainBuf;
  ZIRKJ_Upsampler& u = o.upsampler;
  ZIRKJ_MainBuffer& m = o.mainBuf;
  // Rewinds for another pass. rowGroupCtr is left out here because emitIMcuRow zeroes it at the
  // start of each row.
  if (o.decided) {
    m.bufferFull = 0, m.contextState = 0, m.iMcuRowCtr = 0, m.rowGroupsAvail = 0, m.whichList = 0;
    u.nextRowOut = s.maxVSampFactor;
    u.rowsToGo = s.scaledHeight;
    return Status::Ok;
  }
  u = ZIRKJ_Upsampler{};
  m = ZIRKJ_MainBuffer{};
  // Declares the colour buffers used up, so the first step upsamples before it reads them.
  u.nextRowOut = s.maxVSampFactor;
  u.rowsToGo = s.scaledHeight;
  s.mergedMode = 0;
  // The per-component arrays, including choice below, hold kMaxComponents entries.
  if (s.numComponents > kMaxComponents || s.pCompInfo == nullptr) return Status::Corrupt;
  // Must come first: the window's columns, the kernels and the methods all depend on the block
  // sizes set here.
  sizeBlocks(s);
  // The columns each component decodes follow its block size.
  const ZIRKJ_OutputWindow w = s.window;
  setOutputWindow(s, w.x0, w.y0, w.width, w.height, w.crop);
  chooseIdctKernels(s);
  Choice choice[kMaxComponents] = {};
  for (int c = 0; c < s.numComponents; ++c) {
    ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    k.ownColorBuf = 0;
    if (!chooseMethod(s, k, choice[c])) return Status::Unsupported;
    u.pUpsample[c] = procOf(choice[c].method);
    u.hExpand[c] = static_cast<uint8_t>(choice[c].hExpand);
    u.vExpand[c] = static_cast<uint8_t>(choice[c].vExpand);
    // Rows of this component in one row group: for 4:2:0 with equal blocks luma has 2 and chroma
    // 1, while chroma with blocks twice as high has 2.
    u.rowGroupHeight[c] = k.vSampFactor * k.dctVScaledSize / s.minDctVScaledSize;
  }
  const uint32_t layout = mergedAllowed(s) ? mergedLayout(s, choice) : 0;
  for (int c = 0; c < s.numComponents; ++c) {
    Status st = allocateMainBuffer(s, c);
    if (!ok(st)) return st;
    // Its pColorBuf is filled in by ZIRKJ_DoFullsizeUpsample for each group.
    if (choice[c].method == Method::Fullsize) continue;
    ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    k.ownColorBuf = s.maxVSampFactor;
    // Made even when a merged layout was found, because Skip and Preview steps still go through
    // upsampleGroup.
    st = allocateColorBuffer(s, c, colorRowWidth(s, k, choice[c]));
    if (!ok(st)) return st;
    u.pColorBuf[c] = o.colorRows[c].data();
  }
  if (layout != 0) {
    s.outputFuncs.pMergedWrite = mergedWriterFor(layout, s.outputFormat);
    // Holds the rows per call, 1 or 2, not the layout number; 0 selects the converter path.
    s.mergedMode = kRowsPerCall[layout];
  }
  if (s.exactScale == 0) {
    const Status st = prepareResampler(s);
    if (!ok(st)) return st;
  }
  // Set last, so a call that failed part way is redone in full the next time.
  o.decided = true;
  return Status::Ok;
}

// Enlargement is tested before the crop flag for YCbCr, gray and RGB. The choice for YCbCr is
// between averaging and one-sample converters, made from the decode mode and the sizes.
ZIRKJ_ColorConvertProc converterFor(const DecoderInfo& s) {
  const bool enlarged = s.outputWidth > s.scaledWidth || s.outputHeight > s.scaledHeight;
  const bool crop = s.window.crop;
  switch (s.colorSpace) {
    case kColorYCbCr: {
      if (enlarged)
        return s.decodeMode < 2 ? ZIRKJ_DoYcbcrToUpscaleRgb : ZIRKJ_DoFastYcbcrToUpscaleRgb;
      // Outputs up to 99 by 99 take the one-sample form in every decode mode unless they are
      // enlarged. For the 7/12 test, a scaled width of 1200 needs at least 700, as 700 * 12 = 1200
      // * 7.
      const bool small = s.outputWidth <= 99 && s.outputHeight <= 99;
      // Decode mode 1 takes the one-sample form for outputs of at least 7/12 of the picture.
      const bool near = s.decodeMode == 1 &&
                        int64_t{s.outputWidth} * 12 >= int64_t{s.scaledWidth} * 7 &&
                        int64_t{s.outputHeight} * 12 >= int64_t{s.scaledHeight} * 7;
      if (small || s.decodeMode >= 2 || near)
        return crop ? ZIRKJ_DoFastYcbcrToRgb_Partial : ZIRKJ_DoFastYcbcrToRgb;
      return crop ? ZIRKJ_DoYcbcrToRgb_Partial : ZIRKJ_DoYcbcrToRgb;
    }
    case kColorGray:
      if (enlarged) return ZIRKJ_DoGrayUpscaleConvert;
      return crop ? ZIRKJ_DoGrayConvert_Partial : ZIRKJ_DoGrayConvert;
    case kColorRgb:
      if (enlarged) return ZIRKJ_DoRgbUpscaleConvert;
      return crop ? ZIRKJ_DoRgbConvert_Partial : ZIRKJ_DoRgbConvert;
    case kColorCmyk:
      return crop ? ZIRKJ_DoCMYKToRgb_Partial : ZIRKJ_DoCMYKToRgb;
    case kColorYcck:
      return crop ? ZIRKJ_DoYCCKToRgb_Partial : ZIRKJ_DoYCCKToRgb;
    default:
      return nullptr;
  }
}

// Dispatches one step after checking that the stage is set up and that the caller has room;
// rowsThisStep relies on the latter.
void outputStep(DecoderInfo& s, StepKind kind, uint32_t* rowCtr, uint32_t rowsAvail) {
  if (s.pUpsampler == nullptr || s.pMainBuf == nullptr || rowCtr == nullptr) return;
  ZIRKJ_Upsampler& u = *s.pUpsampler;
  uint8_t* slots[2] = {};  // the converters' row slot, which none of them reads
  uint8_t** outRows = slots;
  if (*rowCtr >= rowsAvail) return;
  switch (kind) {
    case StepKind::Output:
      if (s.mergedMode != 0)
        mergedStep(s, u, rowCtr);
      else
        convertStep(s, u, outRows, rowCtr, rowsAvail);
      break;
    case StepKind::Preview:
      previewStep(s, u, outRows, rowCtr, rowsAvail);
      break;
    case StepKind::Skip:
      skipStep(s, u, rowCtr, rowsAvail);
      break;
  }
}

void standAtIMcuRow(DecoderInfo& s, uint32_t row) {
  ZIRKJ_Upsampler& u = *s.pUpsampler;
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  // Output rows of one iMCU row: height 16 with shift 3 gives 2, so iMCU row 5 starts at output
  // row 10. A result of 0 is counted as 1.
  const uint32_t rowsPer = static_cast<uint32_t>(s.mcuHeight) >> s.scaleShift;
  const uint64_t before = uint64_t{row} * (rowsPer != 0 ? rowsPer : 1);
  const uint32_t height = s.scaledHeight;
  // The product is 64 bits wide and capped at the picture height, which keeps rowsToGo from
  // wrapping below zero.
  s.outputRow = before < height ? static_cast<uint32_t>(before) : height;
  u.rowsToGo = height - s.outputRow;
  u.nextRowOut = s.maxVSampFactor;
  m.rowGroupCtr = 0;
  m.iMcuRowCtr = row;
}

// Expects the iMCU row to be decoded and whichList to select it already. The list is not switched
// here.
void emitIMcuRow(DecoderInfo& s, StepKind kind, uint32_t groups) {
  ZIRKJ_MainBuffer& m = *s.pMainBuf;
  m.rowGroupCtr = 0;
  m.rowGroupsAvail = groups * s.scaleDenom;
  // A step that makes no progress (every row written, or a null row) ends the row.
  while (m.rowGroupCtr < m.rowGroupsAvail) {
    uint32_t produced = 0;
    const uint32_t before = m.rowGroupCtr;
    // Asks for one row at a time, so outputRow is up to date before each converter call.
    outputStep(s, kind, &produced, 1);
    s.outputRow += produced;
    if (produced == 0 && m.rowGroupCtr == before) break;
  }
  // Counts the iMCU row as done even when the loop stopped early.
  ++m.iMcuRowCtr;
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

// Folds every failure, whether corrupt, unsupported or out of memory, into the one failing code.
YAV_EXPORT uint32_t ZIRKJ_InitUpsampler(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr) return ZIRK_STATUS_FAIL;
  return ok(initUpsampler(*state)) ? ZIRK_STATUS_OK : ZIRK_STATUS_FAIL;
}

// The row array argument is ignored in all three step exports; outputStep supplies its own slots.
YAV_EXPORT void ZIRKJ_SetupUpsample(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                    uint32_t rowsAvail) {
  if (state != nullptr) outputStep(*state, StepKind::Output, rowCtr, rowsAvail);
}
YAV_EXPORT void ZIRKJ_SetupUpsampleSkipWithDec(ZIRKJ_DecoderInfo* state, uint8_t**,
                                               uint32_t* rowCtr, uint32_t rowsAvail) {
  if (state != nullptr) outputStep(*state, StepKind::Preview, rowCtr, rowsAvail);
}
YAV_EXPORT void ZIRKJ_SkipRowUpsample(ZIRKJ_DecoderInfo* state, uint8_t**, uint32_t* rowCtr,
                                      uint32_t rowsAvail) {
  if (state != nullptr) outputStep(*state, StepKind::Skip, rowCtr, rowsAvail);
}

namespace {

// Samples of component k decoded for the window (all of them when no window is set).
uint32_t decodedColumns(const ZIRKJ_DecoderInfo& s, const ZIRKJ_ComponentInfo& k) {
  // The mask keeps the index within 0 to 3.
  return s.window.width != 0 ? s.window.cols[k.index & 3] : k.scaledWidth;
}

}  // namespace

// The methods fill the maxVSampFactor rows of the component's colour buffer.
YAV_EXPORT void ZIRKJ_DoFullsizeUpsample(ZIRKJ_DecoderInfo*, ZIRKJ_ComponentInfo*, uint8_t** inRows,
                                         uint8_t*** outSlot) {
  *outSlot = inRows;
}

// Repeats each sample without blending: 10, 20 becomes 10, 10, 20, 20. Height is already full, so
// input row r feeds output row r.
YAV_EXPORT void ZIRKJ_DoH2V1Upsample(ZIRKJ_DecoderInfo* s, ZIRKJ_ComponentInfo* k, uint8_t** inRows,
                                     uint8_t*** outSlot) {
  const uint32_t w = decodedColumns(*s, *k);
  for (uint32_t r = 0; r < s->maxVSampFactor; ++r) {
    const uint8_t* in = inRows[r];
    uint8_t* out = (*outSlot)[r];
    for (uint32_t i = 0; i < w; ++i) out[2 * i] = out[2 * i + 1] = in[i];
  }
}

// Widens one input row into an even output row and copies that to the row below, so both rows of a
// pair are identical.
YAV_EXPORT void ZIRKJ_DoH2V2Upsample(ZIRKJ_DecoderInfo* s, ZIRKJ_ComponentInfo* k, uint8_t** inRows,
                                     uint8_t*** outSlot) {
  const uint32_t w = decodedColumns(*s, *k);
  for (uint32_t r = 0; r < s->maxVSampFactor; r += 2) {
    const uint8_t* in = inRows[r / 2];
    uint8_t* a = (*outSlot)[r];
    for (uint32_t i = 0; i < w; ++i) a[2 * i] = a[2 * i + 1] = in[i];
    if (r + 1 < s->maxVSampFactor) std::memcpy((*outSlot)[r + 1], a, size_t{2} * w);
  }
}

YAV_EXPORT void ZIRKJ_DoIntegralUpsample(ZIRKJ_DecoderInfo* s, ZIRKJ_ComponentInfo* k,
                                         uint8_t** inRows, uint8_t*** outSlot) {
  // The factors were stored by position in pCompInfo, so index must equal that position.
  const uint32_t h = s->pUpsampler->hExpand[k->index];
  const uint32_t v = s->pUpsampler->vExpand[k->index];
  // The decoded columns, expanded, up to the scaled picture's right edge.
  const uint32_t right = s->scaledWidth - s->window.originX;
  // With scaledWidth 100 and originX 16, right is 84; 29 decoded columns tripled make 87, which is
  // cut to 84.
  const uint32_t expanded =
      s->window.width != 0 ? s->window.cols[k->index & 3] * h : uint32_t{s->scaledWidth};
  const uint32_t width = expanded < right ? expanded : right;
  for (uint32_t r = 0; r < s->maxVSampFactor; r += v) {
    const uint8_t* in = inRows[r / v];
    uint8_t* out = (*outSlot)[r];
    // The run of h is not cut at width: for width 100 and h = 3 the last run fills columns 99 to
    // 101, inside the slack that colorRowWidth adds.
    for (uint32_t x = 0, i = 0; x < width; ++i)
      for (uint32_t j = 0; j < h; ++j) out[x++] = in[i];
    for (uint32_t e = 1; e < v && r + e < s->maxVSampFactor; ++e)
      std::memcpy((*outSlot)[r + e], out, width);
  }
}

YAV_EXPORT void ZIRKJ_DoYcbcrToRgb(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYCbCr, rows);
}
// At 1:1 the one-sample converter writes what the averaging one does.
YAV_EXPORT void ZIRKJ_DoFastYcbcrToRgb(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYCbCr, rows, Points::Centre);
}
// The resampler serves enlarged and reduced axes alike.
YAV_EXPORT void ZIRKJ_DoYcbcrToUpscaleRgb(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYCbCr, rows);
}
YAV_EXPORT void ZIRKJ_DoFastYcbcrToUpscaleRgb(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYCbCr, rows, Points::Centre);
}
YAV_EXPORT void ZIRKJ_DoGrayUpscaleConvert(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorGray, rows);
}
YAV_EXPORT void ZIRKJ_DoRgbUpscaleConvert(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorRgb, rows);
}

// Sums writers: one output row from `count` packed sums (fields of four samples each).
YAV_EXPORT void ZIRKJ_YcbcrWriteOutput(ZIRKJ_DecoderInfo* s, uint32_t* sums, int32_t count) {
  if (s != nullptr && sums != nullptr && count > 0)
    writeSumRow(*s, kColorYCbCr, sums, static_cast<uint32_t>(count));
}
YAV_EXPORT void ZIRKJ_GrayWriteOutput(ZIRKJ_DecoderInfo* s, uint32_t* sums, int32_t count) {
  if (s != nullptr && sums != nullptr && count > 0)
    writeSumRow(*s, kColorGray, sums, static_cast<uint32_t>(count));
}
YAV_EXPORT void ZIRKJ_RGBWriteOutput(ZIRKJ_DecoderInfo* s, uint32_t* sums, int32_t count) {
  if (s != nullptr && sums != nullptr && count > 0)
    writeSumRow(*s, kColorRgb, sums, static_cast<uint32_t>(count));
}
// One row of convWidth pixels from n source columns, each the sample under its centre.
YAV_EXPORT void ZIRKJ_FastYcbcrWriteOutput(ZIRKJ_DecoderInfo* s, uint8_t* y, uint8_t* cb,
                                           uint8_t* cr, int32_t n) {
  // A count of zero or less is refused before the cast, which would turn a negative one into a
  // huge length.
  if (s == nullptr || y == nullptr || cb == nullptr || cr == nullptr || n <= 0) return;
  const uint8_t* rows[3] = {y, cb, cr};
  writeCentreRow(*s, rows, static_cast<uint32_t>(n));
}
YAV_EXPORT void ZIRKJ_FastYcbcrUpscaleWriteOutput(ZIRKJ_DecoderInfo* s, uint8_t* y, uint8_t* cb,
                                                  uint8_t* cr, int32_t n) {
  ZIRKJ_FastYcbcrWriteOutput(s, y, cb, cr, n);
}
YAV_EXPORT void ZIRKJ_DoGrayConvert(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorGray, rows);
}
YAV_EXPORT void ZIRKJ_DoRgbConvert(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorRgb, rows);
}
// Has no upscaling twin: converterFor picks it for enlarged CMYK too, and convertAs sends scaled
// output to the resampler.
YAV_EXPORT void ZIRKJ_DoCMYKToRgb(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorCmyk, rows);
}
YAV_EXPORT void ZIRKJ_DoYCCKToRgb(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYcck, rows);
}

// Crop converters: the window holds the rectangle, so they differ from the whole-picture ones
// only in being installed for it. The resampler stores only the rectangle's columns and rows,
// and a YCbCr region decoded from the maps takes the nearest samples (see resampleInside).
YAV_EXPORT void ZIRKJ_DoYcbcrToRgb_Partial(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYCbCr, rows);
}
// The centre choice matters for resampled crops; at 1:1 convertAs does not use it.
YAV_EXPORT void ZIRKJ_DoFastYcbcrToRgb_Partial(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYCbCr, rows, Points::Centre);
}
YAV_EXPORT void ZIRKJ_DoGrayConvert_Partial(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorGray, rows);
}
YAV_EXPORT void ZIRKJ_DoRgbConvert_Partial(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorRgb, rows);
}
YAV_EXPORT void ZIRKJ_DoCMYKToRgb_Partial(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorCmyk, rows);
}
// Serves enlarged YCCK crops as well, since converterFor makes no size distinction for this colour
// space.
YAV_EXPORT void ZIRKJ_DoYCCKToRgb_Partial(ZIRKJ_DecoderInfo* s, uint8_t**, int32_t rows) {
  convertAs(s, kColorYcck, rows);
}
