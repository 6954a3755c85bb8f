// The RGB scalers. The line kernels widen source pixels into working words and store
// destination lines; the workers only choose which source samples a destination pixel
// takes, and check the job once before any of it.
#include "scaler/rgb_scaler.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/buffer.h"
#include "runtime/checked_size.h"
#include "runtime/tap_stepper.h"
#include "scaler/line_kernels.h"
#include "scaler/pixels.h"

namespace yav::scaler {
namespace {

// The same taps taken from a row that is already widened.
void pairSumsOfLine(const uint32_t* line, TapStepper a, TapStepper b, int64_t n, uint32_t* out) {
  for (int64_t j = 0; j < n; ++j) out[j] = line[a.next()] + line[b.next()];
}

// The same sums with the taps laid out beforehand: taps[2j] and taps[2j + 1] are the
// two of destination column j.
void pairSumsOfTaps(const uint32_t* line, const uint32_t* taps, int64_t n, uint32_t* out) {
  for (int64_t j = 0; j < n; ++j) out[j] = line[taps[2 * j]] + line[taps[2 * j + 1]];
}

// The taps of n destination columns, as pairSumsOfTaps takes them.
void layOutTaps(TapStepper a, TapStepper b, int64_t n, uint32_t* taps) {
  for (int64_t j = 0; j < n; ++j) {
    taps[2 * j] = static_cast<uint32_t>(a.next());
    taps[2 * j + 1] = static_cast<uint32_t>(b.next());
  }
}

void pickOfLine(const uint32_t* line, TapStepper tap, int64_t n, uint32_t* out) {
  for (int64_t j = 0; j < n; ++j) out[j] = line[tap.next()];
}

// ---- Checks -----------------------------------------------------------------------------

// True when rows rows of width pixels at stride pixels, bpp bytes each, fit an address
// range.
bool extentFits(int64_t rows, int64_t width, int64_t stride, size_t bpp) {
  size_t span = 0, bytes = 0;
  return checkedMul(static_cast<size_t>(rows - 1), static_cast<size_t>(stride), span) &&
         checkedAdd(span, static_cast<size_t>(width), span) && checkedMul(span, bpp, bytes) &&
         bytes <= static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());
}

Status checkJob(const RgbJob& job) {
  if (!job.src || !job.dst) return Status::InvalidArgument;
  const int srcSlot = formatSlot(job.srcFormat), dstSlot = formatSlot(job.dstFormat);
  if (srcSlot < 0 || dstSlot < 0) return Status::Unsupported;
  const bool quarterTurn = job.rotation == 90 || job.rotation == 270;
  if (!quarterTurn && job.rotation != 0 && job.rotation != 180) return Status::Unsupported;
  if (job.srcWidth <= 0 || job.srcHeight <= 0 || job.dstWidth <= 0 || job.dstHeight <= 0)
    return Status::InvalidArgument;
  const int64_t dstRows = quarterTurn ? job.dstWidth : job.dstHeight;
  const int64_t dstCols = quarterTurn ? job.dstHeight : job.dstWidth;
  if (job.srcStride < job.srcWidth || job.dstStride < dstCols) return Status::InvalidArgument;
  if (!extentFits(job.srcHeight, job.srcWidth, job.srcStride,
                  sourceReader(srcSlot).bytesPerPixel) ||
      !extentFits(dstRows, dstCols, job.dstStride, sourceReader(dstSlot).bytesPerPixel))
    return Status::InvalidArgument;
  return Status::Ok;
}

Placement placementOf(const RgbJob& job) {
  return placeRotated(job.dst, sourceReader(formatSlot(job.dstFormat)).bytesPerPixel, job.dstWidth,
                      job.dstHeight, job.dstStride, job.rotation);
}

// Unrotated rows are written in runs of pixels.
WordWriter wordWriterFor(const RgbJob& job) {
  const int slot = formatSlot(job.dstFormat);
  return job.rotation == 0 ? rowWordWriter(slot) : pathWordWriter(slot);
}

const uint8_t* sourceRow(const RgbJob& job, int64_t y) {
  return job.src +
         y * job.srcStride *
             static_cast<ptrdiff_t>(sourceReader(formatSlot(job.srcFormat)).bytesPerPixel);
}

// ---- Workers ----------------------------------------------------------------------------

// Shrinking: each destination row sums its four taps from its two source rows, which are
// read in order. A row that is the second tap of one destination row and the first of the
// next is met twice in a row and comes from the cache the second time. Up to
// kWholeRowRatio source columns per destination column it is cheaper to add the two rows
// whole, four pixels at a time, and then take the taps of the sums.
constexpr int64_t kWholeRowRatio = 4;

// Between two pixels of one 4-byte format, unrotated, the whole rows are summed byte by
// byte and the taps averaged straight into the destination row: the same bytes as the
// working words give, with less work a pixel.
bool shrinksBytewise(const RgbJob& job) {
  const int slot = formatSlot(job.srcFormat);
  return job.srcFormat == job.dstFormat && job.rotation == 0 &&
         sourceReader(slot).bytesPerPixel == 4 && job.srcWidth <= kWholeRowRatio * job.dstWidth;
}

int alphaByteOf(int format) {
  switch (format) {
    case ZIRK_FORMAT_ARGB8888:
      return Argb8888::kAlpha;
    case ZIRK_FORMAT_BGRA8888:
      return Bgra8888::kAlpha;
    default:
      return Rgba8888::kAlpha;
  }
}

Status shrinkFourSampleBytewise(const RgbJob& job, const SameFormatShrink& kernels) {
  constexpr size_t kBytes = 4;
  auto sums = Buffer<uint16_t>::allocate(kBytes * static_cast<size_t>(job.srcWidth));
  auto taps = Buffer<uint32_t>::allocate(2 * static_cast<size_t>(job.dstWidth));
  if (!sums || !taps) return Status::OutOfMemory;
  layOutTaps(TapStepper(job.srcWidth, job.dstWidth, firstQuarter(job.srcWidth)),
             TapStepper(job.srcWidth, job.dstWidth, lastQuarter(job.srcWidth)), job.dstWidth,
             taps.data());
  const Placement place = placementOf(job);
  const int alphaByte = alphaByteOf(job.dstFormat);
  TapStepper rowA(job.srcHeight, job.dstHeight, firstQuarter(job.srcHeight));
  TapStepper rowB(job.srcHeight, job.dstHeight, lastQuarter(job.srcHeight));
  for (int64_t i = 0; i < job.dstHeight; ++i) {
    const uint8_t* a = sourceRow(job, rowA.next());
    const uint8_t* b = sourceRow(job, rowB.next());
    kernels.sumRows(a, b, static_cast<int64_t>(kBytes) * job.srcWidth, sums.data());
    kernels.averageTaps(sums.data(), taps.data(), job.dstWidth, alphaByte,
                        place.at(place.origin + i * place.rowStep));
  }
  return Status::Ok;
}

Status scaleFourSampleShrinking(const RgbJob& job) {
  YAV_TRY(checkJob(job));
  if (shrinksBytewise(job)) return shrinkFourSampleBytewise(job, sameFormatShrink());
  const SourceReader& reader = sourceReader(formatSlot(job.srcFormat));
  const WordWriter write = wordWriterFor(job);
  const bool wholeRows = job.srcWidth <= kWholeRowRatio * job.dstWidth;
  auto line = Buffer<uint32_t>::allocate(static_cast<size_t>(job.dstWidth));
  Buffer<uint32_t> rowSums, taps;
  if (wholeRows) {
    rowSums = Buffer<uint32_t>::allocate(static_cast<size_t>(job.srcWidth));
    taps = Buffer<uint32_t>::allocate(2 * static_cast<size_t>(job.dstWidth));
  }
  if (!line || (wholeRows && (!rowSums || !taps))) return Status::OutOfMemory;

  const Placement place = placementOf(job);
  TapStepper rowA(job.srcHeight, job.dstHeight, firstQuarter(job.srcHeight));
  TapStepper rowB(job.srcHeight, job.dstHeight, lastQuarter(job.srcHeight));
  const TapStepper columnA(job.srcWidth, job.dstWidth, firstQuarter(job.srcWidth));
  const TapStepper columnB(job.srcWidth, job.dstWidth, lastQuarter(job.srcWidth));
  if (wholeRows) layOutTaps(columnA, columnB, job.dstWidth, taps.data());
  for (int64_t i = 0; i < job.dstHeight; ++i) {
    const uint8_t* a = sourceRow(job, rowA.next());
    const uint8_t* b = sourceRow(job, rowB.next());
    if (wholeRows) {
      reader.widenRowPair(a, b, job.srcWidth, rowSums.data());
      pairSumsOfTaps(rowSums.data(), taps.data(), job.dstWidth, line.data());
    } else {
      reader.quadSums(a, b, columnA, columnB, job.dstWidth, line.data());
    }
    write(line.data(), job.dstWidth, place, i, kSumOfFourShift);
  }
  return Status::Ok;
}

// Enlarging: destination row i takes source rows a(i) <= b(i) <= a(i + 1), and a source
// row may serve many destination rows. Each source row is widened once, and the pair sums
// of the last one stay held.
Status scaleFourSampleEnlarging(const RgbJob& job) {
  YAV_TRY(checkJob(job));
  const SourceReader& reader = sourceReader(formatSlot(job.srcFormat));
  const WordWriter write = wordWriterFor(job);

  const size_t width = static_cast<size_t>(job.dstWidth);
  auto lines = Buffer<uint32_t>::allocate(2 * width);
  auto sourceLine = Buffer<uint32_t>::allocate(static_cast<size_t>(job.srcWidth));
  if (!lines || !sourceLine) return Status::OutOfMemory;
  uint32_t* held = lines.data();
  uint32_t* out = held + width;

  const TapStepper columnA(job.srcWidth, job.dstWidth, firstQuarter(job.srcWidth));
  const TapStepper columnB(job.srcWidth, job.dstWidth, lastQuarterEnlarging(job.srcWidth));
  int64_t heldRow = -1;
  auto sampleRow = [&](int64_t y) {
    if (y == heldRow) return;
    reader.widenRow(sourceRow(job, y), job.srcWidth, sourceLine.data());
    pairSumsOfLine(sourceLine.data(), columnA, columnB, job.dstWidth, held);
    heldRow = y;
  };

  const Placement place = placementOf(job);
  TapStepper rowA(job.srcHeight, job.dstHeight, firstQuarter(job.srcHeight));
  TapStepper rowB(job.srcHeight, job.dstHeight, lastQuarterEnlarging(job.srcHeight));
  for (int64_t i = 0; i < job.dstHeight; ++i) {
    sampleRow(rowA.next());
    std::copy(held, held + width, out);
    sampleRow(rowB.next());
    for (size_t j = 0; j < width; ++j) out[j] += held[j];
    write(out, job.dstWidth, place, i, kSumOfFourShift);
  }
  return Status::Ok;
}

Status scaleOneSample(const RgbJob& job, bool enlarging) {
  YAV_TRY(checkJob(job));
  const SourceReader& reader = sourceReader(formatSlot(job.srcFormat));
  const WordWriter write = wordWriterFor(job);

  auto line = Buffer<uint32_t>::allocate(static_cast<size_t>(job.dstWidth));
  Buffer<uint32_t> sourceLine;
  if (enlarging) sourceLine = Buffer<uint32_t>::allocate(static_cast<size_t>(job.srcWidth));
  if (!line || (enlarging && !sourceLine)) return Status::OutOfMemory;

  const Placement place = placementOf(job);
  TapStepper rows(job.srcHeight, job.dstHeight, centre(job.srcHeight));
  int64_t heldRow = -1;
  for (int64_t i = 0; i < job.dstHeight; ++i) {
    const int64_t y = rows.next();
    if (y != heldRow) {
      const TapStepper columns(job.srcWidth, job.dstWidth, centre(job.srcWidth));
      if (enlarging) {
        reader.widenRow(sourceRow(job, y), job.srcWidth, sourceLine.data());
        pickOfLine(sourceLine.data(), columns, job.dstWidth, line.data());
      } else {
        reader.pick(sourceRow(job, y), columns, job.dstWidth, line.data());
      }
      heldRow = y;
    }
    write(line.data(), job.dstWidth, place, i, kSingleSampleShift);
  }
  return Status::Ok;
}

}  // namespace

