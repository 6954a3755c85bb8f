// The decoder's aligned allocator, its sample-array helper and the release of a state.
#include <cstdint>
#include <cstring>
#include <new>

#include "jpeg/decoder/state/decoder_info.h"
#include "runtime/checked_size.h"
#include "runtime/export.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kSlack = 32;  // room for the alignment and the stored raw address
constexpr size_t kSampleRowAlign = 32;

}  // namespace

// The raw address is kept in a whole pointer just before the returned block.
YAV_EXPORT void* ZIRK_FakeMalloc(void* /*owner*/, size_t size) {
  size_t bytes = 0;
  if (!yav::checkedAdd(size, kSlack, bytes)) return nullptr;
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  void* raw = VELMZIRK_OsMalloc(bytes);
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kAlign - 1;
  void** block = reinterpret_cast<void**>(start & ~uintptr_t{kAlign - 1});
  block[-1] = raw;
  return block;
}

YAV_EXPORT void ZIRK_FakeFree(void* block) {
  if (block == nullptr) return;
  VELMZIRK_OsFree(static_cast<void**>(block)[-1]);
}

YAV_EXPORT uint8_t** ZIRKJ_AllocSampleArry(void* owner, uint32_t samplesPerRow, uint32_t numRows,
                                           uint32_t* alignRemainder) {
  const size_t rowBytes = (size_t{samplesPerRow} + kSampleRowAlign - 1) & ~(kSampleRowAlign - 1);
  size_t pointerBytes = 0, sampleBytes = 0;
  if (!yav::checkedMul(numRows, sizeof(uint8_t*), pointerBytes) ||
      !yav::checkedMul(rowBytes, numRows, sampleBytes))
    return nullptr;
  auto** rows = static_cast<uint8_t**>(ZIRK_FakeMalloc(owner, pointerBytes));
  if (rows == nullptr) return nullptr;
  if (numRows == 0) return rows;
  auto* samples = static_cast<uint8_t*>(ZIRK_FakeMalloc(owner, sampleBytes));
  if (samples == nullptr) {
    ZIRK_FakeFree(rows);
    return nullptr;
  }
  if (alignRemainder != nullptr)
    *alignRemainder = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(samples) % kAlign);
  for (uint32_t i = 0; i < numRows; ++i) rows[i] = samples + size_t{i} * rowBytes;
  return rows;
}

// Everything the state owns lives in its members; releasing is destroying them and starting
// the record over, so that a second call finds nothing left to free.
YAV_EXPORT void ZIRKJ_DeleteDecoderInfo(ZIRKJ_DecoderInfo* state) {
  if (state == nullptr) return;
  state->~ZIRKJ_DecoderInfo();
  new (state) ZIRKJ_DecoderInfo{};
}
