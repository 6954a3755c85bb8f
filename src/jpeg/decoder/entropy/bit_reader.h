// The entropy-coded-segment bit reader (ITU-T T.81 F.2.2.5 and the byte stuffing of B.1.1.5).
//
// An MCU decoder loads the reader from the state, decodes, and commits it back once. At a marker
// or at the end of the data the reader invents zero bits; only when an MCU really consumes an
// invented bit does the scan count as short of data (`insufficientData`), and when the stream
// simply ended (no marker) such an MCU fails. Between MCUs the state holds real bits only
// (0..32 of them), so that a snapshot of `bitBuf`/`bitsLeft` and the stream position is exact.
//
// Two readers serve the decoders: the word-loading FastBitReader on every decoding road, and the
// byte-wise BitReader, its plain twin, behind the bit doors and the decoders that tests hold the
// fast ones to. Both hold one ByteSource, which keeps the byte rules: unstuffing, markers, the
// stream's end, invented bits, the long-code walk and the settling below. So both leave the same
// state after the same bits: at a commit each gives back to the window every whole byte it
// holds, and a marker that the MCU read up to but did not reach, as far as the window still
// holds them (settleHeldBytes). An MCU that fails commits nothing
// and leaves the window where it began (McuStart), so that the state it leaves is the one it
// found.
#pragma once

#include <cstdint>

#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/state/decoder_info.h"

// The word-loading reader's state must stay in registers, which needs every member inlined.
#define YAV_READER_INLINE [[gnu::always_inline]] inline

namespace yav::jpeg {

// Sign extension of an s-bit magnitude category value (T.81 F.2.2.1).
inline int32_t extendValue(uint32_t v, int s) {
  return s == 0 ? 0
                : (v < (1u << (s - 1)) ? static_cast<int32_t>(v) - (1 << s) + 1
                                       : static_cast<int32_t>(v));
}

// extendValue without a branch on the value, for the word-loading reader: an s-bit value whose top
// bit is clear is negative, v - (2^s - 1).
YAV_READER_INLINE int32_t extendValueFlat(uint32_t v, int s) {
  const uint32_t negative = ((v >> (s - 1)) & 1) ^ 1;  // s >= 1
  return static_cast<int32_t>(v - (negative << s) + negative);
}

// Gives back to the window the bytes behind its cursor that hold the last whole bytes of the
// `real` bits a reader holds (a stuffed 0xFF 0x00 and the fill before it being one byte), and
// first, when `reached` is false, the pending `marker` with the fill before it; without a
// marker, 0xFF bytes whose pair the stream's end cut off go back too. It stops where the
// window no longer holds the bytes and at a marker that stays pending. The marker goes in and
// comes back by value, so that the word-loading reader keeps its own in a register.
struct SettledBytes {
  int bytes;        // data bytes given back
  uint32_t marker;  // still pending, or 0
};
[[nodiscard]] SettledBytes settleHeldBytes(InputWindow& w, int real, uint32_t marker, bool reached);

// Where an MCU's reading began. Unless kept, it puts the window back there when it goes out of
// scope; a source that cannot go back leaves the window where the reader left it.
class McuStart {
 public:
  explicit McuStart(InputWindow& w) : window_(w), position_(w.position()) {}
  ~McuStart() {
    if (!kept_) (void)window_.seek(position_);
  }
  McuStart(const McuStart&) = delete;
  McuStart& operator=(const McuStart&) = delete;
  void keep() { kept_ = true; }

 private:
  InputWindow& window_;
  uint32_t position_;
  bool kept_ = false;
};

// Bits a reader makes ready at a time: filling stops once it holds this many, and when the data
// gives out first, invented zero bits make up the rest. It is the most that one look asks for
// (a wide skip chain of kWideSkipMaxBits, the bit door's 25), so that one pad serves every look
// until bits are dropped, and it keeps the byte-wise buffer within 32 bits (24 and one byte).
constexpr int kReadyBits = 25;
static_assert(kWideSkipMaxBits <= kReadyBits);

// The byte rules that both readers share: the window's bytes unstuffed (an 0xFF 0x00 pair is the
// data byte 0xFF, 0xFF fill before a marker is dropped), the marker that stops the data, the
// stream's end and read errors, the count of invented bits, the long-code walk and the settling
// of the state between MCUs. The readers differ only in where their bits lie in their buffers.
class ByteSource {
 public:
  explicit ByteSource(DecoderInfo& s) : state_(s), window_(*s.pStream), marker_(s.unreadMarker) {}

