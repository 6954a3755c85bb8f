// The entropy-coded-segment bit reader (ITU-T T.81 F.2.2.5 and the byte stuffing of B.1.1.5).
//
// An MCU decoder loads the reader from the state, decodes, and commits it back once. At a marker
// or at the end of the data the reader invents zero bits; only when an MCU really consumes an
// invented bit does the scan count as short of data (`insufficientData`), and when the stream
// simply ended (no marker) such an MCU fails. Between MCUs the state holds real bits only
// (0..32 of them), so that a snapshot of `bitBuf`/`bitsLeft` and the stream position is exact.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

class BitReader {
 public:
  explicit BitReader(DecoderInfo& s)
      : state_(s),
        window_(*s.pStream),
        buf_(s.pHuffState->bitBuf),
        bits_(s.pHuffState->bitsLeft),
        marker_(s.unreadMarker) {
    if (bits_ < 32) buf_ &= (uint64_t{1} << bits_) - 1;
  }

  // At least n (1..17) bits are ready to peek; false only on a read error.
  [[nodiscard]] bool ensure(int n) {
    if (bits_ >= n) return true;
    if (marker_ == 0 && !ended_) fillBytes();
    if (failed_) return false;
    if (bits_ < n) {  // pad with zero bits, remembered as invented
      const int pad = 25 - bits_;
      buf_ <<= pad;
      bits_ += pad;
      invented_ += pad;
    }
    return true;
  }

  uint32_t peek(int n) const {
    return static_cast<uint32_t>(buf_ >> (bits_ - n)) & ((1u << n) - 1);
  }

  void drop(int n) {
    bits_ -= n;
    if (bits_ < invented_) {
      usedInvented_ = true;
      invented_ = bits_;
    }
  }

  // n bits (0..16) as an unsigned value; false on a read error.
  [[nodiscard]] bool get(int n, uint32_t& v) {
    if (n == 0) {
      v = 0;
      return true;
    }
    if (!ensure(n)) return false;
    v = peek(n);
    drop(n);
    return true;
  }

  // A Huffman symbol; codes that match nothing decode as symbol 0.
  [[nodiscard]] bool decode(const ZIRKJ_DerivedTbl& t, int& symbol) {
    if (!ensure(8)) return false;
    const int32_t e = t.lookAhead[peek(8)];
    if ((e >> 8) <= 8) {
      drop(e >> 8);
      symbol = e & 0xFF;
      return true;
    }
    if (!ensure(17)) return false;
    int l = 9;
    int32_t code = static_cast<int32_t>(peek(l));
    while (code > t.maxCode[l]) {
      ++l;
      code = static_cast<int32_t>(peek(l));
    }
    drop(l);
    symbol = l > 16 ? 0 : t.pHuffTbl->huffval[(code + t.valOffset[l]) & 0xFF];
    return true;
  }

  // The MCU read an invented bit although the stream ended without a marker: it has no data.
  bool starved() const { return usedInvented_ && ended_ && marker_ == 0; }
  bool usedInventedBits() const { return usedInvented_; }
  // The bits held, invented ones included, and the low 32 of them; the pending marker.
  int heldBits() const { return bits_; }
  uint32_t heldBuffer() const { return static_cast<uint32_t>(buf_); }
  uint32_t pendingMarker() const { return marker_; }

  void commit(DecoderInfo& s) {
    const int real = bits_ - invented_;
    s.pHuffState->bitBuf = static_cast<uint32_t>(buf_ >> invented_);
    s.pHuffState->bitsLeft = real;
    s.unreadMarker = marker_;
    if (usedInvented_) s.pHuffState->insufficientData = 1;
  }

 private:
  void fillBytes() {
    while (bits_ <= 24) {
      uint8_t b;
      if (!nextByte(b)) return;
      if (b == 0xFF) {
        uint8_t c;
        do {
          if (!nextByte(c)) return;
        } while (c == 0xFF);
        if (c != 0) {
          marker_ = c;
          return;
        }
      }
      buf_ = (buf_ << 8) | b;
      bits_ += 8;
    }
  }

  bool nextByte(uint8_t& b) {
    if (window_.available() == 0) {
      const Status st = window_.refill();
      if (st == Status::Truncated) {
        ended_ = true;
        return false;
      }
      if (!ok(st)) {
        failed_ = true;
        state_.inputFailed = true;
        return false;
      }
    }
    b = *window_.cursor();
    window_.consume(1);
    return true;
  }

  DecoderInfo& state_;
  InputWindow& window_;
  uint64_t buf_;
  int bits_;
  uint32_t marker_;
  int invented_ = 0;
  bool usedInvented_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// Sign extension of an s-bit magnitude category value (T.81 F.2.2.1).
inline int32_t extendValue(uint32_t v, int s) {
  return s == 0 ? 0
                : (v < (1u << (s - 1)) ? static_cast<int32_t>(v) - (1 << s) + 1
                                       : static_cast<int32_t>(v));
}

// Restart processing: drops the buffered bits, finds the next marker, consumes it when it is the
// expected RSTn and restarts the predictors. False when the stream ends before any marker.
[[nodiscard]] bool processRestartMarker(DecoderInfo& s);

// Passes the restart interval that starts at the next MCU without decoding it: the stream is
// read on to the marker that ends it, which the next MCU's restart processing takes. False
// when the stream ends before a marker.
[[nodiscard]] bool jumpRestartInterval(DecoderInfo& s);

}  // namespace yav::jpeg
