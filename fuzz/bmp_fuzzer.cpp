// BMP decodes of arbitrary bytes through every entry: whole, the row decoders, iterative,
// two-step and in bands, over each stream kind (memory, a path, a FILE, callbacks with
// short reads). The last ten bytes of the input choose the options, so that plain BMP
// files serve as seeds; the whole input is the file. Output buffers are exactly sized.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_streams.h"
#include "output_sink.h"
#include "yavcoder/yav_bmp.h"
#include "yavcoder/yav_decoder.h"

namespace {

constexpr size_t kOptionBytes = 10;
constexpr int64_t kMaxPixels = int64_t{1} << 18;
constexpr int kMaxCalls = 600;

using yavfuzz::Callback;
using yavfuzz::MemoryFile;
using yavfuzz::readChunk;
using yavfuzz::rewindToStart;
using yavfuzz::skipBytes;

size_t pixelBytes(uint32_t format) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return 2;
    case ZIRK_FORMAT_RGB888:
      return 3;
    case ZIRK_FORMAT_RGB565A:
      return 3;
    case ZIRK_FORMAT_ARGB8888:
    case ZIRK_FORMAT_RGBA8888:
    case ZIRK_FORMAT_BGRA8888:
      return 4;
    default:
      return 0;  // formats the decoder does not write
  }
}

// An output side: mostly 1..1023, sometimes 0 or negative.
int32_t side(uint8_t lo, uint8_t hi) {
  const int32_t v = ((hi & 0x3) << 8) | lo;
  if ((hi & 0xC0) == 0xC0) return (hi & 0x20) ? -v : 0;
  return v + 1;
}

// A buffer of w x h pixels, or a single byte when nothing may be written to it.
std::vector<uint8_t> outBuffer(int32_t w, int32_t h, size_t bytes) {
  if (w <= 0 || h <= 0 || bytes == 0) return std::vector<uint8_t>(1);
  return std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * bytes);
}

int32_t decodeDepth(uint32_t choice, ZirkiBmpDecInfo* r, uint8_t* out, int32_t rows) {
  switch (choice % 6) {
    case 0:
      return ZIRKI_BMP_Decode1bitBMP(r, out, rows);
    case 1:
      return ZIRKI_BMP_Decode4bitBMP(r, out, rows);
    case 2:
      return ZIRKI_BMP_Decode8bitBMP(r, out, rows);
    case 3:
      return ZIRKI_BMP_Decode16bitBMP(r, out, rows);
    case 4:
      return ZIRKI_BMP_Decode24bitBMP(r, out, rows);
    default:
      return ZIRKI_BMP_Decode32bitBMP(r, out, rows);
  }
}

uint32_t depthChoice(uint16_t bits) {
  switch (bits) {
    case 1:
      return 0;
    case 4:
      return 1;
    case 8:
      return 2;
    case 16:
      return 3;
    case 24:
      return 4;
    default:
      return 5;
  }
}

struct Options {
  uint8_t entry;
  int32_t w, h;
  size_t bytes;
  int32_t rows;
  int32_t sample;
  bool useReportedSize;
  bool wrongDepth;
  int abortAfter;    // calls before an iterative decode is abandoned, or -1
  bool leaveLinked;  // a stopped decode keeps its record for the next entry to find
};

