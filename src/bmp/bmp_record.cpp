// The BMP record: allocation and release, the two set-ups (one step, and header then
// pixels), the output geometry, and the row decoding behind the per-depth decoders.
#include "bmp/bmp_record.h"

#include <cstring>

#include "bmp/bmp_pixels.h"
#include "bmp/bmp_source.h"
#include "bmp/bmp_walk.h"
#include "runtime/buffer.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"
#include "runtime/record_link.h"
#include "runtime/stream.h"

namespace yav::bmp {
namespace {

// Builds the BMP decode record, links it to a DecInfo and decodes bands of rows from it.
// initializeWhole reads the header and completes the record in one go; preInit keeps a header-only
// record that initializeSecondStep takes up later. Both set-ups end in completeSetup, which stores
// the layout, reads the palette or masks, places the image and allocates the buffers.
// decodeRowsImpl then serves rows from rowsDone on, copied or resampled, and leaves advancing
// rowsDone to its callers. A linked record is freed through releaseLinked, which also clears the
// link.
constexpr size_t kMinRleBuffer = 512;  // the longest code (a literal of 255) is 258 bytes
// Longest row that a stream of unknown size has buffered ahead of its bytes.
constexpr size_t kMaxRowBuffer = size_t{1} << 20;

// Hands a block to the record, which frees it in ZIRKI_BMP_DeleteDecInfo.
template <typename T>
T* adoptRaw(Buffer<T>& b) {
  return b.release();
}

// Placement, rotation and steps of a decode into an outW x outH buffer (after rotation).
void placeImage(ZirkiBmpDecInfo& r, uint32_t option, int32_t outW, int32_t outH, uint8_t* pOut) {
  r.rotation = ((option & ZIRK_OPT_ROTATE_MASK) >> 2) * 90;
  // A quarter turn swaps the target's sides, because fitImage works in the image's own
  // orientation.
  const bool quarter = r.rotation == 90 || r.rotation == 270;
  const int64_t tw = quarter ? outH : outW;
  const int64_t th = quarter ? outW : outH;
  const bool exact = (option & ZIRK_OPT_FIT_MASK) == ZIRK_OPT_FIT_EXACT;
  const Fit fit = fitImage(r.width, r.height, tw, th, exact);
  r.scaledWidth = fit.width;
  r.scaledHeight = fit.height;
  r.noScale = fit.noScale ? 1 : 0;
  r.outWidth = static_cast<uint32_t>(outW);
  r.pOutStart = pOut;
  const size_t B = outputPixelBytes(r.outputFormat);
  if (fit.empty() || B == 0 || !pOut) return;
  int64_t W = outW, H = outH;
  // Scaled output has no margins: the buffer is taken to be as wide as the fitted image, not outW.
  if ((option & ZIRK_OPT_FIT_MASK) == ZIRK_OPT_FIT_SCALED) {
    W = quarter ? fit.height : fit.width;
    H = quarter ? fit.width : fit.height;
  }
  const int64_t sw = fit.width, sh = fit.height;
  // pixelStep is kept in the exported unit, 16-bit words for RGB565, while rowStep is in bytes;
  // decodeRowsImpl converts the first with byteStep.
  const int64_t u = r.outputFormat == ZIRK_FORMAT_RGB565 ? 1 : static_cast<int64_t>(B);
  const int64_t b = static_cast<int64_t>(B);
  int64_t row = 0, col = 0, pixelStep = 0, rowStep = 0;
  switch (r.rotation) {
    case 0:
      // A 6 x 4 image in a 10 x 8 RGB888 buffer starts at row 2, column 2: offset (2 * 10 + 2) * 3
      // = 66 bytes, with pixelStep 3 and rowStep 30.
      row = (H - sh) >> 1;
      col = (W - sw) >> 1;
      pixelStep = u;
      rowStep = b * W;
      break;
    case 90:
      // The image's first row runs down the rightmost column and later rows move left. The same 6
      // x 4 image in 10 x 8 starts at row 1, column 3 + 4 - 1 = 6.
      row = (H - sw) >> 1;
      col = ((W - sh) >> 1) + sh - 1;
      pixelStep = u * W;
      rowStep = -b;
      break;
    case 180:
      row = ((H - sh) >> 1) + sh - 1;
      col = ((W - sw) >> 1) + sw - 1;
      pixelStep = -u;
      rowStep = -b * W;
      break;
    default:
      // The mirror of the 90 degree case: the first row climbs the leftmost column from its
      // bottom, and later rows move right.
      row = ((H - sw) >> 1) + sw - 1;
      col = (W - sh) >> 1;
      pixelStep = -u * W;
      rowStep = b;
      break;
  }
  r.pOutStart = pOut + (row * W + col) * b;
  r.pixelStep = static_cast<ptrdiff_t>(pixelStep);
  // For a top-down file the field holds the opposite of the direction worked out above, so it must
  // be read together with topDown; decodeRowsImpl goes through imageRowStep instead.
  r.rowStep = static_cast<ptrdiff_t>(r.topDown ? -rowStep : rowStep);
}

// The parts of a set-up after the header: palette or masks, geometry, buffers, link.
ZirkiBmpDecInfo* completeSetup(DecInfo& dec, RecordHolder& holder, const Layout& l, Rules rules,
                               int32_t outW, int32_t outH, uint8_t* pOut) {
  ZirkiBmpDecInfo& r = *holder.get();
  VELMZIRK_IO& io = *dec.pIO;
  RowCoding coding = RowCoding::Plain;
  if (!ok(checkLayout(l, rules, coding))) return nullptr;
  storeLayout(r, l);
  // Whole has refused run-length data by now, and 0 makes rowCoding answer Plain. Bit-field masks
  // are still read, since that step goes by the Layout and not by this field.
  r.compression = rules == Rules::TwoStep ? l.compression : 0;
  if (rules == Rules::TwoStep && l.compression == ZIRKI_BMP_RGB) {
    // The stream must hold every row.
    size_t rowsBytes = 0, end = 0;
    // 100 x 50 pixels at 24 bits with the pixels at 54 need 300 * 50 + 54 = 15054 bytes. A stream
    // whose size is 0 fails here. Run-length data is exempt, as the header sizes do not give its
    // length.
    if (!checkedMul(l.stride, static_cast<size_t>(l.height), rowsBytes) ||
        !checkedAdd(rowsBytes, l.dataOffset, end) || end > io.size)
      return nullptr;
  }
  if (!ok(readPaletteOrMasks(r, io, l, rules))) return nullptr;
  r.outputFormat = dec.outputFormat;
  // Borrowed: the record keeps this pointer, so the VELMZIRK_IO must stay in place for as long as
  // rows are decoded.
  r.pIO = &io;
  r.outHeight = static_cast<uint32_t>(outH);
  placeImage(r, dec.option, outW, outH, pOut);
  if (!isMemoryKind(io.kind)) {
    size_t bytes = io.bufSize != 0 ? io.bufSize : kStreamBufferSize;
    // Cut down to whole rows, but at least one: with rows of 300 bytes, a bufSize of 1000 gives
    // 900 and one of 200 gives 300. checkLayout has refused stride 0, so the division is defined.
    bytes = bytes / l.stride * l.stride;
    if (bytes < l.stride) bytes = l.stride;
    // A row longer than the whole stream is never there, and one of a stream of unknown size
    // is buffered only as its bytes arrive: no buffer for it ahead.
    if (io.size != 0 ? l.stride > io.size : l.stride > kMaxRowBuffer) bytes = kMinRleBuffer;
    if (coding != RowCoding::Plain && bytes < kMinRleBuffer) bytes = kMinRleBuffer;
    auto buffer = Buffer<uint8_t>::allocate(bytes);
    if (buffer.empty()) return nullptr;
    r.readBufferSize = bytes;
    r.pReadBuffer = adoptRaw(buffer);
  }
  if (r.scaledWidth >= 1 && r.scaledHeight >= 1) {
    auto lines = Buffer<uint32_t>::allocateZeroed(2 * static_cast<size_t>(r.scaledWidth));
    if (lines.empty()) return nullptr;
    r.pLines = adoptRaw(lines);
  }
  r.rowsDone = 0;
  dec.outWidth = static_cast<uint32_t>(r.scaledWidth);
  dec.outHeight = static_cast<uint32_t>(r.scaledHeight);
  dec.bmpReady = 1;
  // Linking comes last, when no step can fail any more. The holder gives up the record first, so
  // it has one owner at a time.
  ZirkiBmpDecInfo* linked = holder.release();
  setDecodeState(dec, ZIRK_DECODE_STATE_BMP, linked);
  return linked;
}

// The columns of two ascending lists of n in one ascending list, each with its slot (i for
// a[i], n + i for b[i]).
void mergeSampledColumns(const uint32_t* a, const uint32_t* b, size_t n, SampledColumn* out) {
  size_t i = 0, j = 0, k = 0;
  while (i < n || j < n) {
    // The bounds tests come before the reads, so neither list is read past n. On a tie a goes
    // first and both entries are kept: a = {0, 4} and b = {2, 6} give columns 0, 2, 4, 6 with
    // slots 0, 2, 1, 3.
    if (j == n || (i < n && a[i] <= b[j])) {
      out[k++] = {a[i], static_cast<uint32_t>(i)};
      ++i;
    } else {
      out[k++] = {b[j], static_cast<uint32_t>(n + j)};
      ++j;
    }
  }
}

// Rows of a resampled or one-to-one band, per call: columns, sums and the row source.
Status decodeRowsImpl(ZirkiBmpDecInfo& r, uint8_t* pOut, uint32_t rows) {
  const RowCoding coding = rowCoding(r);
  const unsigned depth = RowSource::rowDepth(coding, r.bitCount);
  const RowWriter writer = rowWriterFor(depth, r.outputFormat, Alpha::Opaque);
  // Nothing to write counts as Ok, so a record with an unknown format or an empty fit ends without
  // output and without an error.
  if (!writer || !pOut || r.scaledWidth < 1 || r.scaledHeight < 1 || !r.pIO) return Status::Ok;
  if (depth <= 8 && !r.pPalette) return Status::Ok;
  const uint32_t done = r.rowsDone;
  const uint32_t SH = static_cast<uint32_t>(r.scaledHeight);
  if (done >= SH) return Status::Ok;
  // Cutting rows to what is left also keeps the unsigned subtractions from H further down from
  // wrapping.
  if (rows > SH - done) rows = SH - done;
  if (rows == 0) return Status::Ok;
  const bool memory = isMemoryKind(r.pIO->kind);
  if (!memory && !r.pReadBuffer) return Status::OutOfMemory;

  StreamCursor cursor(*r.pIO, r.header, kHeaderBytes);
  RowSource::Setup setup;
  setup.dataOffset = r.dataOffset;
  setup.width = static_cast<uint32_t>(r.width);
  setup.rows = static_cast<uint32_t>(r.height);
  setup.coding = coding;
  setup.stride = coding == RowCoding::Plain
                     ? static_cast<size_t>(rowStride(r.bitCount, static_cast<uint32_t>(r.width)))
                     : 0;
  setup.buffer = r.pReadBuffer;
  setup.bufferBytes = r.readBufferSize;
  RowSource source(cursor, setup);

  const PixelContext ctx = pixelContextOf(r);
  const ptrdiff_t step = byteStep(r.outputFormat, static_cast<int32_t>(r.pixelStep));
  const ptrdiff_t rowStep = imageRowStep(r);
  const uint32_t H = static_cast<uint32_t>(r.height);
  const bool topDown = r.topDown != 0;
  // pOut is where output row done goes, not row 0, so a caller has to move it on with each band.
  auto placeOf = [&](uint64_t outRow) {
    return pOut + static_cast<ptrdiff_t>(outRow - done) * rowStep;
  };

  if (r.noScale) {
    YAV_TRY(source.prepare());
    // Stored rows in file order; a bottom-up band is written from its last row upward.
    for (uint32_t i = 0; i < rows; ++i) {
      // With H = 10, done = 0 and rows = 4, a bottom-up file gives stored rows 6 to 9 for output
      // rows 3 to 0, so the stream is read forward.
      const uint32_t stored = topDown ? done + i : H - done - rows + i;
      const uint64_t outRow = topDown ? done + i : done + rows - 1 - i;
      const uint8_t* row = nullptr;
      YAV_TRY(source.row(stored, row));
      writer(row, placeOf(outRow), static_cast<size_t>(r.width), step, ctx);
    }
    return Status::Ok;
  }

  const size_t SW = static_cast<size_t>(r.scaledWidth);
  auto colA = Buffer<uint32_t>::allocate(SW);
  auto colB = Buffer<uint32_t>::allocate(SW);
  auto sums = Buffer<uint32_t>::allocate(SW);
  if (colA.empty() || colB.empty() || sums.empty() || !r.pLines) return Status::OutOfMemory;
  const uint64_t W = static_cast<uint64_t>(r.width);
  sampleColumns(W, W >> 2, SW, colA.data());
  sampleColumns(W, (3 * W) >> 2, SW, colB.data());
  Buffer<SampledColumn> sampled;
  if (coding != RowCoding::Plain) {
    // Expanded rows hold only the sampled columns: slot i for colA[i], SW + i for colB[i].
    sampled = Buffer<SampledColumn>::allocate(2 * SW);
    if (sampled.empty()) return Status::OutOfMemory;
    // Has to run before the loop below overwrites colA and colB with slot numbers; the merged list
    // keeps the real columns.
    mergeSampledColumns(colA.data(), colB.data(), SW, sampled.data());
    source.keepOnly(sampled.data(), 2 * SW, 2 * SW);
    for (size_t i = 0; i < SW; ++i) {
      colA[i] = static_cast<uint32_t>(i);
      colB[i] = static_cast<uint32_t>(SW + i);
    }
  }
  YAV_TRY(source.prepare());
  WalkColumns cols{colA.data(), colB.data(), colB.data(), SW};
  WalkKernels k;
  k.pack = pairPackerFor(depth);
  // The choice must agree with packPairs, where depth 32 alone packs quartered bytes.
  k.line = lineWriterFor(depth == 32, r.outputFormat, Alpha::Opaque);
  k.ctx = &ctx;
  k.pixelStep = step;
  // Labels count stored rows from the band's first one. A top-down band starts at the
  // first sample row of its first output row; a bottom-up band starts above its lowest
  // row and is written from its last output row upward.
  const uint64_t firstLabel = samplePosition(done, H, H >> 2, SH);
  // The division rounds up, so the band takes in the whole source span of its lowest output row: H
  // = 100, SH = 50, done = 0 and rows = 10 give 100 - 20 = 80.
  const uint64_t firstStored = topDown ? firstLabel : H - (uint64_t{done + rows} * H + SH - 1) / SH;
  auto fetch = [&](uint64_t label, const uint8_t*& row) {
    const uint64_t stored = firstStored + (label - firstLabel);
    if (stored >= H) return Status::Truncated;
    return source.row(static_cast<uint32_t>(stored), row);
  };
  auto place = [&](uint64_t k2) {
    // Mirrors the band: with done = 4 and rows = 4, the walk's row 4 lands at output row 7 and its
    // row 7 at output row 4.
    return topDown ? placeOf(k2) : placeOf(uint64_t{done} + rows - 1 - (k2 - done));
  };
  return resampleWalk(H, SH, done, rows, cols, k, r.pLines, sums.data(), fetch, place);
}

}  // namespace

ZirkiBmpDecInfo* linkedRecord(DecInfo& dec) {
  return static_cast<ZirkiBmpDecInfo*>(decodeStateAs(dec, ZIRK_DECODE_STATE_BMP));
}

// True when a decode state of another kind is linked. The set-ups stop on it, since linking a BMP
// record would overwrite that pointer.
bool holdsOtherState(const DecInfo& dec) {
  return dec.pDecodeState != nullptr && dec.decodeStateKind != ZIRK_DECODE_STATE_BMP;
}

// Does nothing when no BMP record is linked, so repeated calls are harmless.
void releaseLinked(DecInfo& dec) {
  if (ZirkiBmpDecInfo* r = linkedRecord(dec)) {
    ZIRKI_BMP_DeleteDecInfo(r);
    setDecodeState(dec, ZIRK_DECODE_STATE_NONE, nullptr);
  }
}

ZirkiBmpDecInfo* linkedRecordOf(DecInfo& dec, uint32_t path) {
  ZirkiBmpDecInfo* r = linkedRecord(dec);
  // A record of another path is freed, not just passed over, so asking with a different path ends
  // the decode in progress.
  if (r && r->path != path) {
    releaseLinked(dec);
    return nullptr;
  }
  return r;
}

// The zeroed memory matters: initializeSecondStep takes null buffers as a sign of a record not yet
// completed, and rowsDone has to start at 0.
ZirkiBmpDecInfo* newRecord(uint32_t path) {
  auto b = Buffer<ZirkiBmpDecInfo>::allocateZeroed(1);
  if (b.empty()) return nullptr;
  b[0].path = path;
  return b.release();
}

Status readHeaderBytes(VELMZIRK_IO& io, uint8_t* header) {
  if (isMemoryKind(io.kind) && !io.source) return Status::InvalidArgument;
  if (!isKnownKind(io.kind)) return Status::Unsupported;
  StreamCursor cursor(io, nullptr, 0);
  return cursor.readAt(0, header, kHeaderBytes);
}

Status readPaletteOrMasks(ZirkiBmpDecInfo& r, VELMZIRK_IO& io, const Layout& l, Rules rules) {
  StreamCursor cursor(io, r.header, kHeaderBytes);
  if (l.bitCount == 1 || l.bitCount == 4 || l.bitCount == 8) {
    PaletteSpan span;
    YAV_TRY(paletteSpan(l, rules, span));
    auto table = Buffer<uint8_t>::allocate(kPaletteTableBytes);
    // At least one byte is asked for, so an empty buffer means that memory ran out and not that
    // the palette has no entries.
    auto stored = Buffer<uint8_t>::allocate(span.bytes() ? span.bytes() : 1);
    if (table.empty() || stored.empty()) return Status::OutOfMemory;
    if (span.bytes()) YAV_TRY(cursor.readAt(span.offset, stored.data(), span.bytes()));
    fillPalette(stored.data(), span, table.data());
    // Handed over after the last step that can fail, so a failed read leaves no palette in the
    // record.
    r.pPalette = table.release();
  } else if (l.bitCount == 16) {
    uint8_t masks[kMaskBytes];
    const bool stored = needsMasks(l);
    if (stored) YAV_TRY(cursor.readAt(kMaskOffset, masks, kMaskBytes));
    BitFields f;
    YAV_TRY(bitFields(stored ? masks : nullptr, f));
    r.redMask = f.mask[0];
    r.greenMask = f.mask[1];
    r.blueMask = f.mask[2];
    r.redShift = f.shift[0];
    r.greenShift = f.shift[1];
    r.blueShift = f.shift[2];
  }
  return Status::Ok;
}

RowCoding rowCoding(const ZirkiBmpDecInfo& r) {
  if (r.compression == ZIRKI_BMP_RLE8 && r.bitCount == 8) return RowCoding::Rle8;
  if (r.compression == ZIRKI_BMP_RLE4 && r.bitCount == 4) return RowCoding::Rle4;
  return RowCoding::Plain;
}

// A file that ends early counts as decoded: rows already written stay, and the caller sees Ok.
Status decodeRows(ZirkiBmpDecInfo& r, uint8_t* pOut, uint32_t rows) {
  const Status s = decodeRowsImpl(r, pOut, rows);
  return s == Status::Truncated ? Status::Ok : s;
}

int32_t rowResult(Status s) {
  switch (s) {
    case Status::Ok:
    case Status::Truncated:
      return ZIRKI_BMP_DONE;
    case Status::OutOfMemory:
      return ZIRKI_BMP_NO_MEMORY;
    default:
      return ZIRKI_BMP_READ_ERROR;
  }
}

// One-step set-up over a record made by `path`.
ZirkiBmpDecInfo* initializeWhole(DecInfo& dec, uint32_t path, int32_t outW, int32_t outH,
                                 uint8_t* pOut) {
  if (!dec.pIO || holdsOtherState(dec)) return nullptr;
  releaseLinked(dec);
  RecordHolder holder(newRecord(path));
  if (!holder.get()) return nullptr;
  if (!ok(readHeaderBytes(*dec.pIO, holder->header))) return nullptr;
  Layout l;
  if (!ok(readLayout(holder->header, Rules::Whole, l))) return nullptr;
  return completeSetup(dec, holder, l, Rules::Whole, outW, outH, pOut);
}

ZirkiBmpDecInfo* initializeSecondStep(DecInfo& dec, int32_t outW, int32_t outH, uint8_t* pOut) {
  if (!dec.pIO || holdsOtherState(dec)) return nullptr;
  ZirkiBmpDecInfo* kept = linkedRecordOf(dec, ZIRKI_BMP_PATH_TWO_STEP);
  if (!kept || kept->pPalette || kept->pLines || kept->pReadBuffer) {
    // None kept, or one that was already completed: nothing to build on.
    releaseLinked(dec);
    return nullptr;
  }
  // Unlinked before the holder takes the record, so a failure below leaves no link behind. The
  // caller then has to start again from preInit.
  setDecodeState(dec, ZIRK_DECODE_STATE_NONE, nullptr);
  RecordHolder holder(kept);
  Layout l;
  if (!ok(readLayout(holder->header, Rules::TwoStep, l))) return nullptr;
  return completeSetup(dec, holder, l, Rules::TwoStep, outW, outH, pOut);
}

// The first of two steps: it reads the header, reports the sizes and leaves a record without
// buffers. Compression and sizes below 1 are not refused until completeSetup runs checkLayout.
int32_t preInit(DecInfo& dec, int32_t sample) {
  if (sample < 1 || !dec.pIO || holdsOtherState(dec)) return 0;
  releaseLinked(dec);
  RecordHolder holder(newRecord(ZIRKI_BMP_PATH_TWO_STEP));
  if (!holder.get()) return 0;
  if (!ok(readHeaderBytes(*dec.pIO, holder->header))) return 0;
  Layout l;
  if (!ok(readLayout(holder->header, Rules::TwoStep, l))) return 0;
  holder->width = l.width;
  holder->height = l.height;
  holder->topDown = l.topDown ? 1 : 0;
  dec.width = static_cast<uint32_t>(l.width);
  dec.height = static_cast<uint32_t>(l.height);
  // Integer division: width 101 with sample 2 reports 50, and a sample above the width reports 0.
  dec.outWidth = static_cast<uint32_t>(l.width / sample);
  dec.outHeight = static_cast<uint32_t>(l.height / sample);
  dec.imageType = ZIRK_IMAGE_BMP;
  setDecodeState(dec, ZIRK_DECODE_STATE_BMP, holder.release());
  return 1;
}

}  // namespace yav::bmp

