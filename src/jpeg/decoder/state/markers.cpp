// JPEG marker parsing (ITU-T T.81 Annex B) into the decoding state.
#include "jpeg/decoder/state/markers.h"

#include <cstring>

#include "runtime/log.h"

namespace yav::jpeg {

namespace {

// Checked reads from the window; any shortfall fails the segment.
class SegmentReader {
 public:
  explicit SegmentReader(InputWindow& window) : window_(window) {}

  // The byte is copied out and consumed at once. The window refills only when it is empty, because
  // a refill may overwrite or move the bytes it holds.
  [[nodiscard]] bool u8(uint8_t& out) {
    if (window_.available() == 0 && !ok(window_.refill())) return false;
    out = *window_.cursor();
    window_.consume(1);
    return true;
  }
  // Big-endian, built from two u8 calls, so a pair split across a refill still joins: 0x01 then
  // 0x2C gives 300. `out` is written only when both bytes were read.
  [[nodiscard]] bool u16(uint32_t& out) {
    uint8_t hi, lo;
    if (!u8(hi) || !u8(lo)) return false;
    out = (uint32_t{hi} << 8) | lo;
    return true;
  }
  [[nodiscard]] bool skip(uint32_t count) {
    if (window_.available() >= count) {
      window_.consume(count);
      return true;
    }
    // The sum can wrap in 32 bits, which the first test catches. Landing exactly on the stream's
    // end is allowed. A stream of unknown size reports kUnknownSize, so there the end shows up
    // only when seek() fails.
    const uint32_t target = window_.position() + count;
    if (target < window_.position() || target > window_.streamSize()) return false;
    return ok(window_.seek(target));
  }

