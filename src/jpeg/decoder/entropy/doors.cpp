// Exported doors of the marker parser, the Huffman tables and the MCU decoders.
#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/state/markers.h"
#include "runtime/export.h"

using namespace yav::jpeg;

namespace {

uint32_t stage(yav::Status st) {
  return yav::ok(st) ? uint32_t{ZIRK_STATUS_OK} : uint32_t{ZIRK_STATUS_FAIL};
}

}  // namespace

YAV_EXPORT uint32_t ZIRKJ_ParseNextMarker(ZIRKJ_DecoderInfo* state, uint32_t* status) {
  int marker = 0;
  const yav::Status st =
      state != nullptr ? parseNextMarker(*state, marker) : yav::Status::InvalidArgument;
  if (status != nullptr) *status = stage(st);
  return static_cast<uint32_t>(marker);
}

YAV_EXPORT uint32_t ZIRKJ_ParseHeader(ZIRKJ_DecoderInfo* state) {
  return state != nullptr ? stage(parseHeader(*state)) : uint32_t{ZIRK_STATUS_FAIL};
}

// The progressive builder never changes a table that an earlier scan's snapshot uses: a table
// redefined between progressive scans gets a block of its own, and builds from one definition
// share one block.
YAV_EXPORT uint32_t ZIRKJ_P_PrepareDerivedTbl(ZIRKJ_DecoderInfo* state, int32_t isDc,
                                              int32_t tableId, const ZIRKJ_DerivedTbl** slot,
                                              ZIRKJ_HuffDecState* /*huffState*/) {
  if (state == nullptr || slot == nullptr || tableId < 0 || tableId > 3)
    return uint32_t{ZIRK_STATUS_FAIL};
  return stage(prepareScanTable(*state, isDc != 0, tableId, *slot));
}

// The baseline builder rebuilds a table of the state's that the slot holds in place, and also
// gives an AC table its skip table, in `huffState`, when the state passes coefficients over
// (scaled, cropped, mapped or asked for).
YAV_EXPORT uint32_t ZIRKJ_PrepareDerivedTbl(ZIRKJ_DecoderInfo* state, int32_t isDc, int32_t tableId,
                                            const ZIRKJ_DerivedTbl** slot,
                                            ZIRKJ_HuffDecState* huffState) {
  if (state == nullptr || slot == nullptr || tableId < 0 || tableId > 3)
    return uint32_t{ZIRK_STATUS_FAIL};
  const uint32_t st = stage(prepareSequentialTable(*state, isDc != 0, tableId, *slot));
  if (st != ZIRK_STATUS_OK || isDc != 0 || huffState == nullptr || !state->wantSkipTables ||
      state->pMarkers == nullptr || state->pMarkers->sofKind != kBaseline)
    return st;
  const uint32_t* skip = nullptr;
  if (!yav::ok(prepareSkipTable(*state, tableId, **slot, skip))) return ZIRK_STATUS_FAIL;
  huffState->pAcSkip[tableId] = skip;
  return ZIRK_STATUS_OK;
}

YAV_EXPORT uint32_t ZIRKJ_ProcessRestartMarker(ZIRKJ_DecoderInfo* state) {
  return state != nullptr && processRestartMarker(*state) ? 1 : 0;
}

YAV_EXPORT uint32_t ZIRKJ_FastDecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeSequentialMcu<Keep::All, Form::Ratio>(*state, blocks) ? 1 : 0;
}

// The reduced decoders store what the kernels of their scale read.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_8to1(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeSequentialMcu<Keep::Dc>(*state, blocks) ? 1 : 0;
}
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_4to1(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeSequentialMcu<Keep::Four>(*state, blocks) ? 1 : 0;
}
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_8to3(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeSequentialMcu<Keep::Eight>(*state, blocks) ? 1 : 0;
}
YAV_EXPORT uint32_t ZIRKJ_DecodeMcu_2to1(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeSequentialMcu<Keep::Eighteen>(*state, blocks) ? 1 : 0;
}

// Passes one MCU of a row that another thread decodes: as ZIRKJ_SkipMcu, restart markers
// included, so that the rows after it can be decoded from where it stops.
YAV_EXPORT uint32_t ZIRKJ_SkipMcuDual(ZIRKJ_DecoderInfo* state, int16_t** /*blocks*/) {
  return state != nullptr && skipSequentialMcu(*state) ? 1 : 0;
}