using namespace yav::bmp;

// The returned record stays linked to pDecInfo, so the caller must not free it on its own. Unlike
// VELMZIRKI_DecodeBMP, this does not check that the depth has a row decoder.
YAV_EXPORT ZirkiBmpDecInfo* ZIRKI_BMP_Initialize(DecInfo* pDecInfo, int32_t outWidth,
                                                 int32_t outHeight, uint8_t* pOut) {
  if (!pDecInfo) return nullptr;
  return initializeWhole(*pDecInfo, ZIRKI_BMP_PATH_WHOLE, outWidth, outHeight, pOut);
}

YAV_EXPORT int32_t VELMZIRKI_PreInitBMP(DecInfo* pDecInfo, int32_t sample) {
  return pDecInfo ? preInit(*pDecInfo, sample) : 0;
}

YAV_EXPORT ZirkiBmpDecInfo* ZIRKI_BMP_InitializeSKIA(DecInfo* pDecInfo, int32_t outWidth,
                                                     int32_t outHeight, uint8_t* pOut) {
  return pDecInfo ? initializeSecondStep(*pDecInfo, outWidth, outHeight, pOut) : nullptr;
}

// Frees the record and its three buffers, but neither pIO nor the output. Called directly on a
// linked record, it leaves the DecInfo pointing at freed memory; releaseLinked clears that link
// too.
YAV_EXPORT void ZIRKI_BMP_DeleteDecInfo(ZirkiBmpDecInfo* pBmp) {
  if (!pBmp) return;
  VELMZIRK_OsFree(pBmp->pReadBuffer);
  VELMZIRK_OsFree(pBmp->pPalette);
  VELMZIRK_OsFree(pBmp->pLines);
  VELMZIRK_OsFree(pBmp);
}

