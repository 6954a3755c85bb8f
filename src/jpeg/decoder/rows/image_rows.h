// iMCU-row decoding at full size: entropy -> inverse DCT -> main buffer -> output stage.
//
// A row decoder fills one iMCU row of the main buffer's current row lists; a row driver
// decides when a new row must be decoded and hands its row groups to the output stage, one
// step per call; the row loop calls a driver until the rows wanted are out.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Results of the row decoders and drivers.
enum class RowResult : uint8_t {
  None,      // a driver call that produced rows (or none) without finishing a decode
  More,      // an iMCU row was decoded and more remain
  Done,      // the last iMCU row was decoded
  McuError,  // an MCU failed to decode above the picture's tolerated tail
  Fail,      // the decode ends; the state's rowFailure says why
};

using RowDecoder = RowResult (*)(DecoderInfo& s, uint8_t** const* compRows);
using RowDriver = RowResult (*)(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);

// Prepares the iMCU controller for the row iMcuRow.
void setupIMcu(DecoderInfo& s);

// Decodes and transforms one sequential iMCU row into the lists of compRows.
RowResult decodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows);
// Decodes one iMCU row of every progressive scan and transforms it.
RowResult progDecodeSingleIMcu(DecoderInfo& s, uint8_t** const* compRows);
// Transforms the progressive coefficient row into the lists of compRows, at the kernel of the
// scale, and counts the row.
RowResult progIdct(DecoderInfo& s, uint8_t** const* compRows);
// As progIdct, but only the columns of the decoder record's crop, from its left edge rounded
// down to a whole MCU pair; rows far above the crop are counted untransformed.
RowResult progIdctPartial(DecoderInfo& s, uint8_t** const* compRows);

// Passes over one sequential iMCU row without storing anything: the predictors and the
// restart count stay exact. Done when the wanted rows lie behind or the data gives out in
// the picture's last rows.
RowResult skipSingleIMcu(DecoderInfo& s);
// One iMCU row of a decode that two threads take in turn: decoded and emitted whole, or (pass)
// passed over with the output stage standing after it and nothing stored. Exact scales only:
// otherwise Done at once.
RowResult leapfrogRow(DecoderInfo& s, bool pass);

// One scaled iMCU row (1/2 to 1/64, by the state's scale) into the lists of compRows; below
// 1/8 one call may read several iMCU rows to write one.
RowResult decodeSingleIMcuResize(DecoderInfo& s, uint8_t** const* compRows);

// The context-row drivers over the sequential and progressive row decoders, and their scaled
// forms, which hand each row's groups out as soon as it is decoded.
RowResult processData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult progProcessData(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult processDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
RowResult progProcessDataResize(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);
// Decodes as processDataResize (or at full size) and counts the rows without writing them.
RowResult processDataSkipRow(DecoderInfo& s, uint32_t* rowCtr, uint32_t rowsAvail);

// Whether a progressive image at 1/8 is decoded from its first scan alone: several components,
// all in a first scan that holds only DC.
bool dcOnlyRoad(const DecoderInfo& s);

// The exported status of a row result (0 for None), and whether a state is set up for rows.
uint32_t rowCode(RowResult r);
bool stateReadyForRows(const DecoderInfo* s);

// Calls `driver` one row at a time until outputRow reaches `limit` or the picture's end.
// One past the last source row that is written: the end of the output window.
inline uint32_t windowEnd(const DecoderInfo& s) { return s.window.y0 + s.window.height; }
[[nodiscard]] Status runRowLoop(DecoderInfo& s, RowDriver driver, uint32_t limit);

// Walks the scans of a progressive image, taking one snapshot per scan, and makes the
// coefficient buffer of one iMCU row.
[[nodiscard]] Status startProgressive(DecoderInfo& s);
// Whether a scaled progressive decode has recorded every scan that its output uses.
bool scaledScansComplete(const DecoderInfo& s);
// The coefficient buffer of one iMCU row alone.
[[nodiscard]] Status makeCoefficientRow(DecoderInfo& s);

// Decodes the whole image whose stages are set up.
[[nodiscard]] Status decodeSequentialImage(DecoderInfo& s);
[[nodiscard]] Status decodeProgressiveImage(DecoderInfo& s);

}  // namespace yav::jpeg
