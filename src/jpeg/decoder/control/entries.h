// Decoder-record plumbing shared by the exported decode entries.
#pragma once

#include "jpeg/decoder/control/decode_image.h"
#include "yavcoder/yav_decoder.h"

namespace yav::jpeg {

// Opens `window` on the record's stream at the JPEG's offset, or at `start`.
[[nodiscard]] Status openRecordWindow(DecInfo& record, InputWindow& window);
[[nodiscard]] Status openRecordWindowAt(DecInfo& record, uint32_t start, InputWindow& window);

enum class Choice { Main, Thumbnail };

struct ThumbnailPlan {
  Choice choice = Choice::Main;
  uint32_t offset = 0;
  uint32_t width = 0, height = 0;  // the record's size while the thumbnail is decoded
  uint32_t mainWidth = 0, mainHeight = 0;
};

// Whether the option word's thumbnail choice picks the EXIF thumbnail for a width x height
// request; a sample size in the record may be changed to 1 for it.
[[nodiscard]] Status planThumbnail(DecInfo& record, int32_t width, int32_t height,
                                   ThumbnailPlan& plan);
// Decodes the record's image, or the JPEG that starts at `start`, into the buffer.
[[nodiscard]] Status decodeRecordAt(DecInfo& record, uint32_t start, uint8_t* buffer, int32_t width,
                                    int32_t height);
// Adds the EXIF orientation's turn to the option word when the record asks for it.
void applyExifOrientation(DecInfo& record);

// A request over the record's format, options, plane size, cancel word and hook.
DecodeRequest requestFor(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height);

}  // namespace yav::jpeg