  YAV_READER_INLINE InputWindow& window() const { return window_; }

  // Where a reader's bits lie in its 64-bit buffer: the last one lowest (the byte-wise reader)
  // or the next one highest (the word-loading reader, whose bits below those held are zero).
  enum class Bits { Low, Top };

  // Gives the reader, which holds `bits` bits in `buf`, data bytes up to kReadyBits (`bits`
  // counting them) unless a marker or the stream's end comes first.
  template <Bits kBits>
  YAV_READER_INLINE void fill(uint64_t& buf, int& bits) {
    if (marker_ != 0 || ended_) return;
    while (bits < kReadyBits) {
      uint8_t b;
      if (!nextByte(b)) return;
      if (b == 0xFF) {  // a stuffed 0xFF 0x00, or fill bytes and a marker
        uint8_t c;
        do {
          if (!nextByte(c)) return;
        } while (c == 0xFF);
        if (c != 0) {
          marker_ = c;
          return;
        }
      }
      if constexpr (kBits == Bits::Low)
        buf = (buf << 8) | b;
      else
        buf |= uint64_t{b} << (56 - bits);
      bits += 8;
    }
  }

  // After a fill: false on a read error; otherwise, when fewer than n bits are held, pads them
  // up to kReadyBits with invented zero bits.
  template <Bits kBits>
  [[nodiscard]] YAV_READER_INLINE bool pad(uint64_t& buf, int& bits, int n) {
    if (failed_) return false;
    if (bits < n) {
      const int count = kReadyBits - bits;
      if constexpr (kBits == Bits::Low) buf <<= count;
      bits += count;
      invented_ += count;
    }
    return true;
  }

  // After a drop that leaves `bits` held: the invented bits among them are the last ones.
  YAV_READER_INLINE void held(int bits) {
    if (bits < invented_) {
      usedInvented_ = true;
      invented_ = bits;
    }
  }

  // The real bits among `bits` held.
  YAV_READER_INLINE int real(int bits) const { return bits - invented_; }
  YAV_READER_INLINE int invented() const { return invented_; }
  // The MCU read an invented bit although the stream ended without a marker: it has no data.
  YAV_READER_INLINE bool starved() const { return usedInvented_ && ended_ && marker_ == 0; }
  YAV_READER_INLINE bool usedInventedBits() const { return usedInvented_; }
  YAV_READER_INLINE uint32_t pendingMarker() const { return marker_; }

  // Gives back to the window what settleHeldBytes gives back of `real` bits held; returns the
  // data bytes given back.
  YAV_READER_INLINE int settle(int real) {
    const SettledBytes settled = settleHeldBytes(window_, real, marker_, usedInvented_);
    marker_ = settled.marker;
    return settled.bytes;
  }

  // The state between MCUs: `count` real bits, the last of them lowest in `buffer`.
  YAV_READER_INLINE void store(DecoderInfo& s, uint32_t buffer, int count) const {
    s.pHuffState->bitBuf = buffer;
    s.pHuffState->bitsLeft = count;
    s.unreadMarker = marker_;
    if (usedInvented_) s.pHuffState->insufficientData = 1;
  }

