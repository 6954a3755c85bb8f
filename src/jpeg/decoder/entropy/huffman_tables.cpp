// Derived Huffman tables.
#include "jpeg/decoder/entropy/huffman_tables.h"

#include <cstring>

namespace yav::jpeg {

namespace {

// Sign extension of an s-bit value (F.2.2.1).
int32_t extended(uint32_t v, int s) {
  return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - (1 << s) + 1 : static_cast<int32_t>(v);
}

void buildFastTable(const ZIRKJ_HuffTbl& table, const uint32_t* codes, ZIRKJ_DerivedTbl& out) {
  constexpr int kBits = 11;
  int p = 0;
  for (int l = 1; l <= kBits; ++l) {
    for (int i = 0; i < table.bits[l]; ++i, ++p) {
      const uint32_t rs = table.huffval[p];
      const int size = static_cast<int>(rs & 15);
      const uint32_t first = codes[p] << (kBits - l);
      for (uint32_t j = 0; j < (1u << (kBits - l)); ++j) {
        uint32_t e = (rs << 8) | static_cast<uint32_t>(l);
        if (size != 0 && l + size <= kBits) {
          const uint32_t v = (j >> (kBits - l - size)) & ((1u << size) - 1);
          e = (static_cast<uint32_t>(extended(v, size)) << 16) | (rs << 8) |
              static_cast<uint32_t>(l + size);
        }
        out.fast[first + j] = e;
      }
    }
  }
}

}  // namespace

Status buildDerivedTable(const ZIRKJ_HuffTbl& table, bool isDc, ZIRKJ_DerivedTbl& out) {
  std::memset(&out, 0, sizeof out);
  out.pHuffTbl = &table;
  uint8_t sizes[257];
  int count = 0;
  for (int l = 1; l <= 16; ++l) {
    if (count + table.bits[l] > 256) return Status::Corrupt;
    for (int i = 0; i < table.bits[l]; ++i) sizes[count++] = static_cast<uint8_t>(l);
  }
  sizes[count] = 0;
  uint32_t codes[256];
  uint32_t code = 0;
  int p = 0;
  for (int si = 1; si <= 16; ++si) {
    while (p < count && sizes[p] == si) codes[p++] = code++;
    // The all-ones code of a length is reserved, so the next code must still fit.
    if (code >= (1u << si)) return Status::Corrupt;
    code <<= 1;
  }
  p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (table.bits[l] == 0) {
      out.maxCode[l] = -1;
      continue;
    }
    out.valOffset[l] = p - static_cast<int32_t>(codes[p]);
    p += table.bits[l];
    out.maxCode[l] = static_cast<int32_t>(codes[p - 1]);
  }
  out.maxCode[17] = 0xFFFFF;
  for (int32_t& e : out.lookAhead) e = kLongCode;
  p = 0;
  for (int l = 1; l <= 8; ++l) {
    for (int i = 0; i < table.bits[l]; ++i, ++p) {
      const uint32_t first = codes[p] << (8 - l);
      for (uint32_t j = 0; j < (1u << (8 - l)); ++j)
        out.lookAhead[first + j] = (l << 8) | table.huffval[p];
    }
  }
  buildFastTable(table, codes, out);
  if (isDc) {
    for (int i = 0; i < count; ++i)
      if (table.huffval[i] > 15) return Status::Corrupt;
  }
  return Status::Ok;
}

namespace {

// A new block of the log, built from `table`; `source` is recorded for progressive tables.
Status newLogTable(DecoderInfo& s, const ZIRKJ_HuffTbl& table, bool isDc,
                   const ZIRKJ_HuffTbl* source, const ZIRKJ_DerivedTbl*& slot) {
  if (s.derivedLogCount >= kMaxHuffTables) return Status::Corrupt;
  const uint32_t i = s.derivedLogCount;
  Buffer<ZIRKJ_DerivedTbl>& block = s.pDerivedLog[i];
  block = Buffer<ZIRKJ_DerivedTbl>::allocate(1);
  if (block.empty()) return Status::OutOfMemory;
  ++s.derivedLogCount;
  const Status st = buildDerivedTable(table, isDc, block[0]);
  if (!ok(st)) return st;
  s.derivedFrom[i] = source;
  s.derivedIsDc[i] = isDc;
  slot = block.data();
  return Status::Ok;
}

}  // namespace

// Every segment of Huffman tables gets entries of its own in the pool, so a table redefined
// between scans is another source: a derived table built from one source never changes, and
// the scans and set-ups that use that source share it.
Status prepareScanTable(DecoderInfo& s, bool isDc, int tableId, const ZIRKJ_DerivedTbl*& slot) {
  const ZIRKJ_HuffTbl* table = isDc ? s.pDcHuffTbl[tableId & 3] : s.pAcHuffTbl[tableId & 3];
  if (table == nullptr) return Status::Corrupt;
  for (uint32_t i = 0; i < s.derivedLogCount; ++i)
    if (s.derivedFrom[i] == table && s.derivedIsDc[i] == isDc) {
      slot = s.pDerivedLog[i].data();
      return Status::Ok;
    }
  return newLogTable(s, *table, isDc, table, slot);
}

