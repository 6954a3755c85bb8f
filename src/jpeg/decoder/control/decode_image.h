// The whole-image decode: header, geometry, stage set-up and the row loop.
#pragma once

#include <cstdint>

#include "jpeg/decoder/output/pixel_writers.h"
#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

struct DecodeRequest {
  uint8_t* buffer = nullptr;
  int32_t width = 0, height = 0;  // the buffer, in pixels (the Y plane for planar output)
  uint32_t format = 0;
  uint32_t option = 0;
  uint32_t sampleSize = 0;
  uint32_t decodeMode = 0;
  // The record's image size: the request of an EXIF thumbnail decoded with a sample size.
  int32_t recordWidth = 0, recordHeight = 0;
  // Planar output: the plane size when nonzero, else the request.
  int32_t planeWidth = 0, planeHeight = 0;
  // A rectangle of the picture, stored from the buffer's start with a pitch of cropWidth.
  bool crop = false;
  int32_t cropX = 0, cropY = 0;
  uint32_t cropWidth = 0, cropHeight = 0;
  // A crop decoded from the region maps of this state (borrowed) instead of from the rows
  // above it.
  const DecoderInfo* mapped = nullptr;
  uint32_t* cancel = nullptr;  // read atomically, once per iMCU row
  DecInfo* record = nullptr;
  ZIRKJ_CheckProc check = nullptr;
  // The buffer may be null: the cursor is pointed later (pointCursor), from the offsets.
  bool cursorLater = false;
};

struct DecodeResult {
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t outputWidth = 0, outputHeight = 0;
};

// Geometry, output cursor and stages of a state whose header is parsed.
[[nodiscard]] Status setUpDecode(DecoderInfo& state, const DecodeRequest& request,
                                 DecodeResult& result, RowWriter& writer);
// Points the destination cursor at the picture's first pixel in `buffer`, a buffer laid out
// as the request that set the state up.
void pointCursor(DecoderInfo& state, uint8_t* buffer);
// A crop of the request that reads region maps borrows them (the sequential map, or the
// master's recorded scans and their maps).
void attachRegionMaps(DecoderInfo& state, const DecodeRequest& request);

// Components, range tables, kernels, converter, output stage and the first scan of a state
// whose geometry and cursor are set.
[[nodiscard]] Status startDecompression(DecoderInfo& state);
// The current scan's set-up, the multipliers and the iMCU controller at row 0.
[[nodiscard]] Status initDecBeforeScan(DecoderInfo& state);
// The row loop of a state that setUpDecode prepared.
[[nodiscard]] Status runDecode(DecoderInfo& state);

// Names a decode that could not be set up in the last-error word: ZIRK_ERR_NO_MEMORY for want of
// memory, else ZIRK_ERR_INIT.
void noteSetUpFailure(Status st);

// Decodes the image that `window` stands at into the request's buffer.
[[nodiscard]] Status decodeImage(InputWindow& window, const DecodeRequest& request,
                                 DecodeResult& result);

}  // namespace yav::jpeg
