// Quarter-point and centre resampling over packed sums.
//
// A sum word holds three 10-bit channel sums (bits 20-29, 10-19, 0-9). Every output pixel gets
// exactly four contributions of at most 255, so a field never carries into the next; the sums
// writers divide each field by 4, truncating.
#include "jpeg/decoder/output/resample.h"

#include <algorithm>
#include <cstring>

#include "jpeg/decoder/output/pixel_sinks.h"
#include "runtime/checked_size.h"
#include "runtime/tap_stepper.h"

namespace yav::jpeg {

namespace {

inline uint32_t pack(uint32_t a, uint32_t b, uint32_t c) { return (a << 20) | (b << 10) | c; }

// What a sample contributes, and what a pixel of sums gives back, by colour space. YCbCr is
// averaged as YCbCr and converted after; the others are averaged as RGB.
struct YccSums {
  static uint32_t word(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    return pack(r[0][x], r[1][x], r[2][x]);
  }
  static Rgb rgb(const DecoderInfo& s, uint32_t a, uint32_t b, uint32_t c) {
    return yccToRgb(s.pRangeLimit, static_cast<int32_t>(a), static_cast<int32_t>(b),
                    static_cast<int32_t>(c));
  }
  static Ycc ycc(uint32_t a, uint32_t b, uint32_t c) {
    return Ycc{static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
  }
};
struct GraySums {
  static uint32_t word(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    return pack(r[0][x], r[0][x], r[0][x]);
  }
  static Rgb rgb(const DecoderInfo&, uint32_t a, uint32_t, uint32_t) {
    const uint8_t g = static_cast<uint8_t>(a);
    return Rgb{g, g, g};
  }
  static Ycc ycc(uint32_t a, uint32_t, uint32_t) { return Ycc{static_cast<uint8_t>(a), 128, 128}; }
};
struct RgbSums {
  static Rgb rgb(const DecoderInfo&, uint32_t a, uint32_t b, uint32_t c) {
    return Rgb{static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
  }
  static Ycc ycc(uint32_t a, uint32_t b, uint32_t c) {
    return rgbToYcc(Rgb{static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
  }
};
struct RgbSamples : RgbSums {
  static uint32_t word(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    return pack(r[0][x], r[1][x], r[2][x]);
  }
};
// Adobe CMYK is stored inverted: 255 in every component is white.
struct CmykSamples : RgbSums {
  static uint32_t word(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    const uint32_t k = r[3][x];
    return pack(r[0][x] * k / 255, r[1][x] * k / 255, r[2][x] * k / 255);
  }
};
struct YcckSamples : RgbSums {
  static uint32_t word(const DecoderInfo& s, const uint8_t* const* r, uint32_t x) {
    const uint8_t* t = s.pRangeLimit;
    const int32_t y = r[0][x], cb = r[1][x], cr = r[2][x], k = r[3][x];
    return pack(static_cast<uint32_t>((t[433 - (y + ((91881 * cr) >> 16))] * k) >> 8),
                static_cast<uint32_t>((t[120 - (y + ((-22554 * cb - 46802 * cr) >> 16))] * k) >> 8),
                static_cast<uint32_t>((t[481 - (y + ((116130 * cb) >> 16))] * k) >> 8));
  }
};

template <class Sums, class Sink>
void writePacked(DecoderInfo& s, const uint32_t* sums, uint32_t count) {
  uint8_t* row = s.pOut;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t w = sums[j];
    Sink::put(row, s.pixelStep, j, Sums::rgb(s, w >> 22, (w >> 12) & 255, (w >> 2) & 255));
  }
  s.pOut = row + s.rowStep;
  ++s.rowsWritten;
}

// Planar 4:2:0 from the sums.
template <class Sums>
void writePlanar(DecoderInfo& s, const uint32_t* sums, uint32_t count) {
  writePlanarRow(s, count, [sums](uint32_t j) {
    const uint32_t w = sums[j];
    return Sums::ycc(w >> 22, (w >> 12) & 255, (w >> 2) & 255);
  });
}

void countOnly(DecoderInfo& s, const uint32_t*, uint32_t) { ++s.rowsWritten; }

using SumWriter = void (*)(DecoderInfo&, const uint32_t*, uint32_t);

// YCbCr sums store neither format 9 nor ARGB; the others store 9 as RGB565.
template <class Sums>
SumWriter sumWriterFor(uint32_t format, bool stores9) {
  switch (format) {
    case 0:
      return writePacked<Sums, Rgb565Sink>;
    case 9:
      return stores9 ? writePacked<Sums, Rgb565Sink> : countOnly;
    case 7:
      return writePacked<Sums, RgbaSink>;
    case 8:
      return writePacked<Sums, BgraSink>;
    case ZIRK_FORMAT_YUV420P:
      return writePlanar<Sums>;
    default:
      return countOnly;
  }
}

SumWriter sumWriter(uint8_t colorSpace, uint32_t format) {
  switch (colorSpace) {
    case kColorYCbCr:
      return sumWriterFor<YccSums>(format, false);
    case kColorGray:
      return sumWriterFor<GraySums>(format, true);
    default:
      return sumWriterFor<RgbSums>(format, true);
  }
}

// Planar output of the one-sample form: Y from the sums; on even rows Cb and Cr from the source
// row at the centres of the (n + 1) / 2 chroma columns.
void writeCentrePlanar(DecoderInfo& s, const uint8_t* const* rows, const uint32_t* sums,
                       uint32_t n) {
  const bool chromaRow = (s.rowsWritten & 1) == 0;
  for (uint32_t j = 0; j < n; ++j) s.pOut[j] = static_cast<uint8_t>(sums[j] >> 22);
  if (chromaRow) {
    // The colour rows start at the window's first decoded column. A chroma centre of a
    // rectangle that starts at an odd column may lie left of what was decoded (or, at its
    // end, right of it): it then takes the nearest decoded column, that of the luma centres.
    const uint32_t ox = s.window.originX;
    const uint32_t* centres = s.outputStore.columns.data() + 2 * size_t{n};
    const uint32_t lo = centres[0], hi = centres[n - 1];
    const uint32_t* cols = s.outputStore.columns.data() + 3 * size_t{n};
    for (uint32_t j = 0; j < (n + 1) >> 1; ++j) {
      const uint32_t c = std::clamp(cols[j], lo, hi) - ox;
      s.pOutCb[j] = rows[1][c];
      s.pOutCr[j] = rows[2][c];
    }
    s.pOutCb += (s.planeStride + 1) >> 1;
    s.pOutCr += (s.planeStride + 1) >> 1;
  }
  s.pOut += s.planeStride;
  ++s.rowsWritten;
}

// Adds `weight` times the row's horizontal contributions into the accumulator row.
template <class Samples>
void addRow(const DecoderInfo& s, const uint8_t* const* rows, Points points, uint32_t weight,
            uint32_t* acc) {
  const OutputStore& o = s.outputStore;
  const uint32_t n = o.rectWidth;
  // The colour rows start at the window's first decoded column.
  const uint32_t ox = s.window.originX;
  const uint32_t* first = o.columns.data();
  if (points == Points::Centre) {
    const uint32_t* centre = first + 2 * n;
    for (uint32_t j = 0; j < n; ++j) acc[j] += 2 * weight * Samples::word(s, rows, centre[j] - ox);
    return;
  }
  const uint32_t* third = first + n;
  for (uint32_t j = 0; j < n; ++j)
    acc[j] +=
        weight * (Samples::word(s, rows, first[j] - ox) + Samples::word(s, rows, third[j] - ox));
}

// Source index of destination index k in 16.16 steps of S / D.
uint32_t nearestStep(int64_t S, int64_t D) { return static_cast<uint32_t>((S << 16) / D); }
int64_t nearestTap(uint32_t step, int64_t k) { return (k * step) >> 16; }

// The source indexes that destination indexes first .. first + count - 1 of an axis read:
// from the first-quarter point of the first to the third-quarter point of the last (the centre
// lies between them), or the nearest samples.
void axisSpan(int64_t S, int64_t D, int64_t first, int64_t count, bool nearest, uint32_t& begin,
              uint32_t& length) {
  int64_t lo = 0, hi = 0;
  if (nearest) {
    lo = nearestTap(nearestStep(S, D), first);
    hi = nearestTap(nearestStep(S, D), first + count - 1);
  } else {
    lo = TapStepper(S, D, firstQuarter(S), first).next();
    hi = TapStepper(S, D, lastQuarter(S), first + count - 1).next();
  }
  begin = static_cast<uint32_t>(lo);
  length = static_cast<uint32_t>(hi - lo + 1);
}

template <class Samples>
void resampleRow(DecoderInfo& s, const uint8_t* const* rows, uint32_t y, Points points,
                 SumWriter write) {
  const ZIRKJ_OutputWindow& w = s.window;
  if (y < w.y0 || y - w.y0 >= w.height) return;
  const int64_t r = y;
  OutputStore& o = s.outputStore;
  const uint32_t D = o.rectHeight;
  const uint32_t n = o.rectWidth;
  uint32_t* acc = o.accRow.data();
  // One-sample planar output samples its chroma planes at their own centres.
  const bool centrePlanar = s.outputFormat == ZIRK_FORMAT_YUV420P && s.colorSpace == kColorYCbCr;
  auto finish = [&] {
    if (points == Points::Centre && centrePlanar)
      writeCentrePlanar(s, rows, acc, n);
    else
      write(s, acc, n);
    std::memset(acc, 0, sizeof(uint32_t) * n);
    ++o.nextOutRow;
    o.firstRow = s.srcY + o.firstRows.next();
    o.thirdRow = s.srcY + o.thirdRows.next();
    o.centreRow = s.srcY + (o.nearest ? nearestTap(o.nearestRowStep, o.rectY + o.nextOutRow)
                                      : o.centreRows.next());
  };
  while (o.nextOutRow < D) {
    if (points == Points::Centre) {
      if (o.centreRow > r) break;
      addRow<Samples>(s, rows, points, 2, acc);
      finish();
      continue;
    }
    if (!o.rowOpen) {
      if (o.firstRow > r) break;
      if (o.thirdRow <= r) {
        addRow<Samples>(s, rows, points, 2, acc);  // both points in this row
        finish();
        continue;
      }
      addRow<Samples>(s, rows, points, 1, acc);
      o.rowOpen = true;
      break;
    }
    if (o.thirdRow > r) break;
    addRow<Samples>(s, rows, points, 1, acc);
    o.rowOpen = false;
    finish();
  }
}

template <class Samples>
void resampleWith(DecoderInfo& s, Points points, int32_t count) {
  const SumWriter write = sumWriter(s.colorSpace, s.outputFormat);
  const ZIRKJ_Upsampler& u = *s.pUpsampler;
  const uint8_t* rows[kMaxComponents] = {};
  for (int32_t k = 0; k < count; ++k) {
    for (int c = 0; c < s.numComponents && c < kMaxComponents; ++c)
      rows[c] = u.pColorBuf[c][u.nextRowOut + k];
    resampleRow<Samples>(s, rows, s.outputRow + static_cast<uint32_t>(k), points, write);
  }
}

}  // namespace

void resampleInside(DecoderInfo& s, bool nearest) {
  OutputStore& o = s.outputStore;
  ZIRKJ_OutputWindow& w = s.window;
  o.rectX = w.x0, o.rectY = w.y0, o.rectWidth = w.width, o.rectHeight = w.height;
  o.nearest = nearest;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  axisSpan(s.srcWidth, s.convWidth, w.x0, w.width, nearest, x, width);
  axisSpan(s.srcHeight, s.convHeight, w.y0, w.height, nearest, y, height);
  w = ZIRKJ_OutputWindow{};
  w.x0 = static_cast<uint32_t>(s.srcX) + x, w.y0 = static_cast<uint32_t>(s.srcY) + y;
  w.width = width, w.height = height;
  w.crop = true;
}

Status prepareResampler(DecoderInfo& s) {
  OutputStore& o = s.outputStore;
  if (o.rectWidth == 0) {
    o.rectX = 0, o.rectY = 0;
    o.rectWidth = static_cast<uint32_t>(s.convWidth > 0 ? s.convWidth : 0);
    o.rectHeight = static_cast<uint32_t>(s.convHeight > 0 ? s.convHeight : 0);
  }
  const uint32_t n = o.rectWidth;
  const int64_t S = s.srcWidth, D = s.convWidth, rowsS = s.srcHeight, rowsD = s.convHeight;
  if (n == 0 || o.rectHeight == 0 || S <= 0 || D <= 0 || rowsS <= 0 || rowsD <= 0)
    return Status::InvalidArgument;
  // Planar chroma of the one-sample form has its own centres, (n + 1) / 2 of them.
  const uint32_t chromaCols = (n + 1) >> 1;
  size_t words = 0;
  if (!checkedMul(size_t{4}, size_t{n}, words)) return Status::OutOfMemory;
  o.accRow = Buffer<uint32_t>::allocateZeroed(n);
  o.columns = Buffer<uint32_t>::allocate(words);
  if (o.accRow.empty() || o.columns.empty()) return Status::OutOfMemory;
  uint32_t* cols = o.columns.data();
  const int64_t x = o.rectX, y = o.rectY;
  TapStepper first(S, D, firstQuarter(S), x), third(S, D, lastQuarter(S), x),
      mid(S, D, centre(S), x);
  const uint32_t step = nearestStep(S, D);
  const uint32_t srcX = static_cast<uint32_t>(s.srcX);
  for (uint32_t j = 0; j < n; ++j) {
    cols[j] = srcX + static_cast<uint32_t>(first.next());
    cols[n + j] = srcX + static_cast<uint32_t>(third.next());
    const int64_t c = o.nearest ? nearestTap(step, x + j) : mid.next();
    cols[2 * n + j] = srcX + static_cast<uint32_t>(c);
  }
  // Of a rectangle, the picture's chroma columns from the one that holds its first column.
  TapStepper chroma(S, (D + 1) >> 1, centre(S), x >> 1);
  for (uint32_t j = 0; j < chromaCols; ++j)
    cols[3 * n + j] = srcX + static_cast<uint32_t>(chroma.next());
  o.firstRows = TapStepper(rowsS, rowsD, firstQuarter(rowsS), y);
  o.thirdRows = TapStepper(rowsS, rowsD, lastQuarter(rowsS), y);
  o.centreRows = TapStepper(rowsS, rowsD, centre(rowsS), y);
  o.nearestRowStep = nearestStep(rowsS, rowsD);
  o.firstRow = s.srcY + o.firstRows.next();
  o.thirdRow = s.srcY + o.thirdRows.next();
  o.centreRow = s.srcY + (o.nearest ? nearestTap(o.nearestRowStep, y) : o.centreRows.next());
  o.nextOutRow = 0;
  o.rowOpen = false;
  return Status::Ok;
}

void resampleRows(DecoderInfo& s, uint8_t colorSpace, Points points, int32_t count) {
  s.convPending = 0;
  if (s.outputStore.accRow.empty() || s.pUpsampler == nullptr || colorSpace != s.colorSpace) return;
  // The nearest-sample table sits where the centre points do.
  if (s.outputStore.nearest) points = Points::Centre;
  switch (colorSpace) {
    case kColorYCbCr:
      resampleWith<YccSums>(s, points, count);
      break;
    case kColorGray:
      resampleWith<GraySums>(s, points, count);
      break;
    case kColorRgb:
      resampleWith<RgbSamples>(s, points, count);
      break;
    case kColorCmyk:
      resampleWith<CmykSamples>(s, points, count);
      break;
    case kColorYcck:
      resampleWith<YcckSamples>(s, points, count);
      break;
    default:
      break;
  }
}

void writeSumRow(DecoderInfo& s, uint8_t colorSpace, const uint32_t* sums, uint32_t count) {
  sumWriter(colorSpace, s.outputFormat)(s, sums, count);
}

void writeCentreRow(DecoderInfo& s, const uint8_t* const* rows, uint32_t n) {
  const uint32_t D = static_cast<uint32_t>(s.convWidth);
  Buffer<uint32_t> sums = Buffer<uint32_t>::allocate(D);
  if (sums.empty() || n == 0) {
    ++s.rowsWritten;
    return;
  }
  TapStepper mid(n, D, centre(n));
  for (uint32_t j = 0; j < D; ++j)
    sums[j] = 4 * YccSums::word(s, rows, static_cast<uint32_t>(mid.next()));
  writeSumRow(s, kColorYCbCr, sums.data(), D);
}

}  // namespace yav::jpeg
