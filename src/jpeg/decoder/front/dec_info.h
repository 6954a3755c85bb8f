// The decoder record's JPEG side: the one place where the record meets the kept JPEG decoding
// state, and the default check hook's counter.
#pragma once

#include "runtime/record_link.h"
#include "yavcoder/yav_decoder.h"

namespace yav {

// Releases the kept JPEG decoding state (pJpegInfo) and clears the field; 1, also when
// none is kept. Defined beside the decoding state.
int32_t releaseKeptJpegState(DecInfo& record);

// Starts the process-wide call counter of the default check hook again; for tests.
void resetCheckCounter();

}  // namespace yav
