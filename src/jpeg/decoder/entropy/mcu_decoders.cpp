// MCU entropy decoders: one sequential shell over block decoders, one progressive frame over
// the pass.
#include "jpeg/decoder/entropy/mcu_decoders.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/state/markers.h"

namespace yav::jpeg {

namespace {

// Restart handling shared by every decoder. Returns false on an input error; sets `skip` when
// the MCU is passed over because the interval has no data left.
[[nodiscard]] bool beginMcu(DecoderInfo& s, bool& skip) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  if (s.restartInterval != 0 && h.restartsToGo == 0 && !processRestartMarker(s)) return false;
  skip = h.insufficientData != 0;
  if (skip && s.restartInterval != 0) --h.restartsToGo;
  return true;
}

void endMcu(DecoderInfo& s) {
  if (s.restartInterval != 0) --s.pHuffState->restartsToGo;
}

}  // namespace

namespace {

// A ratio value at zigzag position k: (v x r) >> 13, rounded toward zero for negative v.
int32_t scaleByRatio(int32_t v, int32_t r) {
  const int64_t p = int64_t{v} * r;
  return static_cast<int32_t>(v >= 0 ? p >> 13 : (p + 8191) >> 13);
}

}  // namespace

namespace {

// Passes one AC code of a block and counts the positions it covers; `ended` at an end of
// block (or a code that matches nothing). False on a read error.
template <class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool passCode(Reader& in, const ZIRKJ_DerivedTbl& table,
                                                          uint32_t& positions, bool& ended) {
  int rs;
  int32_t value;
  if (!in.decodeValue(table, rs, value)) return false;
  const int r = rs >> 4;
  if ((rs & 15) != 0)
    positions += static_cast<uint32_t>(r + 1);
  else if (r == 15)
    positions += 16;
  else
    ended = true;
  return true;
}

// The passing block decoder, in its plain form and its fast form: passes the AC codes of block
// b, of the AC table `table`; `positions` counts coefficients 1..63 passed, starting from those
// already decoded. False on a read error.

// The plain form: whole chains of the 8-bit skip table at a time where the scan has one, each
// taken only when all of it lies in this block, and codes one by one otherwise.
[[nodiscard]] bool passAcBlock(const DecoderInfo& s, BitReader& in, int b,
                               const ZIRKJ_DerivedTbl& table, uint32_t positions = 0) {
  const uint32_t* skip = s.pHuffState->pBlkAcSkip[b];
  while (positions < 63) {
    if (skip != nullptr) {
      if (!in.ensure(8)) return false;
      const uint32_t e = skip[in.peek(8)];
      const uint32_t advance = (e >> 16) & 0x7F;
      const bool eob = ((e >> 16) & kSkipEob) != 0;
      // Take the chain only when all of it lies in this block: codes past the 63rd
      // coefficient belong to the next block.
      if (e != 0 && (eob ? positions + advance < 63 : positions + advance <= 63)) {
        const int bits = static_cast<int>(e & 0xFFFF);
        if (bits > 8 && !in.ensure(bits)) return false;
        in.drop(bits);
        if (eob) return true;
        positions += advance;
        continue;
      }
    }
    bool ended = false;
    if (!passCode(in, table, positions, ended)) return false;
    if (ended) return true;
  }
  return true;
}

// The fast form: whole chains of the wide skip table's 12-bit look-ahead at a time, each taken
// only when all of it lies in this block, and codes one by one otherwise. Inlined, so that the
// reader stays in registers.
[[nodiscard]] [[gnu::always_inline]] inline bool passAcBlock(const DecoderInfo& s,
                                                             FastBitReader& in, int b,
                                                             const ZIRKJ_DerivedTbl& table,
                                                             uint32_t positions = 0) {
  const uint16_t* wide = s.pBlkAcWideSkip[b];
  while (positions < 63) {
    if (wide != nullptr && in.refill()) {
      // Two chains of at most 25 bits each from the 56 real bits just loaded.
      uint32_t e = wide[in.peek(kWideSkipBits)];
      uint32_t reach = (e >> 5) & 0x7F;
      if (positions + reach <= 63) {
        in.dropReal(static_cast<int>(e & 31));
        if ((e & kWideSkipEob) != 0) return true;
        positions += reach;
        e = wide[in.peek(kWideSkipBits)];
        reach = (e >> 5) & 0x7F;
        if (positions + reach <= 63) {
          in.dropReal(static_cast<int>(e & 31));
          if ((e & kWideSkipEob) != 0) return true;
          positions += reach;
        }
        continue;
      }
    }
    if (!in.ensure(FastBitReader::kFastBits + 6)) return false;
    if (wide != nullptr) {
      const uint32_t e = wide[in.peek(kWideSkipBits)];
      const uint32_t reach = (e >> 5) & 0x7F;
      if (positions + reach <= 63) {
        const int bits = static_cast<int>(e & 31);
        if (bits > FastBitReader::kFastBits + 6 && !in.ensure(bits)) return false;
        in.drop(bits);
        if ((e & kWideSkipEob) != 0) return true;
        positions += reach;
        continue;
      }
    }
    bool ended = false;
    if (!passCode(in, table, positions, ended)) return false;
    if (ended) return true;
  }
  return true;
}

// The value of one half of a paired entry taken at coefficient k <= 63. A coded value is stored
// at k + r and moves k past it; an empty half or an end of block stores its value 0 at k, which
// in a cleared block changes nothing, and an end of block adds kPairEnd to k. While the halves
// are taken, every value stored lies just before k.
[[gnu::always_inline]] inline void storePairHalf(uint32_t half, int& k, int16_t* block) {
  const int pos = k + static_cast<int>((half >> 16) & 15);
  block[kNaturalOrder[pos]] = static_cast<int16_t>(static_cast<int32_t>(half) >> 20);
  k = pos + static_cast<int>((half >> 8) & 0xFF);
}

template <bool kReal>
[[gnu::always_inline]] inline void dropPairBits(FastBitReader& in, uint32_t half) {
  if constexpr (kReal)
    in.dropReal(static_cast<int>(half & 0xFF));
  else
    in.drop(static_cast<int>(half & 0xFF));
}

// A paired entry whose first half is whole, at coefficient k <= kLast; false when the codes to
// decode end with either half. The second half is taken only while they go on after the first;
// then the bits of both go in one drop.
template <bool kReal, int kLast>
[[gnu::always_inline]] inline bool takePair(FastBitReader& in, uint64_t e, int& k, int16_t* block) {
  const uint32_t first = static_cast<uint32_t>(e), second = static_cast<uint32_t>(e >> 32);
  storePairHalf(first, k, block);
  if (k > kLast) {
    dropPairBits<kReal>(in, second);
    return false;
  }
  dropPairBits<kReal>(in, first);
  storePairHalf(second, k, block);
  return k <= kLast;
}

// Look-ups of at most 11 bits each that the 56 real bits of a refill serve.
constexpr int kPairLookupsPerLoad = 4;

// The AC codes of one block through its paired table: after each refill that brings 56 real bits,
// kPairLookupsPerLoad look-ups; near an 0xFF, a marker or the window's end, one look-up after the
// byte-wise rules. Codes that the table does not hold whole are read one by one, as in
// acCodeByCode, up to the next coded value. The codes that start at coefficients 1..kLast are
// decoded; `k` ends past kLast, at kPairEnd or more when an end of block came. Returns the last
// position stored (0 for none), or -1 on an input error. The block must be cleared.
template <int kLast>
[[gnu::always_inline]] inline int decodeAcPaired(FastBitReader& in, const ZIRKJ_DerivedTbl& table,
                                                 const uint64_t* pairs, int16_t* block, int& k) {
  k = 1;
  auto ended = [&k] { return k >= kPairEnd ? k - kPairEnd - 1 : k - 1; };
  for (;;) {
    if (in.refill()) {
      int n = 0;
#pragma GCC unroll 4
      for (; n < kPairLookupsPerLoad; ++n) {
        const uint64_t e = pairs[in.peek(kPairBits)];
        if (static_cast<uint32_t>(e) == 0) break;
        if (!takePair<true, kLast>(in, e, k, block)) return ended();
      }
      if (n == kPairLookupsPerLoad) continue;
    } else {
      if (!in.ensure(FastBitReader::kFastBits + 6)) return -1;
      const uint64_t e = pairs[in.peek(kPairBits)];
      if (static_cast<uint32_t>(e) != 0) {
        if (!takePair<false, kLast>(in, e, k, block)) return ended();
        continue;
      }
    }
    // Code by code up to the next coded value, after which the last stored lies before k again.
    int last = k - 1;
    for (;;) {
      int rs;
      int32_t value;
      if (!in.decodeValue(table, rs, value)) return -1;
      const int r = rs >> 4;
      if ((rs & 15) == 0) {
        if (r != 15) {
          k += kPairEnd;
          return last;
        }
        k += 16;
        if (k > kLast) return last;
        continue;
      }
      k += r;
      block[kNaturalOrder[k]] = static_cast<int16_t>(value);
      last = k++;
      if (k > kLast) return last;
      break;
    }
  }
}

// The paired table of block b's AC table, or nullptr when the scan has none.
[[gnu::always_inline]] inline const uint64_t* pairsOf(DecoderInfo& s, int b,
                                                      const ZIRKJ_DerivedTbl& table) {
  return s.pBlkAcPairOf[b] == &table ? s.pBlkAcPair[b] : pairTableOf(s, b, table);
}

// The AC codes of a block one by one up to position lastK; `store(k, value)` takes each coded
// value at the position where its run ends, which damaged data can put past lastK.
template <class Reader, class Store>
[[nodiscard]] [[gnu::always_inline]] inline bool acCodeByCode(Reader& in,
                                                              const ZIRKJ_DerivedTbl& table,
                                                              int lastK, Store store) {
  for (int k = 1; k <= lastK; ++k) {
    int rs;
    int32_t value;
    if (!in.decodeValue(table, rs, value)) return false;
    const int r = rs >> 4;
    if ((rs & 15) == 0) {
      if (r != 15) break;
      k += 15;
      continue;
    }
    k += r;
    store(k, value);
  }
  return true;
}

// acCodeByCode of every position, each value stored as decoded (a run past the last position
// stores into it); `last` the last position stored, at most 63.
template <class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool acWholeByCode(Reader& in,
                                                               const ZIRKJ_DerivedTbl& table,
                                                               int16_t* block, int& last) {
  const bool good = acCodeByCode(in, table, 63, [&](int k, int32_t value) {
    block[kNaturalOrder[k]] = static_cast<int16_t>(value);
    last = k;  // positions only grow: the cap waits for the block's end
  });
  if (last > 63) last = 63;
  return good;
}

// The AC codes that start at positions k..kCut, stored; `ended` when an end of block came.
template <int kCut, class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool acUpToCut(Reader& in,
                                                           const ZIRKJ_DerivedTbl& table,
                                                           int16_t* block, int& k, int& last,
                                                           bool& ended) {
  while (k <= kCut) {
    int rs;
    int32_t value;
    if (!in.decodeValue(table, rs, value)) return false;
    const int r = rs >> 4;
    if ((rs & 15) == 0) {
      if (r != 15) {
        ended = true;
        break;
      }
      k += 16;
      continue;
    }
    const int pos = k + r;
    block[kNaturalOrder[pos]] = static_cast<int16_t>(value);
    last = pos;
    k = pos + 1;
  }
  return true;
}

// The block decoders of a sequential MCU. Each takes the AC codes of block b, whose DC the
// shell (sequentialMcu) has decoded, with `ac(s, in, b, table, block, last)`: false on an
// input error, `last` the last position stored. Where the reader matters, a block decoder has
// a plain form over BitReader and a fast form over FastBitReader beside it, and the form is the
// reader it is given. Their traits tell the shell what else an MCU of them does:
//   kStoresDc       each block's DC level goes to its coefficient 0
//   kKeepsPositions the blocks' last positions go to lastCoefPos
//   kChecksDcLevel  a DC level outside -2047..2047 fails the MCU
// and firstBlock(s) is the first block decoded, or -1 when an end-of-band run covers the MCU.
struct SequentialBlock {
  static constexpr bool kStoresDc = true;
  static constexpr bool kKeepsPositions = true;
  static constexpr bool kChecksDcLevel = false;
  [[gnu::always_inline]] static int firstBlock(DecoderInfo&) { return 0; }
};

// Every coefficient of the block.
template <class Reader>
struct WholeBlock : SequentialBlock {
  using ReaderType = Reader;
  [[nodiscard]] [[gnu::always_inline]] static bool ac(DecoderInfo&, BitReader& in, int,
                                                      const ZIRKJ_DerivedTbl& table, int16_t* block,
                                                      int& last) {
    return acWholeByCode(in, table, block, last);
  }
  // Through the paired table where the scan has one.
  [[nodiscard]] [[gnu::always_inline]] static bool ac(DecoderInfo& s, FastBitReader& in, int b,
                                                      const ZIRKJ_DerivedTbl& table, int16_t* block,
                                                      int& last) {
    const uint64_t* pairs = pairsOf(s, b, table);
    if (pairs == nullptr) return acWholeByCode(in, table, block, last);
    int k;
    last = decodeAcPaired<63>(in, table, pairs, block, k);
    if (last < 0) return false;
    if (last > 63) last = 63;
    return true;
  }
};

// The codes that start at or before the cut-off, stored (their values may land up to 15
// positions past it), and the rest of the block passed over.
template <class Reader, Keep kKeep>
struct ReducedBlock : SequentialBlock {
  using ReaderType = Reader;
  static constexpr int kCut = cutOffOf(kKeep);
  // Damaged data: a DC level no 8-bit image can have.
  static constexpr bool kChecksDcLevel = kKeep == Keep::Dc;

