// The JPEG encoder's entries over a pixel buffer whose size, format and quality, the
// destination and its starting buffer, the strip fields and an EXIF record (texts, GPS, a
// thumbnail) all come from the input; also the MCU-row interface, fed sample rows or
// quantised coefficients by rows or by columns, or NV21 and YUYV frames through the extra
// fetchers; and the YUYV down-scaler and the blend. Pixel buffers are exactly sized.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "seeds.h"
#include "yavcoder/yav_jpeg_encoder.h"
#include "yavcoder/yav_runtime.h"

namespace {

using yavfuzz::Input;
using yavfuzz::require;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxPixels = size_t{1} << 15;
constexpr int kMaxWidth = 512;
constexpr int kMaxHeight = 1024;
// This cap and the thumbnail's lie above 65535, the most that a JPEG segment's length field can
// state, so either can be too long for one segment.
constexpr size_t kMaxText = 70000;
constexpr size_t kMaxThumb = 70000;

// The order matters: the main function tests ranges of it. Entries up to kBufferDesc return a
// memory block, kFilePath to kThreadedFile write a file, and those from kMcuRows on have their own
// functions. kEntries is the modulus for the first input byte, so adding an entry changes what
// saved inputs mean.
enum Entry : uint8_t {
  kVelmBuffer,
  kThreadedBuffer,
  kBuffer,
  kBufferEx,
  kBufferDesc,
  kCallback,
  kFilePath,
  kFileDesc,
  kThreadedFile,
  kMcuRows,
  kEntropyRows,
  kEntropyColumns,
  kOwnLayout,
  kDownScale,
  kBlend,
  kEntries
};

// Every format code the record may carry; those past the first six are refused.
constexpr uint32_t kFormats[] = {ZIRK_FORMAT_RGB565,
                                 ZIRK_FORMAT_RGB888,
                                 ZIRK_FORMAT_YUV420P,
                                 ZIRK_FORMAT_GRAY8,
                                 ZIRK_FORMAT_RGBA8888,
                                 ZIRK_FORMAT_BGRA8888,
                                 ZIRK_FORMAT_CODE3,
                                 ZIRK_FORMAT_ARGB8888,
                                 ZIRK_FORMAT_RGB565A,
                                 ZIRK_FORMAT_CODE9,
                                 200};
constexpr size_t kServedFormats = 6;

// Exact size of the pixel buffer. The 4:2:0 chroma planes round up, so 5 x 3 takes 15 + 2 * 3 * 2
// = 27 bytes. The default also covers the codes to be refused, at 4 bytes a pixel.
size_t pixelBytes(uint32_t format, size_t w, size_t h) {
  switch (format) {
    case ZIRK_FORMAT_RGB565:
      return 2 * w * h;
    case ZIRK_FORMAT_RGB888:
      return 3 * w * h;
    case ZIRK_FORMAT_YUV420P:
      return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case ZIRK_FORMAT_GRAY8:
      return w * h;
    default:
      return 4 * w * h;
  }
}

// A long text adds 16 bits to the length: a first byte of 1 and then 4464 give 65536 + 4464 =
// 70000, the cap. At most 64 characters come from the input and the rest stay 'x', so long texts
// cost little input.
std::string textFrom(Input& in, bool isLong) {
  size_t n = in.u8();
  if (isLong) n = (n << 16 | in.u16()) % (kMaxText + 1);
  const Bytes b = in.bytes(n < 64 ? n : 64);
  std::string s(n, 'x');
  for (size_t i = 0; i < b.size(); ++i) s[i] = static_cast<char>(b[i]);
  return s;
}

// Fills count numerator and denominator pairs, so r must hold 2 * count values. For each value a
// first byte below 128 means that one more byte follows, otherwise a 32-bit number. Zero
// denominators can occur.
void rationals(Input& in, uint32_t* r, int count) {
  for (int i = 0; i < 2 * count; ++i) r[i] = in.u8() < 128 ? in.u8() : in.u32();
}

// An EXIF record read from the input; it owns what its pointers point at.
struct Exif {
  // The pointers in info lead into these members, so the record must be neither copied nor moved
  // while an encode can still read it.
  std::string make, model, dateOriginal, method;
  Bytes thumb;
  OlkGpsInfo gps = {};
  OlkExifInfo info = {};
  bool dated = false;

