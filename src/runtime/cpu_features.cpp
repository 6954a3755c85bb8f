// Processor features for the kernels chosen at run time.
#include "runtime/cpu_features.h"

namespace yav {

bool cpuHasAvx2() {
#if defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace yav
