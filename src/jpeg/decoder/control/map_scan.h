// The map-building pass of a large sequential scan on two threads: a second thread records the
// reader's position before every MCU of a chunk ahead, and the main pass, once it reaches that
// chunk, takes the records over from the first one that equals its own position.
#pragma once

#include <atomic>
#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"
#include "runtime/status.h"

namespace yav::jpeg {

// The sizes that decide when and where the second thread reads. Tests lower them so that a
// small picture shows a merge; `merges` counts the chunks taken over.
struct MapScanTuning {
  uint32_t minStreamSize = 1048576;  // smaller streams are scanned on one thread
  uint32_t chunkLead = 507904;       // a chunk starts this far past the main reader
  uint32_t chunkSize = 540672;       // and the second thread reads this far into it
  std::atomic<uint32_t> merges{0};
};
MapScanTuning& mapScanTuning();

// What the second thread reads and writes. `count` is published with release ordering after
// each record is whole, `position` after each row; `threadState` is 4 when the main thread
// asks it to stop and 3 once it has left.
struct MapScanThread {
  DecoderInfo* state = nullptr;
  ZIRKJ_EntropySnapshot* records = nullptr;
  uint32_t capacity = 0;
  uint32_t byteLimit = 0;
  std::atomic<uint32_t> count{0};
  std::atomic<uint32_t> position{0};  // the reader's stream position after the last row
  std::atomic<uint8_t> threadState{0};
};

// Records the position before every MCU from the second state's reader position on, until the
// records are full, the byte limit is passed, the data fail, a cancel or a stop.
void recordScanAhead(MapScanThread& t);

// Whether the map of the state's current scan is built on two threads.
bool scansOnTwoThreads(const DecoderInfo& s);

// Builds the map of such a scan, equal entry by entry to the one-thread pass.
[[nodiscard]] Status buildMapOnTwoThreads(DecoderInfo& s);

}  // namespace yav::jpeg