Status prepareSequentialTable(DecoderInfo& s, bool isDc, int tableId,
                              const ZIRKJ_DerivedTbl*& slot) {
  const ZIRKJ_HuffTbl* table = isDc ? s.pDcHuffTbl[tableId & 3] : s.pAcHuffTbl[tableId & 3];
  if (table == nullptr) return Status::Corrupt;
  if (slot != nullptr) {
    // Only a block of the state's own log is written, and none that progressive scans share; a
    // borrowed table is left alone.
    for (uint32_t i = 0; i < s.derivedLogCount; ++i) {
      Buffer<ZIRKJ_DerivedTbl>& block = s.pDerivedLog[i];
      if (block.data() != slot || s.derivedFrom[i] != nullptr) continue;
      return buildDerivedTable(*table, isDc, block[0]);
    }
  }
  return newLogTable(s, *table, isDc, nullptr, slot);
}

void buildSkipTable(const ZIRKJ_DerivedTbl& t, uint32_t out[256]) {
  auto length = [](int32_t e) { return (e >> 8) == 9 ? 0 : (e >> 8); };
  for (uint32_t x = 0; x < 256; ++x) {
    const int32_t first = t.lookAhead[x];
    const int len = length(first);
    if (len == 0) {
      out[x] = 0;
      continue;
    }
    const int run = (first & 0xFF) >> 4, size = first & 15;
    uint32_t positions, bits;
    if (size == 0 && run < 15) {
      out[x] = (kSkipEob << 16) | static_cast<uint32_t>(len);
      continue;
    }
    if (size == 0) {
      positions = 16, bits = static_cast<uint32_t>(len);
    } else {
      positions = static_cast<uint32_t>(run + 1), bits = static_cast<uint32_t>(len + size);
    }
    while (bits < 8 && positions < 64) {
      const int32_t next = t.lookAhead[(x << bits) & 0xFF];
      const int len2 = length(next);
      if (len2 == 0 || bits + static_cast<uint32_t>(len2) > 8) break;
      bits += static_cast<uint32_t>(len2);
      const int r2 = (next & 0xFF) >> 4, s2 = next & 15;
      if (s2 == 0 && r2 == 15) {
        positions += 16;
      } else if (s2 == 0) {
        positions += kSkipEob;
      } else {
        positions += static_cast<uint32_t>(r2 + 1);
        bits += static_cast<uint32_t>(s2);
      }
    }
    out[x] = (positions << 16) | bits;
  }
}

Status prepareSkipTable(DecoderInfo& s, int tableId, const ZIRKJ_DerivedTbl& derived,
                        const uint32_t*& slot) {
  Buffer<uint32_t>& store = s.skipStore[tableId & 3];
  const ZIRKJ_HuffTbl*& builtFrom = s.skipSource[tableId & 3];
  if (store.empty() || builtFrom != derived.pHuffTbl) {
    if (store.empty()) store = Buffer<uint32_t>::allocate(256);
    if (store.empty()) return Status::OutOfMemory;
    buildSkipTable(derived, store.data());
    builtFrom = derived.pHuffTbl;
  }
  slot = store.data();
  return Status::Ok;
}

namespace {

// The code at the top of a 16-bit window: its length, or 0 when it is longer than `limit` bits
// or matches nothing.
int codeAt(const ZIRKJ_DerivedTbl& t, uint32_t window, int limit, int& symbol) {
  const int32_t e = t.lookAhead[window >> 8];
  if ((e >> 8) <= 8) {
    symbol = e & 0xFF;
    return (e >> 8) <= limit ? (e >> 8) : 0;
  }
  for (int l = 9; l <= limit; ++l) {
    const int32_t code = static_cast<int32_t>(window >> (16 - l));
    if (code <= t.maxCode[l]) {
      symbol = t.pHuffTbl->huffval[(code + t.valOffset[l]) & 0xFF];
      return l;
    }
  }
  return 0;
}

}  // namespace