Status shrinkFourSample(const RgbJob& job) {
  if (job.srcWidth == job.dstWidth && job.srcHeight == job.dstHeight)
    return Status::InvalidArgument;
  return scaleFourSampleShrinking(job);
}

Status enlargeFourSample(const RgbJob& job) { return scaleFourSampleEnlarging(job); }
Status shrinkOneSample(const RgbJob& job) { return scaleOneSample(job, false); }
Status enlargeOneSample(const RgbJob& job) { return scaleOneSample(job, true); }

// Works through a small line on the stack, so it allocates nothing.
Status convertSameSize(const RgbJob& job) {
  YAV_TRY(checkJob(job));
  if (job.srcWidth != job.dstWidth || job.srcHeight != job.dstHeight)
    return Status::InvalidArgument;
  const SourceReader& reader = sourceReader(formatSlot(job.srcFormat));
  const Placement place = placementOf(job);

  if (job.srcFormat == job.dstFormat && job.rotation == 0) {
    const size_t rowBytes = static_cast<size_t>(job.srcWidth) * reader.bytesPerPixel;
    for (int64_t y = 0; y < job.srcHeight; ++y)
      std::memcpy(place.at(place.origin + y * place.rowStep), sourceRow(job, y), rowBytes);
    return Status::Ok;
  }

  const RgbaWriter write = rgbaWriter(formatSlot(job.dstFormat));
  constexpr int64_t kChunk = 256;
  uint32_t chunk[kChunk];
  for (int64_t y = 0; y < job.srcHeight; ++y) {
    const uint8_t* row = sourceRow(job, y);
    for (int64_t x = 0; x < job.srcWidth; x += kChunk) {
      const int64_t n = std::min(kChunk, job.srcWidth - x);
      reader.readRgba(row + x * static_cast<ptrdiff_t>(reader.bytesPerPixel), n, chunk);
      write(chunk, n, place, y, x);
    }
  }
  return Status::Ok;
}

Status resizeRgb(Sampling sampling, const RgbJob& job) {
  const bool one = sampling == Sampling::OneSample;
  if (job.srcHeight > job.dstHeight && job.srcWidth > job.dstWidth)
    return one ? shrinkOneSample(job) : shrinkFourSample(job);
  if (job.srcHeight == job.dstHeight && job.srcWidth == job.dstWidth) return convertSameSize(job);
  return one ? enlargeOneSample(job) : enlargeFourSample(job);
}

}  // namespace yav::scaler
