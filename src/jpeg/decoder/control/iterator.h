// The row-band iterator's internal services for the host bindings.
#pragma once

#include <cstdint>

#include "yavcoder/yav_decoder.h"

namespace yav::jpeg {

// Output rows really stored so far by the record's iteration (the picture's rows, which differ
// from the decoded rows when the output is resampled); 0 without an iteration.
int32_t iterationRowsWritten(const DecInfo& record);

// Ends the record's iteration, releasing its state and everything the state owns, and clears
// pJpegInfo when that holds the iteration's state. Whether there was one.
bool endIteration(DecInfo& record);

// Whether `state` is the decoding state of the record's iteration.
bool isIterationState(const DecInfo& record, const ZIRKJ_DecoderInfo* state);

}  // namespace yav::jpeg