  [[nodiscard]] [[gnu::always_inline]] static bool ac(DecoderInfo& s, BitReader& in, int b,
                                                      const ZIRKJ_DerivedTbl& table, int16_t* block,
                                                      int& last) {
    int k = 1;
    bool ended = false;
    if (!acUpToCut<kCut>(in, table, block, k, last, ended)) return false;
    return ended || passAcBlock(s, in, b, table, static_cast<uint32_t>(k - 1));
  }
  // Through the paired table where the scan has one, and the wide skip table.
  [[nodiscard]] [[gnu::always_inline]] static bool ac(DecoderInfo& s, FastBitReader& in, int b,
                                                      const ZIRKJ_DerivedTbl& table, int16_t* block,
                                                      int& last) {
    int k = 1;
    bool ended = false;
    if constexpr (kCut > 0) {
      if (const uint64_t* pairs = pairsOf(s, b, table); pairs != nullptr) {
        last = decodeAcPaired<kCut>(in, table, pairs, block, k);
        if (last < 0) return false;
        ended = k >= kPairEnd;
      }
    }
    if (!acUpToCut<kCut>(in, table, block, k, last, ended)) return false;
    return ended || passAcBlock(s, in, b, table, static_cast<uint32_t>(k - 1));
  }
};

// The ratio form: the first eobRun blocks stay empty, each block ends at Se and every AC value
// is scaled by its block's ratio table, stored only while it stays nonzero. One form serves
// both readers; the word-loading one alone is instantiated.
template <class Reader>
struct RatioBlock : SequentialBlock {
  using ReaderType = Reader;
  [[gnu::always_inline]] static int firstBlock(DecoderInfo& s) {
    const uint32_t blocksInMcu = static_cast<uint32_t>(s.blocksInMcu);
    if (s.eobRun >= blocksInMcu && blocksInMcu != 0) {
      s.eobRun -= blocksInMcu;
      return -1;
    }
    const int first = static_cast<int>(s.eobRun);
    s.eobRun = 0;
    return first;
  }
  [[nodiscard]] [[gnu::always_inline]] static bool ac(DecoderInfo& s, Reader& in, int b,
                                                      const ZIRKJ_DerivedTbl& table, int16_t* block,
                                                      int& last) {
    const int lastK = s.Se < 63 ? static_cast<int>(s.Se) : 63;
    const int32_t* ratio = s.pHuffState->pBlkQuantRatio[b];
    return acCodeByCode(in, table, lastK, [&](int k, int32_t value) {
      // Damaged data can run past the last position: it takes the last ratio.
      const int at = k < 63 ? k : 63;
      const int32_t scaled = scaleByRatio(value, ratio ? ratio[at] : kUnitRatio);
      if (scaled != 0) {
        block[kNaturalOrder[k]] = static_cast<int16_t>(scaled);
        last = at;
      }
    });
  }
};

// No coefficient stored: the AC codes are passed, by the skip tables where the scan has them.
// With kStoreDc each block's DC level, truncated to 16 bits and unchecked, goes to its
// coefficient 0 and its last position is 0.
template <class Reader, bool kStoreDc>
struct PassedBlock : SequentialBlock {
  using ReaderType = Reader;
  static constexpr bool kStoresDc = kStoreDc;
  static constexpr bool kKeepsPositions = kStoreDc;
  [[nodiscard]] [[gnu::always_inline]] static bool ac(DecoderInfo& s, Reader& in, int b,
                                                      const ZIRKJ_DerivedTbl& table, int16_t*,
                                                      int&) {
    return passAcBlock(s, in, b, table);
  }
};

// The MCU shell of every sequential decoder: restart processing, the MCU passed when its
// interval has no data, the reader and where it began, each block's DC through its predictor
// and its AC codes through `Block`; on success the reader's commit, the predictors, the last
// positions and the restart count.
template <class Block>
bool sequentialMcu(DecoderInfo& s, int16_t* const* blocks) {
  bool skip;
  if (!beginMcu(s, skip)) return false;
  if (skip) return true;
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  const int firstBlock = Block::firstBlock(s);
  if (firstBlock < 0) {
    for (int b = 0; b < s.blocksInMcu; ++b) s.lastCoefPos[b] = 0;
    endMcu(s);
    return true;
  }
  McuStart start(*s.pStream);  // before the reader, so that it acts after the reader's end
  typename Block::ReaderType in(s);
  uint32_t dc[4];
  for (int c = 0; c < 4; ++c) dc[c] = static_cast<uint32_t>(h.lastDcVal[c]);
  int32_t lastPos[kMaxBlocksInMcu] = {};
  for (int b = firstBlock; b < s.blocksInMcu; ++b) {
    const ZIRKJ_DerivedTbl* dcTable = h.pBlkDcDerived[b];
    const ZIRKJ_DerivedTbl* acTable = h.pBlkAcDerived[b];
    if (dcTable == nullptr || acTable == nullptr) return false;
    int t;
    int32_t value;
    if (!in.decodeValue(*dcTable, t, value)) return false;
    uint32_t& predictor = dc[s.mcuMembership[b] & 3];
    predictor += static_cast<uint32_t>(value);  // wraps on damaged data
    if constexpr (Block::kStoresDc) blocks[b][0] = static_cast<int16_t>(predictor);
    if constexpr (Block::kChecksDcLevel) {
      const int16_t level = static_cast<int16_t>(predictor);
      if (level < -2047 || level > 2047) return false;
    }
    int last = 0;
    if (!Block::ac(s, in, b, *acTable, Block::kStoresDc ? blocks[b] : nullptr, last)) return false;
    lastPos[b] = last;
  }
  if (in.starved()) return false;
  in.commit(s);
  start.keep();
  for (int c = 0; c < 4; ++c) h.lastDcVal[c] = static_cast<int32_t>(dc[c]);
  if constexpr (Block::kKeepsPositions) {
    // The whole array at once: a copy of constant size costs less than one of blocksInMcu
    // entries, and the entries past the MCU's blocks are never read.
    static_assert(sizeof lastPos == sizeof s.lastCoefPos);
    __builtin_memcpy(s.lastCoefPos, lastPos, sizeof lastPos);
  }
  endMcu(s);
  return true;
}

// The block decoder of each sequential form.
template <class Reader, Keep kKeep, Form kForm>
struct SequentialForm {
  using Type = ReducedBlock<Reader, kKeep>;
};
template <class Reader>
struct SequentialForm<Reader, Keep::All, Form::Plain> {
  using Type = WholeBlock<Reader>;
};
template <class Reader>
struct SequentialForm<Reader, Keep::All, Form::Ratio> {
  using Type = RatioBlock<Reader>;
};

}  // namespace