void runEntry(DecInfo* dec, const Options& o, std::vector<uint8_t>& out) {
  switch (o.entry % 7) {
    case 0:
      VELMZIRKI_DecodeBMP(dec, out.data(), o.w, o.h);
      break;
    case 1: {
      // The row decoders behind a one-step set-up, in bands of o.rows rows.
      ZirkiBmpDecInfo* r = ZIRKI_BMP_Initialize(dec, o.w, o.h, out.data());
      if (!r) break;
      const uint32_t choice = o.wrongDepth ? o.entry >> 3 : depthChoice(r->bitCount);
      const int32_t total = r->scaledHeight;
      const int32_t step = o.rows > 0 ? o.rows : 1;
      for (int calls = 0; static_cast<int32_t>(r->rowsDone) < total && calls < kMaxCalls; ++calls) {
        const int32_t n = total - static_cast<int32_t>(r->rowsDone) < step
                              ? total - static_cast<int32_t>(r->rowsDone)
                              : step;
        if (calls == o.abortAfter || decodeDepth(choice, r, r->pOutStart, n) != ZIRKI_BMP_DONE)
          break;
        r->pOutStart += static_cast<ptrdiff_t>(n) * (r->topDown ? -r->rowStep : r->rowStep);
        r->rowsDone += static_cast<uint32_t>(n);
      }
      if (!o.leaveLinked) ZIRKI_BMP_DestroyBMP(dec);
      break;
    }
    case 2:
      for (int calls = 0; calls < kMaxCalls; ++calls) {
        if (calls == o.abortAfter) {
          if (!o.leaveLinked) VELMZIRKI_AbortBMPIter(dec);
          break;
        }
        if (VELMZIRKI_DecodeBMPIterLine(dec, out.data(), o.w, o.h, o.rows) != 1) break;
        if (dec->pDecodeState == nullptr) break;
      }
      break;
    case 3:
      for (int calls = 0; calls < kMaxCalls; ++calls) {
        if (calls == o.abortAfter) {
          if (!o.leaveLinked) VELMZIRKI_AbortBMPIter(dec);
          break;
        }
        if (VELMZIRKI_DecodeBMPIter(dec, out.data(), o.w, o.h) != ZIRK_ITER_MORE) break;
      }
      break;
    case 4:
    case 5: {
      if (VELMZIRKI_PreInitBMP(dec, o.sample) != 1 || o.leaveLinked) break;
      int32_t w = o.w, h = o.h;
      std::vector<uint8_t> own;
      std::vector<uint8_t>* target = &out;
      if (o.useReportedSize) {
        w = static_cast<int32_t>(dec->outWidth);
        h = static_cast<int32_t>(dec->outHeight);
        if (w < 0 || h < 0 || int64_t{w} * h > kMaxPixels) {
          ZIRKI_BMP_DestroyBMP(dec);
          break;
        }
        own = outBuffer(w, h, o.bytes);
        target = &own;
      }
      if (o.entry % 7 == 4) {
        VELMZIRKI_DecodeBMPSKIA(dec, target->data(), w, h);
      } else if (ZirkiBmpDecInfo* r = ZIRKI_BMP_InitializeSKIA(dec, w, h, target->data())) {
        const uint32_t choice = o.wrongDepth ? o.entry >> 3 : depthChoice(r->bitCount);
        decodeDepth(choice, r, r->pOutStart, r->scaledHeight);
      }
      fuzz::sink(target->data(), target->size());
      ZIRKI_BMP_DestroyBMP(dec);
      break;
    }
    default: {
      // Bands of o.rows rows of a w x h picture, each into its own exactly sized buffer.
      if (o.w <= 0 || o.h <= 0) {
        uint8_t one = 0;
        VELMZIRKI_DecodeBMPLine(dec, &one, o.w, o.h, o.rows);
        ZIRKI_BMP_DestroyBMP(dec);
        break;
      }
      const int32_t step = o.rows > 0 ? o.rows : 1;
      for (int32_t row = 0, calls = 0; row < o.h && calls < kMaxCalls; row += step, ++calls) {
        if (calls == o.abortAfter) break;
        const int32_t n = o.h - row < step ? o.h - row : step;
        std::vector<uint8_t> band = outBuffer(o.w, n, o.bytes);
        const int32_t result = VELMZIRKI_DecodeBMPLine(dec, band.data(), o.w, o.h, n);
        fuzz::sink(band.data(), band.size());
        if (result != ZIRKI_BMP_DONE) break;
      }
      if (!o.leaveLinked) ZIRKI_BMP_DestroyBMP(dec);
      break;
    }
  }
}

}  // namespace