  void read(Input& in) {
    const uint8_t f = in.u8();
    const bool isLong = (f & 0x40) != 0;
    if (f & 0x01) {
      make = textFrom(in, isLong);
      info.pMake = make.c_str();
    }
    if (f & 0x02) {
      model = textFrom(in, isLong);
      info.pModel = model.c_str();
    }
    if (f & 0x04) {
      dateOriginal = textFrom(in, false);
      info.pDateTimeOriginal = dateOriginal.c_str();
      dated = true;
    }
    info.orientation = in.u8() < 128 ? 0 : in.u32();
    rationals(in, info.xResolution, 1);
    rationals(in, info.yResolution, 1);
    info.resolutionUnit = in.u16();
    info.ycbcrPositioning = in.u16();
    rationals(in, info.exposureTime, 1);
    info.flash = in.u16();
    info.whiteBalance = in.u32();
    rationals(in, info.focalLength, 1);
    info.isoSpeedRatings = in.u32();
    rationals(in, info.fNumber, 1);
    if (f & 0x08) {
      const Bytes refs = in.bytes(8);
      std::memcpy(gps.latitudeRef, refs.data(), 4);
      std::memcpy(gps.longitudeRef, refs.data() + 4, 4);
      rationals(in, gps.latitude, 3);
      rationals(in, gps.longitude, 3);
      gps.altitudeRef = in.u8() % 3;
      rationals(in, gps.altitude, 1);
      rationals(in, gps.timeStamp, 3);
      if (f & 0x10) {
        method = textFrom(in, isLong);
        gps.pProcessingMethod = method.c_str();
      }
      info.pGpsInfo = &gps;
    }
    if (f & 0x20) {
      const uint8_t t = in.u8();
      info.thumbPresent = 1;
      info.thumbWidth = in.u16();
      info.thumbHeight = in.u16();
      info.thumbCompression = in.u16();
      rationals(in, info.thumbXResolution, 1);
      rationals(in, info.thumbYResolution, 1);
      size_t n = in.u16();
      // Lengths above 65535 need this scaling: 17000 becomes 68000. Larger results wrap, so 65535
      // becomes 262140 % 70001 = 52137.
      if (t & 0x02) n = (n << 2) % (kMaxThumb + 1);
      info.thumbLength = static_cast<uint32_t>(n);
      if (t & 0x01) {
        // A thumbnail that the caller holds: exactly its length.
        thumb = in.bytes(n < 256 ? n : 256);
        thumb.resize(n, 0xD9);
        // An empty vector's data() may be null, so a zero length takes another address; a held but
        // empty thumbnail then differs from one without data, where pThumbData stays null.
        info.pThumbData = thumb.empty() ? reinterpret_cast<const uint8_t*>("") : thumb.data();
      }
      if (t & 0x04) info.thumbPresent = 0;
    }
  }
};

// A block from the encoder's allocator, or null; released whatever the encode did to it.
struct OsBlock {
  uint8_t* p = nullptr;
  ~OsBlock() { VELMZIRK_OsFree(p); }
};

bool isWholeStream(const uint8_t* p, size_t n) {
  // Checks the SOI and EOI markers at the ends, not what lies between. The length test comes
  // first, so an empty stream with a null pointer is not read.
  return n >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[n - 2] == 0xFF && p[n - 1] == 0xD9;
}

// user is the address of a Bytes, passed as an integer. Each chunk is copied onto its end, so data
// is not needed after the return, and the whole length is reported as taken.
uint32_t collect(uintptr_t user, uint8_t* data, uint32_t length) {
  Bytes& out = *reinterpret_cast<Bytes*>(user);
  out.insert(out.end(), data, data + length);
  return length;
}

// The stream of the single-threaded memory entry, for comparison; empty on failure.
Bytes bufferEncode(VelmZirkRawInfo& raw, uint32_t quality) {
  // A failed encode gives an empty result. The callers compare it with a stream already found to
  // be whole, so a failure here counts as a mismatch too.
  OsBlock block;
  int32_t size = 0;
  if (!olk_enc_jpeg_to_buffer(&raw, &block.p, &size, quality)) return {};
  return Bytes(block.p, block.p + size);
}

struct Tables {
  OlkJpegEncTables t = {};
  void read(Input& in) {
    const uint8_t f = in.u8();
    t.numComponents = (f & 1) ? 1 : (f & 2) ? 3 : in.u8();
    t.numQuantTables = in.u8() % 6;
    for (auto& table : t.quantTables) {
      const Bytes b = in.bytes(8);
      // Spreads 8 input bytes over 64 entries, wrapping at 256: with b[1] = 250, entry 9 is 259 -
      // 256 = 3. Zero entries can occur.
      for (int k = 0; k < 64; ++k) table[k] = static_cast<uint8_t>(b[k % 8] + k);
    }
    t.restartFlag = (f & 4) ? 1 : 0;
    t.expectedSize = in.u8() < 200 ? in.u16() : in.u32();
    for (auto& comp : t.compTables) {
      // Quantisation table index, then horizontal and vertical sampling factors, as in ownLayout's
      // 4:2:2 set. An index beyond numQuantTables and factors of 0 are possible.
      comp[0] = in.u8() % 5;
      comp[1] = in.u8() % 3;
      comp[2] = in.u8() % 3;
    }
  }
};

// The MCU-row interface: a context, then rows of samples or of coefficients, or columns.
void incremental(Entry entry, Input& in, VelmZirkRawInfo& raw, uint32_t quality,
                 const Bytes& pixelSource) {
  // Bit 0 gives kMcuRows custom tables, bit 1 picks /dev/full for a file, bit 2 leaves out the
  // starting buffer, bit 3 switches to the other row call, and bit 4 skips the column finish.
  const uint8_t f = in.u8();
  Tables tables;
  const bool custom = entry != kMcuRows || (f & 1);
  if (custom) tables.read(in);
  OlkJpegEncOptions options = {quality, nullptr, 0};
  OlkJpegEncDestDesc desc = {static_cast<uint32_t>(in.u8() % 5), nullptr, nullptr, 0};
  FILE* file = nullptr;
  if (desc.kind == OLK_DEST_FILE) {
    file = std::fopen((f & 2) ? "/dev/full" : "/dev/null", "wb");
    desc.pFile = file;
  } else if (!(f & 4)) {
    desc.capacity = in.u16();
    // Capacity 0 still gets a one-byte block, which covers a non-null buffer with no room. The
    // library's allocator is used because OsFree releases the block.
    desc.pBuffer = static_cast<uint8_t*>(VELMZIRK_OsMalloc(desc.capacity ? desc.capacity : 1));
  }
  OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, custom ? &tables.t : nullptr);
  // After a refused init the buffer and file are still the caller's. After a successful one, this
  // function frees just the block that finish hands back, and closes the file.
  if (!ctx) {
    if (desc.kind != OLK_DEST_FILE) VELMZIRK_OsFree(desc.pBuffer);
    if (file) std::fclose(file);
    return;
  }
  // Ends the row loops even if calls succeed without moving nextRow.
  const uint32_t limit = ctx->totalMcuRows + 2;
  size_t at = 0;  // next coefficient taken from the input
  // Makes the blocks of the given number of MCUs in one array. Each coefficient joins two source
  // bytes, low byte first: 0x34 and 0x12 give 0x1234. at carries on between calls and wraps round
  // the source; an empty source gives zeros.
  const auto coefficients = [&](size_t mcus) {
    const size_t perMcu = size_t{ctx->blocksInMcu} * 64;
    auto blocks = std::make_unique<int16_t[]>(mcus * perMcu);
    for (size_t i = 0; i < mcus * perMcu; ++i, at += 2) {
      const size_t k = pixelSource.empty() ? 0 : at % pixelSource.size();
      blocks[i] = pixelSource.empty()
                      ? 0
                      : static_cast<int16_t>(pixelSource[k] |
                                             pixelSource[(k + 1) % pixelSource.size()] << 8);
    }
    return blocks;
  };
  bool fedWhole = false;  // every MCU row of packed pixels went in
  if (entry == kMcuRows) {
    const size_t w = static_cast<size_t>(raw.width);
    const bool planar = raw.format == ZIRK_FORMAT_YUV420P || raw.format == ZIRK_FORMAT_GRAY8;
    // One MCU row of planar samples: 8 grey lines, or 16 luma lines plus 8 lines in each of two
    // chroma planes. A width of 17 needs 272 + 144 = 416 bytes. Packed formats pass a null row and
    // rely on raw.pixels.
    const size_t rowBytes = raw.format == ZIRK_FORMAT_GRAY8 ? 8 * w : 16 * w + 16 * ((w + 1) / 2);
    for (uint32_t i = 0; i < limit && ctx->nextRow < ctx->imageHeight; ++i) {
      std::unique_ptr<uint8_t[]> row;
      if (planar) {
        row.reset(new uint8_t[rowBytes]);
        for (size_t k = 0; k < rowBytes; ++k)
          row[k] = pixelSource.empty() ? 0 : pixelSource[(k + i) % pixelSource.size()];
      }
      uint32_t next = 0;
      const int ok = (f & 8) ? olk_jpeg_enc_col_muc_process(ctx, row.get(), &next)
                             : olk_jpeg_enc_muc_process(ctx, row.get(), &next);
      if (!ok) break;
    }
    // Planar rows made here are not the data in raw.pixels, and custom tables change the stream,
    // so neither can be compared with a whole encode. A loop broken off early leaves nextRow
    // short.
    fedWhole = !planar && !custom && ctx->nextRow >= ctx->imageHeight;
  } else if (entry == kEntropyRows) {
    for (uint32_t i = 0; i < limit && ctx->nextRow < ctx->imageHeight; ++i) {
      const size_t n = ctx->mcusPerRow;
      auto blocks = coefficients(n);
      std::unique_ptr<int16_t*[][10]> mcus(new int16_t*[n][10]);
      // With 6 blocks an MCU, block 3 of MCU 2 starts at (2 * 6 + 3) * 64 = 960. Ten is the most
      // blocks a JPEG MCU may have; spare pointers are null. They point into blocks, which must
      // outlive the call.
      for (size_t m = 0; m < n; ++m)
        for (int b = 0; b < 10; ++b)
          mcus[m][b] =
              b < ctx->blocksInMcu ? blocks.get() + (m * ctx->blocksInMcu + b) * 64 : nullptr;
      uint32_t next = 0;
      const int ok = (f & 8) ? __PendorJpegEncEntroyEncoder(ctx, mcus.get(), &next)
                             : __olk_jpeg_enc_entroy_encoder(ctx, mcus.get(), &next);
      if (!ok) break;
    }
  } else if (__olk_jpeg_enc_col_encoder_init(ctx)) {
    // Each call takes one column of MCUs, so n counts MCU rows. The loop offers up to two columns
    // more than the picture has, and stops when the encoder returns 0.
    for (uint32_t i = 0; i < ctx->mcusPerRow + 2; ++i) {
      const size_t n = ctx->totalMcuRows;
      auto blocks = coefficients(n);
      std::unique_ptr<int16_t*[][10]> mcus(new int16_t*[n][10]);
      for (size_t m = 0; m < n; ++m)
        for (int b = 0; b < 10; ++b)
          mcus[m][b] =
              b < ctx->blocksInMcu ? blocks.get() + (m * ctx->blocksInMcu + b) * 64 : nullptr;
      uint32_t next = 0;
      if (!__olk_jpeg_enc_col_entroy_encoder(ctx, mcus.get(), &next)) break;
    }
    if (!(f & 16)) (void)__olk_jpeg_enc_col_encoder_finish(ctx);
  }
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // A look at the data before the finish. The block is not handed over here, so it is not freed,
  // and out is cleared before finish sets it.
  olk_jpeg_enc_mcu__get_encdata(ctx, &out, &size);
  require(size == 0 || out != nullptr);
  out = nullptr;
  size = 0;
  olk_jpeg_enc_mcu_finish(ctx, &out, &size);
  if (out) require(isWholeStream(out, size));
  // Fed by MCU rows, the stream is the whole encode's (which has no EXIF here either).
  if (out && fedWhole) {
    VelmZirkRawInfo plain = raw;
    plain.pExifInfo = nullptr;
    require(bufferEncode(plain, quality) == Bytes(out, out + size));
  }
  VELMZIRK_OsFree(out);
  if (file) std::fclose(file);
}

