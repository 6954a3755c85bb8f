// Output geometry and scale selection.
#include "jpeg/decoder/state/geometry.h"

#include "runtime/export.h"

namespace yav::jpeg {

namespace {

// Picks the coarsest halving, up to 1/8, that still leaves at least the wanted samples, so the
// resampler need not enlarge what was decoded. For side 1000 and wanted 200, 1000 >> 3 = 125 is
// too small and 1000 >> 2 = 250 is enough, giving 2.
uint32_t shiftCovering(int64_t wanted, int64_t side) {
  if (wanted <= (side >> 3)) return 3;
  if (wanted <= (side >> 2)) return 2;
  if (wanted <= (side >> 1)) return 1;
  return 0;
}

}  // namespace

Status computeGeometry(const GeometryInput& in, Geometry& g) {
  g = Geometry{};
  const int64_t W = in.imageWidth, H = in.imageHeight;
  if (W == 0 || H == 0) return Status::Corrupt;
  if (in.requestWidth < 1 || in.requestHeight < 1) return Status::InvalidArgument;
  const uint32_t s = in.sampleSize;
  int64_t rw = in.requestWidth, rh = in.requestHeight;
  g.reqWidth = in.requestWidth;
  g.reqHeight = in.requestHeight;
  constexpr uint32_t kThumbnailMode = 6;
  if (s != 0) {
    const int64_t sw = in.decodeMode == kThumbnailMode ? in.recordWidth : W / s;
    const int64_t sh = in.decodeMode == kThumbnailMode ? in.recordHeight : H / s;
    if (!(g.reqWidth < sw || g.reqHeight < sh)) rw = sw, rh = sh;
  }
  const uint32_t rot = in.option & kOptRotateMask;
  const uint32_t fit = in.option & kOptFitMask;
  g.rotation = rot;
  int64_t ow = s == 0 ? W : W / s, oh = s == 0 ? H : H / s;
  const bool quarter = rot == kOptRotate90 || rot == kOptRotate270;
  // From here rw x rh is compared with the unrotated image, so a quarter turn swaps the sides of
  // the box: without sampling, a 300x400 request becomes 400x300.
  if (quarter && (s == 0 || g.reqWidth <= H / s || g.reqHeight <= W / s)) {
    const int64_t t = rw;
    rw = rh;
    rh = t;
  }
  if (rw >= W && rh >= H) {
    if (fit == kOptFitExact) {
      ow = rw, oh = rh;
      g.exactScale = rw == W && rh == H;
    } else {
      g.exactScale = true;
    }
  } else {
    // Either truncated quotient may match. For 1000x667 into 500x333 this keeps the request as it
    // is; the rounding fit below would give 499x333.
    const bool sameAspect = rh == H * rw / W || rw == W * rh / H;
    if ((sameAspect && rw <= W && rh <= H) || fit == kOptFitExact) {
      ow = rw, oh = rh;
    } else if (fit == kOptFitClamp) {
      // Covers the box instead of fitting inside it: 1000x500 into 200x200 first gives 200x100,
      // which is too low, then 400x200. The surplus width is cut through srcX and srcWidth below.
      if (rw < W) ow = rw, oh = (W / 2 + H * rw) / W;
      if (oh < rh) oh = rh, ow = (H / 2 + W * rh) / H;
      if (ow > W || oh > H) ow = W, oh = H;
    } else {
      if (rw < W) ow = rw, oh = (W / 2 + H * rw) / W;
      if (rh < oh) oh = rh, ow = (H / 2 + W * rh) / H;
    }
    if (ow == 0) ow = 1;
    if (oh == 0) oh = 1;
    // The side that shrinks least chooses the shift, so that neither side is decoded smaller than
    // its output.
    g.scaleShift = W * oh <= ow * H ? shiftCovering(ow, W) : shiftCovering(oh, H);
  }
  if (in.decodeMode == 4) {
    g.scaleShift = 3, g.scaleNum = 1;
  } else if (in.decodeMode == 2 || in.decodeMode == 3) {
    // These modes decode one step coarser than needed, with 3/8 standing in for one of the steps:
    // after 1/2 in mode 2, after full size in mode 3.
    if ((in.decodeMode == 2 && g.scaleShift == 1) || (in.decodeMode == 3 && g.scaleShift == 0))
      g.scaleShift = 3, g.scaleNum = 3;
    else
      ++g.scaleShift;
  }
  // Progressive decodes do not use 3/8 and take 1/2 instead.
  if (in.progressive && g.scaleNum == 3) g.scaleShift = 1, g.scaleNum = 1;
  if (g.scaleShift > 6) g.scaleShift = 6;
  if ((in.progressive || in.rectangle) && g.scaleShift > 3) g.scaleShift = 3;
  g.outputWidth = static_cast<int32_t>(ow);
  g.outputHeight = static_cast<int32_t>(oh);
  g.scaledWidth = static_cast<uint32_t>((W * g.scaleNum) >> g.scaleShift);
  g.scaledHeight = static_cast<uint32_t>((H * g.scaleNum) >> g.scaleShift);
  g.scaleDenom = g.scaleNum == 3 ? 3 : 1u << g.scaleShift;
  // Overrides the values set in the branches above, since the mode may have changed the scale
  // after them.
  g.exactScale =
      static_cast<uint32_t>(ow) == g.scaledWidth && static_cast<uint32_t>(oh) == g.scaledHeight;
  g.perCompIdct = in.multiComponent && !in.progressive && g.scaleShift != 0 && g.scaleShift <= 3 &&
                  g.scaleNum != 3;
  // Below 1/8 a block gives one sample at most (one DC value).
  g.minDctScaledSize = g.scaleNum == 3 ? 3 : (g.scaleShift >= 3 ? 1 : 8u >> g.scaleShift);
  g.maxDctScaledSize = g.perCompIdct ? 2 * g.minDctScaledSize : g.minDctScaledSize;
  g.srcWidth = static_cast<int32_t>(g.scaledWidth);
  g.srcHeight = static_cast<int32_t>(g.scaledHeight);
  g.convWidth = g.outputWidth;
  g.convHeight = g.outputHeight;
  if (fit == kOptFitClamp) {
    if (rw < ow) {
      g.convWidth = static_cast<int32_t>(rw);
      // Maps the visible part back to decoded samples, rounding up. With 200 of 400 output columns
      // over 500 decoded ones, srcWidth is 250 and srcX 125.
      g.srcWidth = static_cast<int32_t>((rw * g.scaledWidth + ow - 1) / ow);
      g.srcX = (static_cast<int32_t>(g.scaledWidth) - g.srcWidth) >> 1;
    }
    if (rh < oh) {
      g.convHeight = static_cast<int32_t>(rh);
      g.srcHeight = static_cast<int32_t>((rh * g.scaledHeight + oh - 1) / oh);
      g.srcY = (static_cast<int32_t>(g.scaledHeight) - g.srcHeight) >> 1;
    }
  }
  g.upscaleX = static_cast<uint32_t>(g.srcHeight) >> 2;
  g.upscaleY = (3 * static_cast<uint32_t>(g.srcHeight)) >> 2;
  return Status::Ok;
}

Status placePacked(const Geometry& g, uint32_t option, int32_t bufferWidth, int32_t bufferHeight,
                   int bpp, Placement& out) {
  const uint32_t rot = g.rotation;
  const bool quarter = rot == kOptRotate90 || rot == kOptRotate270;
  const int64_t cw = g.convWidth, ch = g.convHeight;
  // The picture as it lies in the buffer, after the turn.
  const int64_t pw = quarter ? ch : cw, ph = quarter ? cw : ch;
  int64_t pitch = bufferWidth, rows = bufferHeight;
  int64_t dx = 0, dy = 0;
  const uint32_t fit = option & kOptFitMask;
  if (fit == kOptFitScaled) {
    pitch = pw;  // the buffer is the picture's own size
    rows = ph;
  } else if (fit != kOptFitTopLeft) {
    dx = (bufferWidth - pw) >> 1;
    dy = (bufferHeight - ph) >> 1;
    // Needed for the bounds check below: a picture of 101 in a buffer of 100 gives dx = -1, and -1
    // + 101 would pass as fitting.
    if (dx < 0) dx = 0;
    if (dy < 0) dy = 0;
  }
  if (dx + pw > pitch || dy + ph > rows) return Status::InvalidArgument;
  // Matters when pitch and rows are the picture's own: a 50x100 picture may use a 100x50 buffer,
  // as only the total area has to suffice.
  if (pitch * rows > static_cast<int64_t>(bufferWidth) * bufferHeight)
    return Status::InvalidArgument;
  // Position (in buffer pixels) of the picture's unrotated pixel (0, 0), and the steps.
  int64_t x0 = dx, y0 = dy, stepX = 1, stepY = pitch;  // in pixels
  switch (rot) {
    case kOptRotate90:
      // Pixel (0, 0) lands at the top right; a source row runs down the buffer and the next one
      // lies a column to the left.
      x0 = dx + pw - 1, stepX = pitch, stepY = -1;
      break;
    case kOptRotate180:
      x0 = dx + pw - 1, y0 = dy + ph - 1, stepX = -1, stepY = -pitch;
      break;
    case kOptRotate270:
      y0 = dy + ph - 1, stepX = -pitch, stepY = 1;
      break;
    default:
      break;
  }
  out.firstPixel = static_cast<ptrdiff_t>((y0 * pitch + x0) * bpp);
  out.pixelStep = static_cast<ptrdiff_t>(bpp == 2 ? stepX : stepX * bpp);
  out.rowStep = static_cast<ptrdiff_t>(stepY * bpp);
  return Status::Ok;
}

}  // namespace yav::jpeg

YAV_EXPORT int32_t ZIRKJ_GetGCD(int32_t a, int32_t b) {
  // In 64 bits, so that INT32_MIN has an absolute value.
  int64_t x = a, y = b;
  // A remainder takes the dividend's sign, so the sign is dropped only at the end: 12 and -18 end
  // with x = -6, giving 6. If one argument is 0 the other's magnitude results, and two zeros give
  // 0.
  while (y != 0) {
    const int64_t t = x % y;
    x = y;
    y = t;
  }
  return static_cast<int32_t>(x < 0 ? -x : x);
}