// The block argument is not used: nothing is stored.
YAV_EXPORT uint32_t ZIRKJ_SkipMcu(ZIRKJ_DecoderInfo* state, int16_t** /*blocks*/) {
  return state != nullptr && skipSequentialMcu(*state) ? 1 : 0;
}

YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcu_DC(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeProgressiveMcu<ProgressivePass::DcFirst>(*state, blocks);
}
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcu_AC(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeProgressiveMcu<ProgressivePass::AcFirst>(*state, blocks);
}
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcuRefine_DC(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeProgressiveMcu<ProgressivePass::DcRefine>(*state, blocks);
}
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcuRefine_AC(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeProgressiveMcu<ProgressivePass::AcRefine>(*state, blocks);
}
// The pass of the state's current scan: first passes, then refinements.
// Both first passes in one, for any scan; and the refinement decoder of the current scan's
// band, whatever its successive approximation says: a DC band (Ss 0) or an AC band.
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (state == nullptr) return 0;
  return decodeCombinedFirstMcu(*state, blocks) ? 1 : 0;
}
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcuRefine(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  if (state == nullptr) return 0;
  return state->Ss == 0 ? decodeProgressiveMcu<ProgressivePass::DcRefine>(*state, blocks)
                        : decodeProgressiveMcu<ProgressivePass::AcRefine>(*state, blocks);
}

namespace {

// Runs `body` on a bit reader loaded with the caller's bit state, hands the resulting bit state
// back in `reader` (zero bits after a marker included) and leaves the decoding state's own
// between-MCU bits as they were.
template <class Body>
bool withCallerBits(ZIRKJ_BitReadState* reader, uint32_t bitBuf, int32_t bitsLeft, Body body) {
  if (reader == nullptr || reader->pState == nullptr || reader->pState->pStream == nullptr ||
      reader->pState->pHuffState == nullptr || bitsLeft < 0 || bitsLeft > 32)
    return false;
  ZIRKJ_DecoderInfo& s = *reader->pState;
  ZIRKJ_HuffDecState saved = *s.pHuffState;
  s.pHuffState->bitBuf = bitBuf;
  s.pHuffState->bitsLeft = bitsLeft;
  BitReader bits(s);
  const bool ok = body(bits);
  if (ok && bits.pendingMarker() != 0) {
    reader->bitBuf = bits.heldBuffer();
    reader->bitsLeft = static_cast<int8_t>(bits.heldBits());
  } else if (ok) {
    // Past the data's end without a marker there are no zero bits to hand on: real ones only.
    bits.commitHeld(s);
    reader->bitBuf = s.pHuffState->bitBuf;
    reader->bitsLeft = static_cast<int8_t>(s.pHuffState->bitsLeft);
  }
  *s.pHuffState = saved;
  if (!ok) return false;
  s.unreadMarker = bits.pendingMarker();
  return true;
}

}  // namespace

// At least `need` (1..25) bits, zero bits standing in past a marker. A stream that ends
// without a marker before `need` real bits fails, as an MCU that needs them does.
YAV_EXPORT uint32_t ZIRKJ_ReadBits(ZIRKJ_BitReadState* reader, uint32_t bitBuf, int32_t bitsLeft,
                                   int32_t need) {
  if (need < 0 || need > 25) return 0;
  const int n = need < 1 ? 1 : need;
  return withCallerBits(reader, bitBuf, bitsLeft,
                        [&](BitReader& bits) {
                          if (!bits.ensure(n)) return false;
                          BitReader taken = bits;
                          taken.drop(n);
                          return !taken.starved();
                        })
             ? 1u
             : 0u;
}

// One symbol, the code's length counted from `minLength`; -1 on a read error or when the code
// runs past the end of a stream that ends without a marker. A code that matches nothing
// decodes as 0.
YAV_EXPORT int32_t ZIRKJ_DecodeHuffMan(ZIRKJ_BitReadState* reader, uint32_t bitBuf,
                                       int32_t bitsLeft, const ZIRKJ_DerivedTbl* table,
                                       int32_t minLength) {
  if (table == nullptr || table->pHuffTbl == nullptr) return -1;
  const int from = minLength < 1 ? 1 : (minLength > 16 ? 16 : minLength);
  int32_t symbol = 0;
  const bool ok = withCallerBits(reader, bitBuf, bitsLeft, [&](BitReader& bits) {
    if (!bits.ensure(17)) return false;
    int length;
    symbol = ByteSource::longCode(*table, bits.peek(17), from, length);
    bits.drop(length);
    return !bits.starved();
  });
  return ok ? symbol : -1;
}
