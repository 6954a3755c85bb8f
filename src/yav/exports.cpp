// The exported YAV functions: thin doors into the bounded decoders, which they
// call with unbounded sizes, and into the encoders.
#include "runtime/export.h"
#include "yav/convert.h"
#include "yav/decoder.h"
#include "yav/encoder.h"
#include "yav/output_stage.h"
#include "yavcoder/yav_yav.h"

namespace {

// The exported signatures carry no buffer length, so the view gets kUnbounded as its size, and the
// caller must pass a complete stream.
yav::ConstBytes unboundedInput(const void* p) {
  return yav::ConstBytes{static_cast<const uint8_t*>(p), yav::kUnbounded};
}
// The capacity is equally unknown here, so out must already have room for everything the chosen
// decoder writes.
yav::MutableBytes unboundedOutput(void* p) {
  return yav::MutableBytes{static_cast<uint8_t*>(p), yav::kUnbounded};
}

// The nonzero result of a decoder, or 0 when it failed.
uint32_t decoderResult(yav::Status status, uint32_t result) { return yav::ok(status) ? result : 0; }

// The argument's constness picks the overload, so a const source stays const all the way into the
// encoders.
uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }
const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

YAV_EXPORT int32_t YavDecoder_GetLastErr(void) { return YavDec_LastErr; }

// The pointer is written without a test, so it must not be null.
YAV_EXPORT int32_t YavDecoder_GetVersion(uint32_t* version) {
  *version = YAV_CODEC_VERSION;
  return 1;
}

// Unlike the frame decoders below, which fold a failure into 0, this returns the status itself as
// translated by toPublic.
YAV_EXPORT int32_t YavDecoder_VersionCheck(const void* stream) {
  return yav::toPublic(yav::checkStreamVersion(unboundedInput(stream)));
}

// info is bound to a reference before the header is parsed, so it must point to a real object even
// if the stream turns out to be bad.
YAV_EXPORT int32_t YavDecoder_ParseHeader(const void* stream, YavHeaderInfo* info) {
  return yav::toPublic(yav::parseStreamHeader(unboundedInput(stream), *info));
}

YAV_EXPORT uint32_t YavDecoder_DecodeFrame(const void* stream, void* out) {
  // Filled by reference; decoderResult drops whatever it holds unless the status is ok, so a
  // failed decode returns 0.
  uint32_t result = 0;
  const yav::Status s =
      yav::decodeFrame(yav::StreamKind::Full, unboundedInput(stream), unboundedOutput(out), result);
  return decoderResult(s, result);
}

YAV_EXPORT uint32_t YavDecoder_DecodeFrameLite(const void* stream, void* out) {
  uint32_t result = 0;
  const yav::Status s =
      yav::decodeFrame(yav::StreamKind::Lite, unboundedInput(stream), unboundedOutput(out), result);
  return decoderResult(s, result);
}

// The three unnamed integers are ignored, but they hold layout at its place in the argument list;
// removing one would break existing callers.
YAV_EXPORT uint32_t ZB_DecodeOneFrame_A9LL(const void* stream, void* out, int32_t, int32_t, int32_t,
                                           int32_t layout) {
  uint32_t result = 0;
  const yav::Status s = yav::decodeStreamPixels(yav::StreamKind::Full, unboundedInput(stream),
                                                unboundedOutput(out), layout, result);
  return decoderResult(s, result);
}

YAV_EXPORT uint32_t ZB_DecodeOneFrame_A9LL_Lite(const void* stream, void* out, int32_t, int32_t,
                                                int32_t, int32_t layout) {
  uint32_t result = 0;
  const yav::Status s = yav::decodeStreamPixels(yav::StreamKind::Lite, unboundedInput(stream),
                                                unboundedOutput(out), layout, result);
  return decoderResult(s, result);
}

// Only a placement of 1 selects Standalone; every other value, such as 0, 2 or -1, means InPlace.
YAV_EXPORT uint32_t ZB_DecodeOneFrame_A9LL_partial(const void* stream, void* out,
                                                   int32_t placement) {
  uint32_t result = 0;
  const yav::Status s = yav::decodeRegion(
      unboundedInput(stream), unboundedOutput(out),
      placement == 1 ? yav::Placement::Standalone : yav::Placement::InPlace, result);
  return decoderResult(s, result);
}

