// Derived Huffman tables.
#include "jpeg/decoder/entropy/huffman_tables.h"

#include <cstring>

namespace yav::jpeg {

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
  if (isDc) {
    for (int i = 0; i < count; ++i)
      if (table.huffval[i] > 15) return Status::Corrupt;
  }
  return Status::Ok;
}

Status prepareScanTable(DecoderInfo& s, bool isDc, int tableId, const ZIRKJ_DerivedTbl*& slot) {
  const ZIRKJ_HuffTbl* table = isDc ? s.pDcHuffTbl[tableId & 3] : s.pAcHuffTbl[tableId & 3];
  if (table == nullptr) return Status::Corrupt;
  if (s.derivedLogCount >= kMaxHuffTables) return Status::Corrupt;
  Buffer<ZIRKJ_DerivedTbl>& block = s.pDerivedLog[s.derivedLogCount];
  block = Buffer<ZIRKJ_DerivedTbl>::allocate(1);
  if (block.empty()) return Status::OutOfMemory;
  ++s.derivedLogCount;
  const Status st = buildDerivedTable(*table, isDc, block[0]);
  if (!ok(st)) return st;
  slot = block.data();
  return Status::Ok;
}

}  // namespace yav::jpeg