// Repeats source up to n bytes: with 5 source bytes and from = 7, the first byte is source[2]. An
// empty source gives zeros.
Bytes filled(const Bytes& source, size_t n, size_t from) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = source.empty() ? 0 : source[(from + i) % source.size()];
  return b;
}

// A caller's own layouts through the extra fetchers: NV21 or YUYV into 4:2:0, YUYV into 4:2:2.
void ownLayout(Input& in, VelmZirkRawInfo& raw, uint32_t quality, const Bytes& source) {
  const uint8_t kind = in.u8() % 3;
  OlkJpegEncTables yuv422 = {};
  yuv422.numComponents = 3;
  yuv422.numQuantTables = 2;
  for (int k = 0; k < 64; ++k) {
    yuv422.quantTables[0][k] = olk_luminanceQuantTbl[k];
    yuv422.quantTables[1][k] = olk_chrominanceQuantTbl[k];
  }
  yuv422.restartFlag = in.u8() & 1;
  // Luma sampled 2 x 1 against 1 x 1 chroma makes 4:2:2. Luma uses quantisation table 0, both
  // chroma components table 1.
  const uint8_t comps[3][3] = {{0, 2, 1}, {1, 1, 1}, {1, 1, 1}};
  std::memcpy(yuv422.compTables, comps, sizeof comps);
  raw.format = ZIRK_FORMAT_YUV420P;
  OlkJpegEncOptions options = {quality, nullptr, 0};
  OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, nullptr, 0};
  OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, kind == 2 ? &yuv422 : nullptr);
  if (!ctx) return;
  const size_t w = static_cast<size_t>(raw.width), h = static_cast<size_t>(raw.height);
  Bytes luma = filled(source, w * h, 0);
  Bytes vu = filled(source, 2 * ((w + 1) / 2) * ((h + 1) / 2), 7);
  Bytes yuyv = filled(source, (w / 2) * 4 * h, 13);
  // Set after init and before the first fetch, so that rows come from these buffers. raw.pixels
  // was sized for the format the input chose, not the one set above.
  ctx->pInPlane[0] = luma.data();
  ctx->pInPlane[2] = vu.data();
  ctx->pInPixels = yuyv.data();
  for (uint32_t i = 0; i < ctx->totalMcuRows + 2 && ctx->nextRow < ctx->imageHeight; ++i) {
    const uint32_t fetched = kind == 0   ? __olk_jpeg_enc_get_raw_pvu_data(ctx)
                             : kind == 1 ? __olk_jpeg_enc_get_raw_mirovan422_data(ctx)
                                         : __olk_jpeg_enc_get_raw_mirovan422_data_for_yuv422(ctx);
    if (!fetched || !__olk_jpeg_enc_compress_data(ctx, ctx->pSampleRows->pRows)) break;
    // The caller moves the row on: 16 lines an MCU in 4:2:0, 8 in 4:2:2. Heights are at most 1024
    // here, so the 16-bit value can't wrap.
    ctx->nextRow = static_cast<uint16_t>(ctx->nextRow + 8u * ctx->maxVSamp);
  }
  uint8_t* out = nullptr;
  uint32_t size = 0;
  olk_jpeg_enc_mcu_finish(ctx, &out, &size);
  if (out) require(isWholeStream(out, size));
  VELMZIRK_OsFree(out);
}

