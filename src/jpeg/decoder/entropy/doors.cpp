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

// Both builders give every build a block of its own, so that a table redefined between
// progressive scans never changes one that an earlier scan's snapshot uses.
YAV_EXPORT uint32_t ZIRKJ_P_PrepareDerivedTbl(ZIRKJ_DecoderInfo* state, int32_t isDc,
                                              int32_t tableId, const ZIRKJ_DerivedTbl** slot,
                                              ZIRKJ_HuffDecState* /*huffState*/) {
  if (state == nullptr || slot == nullptr || tableId < 0 || tableId > 3)
    return uint32_t{ZIRK_STATUS_FAIL};
  return stage(prepareScanTable(*state, isDc != 0, tableId, *slot));
}

YAV_EXPORT uint32_t ZIRKJ_PrepareDerivedTbl(ZIRKJ_DecoderInfo* state, int32_t isDc, int32_t tableId,
                                            const ZIRKJ_DerivedTbl** slot,
                                            ZIRKJ_HuffDecState* huffState) {
  return ZIRKJ_P_PrepareDerivedTbl(state, isDc, tableId, slot, huffState);
}

YAV_EXPORT uint32_t ZIRKJ_ProcessRestartMarker(ZIRKJ_DecoderInfo* state) {
  return state != nullptr && processRestartMarker(*state) ? 1 : 0;
}

YAV_EXPORT uint32_t ZIRKJ_DecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && decodeSequentialMcu<Keep::All>(*state, blocks) ? 1 : 0;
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
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcu(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return state != nullptr && progressiveDecoderFor(*state)(*state, blocks);
}
YAV_EXPORT uint32_t ZIRKJ_ProgDecodeMcuRefine(ZIRKJ_DecoderInfo* state, int16_t** blocks) {
  return ZIRKJ_ProgDecodeMcu(state, blocks);
}
