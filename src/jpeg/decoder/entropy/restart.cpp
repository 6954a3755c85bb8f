// Restart markers (ITU-T T.81 F.2.2.5 / F.2.4.4 for progressive scans).
#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/state/markers.h"

namespace yav::jpeg {

namespace {

bool nextByte(DecoderInfo& s, InputWindow& w, uint8_t& b) {
  if (w.available() == 0) {
    const Status st = w.refill();
    if (st == Status::IoError) s.inputFailed = true;
    if (!ok(st)) return false;
  }
  b = *w.cursor();
  w.consume(1);
  return true;
}

// Drops the buffered bits and reads on to the next marker, which becomes the unread one.
bool findMarker(DecoderInfo& s) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  ZIRKJ_MarkerFlags& m = *s.pMarkers;
  m.discardedBytes += static_cast<uint32_t>(h.bitsLeft) / 8;
  h.bitsLeft = 0;
  h.bitBuf = 0;
  InputWindow& w = *s.pStream;
  while (s.unreadMarker == 0) {
    uint8_t b;
    if (!nextByte(s, w, b)) return false;
    if (b != 0xFF) {
      ++m.discardedBytes;
      continue;
    }
    uint8_t c;
    do {
      if (!nextByte(s, w, c)) return false;
    } while (c == 0xFF);
    if (c == 0)
      m.discardedBytes += 2;
    else
      s.unreadMarker = c;
  }
  return true;
}

}  // namespace

bool processRestartMarker(DecoderInfo& s) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  ZIRKJ_MarkerFlags& m = *s.pMarkers;
  if (!findMarker(s)) return false;
  if (s.unreadMarker == static_cast<uint32_t>(kMarkerRST0 + m.nextRestartNo)) s.unreadMarker = 0;
  m.nextRestartNo = (m.nextRestartNo + 1) & 7;
  for (int32_t& dc : h.lastDcVal) dc = 0;
  h.restartsToGo = s.restartInterval;
  s.eobRun = 0;
  if (s.unreadMarker == 0) h.insufficientData = 0;
  return true;
}

bool jumpRestartInterval(DecoderInfo& s) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  // The marker that ends the interval before, then the one that ends this interval.
  if (h.restartsToGo == 0 && !processRestartMarker(s)) return false;
  if (!findMarker(s)) return false;
  h.restartsToGo = 0;
  return true;
}

}  // namespace yav::jpeg