// The down-scaler over a YUYV frame with its own stride, into an exactly sized 4:2:0 frame.
void downScale(Input& in, const Bytes& source) {
  const int srcW = in.u8() % 64, srcH = in.u8() % 64, stride = srcW + in.u8() % 8 - 2;
  const int dstW = in.u8() % 66 - 1, dstH = in.u8() % 66 - 1;
  // These cases get a real destination: even source width, a stride no shorter than a row, and no
  // enlargement. Otherwise dst has zero bytes, so any write is out of bounds.
  const bool served =
      srcW % 2 == 0 && stride >= srcW && dstW >= 1 && dstW <= srcW && dstH >= 1 && dstH <= srcH;
  // stride counts pixels, and the last row ends with its pixels: 4 x 3 with a stride of 6 takes 2
  // * 6 * 2 + 8 = 32 bytes.
  const size_t srcBytes =
      srcH > 0 && stride > 0 ? 2 * size_t(stride) * size_t(srcH - 1) + 2 * size_t(srcW) : 0;
  const size_t dstBytes =
      served ? size_t(dstW) * size_t(dstH) + 2 * size_t((dstW + 1) / 2) * size_t((dstH + 1) / 2)
             : 0;
  Bytes src = filled(source, srcBytes, 0);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dstBytes]);
  __olk_jpeg_enc_down_scale_yuv422(src.data(), srcW, srcH, stride, dst.get(), dstW, dstH);
  // The whole-frame converters, from a 4:2:0 frame of srcW x srcH with rounded-up chroma.
  if (srcW > 0 && srcH > 0) {
    const size_t frame =
        size_t(srcW) * size_t(srcH) + 2 * size_t((srcW + 1) / 2) * size_t((srcH + 1) / 2);
    Bytes yuv = filled(source, frame, 0);
    std::unique_ptr<uint16_t[]> rgb(new uint16_t[size_t(srcW) * size_t(srcH)]);
    (void)olk_MiroYUV420toRGB565(yuv.data(), srcW, srcH, rgb.get());
    (void)olk_MiroPYV0420toRGB565(yuv.data(), srcW, srcH, rgb.get());
  }
  // One row of the scaler's output from packed sums, into planes of that row's size.
  {
    // Runs from -1 to 38. Widths below 1 get zero-sized planes, while line keeps one entry so that
    // its pointer is not null.
    const int width = in.u8() % 40 - 1;
    const auto rowIndex = static_cast<uint8_t>(in.u8());
    const size_t n = width > 0 ? size_t(width) : 0, chroma = (n + 1) / 2;
    Bytes packed = filled(source, 4 * n, 0);
    std::vector<uint32_t> line(n != 0 ? n : 1);
    if (n != 0) std::memcpy(line.data(), packed.data(), 4 * n);
    std::unique_ptr<uint8_t[]> y(new uint8_t[n]), u(new uint8_t[chroma]), v(new uint8_t[chroma]);
    OlkYuvPlanePtrs planes = {y.get(), u.get(), v.get()};
    __olk_jpeg_enc_write_yuv_to_yuv420(line.data(), width, &planes, rowIndex);
  }
  // A record made and freed by the library, at sizes inside and outside its range.
  VelmZirkRawInfo* made = VELMZIRK_CreateRawInfo(dstW, dstH, static_cast<uint32_t>(srcW % 10));
  VELMZIRK_DestroyRawInfo(made);
}

