// The band decoder: an outWidth x outHeight picture, the image fitted or stretched into it
// and centred, produced a band of rows per call into a small buffer. It reads the header
// on its first call, keeps only the header facts and the rows done in its record, and
// works out the geometry again on every call.
#include <cstring>

#include "bmp/bmp_header.h"
#include "bmp/bmp_pixels.h"
#include "bmp/bmp_record.h"
#include "bmp/bmp_source.h"
#include "bmp/bmp_walk.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/record_link.h"
#include "runtime/stream.h"

namespace yav::bmp {
namespace {

// Header step: the record with the header facts, or a status. A short read follows the
// band's short-read rule (1 at the end of the stream, 5 before it); other refusals are 0.
Status readBandHeader(DecInfo& dec, RecordHolder& holder, Layout& l) {
  VELMZIRK_IO& io = *dec.pIO;
  if (!holder.get()) return Status::OutOfMemory;
  ZirkiBmpDecInfo& r = *holder.get();
  YAV_TRY(readHeaderBytes(io, r.header));
  const Status layout = readLayout(r.header, Rules::Band, l);
  if (!ok(layout)) return layout == Status::Truncated ? Status::Corrupt : layout;
  RowCoding coding = RowCoding::Plain;
  YAV_TRY(checkLayout(l, Rules::Band, coding));
  YAV_TRY(readPaletteOrMasks(r, io, l, Rules::Band));
  storeLayout(r, l);
  r.rowsDone = 0;
  return Status::Ok;
}

struct BandFit {
  int64_t width = 0, height = 0;
  bool noScale = false;
};

// The band decoder's own fit: the ratios compared in single precision.
BandFit bandFit(int64_t W, int64_t H, int64_t outW, int64_t outH, bool exact) {
  BandFit f;
  if (exact) {
    f.width = outW;
    f.height = outH;
  } else if (W <= outW && H <= outH) {
    f.width = W;
    f.height = H;
    f.noScale = true;
  } else if (outW > 0 && outH > 0) {
    const float rw = static_cast<float>(W) / static_cast<float>(outW);
    const float rh = static_cast<float>(H) / static_cast<float>(outH);
    if (!(rw < rh)) {
      f.width = outW;
      f.height = H * outW / W;
    } else {
      f.height = outH;
      f.width = W * outH / H;
    }
    // Single precision can misjudge ratios of very large sides: never pass the picture.
    if (f.width > outW) f.width = outW;
    if (f.height > outH) f.height = outH;
  }
  return f;
}

Status decodeBand(ZirkiBmpDecInfo& r, VELMZIRK_IO& io, uint32_t format, uint8_t* pBand,
                  int64_t outW, const BandFit& fit, int64_t left, uint32_t bandRow0, uint32_t r0,
                  uint32_t n) {
  const size_t B = outputPixelBytes(format);
  const unsigned depth = r.bitCount;
  const RowWriter writer = rowWriterFor(depth, format, Alpha::FromSource);
  if (!writer || B == 0 || n == 0) return Status::Ok;
  const size_t pitch = static_cast<size_t>(outW) * B;
  const uint32_t W = static_cast<uint32_t>(r.width);
  const uint32_t H = static_cast<uint32_t>(r.height);
  const size_t stride = static_cast<size_t>(rowStride(depth, W));
  auto place = [&](uint64_t bandRow) {
    return pBand + bandRow * pitch + static_cast<size_t>(left) * B;
  };

  Buffer<uint8_t> rowBuffer;
  if (!isMemoryKind(io.kind)) {
    // A row longer than the whole stream is never there; a short buffer reads no row.
    rowBuffer = Buffer<uint8_t>::allocate(io.size != 0 && stride > io.size ? 1 : stride);
    if (rowBuffer.empty()) return Status::OutOfMemory;
  }
  StreamCursor cursor(io, r.header, kHeaderBytes);
  RowSource::Setup setup;
  setup.dataOffset = r.dataOffset;
  setup.stride = stride;
  setup.width = W;
  setup.rows = H;
  setup.buffer = rowBuffer.data();
  setup.bufferBytes = rowBuffer.size();
  RowSource source(cursor, setup);
  YAV_TRY(source.prepare());
  auto imageRow = [&](uint64_t y, const uint8_t*& row) {
    if (y >= H) return Status::Truncated;
    const uint32_t yy = static_cast<uint32_t>(y);
    return source.row(r.topDown ? yy : H - 1 - yy, row);
  };

  const PixelContext ctx = pixelContextOf(r);
  const ptrdiff_t step = static_cast<ptrdiff_t>(B);

  if (fit.noScale) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* row = nullptr;
      YAV_TRY(imageRow(uint64_t{r0} + i, row));
      writer(row, place(uint64_t{bandRow0} + i), W, step, ctx);
    }
    return Status::Ok;
  }