template <Keep kKeep, Form kForm>
bool decodeSequentialMcu(DecoderInfo& s, int16_t* const* blocks) {
  return sequentialMcu<typename SequentialForm<FastBitReader, kKeep, kForm>::Type>(s, blocks);
}

template <Keep kKeep>
bool decodeSequentialMcuBytewise(DecoderInfo& s, int16_t* const* blocks) {
  return sequentialMcu<typename SequentialForm<BitReader, kKeep, Form::Plain>::Type>(s, blocks);
}

template bool decodeSequentialMcu<Keep::All>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcu<Keep::All, Form::Ratio>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcu<Keep::Dc>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcu<Keep::Four>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcu<Keep::Eight>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcu<Keep::Eighteen>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcuBytewise<Keep::All>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcuBytewise<Keep::Dc>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcuBytewise<Keep::Four>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcuBytewise<Keep::Eight>(DecoderInfo&, int16_t* const*);
template bool decodeSequentialMcuBytewise<Keep::Eighteen>(DecoderInfo&, int16_t* const*);

bool skipSequentialMcu(DecoderInfo& s) {
  return sequentialMcu<PassedBlock<FastBitReader, false>>(s, nullptr);
}

bool skipSequentialMcuKeepingDc(DecoderInfo& s, int16_t* const* blocks) {
  return sequentialMcu<PassedBlock<FastBitReader, true>>(s, blocks);
}