// The blend of an overlay placed anywhere, in or out of the destination.
void blend(Input& in, const Bytes& source) {
  const uint8_t f = in.u8();
  const int32_t format = (f & 1) ? ZIRK_FORMAT_ARGB8888 : (f & 2) ? ZIRK_FORMAT_RGB565A : f;
  const int32_t ow = in.u8() % 40 - 2, oh = in.u8() % 40 - 2;
  const int32_t dw = in.u8() % 40, dh = in.u8() % 40;
  const int32_t x = static_cast<int8_t>(in.u8()), y = static_cast<int8_t>(in.u8());
  const size_t overlayBytes = format == ZIRK_FORMAT_ARGB8888 ? 4 : 3;
  const size_t dstBytes = format == ZIRK_FORMAT_ARGB8888 ? 3 : 2;
  // The whole overlay must fit: 10 wide at x = 31 ends at 41, outside a width of 40. Outside, a
  // refusal is required; inside, either result passes, since the format or size may still be bad.
  const bool inside = x >= 0 && y >= 0 && ow + x <= dw && oh + y <= dh;
  Bytes overlay = filled(source, ow > 0 && oh > 0 ? overlayBytes * size_t(ow) * size_t(oh) : 0, 0);
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dstBytes * size_t(dw) * size_t(dh)]);
  const int ok = VELMZIRK_CODEC_Blend(overlay.empty() ? source.data() : overlay.data(), dst.get(),
                                      ow, oh, dw, dh, x, y, format);
  if (!inside) require(!ok);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yavfuzz::writeSeedsIfAsked(yavfuzz::writeJpegSeeds);
  return 0;
}

