// Where the decoder record releases a kept JPEG decoding state. The decoding state and
// its release live with the JPEG decoder; until a decode can keep one, pJpegInfo stays
// null and there is nothing to release.
#include "jpeg/decoder/front/dec_info.h"

namespace yav {

int32_t releaseKeptJpegState(DecInfo& record) { return record.pJpegInfo == nullptr ? 1 : 0; }

}  // namespace yav