// The exported row writers over the input's bytes as stored rows: count pixels of every output
// format, one a step, into a buffer of exactly count pixels.
void rowWriters(const std::vector<uint8_t>& bytes, uint8_t choice) {
  static const uint32_t kWriterFormats[] = {ZIRK_FORMAT_RGB565,   ZIRK_FORMAT_RGB888,
                                            ZIRK_FORMAT_ARGB8888, ZIRK_FORMAT_RGB565A,
                                            ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888};
  const uint32_t format = kWriterFormats[choice % 6];
  const size_t bpp = pixelBytes(format);
  // A row of 32-bit pixels holds count pixels of every depth, and the line count sums.
  const auto count = static_cast<int32_t>(std::min<size_t>(bytes.size() / 4, 64));
  if (count < 1) return;
  std::vector<uint8_t> palette(1024);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = bytes[i % bytes.size()];
  std::vector<uint32_t> line(static_cast<size_t>(count));
  std::memcpy(line.data(), bytes.data(), line.size() * 4);
  const uint8_t* row = bytes.data();
  const int32_t step = format == ZIRK_FORMAT_RGB565 ? 1 : static_cast<int32_t>(bpp);
  std::vector<uint8_t> out(static_cast<size_t>(count) * bpp);
  ZIRKI_BMP_Write1bitOutput(row, out.data(), count, step, palette.data(), format);
  ZIRKI_BMP_Write4bitOutput(row, out.data(), count, step, palette.data(), format);
  ZIRKI_BMP_Write8bitOutput(row, out.data(), count, step, palette.data(), format);
  ZIRKI_BMP_Write16bitOutput(row, out.data(), count, step, 0xF800, 0x7E0, 0x1F, 8, 3, 0, format);
  ZIRKI_BMP_Write24bitOutput(row, out.data(), count, step, format);
  ZIRKI_BMP_Write32bitOutput(row, out.data(), count, step, format);
  ZIRKI_BMP_WriteResizedOutput(line.data(), out.data(), count, step, format);
  ZIRKI_BMP_WriteResizedOutputWithAlpha(line.data(), out.data(), count, step, format);
  fuzz::sink(out.data(), out.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kOptionBytes + 2 || size > 0x7FFFFFFF) return 0;
  static const uint32_t kFormats[] = {
      ZIRK_FORMAT_RGB565,   ZIRK_FORMAT_RGB888,   ZIRK_FORMAT_ARGB8888, ZIRK_FORMAT_RGB565A,
      ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888, ZIRK_FORMAT_YUV420P,  ZIRK_FORMAT_GRAY8};
  static const uint32_t kFits[] = {ZIRK_OPT_FIT_CENTER, ZIRK_OPT_FIT_SCALED, ZIRK_OPT_FIT_TOPLEFT,
                                   ZIRK_OPT_FIT_CLAMP, ZIRK_OPT_FIT_EXACT};
  const uint8_t* opt = data + size - kOptionBytes;
  const uint8_t kind = opt[0];
  const uint32_t format = kFormats[opt[1] & 7];
  Options o{};
  o.bytes = pixelBytes(format);
  o.w = side(opt[2], opt[3]);
  o.h = side(opt[4], opt[5]);
  if (o.w > 0 && o.h > 0 && int64_t{o.w} * o.h > kMaxPixels) return 0;
  const uint32_t option = (opt[6] & ZIRK_OPT_ROTATE_MASK) | kFits[(opt[6] >> 4) % 5];
  o.entry = opt[7];
  o.rows = opt[8] == 0xFF ? -1 : opt[8];
  o.sample = (opt[9] & 7);
  o.useReportedSize = (opt[9] & 8) != 0;
  o.wrongDepth = (opt[9] & 0x10) != 0;
  o.abortAfter = (opt[9] & 0x20) ? (opt[9] >> 6) : -1;
  const bool second = (opt[3] & 0x10) != 0;
  o.leaveLinked = second && (opt[3] & 0x20) != 0;

  // An exactly sized copy, so that a read past the end is seen.
  std::vector<uint8_t> bytes(data, data + size);
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  Callback cb{bytes.data(), n, 0, 1u + (kind >> 3) * 37u};
  FILE* file = nullptr;
  MemoryFile* named = nullptr;
  DecInfo* dec = nullptr;
  switch (kind % 6) {
    case 0:
    case 1:
      dec = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), n, format, option);
      break;
    case 2:
      named = new MemoryFile(bytes);
      if (named->fd >= 0)
        dec = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, named->path, 0, format, option);
      break;
    case 3:
      file = fmemopen(bytes.data(), bytes.size(), "rb");
      if (file)
        dec = VELMZIRK_CreateDecInfo(ZIRK_IO_FILE, file, (kind & 8) ? 0 : n, format, option);
      break;
    default:
      dec = VELMZIRK_CreateDecInfoWithStream(&cb, (kind & 4) && (kind & 8) ? 0 : n, readChunk,
                                             skipBytes, (kind % 6 == 4) ? rewindToStart : nullptr,
                                             format, option);
      break;
  }
  if (dec) {
    std::vector<uint8_t> out = outBuffer(o.w, o.h, o.bytes);
    runEntry(dec, o, out);
    fuzz::sink(out.data(), out.size());
    if (second) {
      // Another entry on the same record, which may find the first one's record linked.
      Options again = o;
      again.entry = static_cast<uint8_t>(o.entry / 7);
      again.abortAfter = -1;
      again.leaveLinked = false;
      runEntry(dec, again, out);
      fuzz::sink(out.data(), out.size());
    }
    ZIRKI_BMP_DestroyBMP(dec);
    VELMZIRK_DestroyDecInfo(dec);
  }
  if (file) std::fclose(file);
  delete named;
  rowWriters(bytes, opt[1]);
  return 0;
}