bool skipSequentialMcuBytewise(DecoderInfo& s) {
  return sequentialMcu<PassedBlock<BitReader, false>>(s, nullptr);
}

namespace {

template <class Reader>
[[nodiscard]] bool refineBit(Reader& in, int16_t& coef, int p1, int m1) {
  uint32_t bit;
  if (!in.get(1, bit)) return false;
  if (bit && (coef & p1) == 0) coef = static_cast<int16_t>(coef + (coef >= 0 ? p1 : m1));
  return true;
}

// One symbol of an AC refinement band: the run of zero coefficients to pass and the new
// coefficient's value (0 for none); or an end-of-band run, stored in the state, and bandEnds.
template <class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool refineSymbol(DecoderInfo& s, Reader& in,
                                                              const ZIRKJ_DerivedTbl& table, int p1,
                                                              int& run, int& value,
                                                              bool& bandEnds) {
  int rs;
  if (!in.decode(table, rs)) return false;
  run = rs >> 4;
  value = 0;
  bandEnds = false;
  if ((rs & 15) != 0) {
    uint32_t bit;
    if (!in.get(1, bit)) return false;
    value = bit ? p1 : -p1;
  } else if (run != 15) {
    uint32_t extra = 0;
    if (!in.get(run, extra)) return false;
    s.eobRun = (1u << run) + extra;
    bandEnds = true;
  }
  return true;
}

// The AC refinement band of one block, in its plain form: zero runs counted coefficient by
// coefficient, each correction bit applied as it is read.
[[nodiscard]] bool acRefineBlock(DecoderInfo& s, BitReader& in, const ZIRKJ_DerivedTbl& table,
                                 int16_t* block) {
  const int p1 = 1 << s.Al;
  const int m1 = -p1;
  const int se = static_cast<int>(s.Se);
  int k = static_cast<int>(s.Ss);
  if (s.eobRun == 0) {
    for (; k <= se; ++k) {
      int r, value;
      bool bandEnds;
      if (!refineSymbol(s, in, table, p1, r, value, bandEnds)) return false;
      if (bandEnds) break;
      // Pass r zero coefficients (refining the nonzero ones met), then place the new one.
      while (k <= se) {
        int16_t& coef = block[kNaturalOrder[k]];
        if (coef != 0) {
          if (!refineBit(in, coef, p1, m1)) return false;
        } else {
          if (r == 0) break;
          --r;
        }
        ++k;
      }
      if (value != 0) block[kNaturalOrder[k]] = static_cast<int16_t>(value);
    }
  }
  if (s.eobRun > 0) {
    for (; k <= se; ++k) {
      int16_t& coef = block[kNaturalOrder[k]];
      if (coef != 0 && !refineBit(in, coef, p1, m1)) return false;
    }
    --s.eobRun;
  }
  return true;
}

// Zigzag positions a..b-1 (a <= b <= 64) as bits.
inline uint64_t span(int a, int b) {
  const uint64_t below = b >= 64 ? ~uint64_t{0} : (uint64_t{1} << b) - 1;
  return a >= 64 ? 0 : below & ~((uint64_t{1} << a) - 1);
}

// The block's nonzero coefficients as zigzag positions.
inline uint64_t nonzeroZigzag(const int16_t* block) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    const uint32_t rows = ~static_cast<uint32_t>(_mm_movemask_epi8(zeros)) & 0xFFFF;
    mask |= kZigzagMasks.byRow[r][rows & 0xFF] | kZigzagMasks.byRow[r + 1][rows >> 8];
  }