YAV_EXPORT int32_t ZIRKI_BMP_DestroyBMP(DecInfo* pDecInfo) {
  if (pDecInfo) releaseLinked(*pDecInfo);
  return 1;
}

namespace {
int32_t decodeDepth(ZirkiBmpDecInfo* r, unsigned depth, uint8_t* pOut, int32_t rows) {
  // A record of another depth would be misread.
  if (!r || r->bitCount != depth) return ZIRKI_BMP_NO_MEMORY;
  if (rows <= 0 || !pOut) return ZIRKI_BMP_DONE;
  // rowsDone is read but not advanced, so a second call decodes the same rows unless the caller
  // moves it on.
  return rowResult(decodeRows(*r, pOut, static_cast<uint32_t>(rows)));
}
}  // namespace

YAV_EXPORT int32_t ZIRKI_BMP_Decode1bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows) {
  return decodeDepth(pBmp, 1, pOut, rows);
}
// Run-length rows of this depth come through here too, as decodeRowsImpl takes the coding from the
// record.
YAV_EXPORT int32_t ZIRKI_BMP_Decode4bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows) {
  return decodeDepth(pBmp, 4, pOut, rows);
}
YAV_EXPORT int32_t ZIRKI_BMP_Decode8bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows) {
  return decodeDepth(pBmp, 8, pOut, rows);
}
YAV_EXPORT int32_t ZIRKI_BMP_Decode16bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows) {
  return decodeDepth(pBmp, 16, pOut, rows);
}
YAV_EXPORT int32_t ZIRKI_BMP_Decode24bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows) {
  return decodeDepth(pBmp, 24, pOut, rows);
}
// The stored fourth byte is dropped: decodeRowsImpl asks for Alpha::Opaque kernels, so formats
// with alpha get 255.
YAV_EXPORT int32_t ZIRKI_BMP_Decode32bitBMP(ZirkiBmpDecInfo* pBmp, uint8_t* pOut, int32_t rows) {
  return decodeDepth(pBmp, 32, pOut, rows);
}
