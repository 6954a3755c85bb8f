// Peak heap bytes of the library's own allocations during a stretch of work. The benchmark
// is linked with --wrap for the allocator, which reaches only statically linked objects:
// the library and the benchmark's own code, not the peers in shared libraries.
#pragma once

#include <cstddef>

namespace bench {

class HeapMeter {
 public:
  HeapMeter();               // starts counting from the current live bytes
  ~HeapMeter();              // stops
  size_t peakBytes() const;  // highest live bytes above the start
};

}  // namespace bench
