// The region map's rows and its one bounds-checked way in.
#include "jpeg/decoder/state/region_map.h"

#include <cstring>

#include "jpeg/decoder/state/decoder_info.h"
#include "runtime/checked_size.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jpeg {

// Keeps restart points on entry positions counted from the start of the scan: an interval of 10
// gives 10, and 24 gives gcd(24, 16) = 8. A restart every full row falls on column 0, which has an
// entry at any spacing.
uint32_t snapshotInterval(uint32_t restartInterval, uint32_t mcusPerRow) {
  constexpr uint32_t kDefault = 16;
  if (restartInterval == 0 || restartInterval == mcusPerRow) return kDefault;
  if (restartInterval < kDefault) return restartInterval;
  // The divisor depends on the interval modulo 16 alone: its low 16 bits serve.
  return static_cast<uint32_t>(
      ZIRKJ_GetGCD(static_cast<int32_t>(restartInterval & 0xFFFF), static_cast<int32_t>(kDefault)));
}

void RegionMap::release() {
  // Rows that alias the shared row are skipped here and freed once below; freeing them through the
  // table would free one block many times.
  for (uint32_t r = 0; r < rowTable_.size(); ++r)
    if (rowTable_[r] != sharedRow_) VELMZIRK_OsFree(rowTable_[r]);
  VELMZIRK_OsFree(sharedRow_);
  sharedRow_ = nullptr;
  rowTable_ = Buffer<ZIRKJ_EntropySnapshot*>{};
  bytes_ = 0;
  rowCount_ = entriesPerRow_ = 0;
  sharedFrom_ = UINT32_MAX;
  state_ = State::Empty;
}

Status RegionMap::start(uint32_t rows, uint32_t mcusPerRow, uint32_t interval) {
  release();
  // Bad arguments leave the map Empty, since release has already run; a failed table allocation
  // leaves it Failed.
  if (rows == 0 || mcusPerRow == 0 || interval == 0) return Status::Corrupt;
  rowTable_ = Buffer<ZIRKJ_EntropySnapshot*>::allocateZeroed(rows);
  if (rowTable_.empty()) {
    state_ = State::Failed;
    return Status::OutOfMemory;
  }
  rowCount_ = rows;
  interval_ = interval;
  // Rounded up so that a short tail gets its entry: 100 MCUs at 16 give 7 entries, for columns 0
  // to 96.
  entriesPerRow_ = (mcusPerRow + interval - 1) / interval;
  bytes_ = rowTable_.bytes();
  state_ = State::Building;
  return Status::Ok;
}

ZIRKJ_EntropySnapshot* RegionMap::entryToFill(uint32_t row, uint32_t mcuCol) {
  if (state_ != State::Building || row >= rowCount_ || mcuCol % interval_ != 0) return nullptr;
  const uint32_t e = mcuCol / interval_;
  if (e >= entriesPerRow_) return nullptr;
  // A reference, so that the assignments below land in the table.
  ZIRKJ_EntropySnapshot*& slot = rowTable_[row];
  if (slot == nullptr) {
    if (row >= sharedFrom_ && sharedRow_ != nullptr) {
      slot = sharedRow_;
    } else {
      size_t bytes = 0;
      if (!checkedMul(entriesPerRow_, sizeof(ZIRKJ_EntropySnapshot), bytes)) return nullptr;
      slot = static_cast<ZIRKJ_EntropySnapshot*>(VELMZIRK_OsMalloc(bytes));
      if (slot == nullptr) {
        state_ = State::Failed;
        return nullptr;
      }
      // Zeroed flags lack kEntryComplete, which is how finish recognises entries the pass never
      // completed.
      std::memset(static_cast<void*>(slot), 0, bytes);
      bytes_ += bytes;
      if (row >= sharedFrom_) sharedRow_ = slot;
    }
  }
  return &slot[e];
}

// The start only moves up the picture, and rows that already have their own memory keep it.
void RegionMap::shareRowsFrom(uint32_t row) {
  if (row < sharedFrom_) sharedFrom_ = row;
}

Status RegionMap::finish() {
  if (state_ != State::Building) return Status::Corrupt;
  for (uint32_t r = 0; r < rowCount_; ++r) {
    const ZIRKJ_EntropySnapshot* entries = rowTable_[r];
    for (uint32_t e = 0; e < entriesPerRow_; ++e) {
      if (entries == nullptr || (entries[e].flags & kEntryComplete) == 0) {
        state_ = State::Failed;
        return Status::Corrupt;
      }
    }
  }
  state_ = State::Ready;
  return Status::Ok;
}

const ZIRKJ_EntropySnapshot* RegionMap::entry(uint32_t row, uint32_t mcuCol) const {
  if (state_ != State::Ready || row >= rowCount_) return nullptr;
  // Rounds down to the entry at or left of the column: column 37 at interval 16 gives entry 2,
  // taken at MCU 32.
  const uint32_t e = mcuCol / interval_;
  if (e >= entriesPerRow_ || rowTable_[row] == nullptr) return nullptr;
  return &rowTable_[row][e];
}

}  // namespace yav::jpeg
