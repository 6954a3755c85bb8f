// The whole-image decode.
#include "jpeg/decoder/control/decode_image.h"

#include <algorithm>
#include <memory>

#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/output/pixel_writers.h"
#include "jpeg/decoder/output/resample.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/geometry.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/export.h"
#include "runtime/last_error.h"
#include "runtime/pixel_format.h"

namespace yav::jpeg {

namespace {

// Where the picture's first pixel lies in the request's buffer, as offsets from its start, and
// the cursor there when the request has a buffer.
Status placeOutput(DecoderInfo& s, const Geometry& g, const DecodeRequest& r) {
  OutputOffsets& o = s.outOffsets;
  o = OutputOffsets{};
  if (r.format == ZIRK_FORMAT_YUV420P) {
    if (g.rotation == kOptRotate90 || g.rotation == kOptRotate270) return Status::Unsupported;
    const int64_t pw = r.planeWidth != 0 ? r.planeWidth : r.width;
    const int64_t ph = r.planeHeight != 0 ? r.planeHeight : r.height;
    if (pw < g.convWidth || ph < g.convHeight) return Status::InvalidArgument;
    // The planes must lie inside the caller's buffer of width x height luma bytes plus chroma.
    if (pw * ph > static_cast<int64_t>(r.width) * r.height) return Status::InvalidArgument;
    int64_t dx = 0, dy = 0;
    const uint32_t fit = r.option & kOptFitMask;
    if (fit != kOptFitScaled && fit != kOptFitTopLeft) {
      dx = ((pw - g.convWidth) >> 1) & ~int64_t{1};
      dy = ((ph - g.convHeight) >> 1) & ~int64_t{1};
    }
    const int64_t cw = (pw + 1) / 2, ch = (ph + 1) / 2;
    s.planeStride = static_cast<ptrdiff_t>(pw);
    o.column = static_cast<ptrdiff_t>(dx);
    o.first[0] = static_cast<ptrdiff_t>(dy * pw + dx);
    o.first[1] = static_cast<ptrdiff_t>(pw * ph + (dy >> 1) * cw + (dx >> 1));
    o.first[2] = static_cast<ptrdiff_t>(pw * ph + cw * ch + (dy >> 1) * cw + (dx >> 1));
  } else {
    const int bpp = static_cast<int>(bytesPerPixel(static_cast<int>(r.format)));
    if (bpp == 2 || bpp == 4) {  // other formats store nothing
      Placement p;
      const Status st = placePacked(g, r.option, r.width, r.height, bpp, p);
      if (!ok(st)) return st;
      o.first[0] = p.firstPixel;
      if (g.rotation == 0 && p.rowStep > 0) o.column = p.firstPixel % p.rowStep;
      s.pixelStep = p.pixelStep;
      s.rowStep = p.rowStep;
    }
  }
  if (r.buffer != nullptr) pointCursor(s, r.buffer);
  return Status::Ok;
}

// The clipped rectangle of a crop inside the picture of g, or an error for a rectangle that
// starts outside it or is empty. A quarter turn takes the whole picture only.
Status clipCrop(const Geometry& g, const DecodeRequest& r, ZIRKJ_OutputWindow& w) {
  const int64_t pw = g.convWidth, ph = g.convHeight;
  if (r.cropX < 0 || r.cropY < 0 || r.cropWidth == 0 || r.cropHeight == 0)
    return Status::InvalidArgument;
  if (r.cropX >= pw || r.cropY >= ph) return Status::InvalidArgument;
  const int64_t cw = std::min<int64_t>(r.cropWidth, pw - r.cropX);
  const int64_t ch = std::min<int64_t>(r.cropHeight, ph - r.cropY);
  const bool quarter = g.rotation == kOptRotate90 || g.rotation == kOptRotate270;
  if (quarter && (r.cropX != 0 || r.cropY != 0 || cw != pw || ch != ph)) return Status::Unsupported;
  w = ZIRKJ_OutputWindow{};
  w.x0 = static_cast<uint32_t>(r.cropX), w.y0 = static_cast<uint32_t>(r.cropY);
  w.width = static_cast<uint32_t>(cw), w.height = static_cast<uint32_t>(ch);
  w.crop = true;
  return Status::Ok;
}

// A crop lands at the buffer's start with a pitch of the requested rectangle's width; a half
// turn turns it within itself, a quarter turn (of the whole picture) is stored turned with the
// turned width as pitch. Fails unless the rows written lie inside width x height pixels.
Status placeCrop(DecoderInfo& s, const Geometry& g, const DecodeRequest& r) {
  const ZIRKJ_OutputWindow& w = s.window;
  if (r.format == ZIRK_FORMAT_YUV420P) {
    DecodeRequest planar = r;
    planar.option = (r.option & ~kOptFitMask) | kOptFitTopLeft;
    if (planar.planeWidth == 0) planar.planeWidth = static_cast<int32_t>(r.cropWidth);
    if (planar.planeHeight == 0) planar.planeHeight = static_cast<int32_t>(r.cropHeight);
    Geometry clipped = g;
    clipped.convWidth = static_cast<int32_t>(w.width);
    clipped.convHeight = static_cast<int32_t>(w.height);
    return placeOutput(s, clipped, planar);
  }
  OutputOffsets& o = s.outOffsets;
  o = OutputOffsets{};
  const int bpp = static_cast<int>(bytesPerPixel(static_cast<int>(r.format)));
  if (bpp != 2 && bpp != 4) {  // other formats store nothing
    if (r.buffer != nullptr) pointCursor(s, r.buffer);
    return Status::Ok;
  }
  const bool quarter = g.rotation == kOptRotate90 || g.rotation == kOptRotate270;
  const int64_t pitch = quarter ? w.height : r.cropWidth;
  const int64_t cols = quarter ? w.height : w.width, rows = quarter ? w.width : w.height;
  if ((rows - 1) * pitch + cols > static_cast<int64_t>(r.width) * r.height)
    return Status::InvalidArgument;
  int64_t x0 = 0, y0 = 0, stepX = 1, stepY = pitch;  // in pixels
  switch (g.rotation) {
    case kOptRotate90:
      x0 = cols - 1, stepX = pitch, stepY = -1;
      break;
    case kOptRotate180:
      x0 = cols - 1, y0 = rows - 1, stepX = -1, stepY = -pitch;
      break;
    case kOptRotate270:
      y0 = rows - 1, stepX = -pitch, stepY = 1;
      break;
    default:
      break;
  }
  o.first[0] = static_cast<ptrdiff_t>((y0 * pitch + x0) * bpp);
  s.pixelStep = static_cast<ptrdiff_t>(bpp == 2 ? stepX : stepX * bpp);
  s.rowStep = static_cast<ptrdiff_t>(stepY * bpp);
  if (r.buffer != nullptr) pointCursor(s, r.buffer);
  return Status::Ok;
}

}  // namespace

void pointCursor(DecoderInfo& s, uint8_t* buffer) {
  s.pOut = buffer + s.outOffsets.first[0];
  if (s.outputFormat == ZIRK_FORMAT_YUV420P) {
    s.pOutCb = buffer + s.outOffsets.first[1];
    s.pOutCr = buffer + s.outOffsets.first[2];
  }
}

Status setUpDecode(DecoderInfo& s, const DecodeRequest& r, DecodeResult& result,
                   RowWriter& writer) {
  if ((r.buffer == nullptr && !r.cursorLater) || r.width < 1 || r.height < 1)
    return Status::InvalidArgument;
  s.pDecInfo = r.record;
  s.pCheckFn = r.check;
  s.pCancel = r.cancel;
  s.outputFormat = r.format;
  s.option = r.option;
  s.decodeMode = r.decodeMode;
  // Crops pass most MCUs undecoded: the skip tables pay for themselves.
  s.wantSkipTables = (r.option & ZIRK_OPT_SKIP_TABLES) != 0 || r.crop;
  const bool progressive = s.pMarkers->sofKind == kProgressive;

  GeometryInput in;
  in.imageWidth = s.imageWidth;
  in.imageHeight = s.imageHeight;
  in.requestWidth = r.width;
  in.requestHeight = r.height;
  in.option = r.option;
  in.sampleSize = r.sampleSize;
  if (r.crop) {
    // The picture is the image divided by the sample size, whatever buffer is passed.
    const uint32_t d = r.sampleSize > 1 ? r.sampleSize : 1;
    in.requestWidth = static_cast<int32_t>(s.imageWidth / d);
    in.requestHeight = static_cast<int32_t>(s.imageHeight / d);
    if (in.requestWidth < 1 || in.requestHeight < 1) return Status::InvalidArgument;
    in.option = (r.option & ~(kOptRotateMask | kOptFitMask)) | kOptFitTopLeft;
    in.sampleSize = d;
    in.rectangle = true;
    // A progressive region reads the scans of a DCT scale: 1, 2, 4 or 8, or 1/8 resampled.
    if (r.mapped != nullptr && progressive && d < 16 && d != 1 && d != 2 && d != 4 && d != 8)
      return Status::Unsupported;
  }
  in.decodeMode = r.decodeMode;
  in.recordWidth = r.recordWidth;
  in.recordHeight = r.recordHeight;
  in.progressive = progressive;
  in.multiComponent = s.numComponents > 1;
  Geometry g;
  Status st = computeGeometry(in, g);
  if (!ok(st)) return st;
  if (r.crop) {
    g.rotation = r.option & kOptRotateMask;
    // Rectangles are decoded at DCT scales down to 1/8, resampled inside the rectangle where
    // the picture is not the scaled picture (below 1/8 always).
    if (g.scaleNum == 3) return Status::Unsupported;
  }
  s.outputWidth = g.outputWidth, s.outputHeight = g.outputHeight;
  s.scaleShift = g.scaleShift, s.scaleNum = g.scaleNum, s.scaleDenom = g.scaleDenom;
  s.scaledWidth = static_cast<uint16_t>(g.scaledWidth);
  s.scaledHeight = static_cast<uint16_t>(g.scaledHeight);
  if (s.scaledWidth == 0 || s.scaledHeight == 0) return Status::Unsupported;
  s.exactScale = g.exactScale ? 1 : 0;
  s.perCompIdct = g.perCompIdct ? 1 : 0;
  s.minDctScaledSize = g.minDctScaledSize, s.maxDctScaledSize = g.maxDctScaledSize;
  s.upscaleX = g.upscaleX, s.upscaleY = g.upscaleY;
  // The reduced decoders pass the AC data they do not keep a look-ahead at a time.
  if (g.scaleShift != 0) s.wantSkipTables = true;
  s.rotation = g.rotation;
  s.srcWidth = g.srcWidth, s.srcHeight = g.srcHeight, s.srcX = g.srcX, s.srcY = g.srcY;
  s.convWidth = g.convWidth, s.convHeight = g.convHeight;
  s.reqWidth = g.reqWidth, s.reqHeight = g.reqHeight;
  s.totalOutRows = g.outputHeight + 1;
  result.imageWidth = s.imageWidth, result.imageHeight = s.imageHeight;
  result.outputWidth = g.outputWidth, result.outputHeight = g.outputHeight;

  writer = rowWriterFor(s.colorSpace, r.format);
  if (writer == nullptr) return Status::Unsupported;
  s.pRowWriter = writer;
  // A baseline image is decoded from its first scan, which must then hold every component.
  if (!progressive && s.compsInScan != s.numComponents) return Status::Unsupported;
  if (r.crop) {
    st = clipCrop(g, r, s.window);
    if (!ok(st)) return st;
    st = placeCrop(s, g, r);
    // YCbCr regions from the maps take the nearest samples, other crops the quarter points.
    if (ok(st) && !g.exactScale)
      resampleInside(s, r.mapped != nullptr && s.colorSpace == kColorYCbCr);
  } else {
    s.window = ZIRKJ_OutputWindow{0, 0, static_cast<uint32_t>(g.convWidth),
                                  static_cast<uint32_t>(g.convHeight)};
    st = placeOutput(s, g, r);
  }
  if (!ok(st)) return st;
  return startDecompression(s);
}

void attachRegionMaps(DecoderInfo& s, const DecodeRequest& r) {
  if (!r.crop || r.mapped == nullptr) return;
  if (s.pMarkers->sofKind == kProgressive)
    s.pMasterScans = r.mapped;
  else
    s.pRegionMap = &r.mapped->regionMap;
}

Status initDecBeforeScan(DecoderInfo& s) {
  if (s.pMarkers->sofKind != kProgressive || s.scanCount != 0) {
    const Status st = setupScan(s);
    if (!ok(st)) return st;
  }
  const Status st = buildMultipliers(s);
  if (!ok(st)) return st;
  s.iMcuRow = 0;
  setupIMcu(s);
  return Status::Ok;
}

Status startDecompression(DecoderInfo& s) {
  Status st = prepareComponents(s);
  if (!ok(st)) return st;
  st = buildRangeTables(s, (s.option & kOptNarrowRange) != 0);
  if (!ok(st)) return st;
  // The part of the scaled picture that reaches the writers: the crop's rectangle, or the
  // resampler's source span.
  if (!s.window.crop)
    s.window =
        ZIRKJ_OutputWindow{static_cast<uint32_t>(s.srcX), static_cast<uint32_t>(s.srcY),
                           static_cast<uint32_t>(s.srcWidth), static_cast<uint32_t>(s.srcHeight)};
  s.outputFuncs.pColorConvert = converterFor(s);
  if (s.outputFuncs.pColorConvert == nullptr) return Status::Unsupported;
  st = initUpsampler(s);
  if (!ok(st)) return st;
  // After the upsampler has sized each component's blocks.
  const ZIRKJ_OutputWindow w = s.window;
  setOutputWindow(s, w.x0, w.y0, w.width, w.height, w.crop);
  return initDecBeforeScan(s);
}

Status runDecode(DecoderInfo& s) {
  if (s.pMarkers->sofKind == kProgressive) return decodeProgressiveImage(s);
  return decodeSequentialImage(s);
}

void noteSetUpFailure(Status st) {
  setLastError(st == Status::OutOfMemory ? ZIRK_ERR_NO_MEMORY : ZIRK_ERR_INIT);
}

Status decodeImage(InputWindow& window, const DecodeRequest& r, DecodeResult& result) {
  if (r.buffer == nullptr || r.width < 1 || r.height < 1) return Status::InvalidArgument;
  DecoderInfo* raw = nullptr;
  Status st = createState(window, raw, r.crop ? tableMasterFor(r.mapped) : nullptr, r.record);
  if (!ok(st)) {
    noteSetUpFailure(st);
    return st;
  }
  std::unique_ptr<DecoderInfo, StateDeleter> state(raw);
  RowWriter writer = nullptr;
  st = setUpDecode(*state, r, result, writer);
  if (!ok(st)) {
    noteSetUpFailure(st);
    return st;
  }
  attachRegionMaps(*state, r);
  return runDecode(*state);
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

YAV_EXPORT uint32_t ZIRKJ_SetupScan(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr || state->pMarkers == nullptr) return ZIRK_STATUS_FAIL;
  return yav::ok(setupScan(*state)) ? ZIRK_STATUS_OK : ZIRK_STATUS_FAIL;
}

YAV_EXPORT uint32_t ZIRKJ_InitDecBeforeScan(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr || state->pMarkers == nullptr) return ZIRK_STATUS_FAIL;
  return yav::ok(initDecBeforeScan(*state)) ? ZIRK_STATUS_OK : ZIRK_STATUS_FAIL;
}

// On failure the state's parts are released, as by ZIRKJ_DeleteDecoderInfo.
YAV_EXPORT uint32_t ZIRKJ_StartDecompression(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr || state->pMarkers == nullptr) return ZIRK_STATUS_FAIL;
  if (yav::ok(startDecompression(*state))) return ZIRK_STATUS_OK;
  ZIRKJ_DeleteDecoderInfo(state);
  return ZIRK_STATUS_FAIL;
}
