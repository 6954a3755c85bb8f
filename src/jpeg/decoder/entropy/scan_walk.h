// Entropy positions and the progressive scan walk.
//
// A position (ZIRKJ_EntropySnapshot) is everything the entropy decoder needs to leave a scan
// and come back to it: the stream position, the bit buffer, predictors, EOB run, restart
// count and pending marker. The same capture and apply serve scan re-entry, region maps and
// thread hand-offs.
#pragma once

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

void capturePosition(const DecoderInfo& s, ZIRKJ_EntropySnapshot& p);
[[nodiscard]] Status applyPosition(DecoderInfo& state, const ZIRKJ_EntropySnapshot& position);

// Points the state's scan fields at a recorded scan, leaving the entropy position alone.
void selectScan(DecoderInfo& state, const ZIRKJ_ScanInfo& scan);
// Points the state's scan fields at a recorded scan and restores its position.
[[nodiscard]] Status enterScan(DecoderInfo& state, const ZIRKJ_ScanInfo& scan);

// Records the scan that the state has set up: components, tables, parameters and its start.
void recordScan(DecoderInfo& state, ZIRKJ_ScanInfo& scan);

// Records the scans of a progressive image one step at a time (at most kMaxScans), each with
// its tables and start position, so that a caller can spread the walk over several calls.
class ScanWalk {
 public:
  // Records the scan whose header the state holds, then parses on to the next one. Ok while
  // the walk goes on or has ended; done() tells which.
  [[nodiscard]] Status step(DecoderInfo& state);
  bool done() const { return done_; }

 private:
  bool done_ = false;
};

}  // namespace yav::jpeg
