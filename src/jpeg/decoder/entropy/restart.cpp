// Restart markers (ITU-T T.81 F.2.2.5 / F.2.4.4 for progressive scans).
#include <cstring>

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
  if (s.unreadMarker == static_cast<uint32_t>(markers::kRst0 + m.nextRestartNo)) s.unreadMarker = 0;
  m.nextRestartNo = (m.nextRestartNo + 1) & 7;
  for (int32_t& dc : h.lastDcVal) dc = 0;
  h.restartsToGo = s.restartInterval;
  s.eobRun = 0;
  if (s.unreadMarker == 0) h.insufficientData = 0;
  return true;
}

// The most bytes one block's codes can take: 64 codes of at most 31 bits.
constexpr size_t kMostBytesPerBlock = 256;

uint32_t passIntervalInWindow(DecoderInfo& s) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  if (s.restartInterval == 0 || h.restartsToGo == 0 || s.unreadMarker != 0 ||
      h.insufficientData != 0)
    return 0;
  // A block without tables fails its MCU whatever the data.
  for (int b = 0; b < s.blocksInMcu; ++b)
    if (h.pBlkDcDerived[b] == nullptr || h.pBlkAcDerived[b] == nullptr) return 0;
  // No further than the MCUs could read, so that damaged data without markers costs no more to
  // search than to decode.
  InputWindow& w = *s.pStream;
  const uint8_t* p = w.cursor();
  const size_t most =
      size_t{h.restartsToGo} * static_cast<size_t>(s.blocksInMcu) * kMostBytesPerBlock;
  const uint8_t* const end = p + (w.available() < most ? w.available() : most);
  const uint32_t expected = static_cast<uint32_t>(markers::kRst0) + s.pMarkers->nextRestartNo;
  for (;;) {
    p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
    if (p == nullptr) return 0;
    do ++p;  // fill bytes
    while (p < end && *p == 0xFF);
    if (p == end) return 0;
    if (*p != 0) break;
    ++p;  // a stuffed zero
  }
  if (*p != expected) return 0;
  w.consume(static_cast<size_t>(p + 1 - w.cursor()));
  s.unreadMarker = expected;
  h.bitBuf = 0;
  h.bitsLeft = 0;
  const uint32_t passed = h.restartsToGo;
  h.restartsToGo = 0;
  return passed;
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