#else
  for (int r = 0; r < 8; ++r) {
    uint32_t row = 0;
    for (int c = 0; c < 8; ++c) row |= uint32_t{block[8 * r + c] != 0} << c;
    mask |= kZigzagMasks.byRow[r][row];
  }
#endif
  return mask;
}

// Bits set in x, by sums over ever wider fields (the default instruction set has no
// population count).
inline uint32_t countBits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((x * 0x0101010101010101u) >> 56);
}

// Entry [b][n]: the position of the set bit of rank n in byte b (8 when b has fewer).
struct ByteSelect {
  uint8_t at[256][8];
};

constexpr ByteSelect makeByteSelect() {
  ByteSelect t{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int i = 0; i < 8; ++i) t.at[b][i] = 8;
    for (int i = 0; i < 8; ++i)
      if ((b >> i) & 1) t.at[b][n++] = static_cast<uint8_t>(i);
  }
  return t;
}

constexpr ByteSelect kByteSelect = makeByteSelect();

// The position of the set bit of rank n (0 for the lowest) of x, or 64 when x has n set bits
// or fewer: the byte that holds it is found from the running counts of the bytes, without a
// branch, and the bit from a table.
inline int selectBit(uint64_t x, uint32_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  uint64_t b = x - ((x >> 1) & 0x5555555555555555u);
  b = (b & 0x3333333333333333u) + ((b >> 2) & 0x3333333333333333u);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  const uint64_t upTo = b * kOnes;  // byte i: the set bits of bytes 0..i
  // The high bit of byte i is set when bytes 0..i hold no more than n set bits; those bytes
  // come first.
  const uint64_t before = (((n * kOnes) | kHigh) - upTo) & kHigh;
  const uint32_t byte = static_cast<uint32_t>(((before >> 7) * kOnes) >> 56);
  if (byte >= 8) return 64;
  const uint32_t passed = static_cast<uint32_t>(((upTo << 8) >> (8 * byte)) & 0xFF);
  return static_cast<int>(8 * byte + kByteSelect.at[(x >> (8 * byte)) & 0xFF][n - passed]);
}

