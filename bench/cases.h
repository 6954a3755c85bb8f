// The benchmark's cases. Each has its peer; the library's side of a case is registered by
// the file that benchmarks that codec, so a case without one prints as not built.
#pragma once

#include <functional>
#include <string>

#include "peers.h"

namespace bench {

// The inputs that every case may use, loaded once.
struct Inputs {
  std::vector<uint8_t> mainJpeg;         // 12mp_420.jpg or the file named on the command line
  std::vector<uint8_t> progressiveJpeg;  // 8mp_420_progressive.jpg
  std::vector<uint8_t> restartRowJpeg;   // 8mp_420_restart_row.jpg
  std::vector<uint8_t> smallJpeg;        // 160 x 120, encoded by the peer from the main image
  Image mainRgba;                        // the main image decoded by the peer
  Image cropRgb;                         // its 512 x 512 centre, RGB
};

const Inputs& inputs();

// One timed run of one side of a case; false means it failed and the case is void.
using Run = std::function<bool()>;

struct CaseInfo {
  const char* name;
  double bound;  // our time over the peer's, at most
};

// The library's side of a named case; called at static initialisation by bench files.
bool registerOurs(const std::string& caseName, Run run);

// Lines printed under the table, such as sizes and quality beside the peer's; called once
// after the timings.
using Note = std::function<void()>;
bool registerNote(Note note);

}  // namespace bench