  // The symbol of the code of `from` bits or more (no shorter one begins with these bits) at the
  // top of `next`, the reader's next 17 bits; `length` its length. A code that matches nothing
  // has length 17 and decodes as symbol 0.
  YAV_READER_INLINE static int longCode(const ZIRKJ_DerivedTbl& t, uint32_t next, int from,
                                        int& length) {
    int l = from;
    int32_t code = static_cast<int32_t>(next >> (17 - l));
    while (code > t.maxCode[l]) {
      ++l;
      code = static_cast<int32_t>(next >> (17 - l));
    }
    length = l;
    return l > 16 ? 0 : t.pHuffTbl->huffval[(code + t.valOffset[l]) & 0xFF];
  }

 private:
  YAV_READER_INLINE bool nextByte(uint8_t& b) {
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
  uint32_t marker_;
  int invented_ = 0;           // how many of the last bits held are invented
  bool usedInvented_ = false;  // a bit dropped was invented
  bool ended_ = false;         // the stream ended (no marker)
  bool failed_ = false;        // a read error
};

// The byte-wise reader: the bits held are the low bits_ of buf_, the next one highest.
class BitReader {
 public:
  explicit BitReader(DecoderInfo& s)
      : source_(s), buf_(s.pHuffState->bitBuf), bits_(s.pHuffState->bitsLeft) {
    if (bits_ < 32) buf_ &= (uint64_t{1} << bits_) - 1;
  }

  // At least n (1..kReadyBits) bits are ready to peek; false only on a read error.
  [[nodiscard]] bool ensure(int n) {
    if (bits_ >= n) return true;
    source_.fill<ByteSource::Bits::Low>(buf_, bits_);
    return source_.pad<ByteSource::Bits::Low>(buf_, bits_, n);
  }

  uint32_t peek(int n) const {
    return static_cast<uint32_t>(buf_ >> (bits_ - n)) & ((1u << n) - 1);
  }

  void drop(int n) {
    bits_ -= n;
    source_.held(bits_);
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
    int length;
    symbol = ByteSource::longCode(t, peek(17), 9, length);
    drop(length);
    return true;
  }

  // A symbol and the extended value of its magnitude category bits (0 for category 0).
  [[nodiscard]] bool decodeValue(const ZIRKJ_DerivedTbl& t, int& rs, int32_t& value) {
    uint32_t v;
    if (!decode(t, rs) || !get(rs & 15, v)) return false;
    value = extendValue(v, rs & 15);
    return true;
  }

  bool starved() const { return source_.starved(); }
  bool usedInventedBits() const { return source_.usedInventedBits(); }
  // The bits held, invented ones included, and the low 32 of them; the pending marker.
  int heldBits() const { return bits_; }
  uint32_t heldBuffer() const { return static_cast<uint32_t>(buf_); }
  uint32_t pendingMarker() const { return source_.pendingMarker(); }

  // The state between MCUs, settled as the word-loading reader settles it.
  void commit(DecoderInfo& s) {
    int real = source_.real(bits_);
    uint64_t held = buf_ >> source_.invented();
    const int back = source_.settle(real);
    held >>= 8 * back;
    real -= 8 * back;
    source_.store(s, real > 0 ? static_cast<uint32_t>(held & ((uint64_t{1} << real) - 1)) : 0,
                  real);
  }

  // The real bits held, every one of them, and the pending marker; for callers that hand the
  // bits on rather than end an MCU.
  void commitHeld(DecoderInfo& s) {
    source_.store(s, static_cast<uint32_t>(buf_ >> source_.invented()), source_.real(bits_));
  }

 private:
  ByteSource source_;
  uint64_t buf_;
  int bits_;
};

// The same reader over a 64-bit buffer whose next bit is its top bit. While eight unread bytes
// free of 0xFF lie in memory, one load brings 56 or more bits; otherwise it falls back to the
// byte source, at the same moments and with the same invented bits as the byte-wise reader. At
// its commit it hands the whole bytes of its last loads back to the window, and the rest by the
// byte source's settle, so that the state between MCUs is the byte-wise reader's: never more
// than 32 bits.
class FastBitReader {
 public:
  static constexpr int kFastBits = 11;  // look-ahead of ZIRKJ_DerivedTbl::fast

