// The region map: for every MCU row of a sequential scan, the entropy position at every
// interval-th MCU, so that a rectangle can be decoded from the position at or left of its
// first column without reading the rows above it.
//
// A map is filled by one pass and is constant from then on. Its state says which: Building
// (only the pass that fills it writes, through entryToFill) and Ready (every entry complete;
// readers use entry). Rows are allocated as the pass reaches them; rows that begin after the
// data has run out share one row, so a file that claims a huge picture costs little.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/buffer.h"
#include "runtime/status.h"

struct ZIRKJ_EntropySnapshot;

namespace yav::jpeg {

// Entry flags.
constexpr uint8_t kEntryFast = 2;      // the scan has no restart interval
constexpr uint8_t kEntryComplete = 4;  // the MCU at the entry was decoded after it was taken

class RegionMap {
 public:
  enum class State : uint8_t { Empty, Building, Ready, Failed };

  RegionMap() = default;
  ~RegionMap() { release(); }
  RegionMap(const RegionMap&) = delete;
  RegionMap& operator=(const RegionMap&) = delete;

  // A map of `rows` MCU rows of `mcusPerRow` MCUs with an entry every `interval` MCUs.
  [[nodiscard]] Status start(uint32_t rows, uint32_t mcusPerRow, uint32_t interval);

  // While building: the entry of MCU column `mcuCol` (a multiple of the interval) of `row`,
  // its row allocated zeroed on first use; null out of bounds or when memory runs out (the
  // map has failed then). Rows from `sharedFrom` on (see shareRowsFrom) are one row.
  ZIRKJ_EntropySnapshot* entryToFill(uint32_t row, uint32_t mcuCol);
  // The data has run out at EOI before `row`: that row and all below it share one row.
  void shareRowsFrom(uint32_t row);

  // Ends the pass: Ready when every entry is complete, else Failed. Fails a map not building.
  [[nodiscard]] Status finish();
  void fail() { state_ = State::Failed; }

  // A Ready map's entry at or left of `mcuCol` in `row`; null when the map is not ready or the
  // position lies outside it.
  const ZIRKJ_EntropySnapshot* entry(uint32_t row, uint32_t mcuCol) const;

  State state() const { return state_; }
  uint32_t interval() const { return interval_; }
  uint32_t rows() const { return rowCount_; }
  // Bytes held by the map's rows and row table.
  size_t bytes() const { return bytes_; }

  // Frees the rows and the table: the map is Empty again.
  void release();

 private:
  State state_ = State::Empty;
  uint32_t rowCount_ = 0, entriesPerRow_ = 0, interval_ = 1;
  uint32_t sharedFrom_ = UINT32_MAX;
  Buffer<ZIRKJ_EntropySnapshot*> rowTable_;
  ZIRKJ_EntropySnapshot* sharedRow_ = nullptr;
  size_t bytes_ = 0;
};

constexpr uint32_t kDefaultSnapshotInterval = 16;

// The MCU spacing of map entries: 16, the restart interval when it is below 16, else its
// greatest common divisor with 16; 16 again when the interval is one MCU row.
uint32_t snapshotInterval(uint32_t restartInterval, uint32_t mcusPerRow);

}  // namespace yav::jpeg
