// The hand-off between the two threads of a two-part whole-image decode. The first thread
// decodes the top part and, while the second is getting ready, publishes its entropy position
// in the master record at the start of each iMCU row; the second thread passes over the rows
// above the published one unread and adopts the position there. If the second thread has not
// claimed its part by about 0.6 of the image, the first takes over the rest. The claim and the
// take-over test and set one word under the master's mutex, so exactly one thread decodes the
// bottom part; neither ever waits for the other.
#pragma once

#include <cstdint>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/decoder_info.h"
#include "runtime/status.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jpeg {

// Holds the master's mutex for one step of a two-thread protocol.
class MasterLock {
 public:
  explicit MasterLock(DecInfo& master) : mutex_(&master.mutex) {
    VELMZIRK_OsThreadMutex_Lock(mutex_);
  }
  ~MasterLock() { VELMZIRK_OsThreadMutex_Unlock(mutex_); }
  MasterLock(const MasterLock&) = delete;
  MasterLock& operator=(const MasterLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// The entropy position at the start of the state's iMCU row, published in the master record
// (with the row), and the state's seek to the position published there. The caller holds the
// master's mutex.
void publishPosition(const DecoderInfo& s, DecInfo& m);
[[nodiscard]] Status adoptPosition(DecoderInfo& s, const DecInfo& m);

enum class Claim : uint8_t {
  TookOver,   // the first thread now decodes to the end of the master's rows
  PartTaken,  // the second thread's part was taken over: it ends without decoding
  Nothing,    // not yet, already decided, outside a pair, or the second thread just claimed
};

// At the start of an iMCU row (the first thread) or of the row loop (the second thread).
Claim checkOtherThread(DecoderInfo& s);

enum class Handoff : uint8_t {
  Published,     // first thread: its position at the start of this row is published
  NotPublished,  // first thread: the second has claimed or was overtaken; second: nothing yet
  Behind,        // second thread: this row lies above the published one and is not read
  Adopted,       // second thread: the published position is now the state's
  Past,          // second thread: it is below the published row already
  Fail,          // outside a pair, out of the publishing range, or the adoption's seek failed
};

// At the start of every iMCU row of a crop row decoder.
Handoff lookUpOtherThread(DecoderInfo& s);

}  // namespace yav::jpeg