  explicit FastBitReader(DecoderInfo& s)
      : source_(s),
        at_(source_.window().cursor()),
        end_(s.unreadMarker != 0 ? at_ : at_ + source_.window().available()),
        loadedFrom_(at_),
        bits_(s.pHuffState->bitsLeft) {
    buf_ = bits_ > 0 ? uint64_t{s.pHuffState->bitBuf} << (64 - bits_) : 0;
  }
  // The bytes taken stay consumed on every return, committed or not.
  YAV_READER_INLINE ~FastBitReader() { syncWindow(); }
  FastBitReader(const FastBitReader&) = delete;
  FastBitReader& operator=(const FastBitReader&) = delete;

  [[nodiscard]] YAV_READER_INLINE bool ensure(int n) {
    if (bits_ < 32) loadWord();
    if (bits_ >= n) return true;
    return ensureBytewise(n);
  }

  YAV_READER_INLINE uint32_t peek(int n) const { return static_cast<uint32_t>(buf_ >> (64 - n)); }

  YAV_READER_INLINE void drop(int n) {
    buf_ <<= n;
    bits_ -= n;
    source_.held(bits_);
  }

  [[nodiscard]] YAV_READER_INLINE bool get(int n, uint32_t& v) {
    if (n == 0) {
      v = 0;
      return true;
    }
    if (!ensure(n)) return false;
    v = peek(n);
    drop(n);
    return true;
  }

  // A Huffman symbol alone, as BitReader::decode finds it.
  [[nodiscard]] YAV_READER_INLINE bool decode(const ZIRKJ_DerivedTbl& t, int& symbol) {
    if (!ensure(17)) return false;
    const int32_t e = t.lookAhead[peek(8)];
    if ((e >> 8) <= 8) {
      drop(e >> 8);
      symbol = e & 0xFF;
      return true;
    }
    return decodeLong(t, 9, symbol);
  }

  // One code and its value bits: `rs` the symbol, `value` the extended value (0 for a symbol of
  // magnitude category 0). Codes that match nothing decode as symbol 0, as in BitReader.
  [[nodiscard]] YAV_READER_INLINE bool decodeValue(const ZIRKJ_DerivedTbl& t, int& rs,
                                                   int32_t& value) {
    if (!ensure(kFastBits + 6)) return false;
    const uint32_t e = t.fast[peek(kFastBits)];
    if (e != 0) {
      drop(static_cast<int>(e & 0xFF));
      rs = static_cast<int>((e >> 8) & 0xFF);
      value = static_cast<int16_t>(e >> 16);
      if (value != 0 || (rs & 15) == 0) return true;
    } else if (!decodeLong(t, kFastBits + 1, rs)) {
      return false;
    }
    const int size = rs & 15;
    if (size == 0) {
      value = 0;
      return true;
    }
    if (!ensure(size)) return false;
    value = extendValueFlat(peek(size), size);
    drop(size);
    return true;
  }

  // Tops the buffer up with one 8-byte load; true when it then holds 56 or more real bits,
  // false when a marker is pending (end_ then stops loads) or the next eight bytes hold an 0xFF
  // or run past the window, which leaves the buffer as it was. Invented bits only follow a marker
  // or the stream's end, so after a true return every bit held is real.
  [[nodiscard]] YAV_READER_INLINE bool refill() {
    if (end_ - at_ < 8) return false;
    const uint64_t v = loadBigEndian(at_);
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    if (((~v - kOnes) & v & kHigh) != 0) return false;  // an 0xFF among them
    // Whole bytes only count as held; the bits below them are the next byte's first ones, which
    // the next load or byte-wise read puts in the same place again.
    const int n = (63 - bits_) >> 3;
    buf_ |= v >> bits_;
    at_ += n;
    bits_ |= 56;
    return true;
  }

  // drop() of bits that a true refill() brought: none of them is invented.
  YAV_READER_INLINE void dropReal(int n) {
    buf_ <<= n;
    bits_ -= n;
  }

  YAV_READER_INLINE bool starved() const { return source_.starved(); }
  YAV_READER_INLINE bool usedInventedBits() const { return source_.usedInventedBits(); }

