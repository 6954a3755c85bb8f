// Decoder-record plumbing shared by the exported decode entries.
#pragma once

#include "jpeg/decoder/control/decode_image.h"
#include "yavcoder/yav_decoder.h"

namespace yav::jpeg {

// Opens `window` on the record's stream at the JPEG's offset, or at `start`.
[[nodiscard]] Status openRecordWindow(DecInfo& record, InputWindow& window);
[[nodiscard]] Status openRecordWindowAt(DecInfo& record, uint32_t start, InputWindow& window);

// A request over the record's format, options, plane size, cancel word and hook.
DecodeRequest requestFor(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height);

}  // namespace yav::jpeg
