// The output stage: per component upsampling to full resolution, the merged writers that do
// upsampling and colour in one pass, and the row-group step that hands decoded rows to them.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Chooses the methods and the merged writer, allocates the main buffer and colour buffers.
// A repeated call keeps the first call's decisions and buffers and only rewinds the counters.
[[nodiscard]] Status initUpsampler(DecoderInfo& s);

// The converter for the state's colour space and size (1:1 only so far).
ZIRKJ_ColorConvertProc converterFor(const DecoderInfo& s);

// The merged writer of a chroma layout (1: 4:2:0, 2: halved across, 3: halved down, 4: full)
// and output format.
ZIRKJ_MergedWriteProc mergedWriterFor(uint32_t layout, uint32_t format);

enum class StepKind : uint8_t { Output, Preview, Skip };
// One row-group step of `kind`; adds the rows produced to *rowCtr.
void outputStep(DecoderInfo& s, StepKind kind, uint32_t* rowCtr, uint32_t rowsAvail);

// Hands the iMCU row just decoded into the main buffer to the output stage, `groups` row groups
// of it, advancing outputRow by the rows produced.
void emitIMcuRow(DecoderInfo& s, StepKind kind, uint32_t groups);

// Stands the output stage at the start of iMCU row `row`, as if the rows above had been
// output, storing nothing: for rows that another decode writes.
void standAtIMcuRow(DecoderInfo& s, uint32_t row);

// Row pointers of component c's sample array, where the inverse DCT writes.
inline uint8_t** sampleRows(DecoderInfo& s, int c) { return s.pMainBuf->pSampleArray[c]; }

}  // namespace yav::jpeg