// Appends n (0..63) correction bits to `bits`, the first read highest.
[[nodiscard]] [[gnu::always_inline]] inline bool takeCorrections(FastBitReader& in, uint32_t n,
                                                                 uint64_t& bits) {
  for (; n > 24; n -= 24) {
    if (!in.ensure(24)) return false;
    bits = bits << 24 | in.peek(24);
    in.drop(24);
  }
  uint32_t v;
  if (!in.get(static_cast<int>(n), v)) return false;
  bits = bits << n | v;
  return true;
}

// Applies `count` correction bits, the first one highest in `bits`, to the first `count` set
// positions of `nonzero` in zigzag order.
inline void applyCorrections(int16_t* block, uint64_t nonzero, uint64_t bits, uint32_t count,
                             int p1, int m1) {
  if (count == 0) return;
  bits <<= 64 - count;
  for (uint32_t i = 0; i < count; ++i) {
    int16_t& coef = block[kNaturalOrder[__builtin_ctzll(nonzero)]];
    nonzero &= nonzero - 1;
    const int32_t c = coef;
    const int32_t apply = static_cast<int32_t>(bits >> 63) & ((c & p1) == 0);
    bits <<= 1;
    coef = static_cast<int16_t>(c + ((c >= 0 ? p1 : m1) & -apply));
  }
}

// Its fast form, over a mask of the block's nonzero coefficients in zigzag order: a run's end
// is found as the n-th zero of the mask, the correction bits it passes are read at once, and
// all of them are applied after the block. Corrections touch only coefficients that were
// nonzero before the scan and new values land only on ones that were zero, so the order of
// the two does not matter.
[[nodiscard]] [[gnu::always_inline]] inline bool acRefineBlock(DecoderInfo& s, FastBitReader& in,
                                                               const ZIRKJ_DerivedTbl& table,
                                                               int16_t* block) {
  const int p1 = 1 << s.Al;
  const int m1 = -p1;
  const int se = static_cast<int>(s.Se);
  int k = static_cast<int>(s.Ss);
  const uint64_t band = span(k, se + 1);
  const uint64_t nonzero = nonzeroZigzag(block) & band;
  const uint64_t bandZeros = ~nonzero & band;
  uint64_t bits = 0;
  uint32_t count = 0;
  bool good = true;
  if (s.eobRun == 0) {
    while (k <= se) {
      int r, value;
      bool bandEnds;
      if (!(good = refineSymbol(s, in, table, p1, r, value, bandEnds))) break;
      if (bandEnds) break;
      // The run ends at its (r + 1)-th zero, or past the band when there are fewer.
      // k <= se <= 63 here, as the mask states; the shifts of x86-64 and AArch64 apply it anyway.
      const uint64_t zeros = bandZeros & (~uint64_t{0} << (k & 63));
      // Most runs end within the next eight positions.
      const int near = kByteSelect.at[(zeros >> k) & 0xFF][r & 7];
      int target = k + near;
      if (r > 7 || near == 8) target = selectBit(zeros, static_cast<uint32_t>(r));
      uint32_t n;
      if (target <= se) {
        n = static_cast<uint32_t>(target - k - r);
      } else {
        target = se + 1;
        n = countBits(nonzero & span(k, se + 1));
      }
      if (!(good = takeCorrections(in, n, bits))) break;
      count += n;
      if (value != 0) block[kNaturalOrder[target]] = static_cast<int16_t>(value);
      k = target + 1;
    }
  }
  if (good && s.eobRun > 0) {
    if (k <= se) {
      const uint32_t n = countBits(nonzero & span(k, se + 1));
      good = takeCorrections(in, n, bits);
      if (good) count += n;
    }
    if (good) --s.eobRun;
  }
  applyCorrections(block, nonzero, bits, count, p1, m1);
  return good;
}

// The AC first-pass positions from..Se of one block; an end-of-band run leaves in eobRun the
// blocks it still covers.
template <class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool acFirstBand(DecoderInfo& s, Reader& in,
                                                             const ZIRKJ_DerivedTbl& table,
                                                             int16_t* block, int from) {
  for (int k = from; k <= static_cast<int>(s.Se); ++k) {
    int rs;
    int32_t value;
    if (!in.decodeValue(table, rs, value)) return false;
    const int r = rs >> 4, size = rs & 15;
    if (size != 0) {
      k += r;
      block[kNaturalOrder[k]] = static_cast<int16_t>(value * (1 << s.Al));
    } else if (r == 15) {
      k += 15;
    } else {
      uint32_t extra = 0;
      if (!in.get(r, extra)) return false;
      s.eobRun = (1u << r) + extra - 1;
      break;
    }
  }
  return true;
}

// The AC first-pass band of one block.
template <class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool acFirstBlock(DecoderInfo& s, Reader& in,
                                                              const ZIRKJ_DerivedTbl& table,
                                                              int16_t* block) {
  if (s.eobRun > 0) {
    --s.eobRun;
    return true;
  }
  return acFirstBand(s, in, table, block, static_cast<int>(s.Ss));
}

// The band of one block of an AC scan, first pass or refinement.
template <ProgressivePass kPass, class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool acBlock(DecoderInfo& s, Reader& in,
                                                         const ZIRKJ_DerivedTbl& table,
                                                         int16_t* block) {
  if constexpr (kPass == ProgressivePass::AcFirst)
    return acFirstBlock(s, in, table, block);
  else
    return acRefineBlock(s, in, table, block);
}

