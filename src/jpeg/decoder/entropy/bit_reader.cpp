// The one rule by which every reader settles its state between MCUs.
#include "jpeg/decoder/entropy/bit_reader.h"

namespace yav::jpeg {

SettledBytes settleHeldBytes(InputWindow& w, int real, uint32_t marker, bool reached) {
  const uint8_t* const cursor = w.cursor();
  const uint8_t* const base = cursor - w.behind();
  const uint8_t* at = cursor;
  if (marker != 0) {
    // The marker's two bytes lie just behind the cursor, the 0xFF fill before them.
    if (reached || at - base < 2 || at[-1] != marker || at[-2] != 0xFF) return {0, marker};
    at -= 2;
    while (at > base && at[-1] == 0xFF) --at;
    marker = 0;
  } else {
    // Without a marker, 0xFF bytes just behind the cursor began a pair that the stream's end cut.
    while (at > base && at[-1] == 0xFF) --at;
  }
  int back = 0;
  for (; back < real / 8 && at > base; ++back) {
    if (at[-1] == 0xFF) break;  // no data byte ends so; a stuffed 0xFF ends in its 0x00
    if (at[-1] == 0) {
      if (at - base < 2) break;  // a stuffed pair may begin before the bytes held
      if (at[-2] == 0xFF) {
        at -= 2;
        while (at > base && at[-1] == 0xFF) --at;
        continue;
      }
    }
    --at;
  }
  w.giveBack(static_cast<size_t>(cursor - at));
  return {back, marker};
}

}  // namespace yav::jpeg