  const size_t SW = static_cast<size_t>(fit.width);
  auto lines = Buffer<uint32_t>::allocateZeroed(2 * SW);
  auto colA = Buffer<uint32_t>::allocate(SW);
  auto colBFirst = Buffer<uint32_t>::allocate(SW);
  auto colBLater = Buffer<uint32_t>::allocate(SW);
  auto sums = Buffer<uint32_t>::allocate(SW);
  if (lines.empty() || colA.empty() || colBFirst.empty() || colBLater.empty() || sums.empty())
    return Status::OutOfMemory;
  sampleColumns(W, W >> 2, SW, colA.data());
  // The second samples of the first column pass of a call sit at (3W) >> 2, those of
  // every later pass at 3 * (W >> 2); they differ when W mod 4 is 2 or 3.
  sampleColumns(W, (3 * uint64_t{W}) >> 2, SW, colBFirst.data());
  sampleColumns(W, 3 * (uint64_t{W} >> 2), SW, colBLater.data());
  WalkColumns cols{colA.data(), colBFirst.data(), colBLater.data(), SW};
  WalkKernels k;
  k.pack = pairPackerFor(depth);
  k.line = lineWriterFor(depth == 32, format, Alpha::FromSource);
  k.ctx = &ctx;
  k.pixelStep = step;
  return resampleWalk(H, static_cast<uint64_t>(fit.height), r0, n, cols, k, lines.data(),
                      sums.data(), imageRow,
                      [&](uint64_t outRow) { return place(uint64_t{bandRow0} + (outRow - r0)); });
}

int32_t decodeLine(DecInfo& dec, uint8_t* pBand, int32_t outW, int32_t outH, int32_t rows) {
  if (rows < 0 || !dec.pIO || holdsOtherState(dec)) return 0;
  VELMZIRK_IO& io = *dec.pIO;
  ZirkiBmpDecInfo* r = linkedRecordOf(dec, ZIRKI_BMP_PATH_BAND);
  if (io.kind != ZIRK_IO_PATH && !isMemoryKind(io.kind)) {
    releaseLinked(dec);
    return 0;
  }
  if (isMemoryKind(io.kind) && (!io.source || io.size < kHeaderBytes)) return 0;
  if (!r) {
    RecordHolder holder(newRecord(ZIRKI_BMP_PATH_BAND));
    Layout l;
    const Status s = readBandHeader(dec, holder, l);
    if (s == Status::Truncated) return ZIRKI_BMP_DONE;
    if (s == Status::IoError) return ZIRKI_BMP_READ_ERROR;
    if (!ok(s)) return 0;
    r = holder.release();
    setDecodeState(dec, ZIRK_DECODE_STATE_BMP, r);
  }
  if (!knownDepth(r->bitCount)) {
    releaseLinked(dec);
    return 0;
  }

  // Every exit counts the band's rows and releases the record once the picture is done.
  const uint32_t done = r->rowsDone;
  const int64_t height = outH > 0 ? outH : 0;
  const int64_t left = height > done ? height - done : 0;
  const uint32_t n0 = static_cast<uint32_t>(rows < left ? rows : left);
  r->rowsDone = done + n0;
  struct Finish {
    DecInfo& dec;
    ZirkiBmpDecInfo* r;
    int64_t height;
    ~Finish() {
      if (r->rowsDone >= height) releaseLinked(dec);
    }
  } finish{dec, r, height};

  const bool exact = (dec.option & ZIRK_OPT_FIT_MASK) == ZIRK_OPT_FIT_EXACT;
  const BandFit fit = bandFit(r->width, r->height, outW, outH, exact);
  if (fit.width < 1 || fit.height < 1) return ZIRKI_BMP_DONE;
  const int64_t top = (outH - fit.height) >> 1;
  const int64_t leftCol = (outW - fit.width) >> 1;
  const int64_t bottom = top + fit.height;
  int64_t n = n0;
  int64_t start = done;
  uint32_t bandRow0 = 0;
  if (start < top) {
    if (start + n <= top) return ZIRKI_BMP_DONE;
    bandRow0 = static_cast<uint32_t>(top - start);
    n -= top - start;
    start = top;
  }
  if (start >= bottom) return ZIRKI_BMP_DONE;
  if (start + n > bottom) n = bottom - start;
  const Status s = decodeBand(*r, io, dec.outputFormat, pBand, outW, fit, leftCol, bandRow0,
                              static_cast<uint32_t>(start - top), static_cast<uint32_t>(n));
  dec.outWidth = static_cast<uint32_t>(fit.width);
  dec.outHeight = static_cast<uint32_t>(fit.height);
  return rowResult(s);
}

}  // namespace
}  // namespace yav::bmp

YAV_EXPORT int32_t VELMZIRKI_DecodeBMPLine(DecInfo* pDecInfo, uint8_t* pBand, int32_t outWidth,
                                           int32_t outHeight, int32_t rows) {
  if (!pDecInfo || !pBand) return 0;
  return yav::bmp::decodeLine(*pDecInfo, pBand, outWidth, outHeight, rows);
}