void buildWideSkipTable(const ZIRKJ_DerivedTbl& t, uint16_t out[1 << kWideSkipBits]) {
  constexpr int kBits = kWideSkipBits;
  for (uint32_t x = 0; x < (1u << kBits); ++x) {
    int used = 0;
    uint32_t positions = 0;
    bool eob = false;
    while (used < kBits && positions < 64) {
      int symbol = 0;
      const int len = codeAt(t, (x << (16 - kBits + used)) & 0xFFFF, kBits - used, symbol);
      if (len == 0) break;
      const int run = symbol >> 4, size = symbol & 15;
      if (size == 0 && run != 15) {
        used += len;
        eob = true;
        break;
      }
      if (used + len + size > kWideSkipMaxBits) break;
      used += len + size;
      positions += size == 0 ? 16 : static_cast<uint32_t>(run + 1);
    }
    const uint32_t reach = used == 0 ? kWideSkipNone : positions + (eob ? 1 : 0);
    out[x] = static_cast<uint16_t>(static_cast<uint32_t>(used) | (reach << 5) |
                                   (eob ? kWideSkipEob : 0));
  }
}

Status prepareWideSkipTable(DecoderInfo& s, int tableId, const ZIRKJ_DerivedTbl& derived,
                            const uint16_t*& slot) {
  Buffer<uint16_t>& store = s.wideSkipStore[tableId & 3];
  const ZIRKJ_HuffTbl*& builtFrom = s.wideSkipSource[tableId & 3];
  if (store.empty() || builtFrom != derived.pHuffTbl) {
    if (store.empty()) store = Buffer<uint16_t>::allocate(size_t{1} << kWideSkipBits);
    if (store.empty()) return Status::OutOfMemory;
    buildWideSkipTable(derived, store.data());
    builtFrom = derived.pHuffTbl;
  }
  slot = store.data();
  return Status::Ok;
}

namespace {

// One half of a paired entry from an entry of the 11-bit fast table; 0 when the code is a ZRL,
// when its value bits do not lie inside the look-ahead, or when no code does.
uint32_t pairHalf(uint32_t fast) {
  const uint32_t bits = fast & 0xFF, rs = (fast >> 8) & 0xFF;
  const int32_t value = static_cast<int16_t>(fast >> 16);
  if (bits == 0) return 0;
  if ((rs & 15) == 0) return (rs >> 4) == 15 ? 0 : bits | (uint32_t{kPairEnd} << 8);
  if (value == 0) return 0;  // value bits past the look-ahead
  return bits | (1u << 8) | ((rs >> 4) << 16) | (static_cast<uint32_t>(value) << 20);
}

}  // namespace

void buildPairTable(const ZIRKJ_DerivedTbl& t, uint64_t out[1 << kPairBits]) {
  constexpr uint32_t kMask = (1u << kPairBits) - 1;
  for (uint32_t x = 0; x <= kMask; ++x) {
    const uint32_t first = pairHalf(t.fast[x]);
    const uint32_t used = first & 0xFF;
    uint32_t second = 0;
    if (first != 0 && ((first >> 8) & 0xFF) != uint32_t{kPairEnd} && used < kPairBits) {
      second = pairHalf(t.fast[(x << used) & kMask]);
      if (second == 0 || (second & 0xFF) > kPairBits - used) second = 0;
    }
    // The bits of both codes go with the first half, those of the first alone with the second.
    const uint32_t both = used + (second & 0xFF);
    out[x] = first == 0 ? 0 : (first & ~0xFFu) | both | (uint64_t{(second & ~0xFFu) | used} << 32);
  }
}

const uint64_t* pairTableOf(DecoderInfo& s, int b, const ZIRKJ_DerivedTbl& ac) {
  s.pBlkAcPair[b] = nullptr;
  s.pBlkAcPairOf[b] = &ac;
  // A small scan would spend more on building the table than it saves.
  if (uint64_t{s.mcusPerRow} * s.mcuRows * s.blocksInMcu < kPairMinBlocks) return nullptr;
  const ZIRKJ_HuffTbl* source = ac.pHuffTbl;
  int slot = -1;
  for (int i = 0; i < 4 && slot < 0; ++i)
    if (s.pairSource[i] == source && !s.pairStore[i].empty()) slot = i;
  if (slot < 0) {
    // A new table takes the slots in turn; blocks that used the slot look theirs up again.
    slot = static_cast<int>(s.pairNext++ & 3);
    Buffer<uint64_t>& store = s.pairStore[slot];
    for (int k = 0; k < kMaxBlocksInMcu; ++k)
      if (!store.empty() && s.pBlkAcPair[k] == store.data()) s.pBlkAcPairOf[k] = nullptr;
    s.pairSource[slot] = nullptr;
    if (store.empty()) store = Buffer<uint64_t>::allocate(size_t{1} << kPairBits);
    if (!store.empty()) {
      buildPairTable(ac, store.data());
      s.pairSource[slot] = source;
    }
  }
  const uint64_t* pairs = s.pairStore[slot].empty() ? nullptr : s.pairStore[slot].data();
  s.pBlkAcPair[b] = pairs;
  s.pBlkAcPairOf[b] = &ac;
  return pairs;
}

}  // namespace yav::jpeg