// The first-pass DC value of block b of the MCU, with its predictor in `dc`; a block without
// a table fails.
template <class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool dcFirstBlock(const DecoderInfo& s, Reader& in,
                                                              int b, int16_t* block, uint32_t* dc,
                                                              int al) {
  const ZIRKJ_DerivedTbl* table = s.pHuffState->pBlkDcDerived[b];
  int t;
  int32_t value;
  // A DC table's symbols are magnitude categories below 16 (buildDerivedTable).
  if (table == nullptr || !in.decodeValue(*table, t, value)) return false;
  uint32_t& predictor = dc[s.mcuMembership[b] & 3];
  predictor += static_cast<uint32_t>(value);
  block[0] = static_cast<int16_t>(predictor << al);
  return true;
}

// The DC values of one MCU, first pass (with the predictors `dc`) or refinement.
template <ProgressivePass kPass, class Reader>
[[nodiscard]] [[gnu::always_inline]] inline bool dcBlocks(DecoderInfo& s, Reader& in,
                                                          int16_t* const* blocks, uint32_t* dc) {
  const int al = static_cast<int>(s.Al);
  for (int b = 0; b < s.blocksInMcu; ++b) {
    int16_t* block = blocks[b];
    if constexpr (kPass == ProgressivePass::DcFirst) {
      if (!dcFirstBlock(s, in, b, block, dc, al)) return false;
    } else {
      uint32_t bit = 0;
      if (!in.get(1, bit)) return false;
      if (bit) block[0] = static_cast<int16_t>(block[0] | (1 << al));
    }
  }
  return true;
}

template <ProgressivePass kPass>
constexpr bool kDcPass = kPass == ProgressivePass::DcFirst || kPass == ProgressivePass::DcRefine;

// The frame of a progressive MCU, as sequentialMcu's: restart processing, the MCU passed when
// its interval has no data, where its reading began and the reader, the predictors when
// kPredictors; on success the reader's commit, the predictors and the restart count, and on
// failure the end-of-band run as it was. `Mcu::decode(s, in, blocks, dc)` decodes the blocks.
template <class Mcu, class Reader>
bool progressiveMcu(DecoderInfo& s, int16_t* const* blocks) {
  bool skip;
  if (!beginMcu(s, skip)) return false;
  if (skip) return true;
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  McuStart start(*s.pStream);  // before the reader, so that it acts after the reader's end
  Reader in(s);
  const uint32_t eobBefore = s.eobRun;
  uint32_t dc[4];
  if constexpr (Mcu::kPredictors)
    for (int c = 0; c < 4; ++c) dc[c] = static_cast<uint32_t>(h.lastDcVal[c]);
  if (!Mcu::decode(s, in, blocks, dc) || in.starved()) {
    s.eobRun = eobBefore;
    return false;
  }
  in.commit(s);
  start.keep();
  if constexpr (Mcu::kPredictors)
    for (int c = 0; c < 4; ++c) h.lastDcVal[c] = static_cast<int32_t>(dc[c]);
  endMcu(s);
  return true;
}

// An MCU of one pass.
template <ProgressivePass kPass>
struct PassMcu {
  static constexpr bool kPredictors = kPass == ProgressivePass::DcFirst;

  template <class Reader>
  [[nodiscard]] [[gnu::always_inline]] static bool decode(DecoderInfo& s, Reader& in,
                                                          int16_t* const* blocks, uint32_t* dc) {
    if constexpr (kDcPass<kPass>) {
      return dcBlocks<kPass>(s, in, blocks, dc);
    } else {
      // AC scans have one component and one block per MCU.
      const ZIRKJ_DerivedTbl* table = s.pHuffState->pBlkAcDerived[0];
      return table != nullptr && acBlock<kPass>(s, in, *table, blocks[0]);
    }
  }
};

// Both first passes in one: from Ss a band, or with Ss 0 the DC and then the AC positions
// 1..Se of the same block, for a scan of any number of blocks per MCU. An end-of-band run
// covers the blocks after the one it ends, in scan order, into the MCUs that follow.
struct CombinedFirstMcu {
  static constexpr bool kPredictors = true;

  template <class Reader>
  [[nodiscard]] [[gnu::always_inline]] static bool decode(DecoderInfo& s, Reader& in,
                                                          int16_t* const* blocks, uint32_t* dc) {
    const ZIRKJ_HuffDecState& h = *s.pHuffState;
    const uint32_t n = static_cast<uint32_t>(s.blocksInMcu);
    // A run still pending covers the first blocks, or the whole MCU.
    uint32_t b = s.eobRun < n ? s.eobRun : n;
    s.eobRun -= b;
    const int al = static_cast<int>(s.Al);
    bool good = true;
    for (; good && b < n; ++b) {
      const ZIRKJ_DerivedTbl* ac = h.pBlkAcDerived[b];
      if (s.Ss == 0) {
        good = dcFirstBlock(s, in, static_cast<int>(b), blocks[b], dc, al);
        if (good && s.Se >= 1) good = ac != nullptr && acFirstBand(s, in, *ac, blocks[b], 1);
      } else if (s.Se >= s.Ss) {
        good = ac != nullptr && acFirstBand(s, in, *ac, blocks[b], static_cast<int>(s.Ss));
      }
      if (good && s.eobRun > 0) {
        const uint32_t rest = n - b - 1;
        const uint32_t passed = s.eobRun < rest ? s.eobRun : rest;
        b += passed;
        s.eobRun -= passed;
      }
    }
    return good;
  }
};