 private:
  InputWindow& window_;
};

// `sofKind` is written last, so a frame header that fails part way still counts as no frame for
// parseScan and parseHeader.
Status parseFrame(DecoderInfo& s, SegmentReader& in, int marker) {
  ZIRKJ_MarkerFlags& m = *s.pMarkers;
  if (m.sofKind != kNoFrame) return Status::Corrupt;
  uint32_t length, height, width;
  uint8_t precision, count;
  if (!in.u16(length) || !in.u8(precision) || !in.u16(height) || !in.u16(width) || !in.u8(count))
    return Status::Truncated;
  if (precision != 8) return Status::Unsupported;
  if (height > kMaxImageSide || width > kMaxImageSide || count > kMaxComponents || count == 0)
    return Status::Corrupt;
  // The length counts its own two bytes, six fixed bytes and three per component: 17 for three
  // components.
  if (length != 8u + 3u * count) return Status::Corrupt;
  s.imageHeight = static_cast<uint16_t>(height);
  s.imageWidth = static_cast<uint16_t>(width);
  s.numComponents = count;
  s.compStore = Buffer<ZIRKJ_ComponentInfo>::allocateZeroed(count);
  if (s.compStore.empty()) return Status::OutOfMemory;
  s.pCompInfo = s.compStore.data();
  for (uint8_t k = 0; k < count; ++k) {
    ZIRKJ_ComponentInfo& c = s.pCompInfo[k];
    uint8_t id, factors, table;
    if (!in.u8(id) || !in.u8(factors) || !in.u8(table)) return Status::Truncated;
    c.index = k;
    c.id = id;
    m.compId[k] = id;
    // High nibble horizontal, low nibble vertical: 0x21 means 2 across and 1 down. Zero is refused
    // along with anything above 4.
    c.hSampFactor = factors >> 4;
    c.vSampFactor = factors & 15;
    if (c.hSampFactor < 1 || c.hSampFactor > 4 || c.vSampFactor < 1 || c.vSampFactor > 4)
      return Status::Corrupt;
    if (c.hSampFactor > s.maxHSampFactor) s.maxHSampFactor = c.hSampFactor;
    if (c.vSampFactor > s.maxVSampFactor) s.maxVSampFactor = c.vSampFactor;
    if (table > 3) return Status::Corrupt;
    c.quantTblNo = table;
  }
  m.sofKind = marker == markers::kSof0 ? kBaseline : kProgressive;
  return Status::Ok;
}

Status parseHuffman(DecoderInfo& s, SegmentReader& in) {
  s.pMarkers->sawDHT = 1;
  uint32_t length;
  if (!in.u16(length)) return Status::Truncated;
  if (length < 2) return Status::Corrupt;
  int32_t remaining = static_cast<int32_t>(length) - 2;
  // One segment may carry several tables, each costing 17 bytes (class and 16 counts) plus its
  // symbols. With 12 symbols the length is 31, `remaining` starts at 29 and ends at 0.
  while (remaining > 0) {
    // A state that borrows its master's tables reads the segment through and keeps nothing.
    ZIRKJ_HuffTbl scratch;
    const bool keep = s.pTableMaster == nullptr;
    // Each table takes a fresh pool slot, even when it redefines an id, so a table read earlier is
    // not overwritten here. The limit therefore counts definitions, not distinct ids.
    if (keep && s.huffTblCount >= kMaxHuffTables) return Status::Corrupt;
    if (keep && s.huffTblPool[s.huffTblCount].empty())
      s.huffTblPool[s.huffTblCount] = Buffer<ZIRKJ_HuffTbl>::allocateZeroed(1);
    if (keep && s.huffTblPool[s.huffTblCount].empty()) return Status::OutOfMemory;
    ZIRKJ_HuffTbl& table = keep ? s.huffTblPool[s.huffTblCount++][0] : scratch;
    uint8_t classId;
    if (!in.u8(classId)) return Status::Truncated;
    uint32_t total = 0;
    table.bits[0] = 0;
    for (int l = 1; l <= 16; ++l) {
      if (!in.u8(table.bits[l])) return Status::Truncated;
      total += table.bits[l];
    }
    // Sixteen counts of up to 255 can add up to 4080, so this must come before the loop that fills
    // the 256 entries of `huffval`.
    if (total > 256 || static_cast<int32_t>(total) > remaining) return Status::Corrupt;
    for (uint32_t i = 0; i < total; ++i)
      if (!in.u8(table.huffval[i])) return Status::Truncated;
    // Clears the unused tail, so the table does not depend on what its slot or the scratch held
    // before.
    std::memset(table.huffval + total, 0, 256 - total);
    // Bit 4 selects AC: 0x11 is AC table 1 and 0x01 is DC table 1. Other high bits leave an id
    // above 3 in either branch and are refused. The pointer is set only once the whole table has
    // been read.
    if (classId & 0x10) {
      const uint8_t id = classId - 0x10;
      if (id > 3) return Status::Corrupt;
      if (keep) s.pAcHuffTbl[id] = &table;
    } else {
      if (classId > 3) return Status::Corrupt;
      if (keep) s.pDcHuffTbl[classId] = &table;
    }
    remaining -= 17 + static_cast<int32_t>(total);
    if (remaining < 0) return Status::Corrupt;
  }
  return Status::Ok;
}

Status parseQuant(DecoderInfo& s, SegmentReader& in) {
  uint32_t length;
  if (!in.u16(length)) return Status::Truncated;
  if (length < 2) return Status::Corrupt;
  int32_t remaining = static_cast<int32_t>(length) - 2;
  while (remaining > 0) {
    uint8_t pqTq;
    if (!in.u8(pqTq)) return Status::Truncated;
    if ((pqTq >> 4) != 0) return Status::Unsupported;  // 16-bit tables
    const uint8_t id = pqTq & 15;
    if (id > 3) return Status::Corrupt;
    ZIRKJ_QuantTbl scratch;
    const bool keep = s.pTableMaster == nullptr;
    // Unlike Huffman tables, there is one store per id, allocated on first use. A later definition
    // overwrites the values in place, and whoever holds the pointer sees the new ones.
    if (keep && s.quantStore[id].empty())
      s.quantStore[id] = Buffer<ZIRKJ_QuantTbl>::allocateZeroed(1);
    if (keep && s.quantStore[id].empty()) return Status::OutOfMemory;
    ZIRKJ_QuantTbl& table = keep ? s.quantStore[id][0] : scratch;
    for (int k = 0; k < 64; ++k) {
      uint8_t v;
      if (!in.u8(v)) return Status::Truncated;
      // The k-th value of the segment goes to position kNaturalOrder[k]. Every ratio gets the same
      // constant, so its plain index k makes no difference.
      table.value[kNaturalOrder[k]] = v;
      table.ratio[k] = kUnitRatio;
    }
    if (keep) s.pQuantTbl[id] = &table;
    // One id byte and 64 values. A length of 132 holds two tables: 130, 65, 0. A length that is no
    // such multiple drives the count below zero and fails.
    remaining -= 65;
    if (remaining < 0) return Status::Corrupt;
  }
  s.pMarkers->sawDQT = 1;
  return Status::Ok;
}

Status parseScan(DecoderInfo& s, SegmentReader& in) {
  if (s.pMarkers->sofKind == kNoFrame) return Status::Unsupported;
  uint32_t length;
  uint8_t count;
  if (!in.u16(length) || !in.u8(count)) return Status::Truncated;
  const bool firstScan = s.firstScanComps == 0;
  // Zero means that no scan has been seen. The first one stores -1 when it holds all the frame's
  // components, otherwise its count: 3 of 3 gives -1, 1 of 3 gives 1.
  if (firstScan) s.firstScanComps = count == s.numComponents ? -1 : count;
  if (length != 6u + 2u * count || count < 1 || count > 4) return Status::Corrupt;
  s.compsInScan = count;
  for (uint8_t k = 0; k < count; ++k) {
    uint8_t selector, tables;
    if (!in.u8(selector) || !in.u8(tables)) return Status::Truncated;
    ZIRKJ_ComponentInfo* found = nullptr;
    // There is no early exit, so if the frame gave two components the same id, the last one is
    // used.
    for (uint8_t c = 0; c < s.numComponents; ++c)
      if (s.pCompInfo[c].id == selector) found = &s.pCompInfo[c];
    if (found == nullptr) return Status::Corrupt;
    for (uint8_t j = 0; j < k; ++j)
      if (s.pScanComp[j] == found) return Status::Corrupt;  // named twice
    s.pScanComp[k] = found;
    // Overwritten on each pass: it ends as the index of the scan's last component, which for a
    // single-component scan is the only one.
    s.scanCompIndex = found->index;
    found->dcTblNo = tables >> 4;
    found->acTblNo = tables & 15;
    if (found->dcTblNo > 3 || found->acTblNo > 3) return Status::Corrupt;
  }
  uint8_t ss, se, a;
  if (!in.u8(ss) || !in.u8(se) || !in.u8(a)) return Status::Truncated;
  s.Ss = ss;
  s.Se = se;
  s.Ah = a >> 4;
  s.Al = a & 15;
  if (!(ss == 0 && se == 63 && a == 0)) {
    // A baseline scan covers coefficients 0 to 63 in one pass, so other values in its header are
    // replaced, not refused. Progressive scans keep what they state.
    if (s.pMarkers->sofKind == kBaseline) {
      s.Ss = 0, s.Se = 63, s.Ah = 0, s.Al = 0;
    } else if (se > 63) {
      return Status::Corrupt;
    }
  }
  // Tests the stored values, after the baseline replacement, so it is true for every baseline
  // first scan. A progressive first scan with Al = 1 gives false, as its DC values still lack a
  // bit.
  if (firstScan) s.firstScanFinalDc = s.Ss == 0 && s.Ah == 0 && s.Al == 0;
  s.pMarkers->sawSOS = 1;
  return Status::Ok;
}

Status skipSegment(SegmentReader& in) {
  uint32_t length;
  if (!in.u16(length)) return Status::Truncated;
  // The length includes its own two bytes; anything smaller would wrap the unsigned subtraction
  // below.
  if (length < 2) return Status::Corrupt;
  return in.skip(length - 2) ? Status::Ok : Status::Truncated;
}

Status parseAdobe(DecoderInfo& s, SegmentReader& in) {
  uint32_t length;
  if (!in.u16(length)) return Status::Truncated;
  if (length < 2) return Status::Corrupt;
  uint32_t left = length - 2;
  // Two length bytes and the 12 read here make 14. Shorter segments, and APP14 segments with
  // another name, are passed over without touching the flags.
  if (length >= 14) {
    uint8_t data[12];
    for (uint8_t& b : data)
      if (!in.u8(b)) return Status::Truncated;
    left -= 12;
    if (std::memcmp(data, "Adobe", 5) == 0) {
      s.pMarkers->sawAdobe = 1;
      s.pMarkers->adobeTransform = data[11];
    }
  }
  return in.skip(left) ? Status::Ok : Status::Truncated;
}

}  // namespace

Status parseNextMarker(DecoderInfo& s, int& marker) {
  marker = 0;
  if (s.pStream == nullptr || s.pMarkers == nullptr) return Status::InvalidArgument;
  SegmentReader in(*s.pStream);
  for (;;) {
    uint8_t b = 0;
    // Bytes other than 0xFF are dropped, which also carries the scan over entropy-coded data left
    // unread before the next marker.
    do {
      if (!in.u8(b)) return Status::Truncated;
    } while (b != 0xFF);
    uint8_t code;
    do {
      if (!in.u8(code)) return Status::Truncated;
    } while (code == 0xFF);  // fill bytes
    // Set before the segment is parsed, so on failure the caller can still tell which marker was
    // being handled.
    marker = code;
    Status st = Status::Ok;
    switch (code) {
      case markers::kSof0:
        st = parseFrame(s, in, code);
        break;
      case markers::kSof2:
        // Progressive scans are revisited row by row, so the stream must stay addressable.
        st = s.pStream->makeResident();
        // `in` refers to the window itself, and makeResident() keeps the position, so reading goes
        // on at the frame's length field.
        if (ok(st)) st = parseFrame(s, in, code);
        break;
      case markers::kDht:
        st = parseHuffman(s, in);
        break;
      case markers::kDqt:
        st = parseQuant(s, in);
        break;
      case markers::kDri: {
        uint32_t length, interval;
        if (!in.u16(length)) return Status::Truncated;
        if (length != 4) return Status::Corrupt;
        if (!in.u16(interval)) return Status::Truncated;
        s.restartInterval = interval;
        break;
      }
      case markers::kSos:
        return parseScan(s, in);
      case markers::kApp0:
        s.pMarkers->sawJFIF = 1;
        st = skipSegment(in);
        break;
      case markers::kApp14:
        st = parseAdobe(s, in);
        break;
      case markers::kEoi:
        // Before any scan an EOI is ignored and the search continues.
        if (s.pMarkers->sawSOS) return Status::Truncated;  // nothing after EOI belongs to us
        break;
      default:
        if ((code >= markers::kApp1 && code <= markers::kApp15) || code == markers::kCom ||
            code == markers::kDnl)
          st = skipSegment(in);
        // This includes a stuffed 0xFF 0x00 and the restart markers, which have no length field to
        // read.
        break;  // any other code: resume the byte scan
    }
    if (!ok(st)) return st;
  }
}

namespace {

Status chooseColorSpace(DecoderInfo& s) {
  const ZIRKJ_MarkerFlags& m = *s.pMarkers;
  switch (s.numComponents) {
    case 1:
      s.colorSpace = kColorGray;
      return Status::Ok;
    case 3:
      // JFIF outranks Adobe; component ids are consulted only when neither was seen.
      if (m.sawJFIF) {
        s.colorSpace = kColorYCbCr;
      } else if (m.sawAdobe) {
        if (m.adobeTransform == 0)
          s.colorSpace = kColorRgb;
        else if (m.adobeTransform == 1)
          s.colorSpace = kColorYCbCr;
        else
          return Status::Unsupported;
      } else if ((m.compId[0] == 1 && m.compId[1] == 2 && m.compId[2] == 3) ||
                 (m.compId[0] == 0 && m.compId[1] == 1 && m.compId[2] == 2)) {
        s.colorSpace = kColorYCbCr;
      } else if (m.compId[0] == 'R' && m.compId[1] == 'G' && m.compId[2] == 'B') {
        s.colorSpace = kColorRgb;
      } else {
        return Status::Unsupported;
      }
      return Status::Ok;
    case 4:
      // Any nonzero transform means YCCK here, while three components accept only 0 and 1.
      if (m.sawAdobe) s.colorSpace = m.adobeTransform != 0 ? kColorYcck : kColorCmyk;
      return Status::Ok;
    default:
      return Status::Unsupported;
  }
}

}  // namespace

Status parseHeader(DecoderInfo& s) {
  if (s.pStream == nullptr) {
    logInfo(kStatTag, "[%s:%d]\n", "ZIRKJ_ParseHeader", 0);
    return Status::InvalidArgument;
  }
  s.markerStore = ZIRKJ_MarkerFlags{};
  s.markerStore.adobeTransform = 1;
  // Points into the state itself, so a state copied by value would still refer to the original's
  // flags.
  s.pMarkers = &s.markerStore;
  SegmentReader in(*s.pStream);
  // SOI, allowing a few bytes of garbage before it.
  uint8_t previous = 0, b = 0;
  bool sawSoi = false;
  // Keeping `previous` finds SOI at any offset, even after a run of 0xFF. The search ends only at
  // SOI or when no more bytes can be read.
  while (in.u8(b)) {
    if (previous == markers::kPrefix && b == markers::kSoi) {
      sawSoi = true;
      break;
    }
    previous = b;
  }
  if (sawSoi && s.pDecInfo != nullptr) s.pDecInfo->imageType = ZIRK_IMAGE_JPEG;
  int marker = 0;
  Status st = sawSoi ? parseNextMarker(s, marker) : Status::Corrupt;
  // The number logged tells the stage: 1 for SOI or marker parsing, 2 for the colour space, 3 for
  // a missing part.
  int failurePoint = 1;
  if (ok(st)) {
    st = chooseColorSpace(s);
    failurePoint = 2;
  }
  if (ok(st)) {
    failurePoint = 3;
    // An Ok from parseNextMarker already implies a frame and a scan, so in practice this catches
    // streams whose tables do not precede the first scan.
    if (!s.pMarkers->sawDHT || s.pMarkers->sofKind == kNoFrame || !s.pMarkers->sawSOS ||
        !s.pMarkers->sawDQT)
      st = Status::Corrupt;
  }
  if (!ok(st)) logInfo(kStatTag, "[%s:%d]\n", "ZIRKJ_ParseHeader", failurePoint);
  return st;
}

}  // namespace yav::jpeg
