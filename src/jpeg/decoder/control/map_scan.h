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
  uint32_t chunkLead = 507904;       // the first chunk starts this far past the main reader,
  uint32_t nextChunkLead = 524288;   // each later one this far past it at the last chunk's end,
  uint32_t chunkSize = 540672;       // and the second thread reads this far into it
  std::atomic<uint32_t> merges{0};
};
MapScanTuning& mapScanTuning();

// The second thread's pass over the block's state, from its reader position on: the records
// of the block's MCU decoder, row after row, until the rows or the records run out, the data
// fail, the stream position passes the state's byte limit (or reaches it with an empty
// window), the record's cancel word is set or the main thread asks it to stop. The state's
// scanThreadState is 3 when it leaves.
void scanAhead(DecoderInfo& s, const DecInfo& record, uint32_t choice);

// Whether the map of the state's current scan is built on two threads.
bool scansOnTwoThreads(const DecoderInfo& s);

// Builds the map of such a scan, equal entry by entry to the one-thread pass.
[[nodiscard]] Status buildMapOnTwoThreads(DecoderInfo& s);

}  // namespace yav::jpeg