YAV_EXPORT int32_t ZB_DecodeOneFrame_A9LL_alpha(const void*, void*, int32_t, int32_t, int32_t,
                                                int32_t) {
  return 0;
}

// At depth 16 without alpha, pixels is not read: the samples must already be in out, where they
// are swapped or left alone. Depth 32 ignores alpha and writes 0xFF instead. Where alpha is read,
// its rows are padded to an even length, so a width of 3 steps 4 bytes a row.
YAV_EXPORT void ZB_DecodeOneFrame_OutputHandling(void* out, const void* pixels, const void* alpha,
                                                 int32_t byteSwap, int32_t planarAlpha,
                                                 int32_t alphaPresent, int32_t depth, int32_t width,
                                                 int32_t height) {
  yav::OutputRequest r;
  r.byteSwap = byteSwap != 0;
  r.planarAlpha = planarAlpha != 0;
  r.alphaPresent = alphaPresent != 0;
  r.depth = depth;
  r.width = width;
  r.height = height;
  yav::writeOutput(r, bytes(out), bytes(pixels), bytes(alpha));
}

// Returns the stream's length in bytes, or 0 when a side is refused, for example 0 or 65536.
YAV_EXPORT int32_t YavEncodeImage(const void* source, void* output, void* rawScratch, int32_t width,
                                  int32_t height) {
  return yav::encodeFullStream(bytes(source), bytes(output), bytes(rawScratch), width, height);
}

// byteScratch gathers at most one byte per coded pixel, because the byte area's offset is known
// only once the bitstream is finished.
YAV_EXPORT int32_t YavEncodeImageLite(const void* source, void* output, void* rawScratch,
                                      void* byteScratch, int32_t width, int32_t height) {
  return yav::encodeLiteStream(bytes(source), bytes(output), bytes(rawScratch), bytes(byteScratch),
                               width, height);
}

// The result counts 32-bit words, so multiply it by 4 for bytes. source is the whole image, not
// the region: with imageWidth 100 and a region at (10, 2), reading starts 2 * (2 * 100 + 10) = 420
// bytes in.
YAV_EXPORT int32_t YavEncodeImagePartial(const void* source, void* output, void* rawScratch,
                                         int32_t imageWidth, int32_t imageHeight,
                                         int32_t regionWidth, int32_t regionHeight, int32_t regionX,
                                         int32_t regionY) {
  return yav::encodeRegionStream(bytes(source), bytes(output), bytes(rawScratch), imageWidth,
                                 imageHeight, regionWidth, regionHeight, regionX, regionY);
}

// Returns bytes, unlike the single region above. A 7 x 4 image needs side 4 and is split into a
// centre at x = 1, a strip 1 wide before it and one 2 wide after it.
YAV_EXPORT int32_t YavEncodeImagePartialSTN(const void* source, void* output, void* rawScratch,
                                            int32_t width, int32_t height, int32_t side) {
  return yav::encodeStnContainer(bytes(source), bytes(output), bytes(rawScratch), width, height,
                                 side);
}

YAV_EXPORT int32_t YavDecoder_ParseHeader_PartialSTN(const void* data, YavStnInfo* info) {
  return yav::toPublic(yav::parseStnHeader(unboundedInput(data), *info));
}

// The encoder stores the centre square as the first part, directly after the container header.
YAV_EXPORT uint32_t YavDecoder_DecodeFrame_PartialSTN_ONE(const void* data, void* out) {
  uint32_t result = 0;
  const yav::Status s = yav::decodeStnCentre(unboundedInput(data), unboundedOutput(out), result);
  return decoderResult(s, result);
}

YAV_EXPORT uint32_t YavDecoder_DecodeFrame_PartialSTN_ALL(const void* data, void* out) {
  uint32_t result = 0;
  const yav::Status s = yav::decodeStnAll(unboundedInput(data), unboundedOutput(out), result);
  return decoderResult(s, result);
}

YAV_EXPORT int32_t YavConvertARGB2RGB565(void* destination, const void* source, int32_t count) {
  // A negative count would become a huge size_t in the cast, so it is skipped like 0, and the
  // result is still 1.
  if (count > 0)
    yav::convertRgbaToRgb565(bytes(destination), bytes(source), static_cast<size_t>(count));
  return 1;
}

YAV_EXPORT int32_t YavConvertARGB2RGB565_Slow(void* destination, const void* source,
                                              int32_t count) {
  return YavConvertARGB2RGB565(destination, source, count);
}
