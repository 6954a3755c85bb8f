// Which kernels give a DC-only block the one sample of dcOnlySample.
#include "jpeg/decoder/idct/dc_only.h"

#include "jpeg/decoder/idct/idct.h"

namespace yav::jpeg {

bool flatWhenDcOnly(ZIRKJ_IDctProc kernel, uint32_t w, uint32_t h) {
  ZIRKJ_IDctKernel* const plain = kernelForSize(w, h);
  return kernel != nullptr && plain != nullptr &&
         (kernel == plain || kernel == fastestTwin(plain, false) ||
          kernel == fastestTwin(plain, true));
}

}  // namespace yav::jpeg