// Reads a fixed header, then strip and EXIF fields, and uses the remaining bytes as pixel data.
// The row, scaling and blend entries go to their own functions; the others share one switch and
// the checks after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const Entry entry = static_cast<Entry>(in.u8() % kEntries);
  const size_t formatIndex = in.u8() % (sizeof kFormats / sizeof kFormats[0]);
  const uint32_t format = kFormats[formatIndex];
  const uint16_t wf = in.u16(), hf = in.u16();
  const uint8_t sizeMode = in.u8();
  const uint32_t quality = in.u32();
  const uint8_t exifFlags = in.u8();
  const uint8_t destFlags = in.u8();
  const uint16_t capacity = in.u16();

  // Sizes outside the encoder's range, with no pixels behind them: refused unread.
  int32_t width = 1 + wf % kMaxWidth, height = 1 + hf % kMaxHeight;
  const bool outside = sizeMode == 0xFF;
  if (outside) {
    width = static_cast<int32_t>(in.u32());
    height = static_cast<int32_t>(in.u32());
    // Just one byte is allocated for these inputs, so a size the encoder could accept is dropped:
    // 100 x 100 ends here, 60000 x 10 goes on.
    if (width >= 1 && width <= 49999 && height >= 1 && height <= 65535) return 0;
  } else {
    // One pass is enough: 300 x 1000 becomes 300 x 109, or 32700 pixels. Width is at most 512, so
    // a reduced height is at least 64.
    while (static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxPixels)
      height = static_cast<int32_t>(kMaxPixels / static_cast<size_t>(width));
  }

  VelmZirkRawInfo raw = {};
  raw.width = width;
  raw.height = height;
  raw.format = format;
  if (entry == kBufferEx) {
    const uint8_t s = in.u8();
    raw.stripMode = s & 1;
    raw.notFirstStrip = (s >> 1) & 1;
    raw.moreStrips = (s >> 2) & 1;
    raw.fullHeight = (s & 8) ? static_cast<int32_t>(in.u32()) : in.u16();
    const uint16_t row = in.u16();
    // Without bit 4 the row lies in 0 to height, both included. The 64-bit sum allows for the
    // largest int32_t, and heights below 1 skip the modulo, as -1 would make the divisor 0.
    raw.stripFirstRow = (s & 16)     ? static_cast<int32_t>(in.u32())
                        : height > 0 ? static_cast<int32_t>(row % (int64_t{height} + 1))
                                     : row;
  }
  Exif exif;
  if (exifFlags & 1) {
    exif.read(in);
    raw.pExifInfo = &exif.info;
  }

  const size_t pixelCount =
      outside ? 0 : pixelBytes(format, static_cast<size_t>(width), static_cast<size_t>(height));
  Bytes source(in.rest(), in.rest() + in.restSize());
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[pixelCount ? pixelCount : 1]);
  for (size_t i = 0; i < pixelCount; ++i)
    pixels[i] = source.empty() ? 0 : source[i % source.size()];
  raw.pixels = pixels.get();

  if (entry >= kMcuRows) {
    if (outside) return 0;
    if (entry == kOwnLayout)
      ownLayout(in, raw, quality, source);
    else if (entry == kDownScale)
      downScale(in, source);
    else if (entry == kBlend)
      blend(in, source);
    else
      incremental(entry, in, raw, quality, source);
    return 0;
  }

  const bool served = !outside && formatIndex < kServedFormats;
  const bool toFull = (destFlags & 2) != 0;
  const bool ex = (destFlags & 4) != 0;
  OlkJpegEncOptions options = {quality, (destFlags & 8) ? &quality : nullptr, 0};
  uint32_t extra[2] = {quality, capacity};
  if (options.pExtra) options.pExtra = extra;
  OsBlock block;
  // Comes from the library's allocator, since OsBlock frees it and the encoder may replace it.
  // Capacity 0 passes a one-byte block with length 0.
  if (!(destFlags & 1)) block.p = static_cast<uint8_t*>(VELMZIRK_OsMalloc(capacity ? capacity : 1));
  int32_t length = block.p ? capacity : 0;
  int ok = 0;
  Bytes stream;
  switch (entry) {
    case kVelmBuffer:
      ok = VELMZIRK_EncodeJpegToBuffer(&raw, &block.p, &length, static_cast<int32_t>(quality));
      break;
    case kThreadedBuffer:
      ok = VELMZIRK_PEncodeJpegToBuffer(&raw, &block.p, &length, quality);
      break;
    case kBuffer:
      ok = olk_enc_jpeg_to_buffer(&raw, &block.p, &length, quality);
      break;
    case kBufferEx:
      ok = olk_enc_jpeg_to_buffer_ex(&raw, &block.p, &length, &options);
      break;
    case kBufferDesc: {
      OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, block.p, static_cast<uint32_t>(length)};
      ok = ex ? olk_enc_jpeg_to_buffer_ex_full_buffer(&raw, &desc, &options)
              : olk_enc_jpeg_to_buffer_full_buffer(&raw, &desc, quality);
      // Copied back even after a failure: the encoder may have replaced the block, and OsBlock
      // would then free a stale pointer.
      block.p = desc.pBuffer;
      length = static_cast<int32_t>(desc.capacity);
      break;
    }
    case kCallback:
      ok =
          ex ? olk_enc_jpeg_to_stream_ex(&raw, collect, &options,
                                         reinterpret_cast<uintptr_t>(&stream))
             : olk_enc_jpeg_to_stream(&raw, collect, quality, reinterpret_cast<uintptr_t>(&stream));
      break;
    case kFilePath: {
      const char* path = toFull ? "/dev/full" : "/dev/null";
      ok = (destFlags & 16) ? VELMZIRK_EncodeJpegToFile(&raw, path, static_cast<int32_t>(quality))
           : ex             ? olk_enc_jpeg_to_file_ex(&raw, path, &options)
                            : olk_enc_jpeg_to_file(&raw, path, quality);
      break;
    }
    case kFileDesc: {
      OlkJpegEncDestDesc desc = {OLK_DEST_FILE,
                                 std::fopen(toFull ? "/dev/full" : "/dev/null", "wb"), nullptr, 0};
      ok = ex ? olk_enc_jpeg_to_file_ex_full_buffer(&raw, &desc, &options)
              : olk_enc_jpeg_to_file_full_buffer(&raw, &desc, quality);
      break;
    }
    case kThreadedFile:
      ok = DBG_VELMZIRK_PEncodeJpegToFile(&raw, toFull ? "/dev/full" : "/dev/null", quality);
      break;
    default:
      break;
  }
  if (!served) require(!ok);
  if (!ok) return 0;
  // A strip may be a piece of the picture without both end markers, so its block is not checked.
  const bool wholeImage = entry != kBufferEx || !raw.stripMode;
  if (entry == kCallback) {
    require(isWholeStream(stream.data(), stream.size()));
  } else if (entry <= kBufferDesc && wholeImage) {
    require(length > 0 && isWholeStream(block.p, static_cast<size_t>(length)));
    stream.assign(block.p, block.p + length);
  }
  // The threaded and callback streams equal the single-threaded memory stream, unless the
  // clock may have moved between the two encodes' DateTime.
  if ((entry == kThreadedBuffer || entry == kCallback) && !exif.dated) {
    const uint32_t q = entry == kThreadedBuffer ? quality : (ex ? options.quality : quality);
    require(bufferEncode(raw, q) == stream);
  }
  // ok is nonzero by now, so this fires when a file entry claims success on /dev/full, where
  // writes fail for lack of space.
  if (toFull && entry >= kFilePath) require(!ok);
  return 0;
}