  YAV_READER_INLINE void commit(DecoderInfo& s) {
    int real = source_.real(bits_);
    const int loaded = static_cast<int>(at_ - loadedFrom_);
    const int back = real / 8 < loaded ? real / 8 : loaded;
    at_ -= back;
    syncWindow();
    real -= 8 * back;
    // Bytes of a byte-wise read, and a marker met, are settled by the shared rule.
    if (real >= 8 || source_.pendingMarker() != 0) [[unlikely]] {
      real -= 8 * source_.settle(real);
      at_ = source_.window().cursor();
    }
    source_.store(s, real > 0 ? static_cast<uint32_t>(buf_ >> (64 - real)) : 0, real);
  }

 private:
  YAV_READER_INLINE static uint64_t loadBigEndian(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
  }

  // Tops the buffer up to 56..63 bits when the next eight bytes allow it.
  YAV_READER_INLINE void loadWord() { (void)refill(); }

  // Moves the window's cursor to the reader's (the reader only moves on, but for its commit).
  YAV_READER_INLINE void syncWindow() {
    InputWindow& window = source_.window();
    const uint8_t* at = window.cursor();
    if (at_ >= at)
      window.consume(static_cast<size_t>(at_ - at));
    else
      window.giveBack(static_cast<size_t>(at - at_));
  }

  [[nodiscard]] YAV_READER_INLINE bool ensureBytewise(int n) {
    syncWindow();
    source_.fill<ByteSource::Bits::Top>(buf_, bits_);
    // A byte-wise read may refill the window: nothing before it goes back.
    InputWindow& window = source_.window();
    at_ = loadedFrom_ = window.cursor();
    end_ = source_.pendingMarker() != 0 ? at_ : at_ + window.available();
    return source_.pad<ByteSource::Bits::Top>(buf_, bits_, n);
  }

  // A code of `from` bits or more (no shorter one begins with these bits), found by its length
  // as in BitReader::decode.
  [[nodiscard]] YAV_READER_INLINE bool decodeLong(const ZIRKJ_DerivedTbl& t, int from,
                                                  int& symbol) {
    if (!ensure(17)) return false;
    int length;
    symbol = ByteSource::longCode(t, peek(17), from, length);
    drop(length);
    return true;
  }

  ByteSource source_;
  const uint8_t* at_;          // the next byte to load; the window's cursor follows at the end
  const uint8_t* end_;         // the end of the window's bytes, or at_ when a marker is pending
  const uint8_t* loadedFrom_;  // where the loads since the last byte-wise read began
  uint64_t buf_;
  int bits_;
};

#undef YAV_READER_INLINE

// Restart processing: drops the buffered bits, finds the next marker, consumes it when it is the
// expected RSTn and restarts the predictors. False when the stream ends before any marker.
[[nodiscard]] bool processRestartMarker(DecoderInfo& s);

// The restart processing that the next MCU starts with, when it is due; the MCU's decoder then
// finds it done. A map entry saved after it holds the state that the MCU's own bits start from.
// False as processRestartMarker.
[[nodiscard]] inline bool restartBeforeMcu(DecoderInfo& s) {
  return s.restartInterval == 0 || s.pHuffState->restartsToGo != 0 || processRestartMarker(s);
}

// Passes the rest of the current restart interval unread (its restart processing done) when the
// marker that ends it is the expected RSTn and already lies in the window: the MCUs passed could
// not fail, and the restart processing that follows leaves the state that decoding them would
// have left (only `discardedBytes` does not count what damaged data held before the marker).
// Returns the MCUs passed, or 0 with nothing changed.
[[nodiscard]] uint32_t passIntervalInWindow(DecoderInfo& s);

// Passes the restart interval that starts at the next MCU without decoding it: the stream is
// read on to the marker that ends it, which the next MCU's restart processing takes. False
// when the stream ends before a marker.
[[nodiscard]] bool jumpRestartInterval(DecoderInfo& s);

}  // namespace yav::jpeg
