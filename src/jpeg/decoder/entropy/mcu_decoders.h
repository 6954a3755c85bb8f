// MCU entropy decoders for sequential and progressive Huffman scans.
//
// Every decoder takes the blocks of one MCU (cleared by the caller, natural order) and answers
// true when the MCU is done, also when it was passed over for lack of data, and false on an
// input error. The reader state is committed only on success; an MCU that fails leaves the
// window where it began (unless a source that cannot go back was refilled meanwhile).
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Coefficients a sequential decoder stores. All stores every block whole. The reduced forms
// store the DC and every AC code that starts at or before the cut-off (4, 8 or 18 in zigzag
// order; none for Dc), and pass the rest of the block over without decoding its values. The
// Dc form also fails on a DC level outside -2047..2047, which only damaged data gives.
enum class Keep : int { Dc = 1, Four = 4, Eight = 8, Eighteen = 18, All = 64 };

// The cut-off of a reduced form: the last zigzag position at which a code that starts there is
// stored (0 for Dc; All, past every position, has none).
constexpr int cutOffOf(Keep keep) { return keep == Keep::Dc ? 0 : static_cast<int>(keep); }

// The reduced form of a decode scaled by 1/2^scaleShift (1..3; 1/8 keeps the DC alone). A decode
// at 3/8 keeps Eight.
constexpr Keep reducedKeep(uint32_t scaleShift) {
  return scaleShift == 1 ? Keep::Eighteen : scaleShift == 2 ? Keep::Four : Keep::Dc;
}

// The plain form decodes every block; the ratio form leaves the first eobRun blocks empty,
// ends each block at Se and scales every AC value by its block's ratio table (8192 = 1.0),
// storing only values that stay nonzero.
enum class Form { Plain, Ratio };

template <Keep kKeep, Form kForm = Form::Plain>
[[nodiscard]] bool decodeSequentialMcu(DecoderInfo& s, int16_t* const* blocks);
extern template bool decodeSequentialMcu<Keep::All>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcu<Keep::All, Form::Ratio>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcu<Keep::Dc>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcu<Keep::Four>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcu<Keep::Eight>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcu<Keep::Eighteen>(DecoderInfo&, int16_t* const*);

// The plain twin of decodeSequentialMcu<kKeep>: the same decoder over the byte-wise reader, code
// by code, with the 8-bit skip tables where the scan has them.
template <Keep kKeep = Keep::All>
[[nodiscard]] bool decodeSequentialMcuBytewise(DecoderInfo& s, int16_t* const* blocks);
extern template bool decodeSequentialMcuBytewise<Keep::All>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcuBytewise<Keep::Dc>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcuBytewise<Keep::Four>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcuBytewise<Keep::Eight>(DecoderInfo&, int16_t* const*);
extern template bool decodeSequentialMcuBytewise<Keep::Eighteen>(DecoderInfo&, int16_t* const*);

// Passes one sequential MCU without storing coefficients: DC values are decoded so that the
// predictors stay right, AC data is passed a whole look-ahead at a time where a skip table
// exists and code by code otherwise. An invalid code ends its block.
[[nodiscard]] bool skipSequentialMcu(DecoderInfo& s);
// The same, storing each block's DC level, truncated to 16 bits and unchecked, in its
// coefficient 0 (the blocks must be cleared); every last position becomes 0.
[[nodiscard]] bool skipSequentialMcuKeepingDc(DecoderInfo& s, int16_t* const* blocks);
// Its plain twin over the byte-wise reader and the 8-bit skip tables. Both leave the same state
// after every MCU: bits held, window position, predictors and pending marker.
[[nodiscard]] bool skipSequentialMcuBytewise(DecoderInfo& s);

// The four progressive passes (T.81 G.1.2): DC first and refinement, AC first and refinement.
enum class ProgressivePass { DcFirst, DcRefine, AcFirst, AcRefine };

template <ProgressivePass kPass>
[[nodiscard]] bool decodeProgressiveMcu(DecoderInfo& s, int16_t* const* blocks);
extern template bool decodeProgressiveMcu<ProgressivePass::DcFirst>(DecoderInfo&, int16_t* const*);
extern template bool decodeProgressiveMcu<ProgressivePass::DcRefine>(DecoderInfo&, int16_t* const*);
extern template bool decodeProgressiveMcu<ProgressivePass::AcFirst>(DecoderInfo&, int16_t* const*);
extern template bool decodeProgressiveMcu<ProgressivePass::AcRefine>(DecoderInfo&, int16_t* const*);

// Both first passes in one, for any scan: a band from Ss, or with Ss 0 the DC and then AC
// 1..Se of each block; end-of-band runs cover the following blocks of the MCU and beyond.
[[nodiscard]] bool decodeCombinedFirstMcu(DecoderInfo& s, int16_t* const* blocks);

// Their plain twins over the byte-wise reader.
template <ProgressivePass kPass>
[[nodiscard]] bool decodeProgressiveMcuBytewise(DecoderInfo& s, int16_t* const* blocks);

using McuDecoder = bool (*)(DecoderInfo&, int16_t* const*);

// The decoder for the current progressive scan (Ss, Se, Ah of the state), or its plain twin.
McuDecoder progressiveDecoderFor(const DecoderInfo& s, bool bytewise = false);

// A row of `count` MCUs of a progressive scan, block b of MCU i at first[b] plus i times 64
// coefficients per block its component has across an MCU, decoded as that many calls of the
// scan's decodeProgressiveMcu, with the same coefficients and the same state after the last;
// false when one of them fails, `done` then counting those before it. Without restart markers
// one reader serves the whole row.
using McuRowDecoder = bool (*)(DecoderInfo&, int16_t* const* first, uint32_t count, uint32_t& done);

// The row decoder of the current progressive scan.
McuRowDecoder progressiveRowDecoderFor(const DecoderInfo& s);

}  // namespace yav::jpeg