// Unread bytes in memory before which an MCU of a progressive scan cannot run out of data: a
// block's codes, value and correction bits stay well under 300 bytes (an MCU of DC values far
// less), twice that with every byte stuffed, and the reader looks eight bytes ahead.
constexpr size_t kMcuReach = 1024;

template <ProgressivePass kPass>
bool progressiveRow(DecoderInfo& s, int16_t* const* first, uint32_t count, uint32_t& done) {
  ZIRKJ_HuffDecState& h = *s.pHuffState;
  const int blocksInMcu = kDcPass<kPass> ? s.blocksInMcu : 1;
  // Block b of MCU i lies i x step[b] coefficients after first[b].
  size_t step[kMaxBlocksInMcu];
  for (int b = 0; b < blocksInMcu; ++b)
    step[b] =
        s.compsInScan > 1 ? size_t{64} * s.pScanComp[s.mcuMembership[b] & 3]->hSampFactor : 64;
  int16_t* blocks[kMaxBlocksInMcu] = {};
  auto place = [&](uint32_t i) {
    for (int b = 0; b < blocksInMcu; ++b) blocks[b] = first[b] + i * step[b];
  };
  const ZIRKJ_DerivedTbl* table = h.pBlkAcDerived[0];
  done = 0;
  // Without restart markers every MCU begins where the last ended, so one reader serves them
  // all while the data cannot run out under it. An MCU that meets the marker at the end of the
  // data ends the run: the ones after it have no data.
  if (s.restartInterval == 0 && h.insufficientData == 0 && (kDcPass<kPass> || table != nullptr)) {
    FastBitReader in(s);
    uint32_t dc[4];
    for (int c = 0; c < 4; ++c) dc[c] = static_cast<uint32_t>(h.lastDcVal[c]);
    const InputWindow& window = *s.pStream;
    for (; done < count && window.available() >= kMcuReach; ++done) {
      place(done);
      const uint32_t eobBefore = s.eobRun;
      bool good;
      if constexpr (kDcPass<kPass>)
        good = dcBlocks<kPass>(s, in, blocks, dc);
      else
        good = acBlock<kPass>(s, in, *table, blocks[0]);
      if (!good) {
        s.eobRun = eobBefore;  // a missing table, or a read error that the reach rules out
        return false;
      }
      if (in.usedInventedBits()) {
        ++done;
        break;
      }
    }
    in.commit(s);
    if constexpr (kPass == ProgressivePass::DcFirst)
      for (int c = 0; c < 4; ++c) h.lastDcVal[c] = static_cast<int32_t>(dc[c]);
  }
  for (; done < count; ++done) {
    place(done);
    if (!progressiveMcu<PassMcu<kPass>, FastBitReader>(s, blocks)) return false;
  }
  return true;
}

}  // namespace

template <ProgressivePass kPass>
bool decodeProgressiveMcu(DecoderInfo& s, int16_t* const* blocks) {
  return progressiveMcu<PassMcu<kPass>, FastBitReader>(s, blocks);
}

bool decodeCombinedFirstMcu(DecoderInfo& s, int16_t* const* blocks) {
  return progressiveMcu<CombinedFirstMcu, FastBitReader>(s, blocks);
}

template <ProgressivePass kPass>
bool decodeProgressiveMcuBytewise(DecoderInfo& s, int16_t* const* blocks) {
  return progressiveMcu<PassMcu<kPass>, BitReader>(s, blocks);
}

template bool decodeProgressiveMcu<ProgressivePass::DcFirst>(DecoderInfo&, int16_t* const*);
template bool decodeProgressiveMcu<ProgressivePass::DcRefine>(DecoderInfo&, int16_t* const*);
template bool decodeProgressiveMcu<ProgressivePass::AcFirst>(DecoderInfo&, int16_t* const*);
template bool decodeProgressiveMcu<ProgressivePass::AcRefine>(DecoderInfo&, int16_t* const*);

McuRowDecoder progressiveRowDecoderFor(const DecoderInfo& s) {
  if (s.Ss == 0)
    return s.Ah == 0 ? progressiveRow<ProgressivePass::DcFirst>
                     : progressiveRow<ProgressivePass::DcRefine>;
  return s.Ah == 0 ? progressiveRow<ProgressivePass::AcFirst>
                   : progressiveRow<ProgressivePass::AcRefine>;
}

McuDecoder progressiveDecoderFor(const DecoderInfo& s, bool bytewise) {
  if (bytewise) {
    if (s.Ss == 0)
      return s.Ah == 0 ? decodeProgressiveMcuBytewise<ProgressivePass::DcFirst>
                       : decodeProgressiveMcuBytewise<ProgressivePass::DcRefine>;
    return s.Ah == 0 ? decodeProgressiveMcuBytewise<ProgressivePass::AcFirst>
                     : decodeProgressiveMcuBytewise<ProgressivePass::AcRefine>;
  }
  if (s.Ss == 0)
    return s.Ah == 0 ? decodeProgressiveMcu<ProgressivePass::DcFirst>
                     : decodeProgressiveMcu<ProgressivePass::DcRefine>;
  return s.Ah == 0 ? decodeProgressiveMcu<ProgressivePass::AcFirst>
                   : decodeProgressiveMcu<ProgressivePass::AcRefine>;
}

}  // namespace yav::jpeg
