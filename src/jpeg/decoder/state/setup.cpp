// Decoding state lifetime and the shared set-up steps.
#include "jpeg/decoder/state/setup.h"

#include <algorithm>

#include <new>

#include "jpeg/common/aan_scale.h"
#include "jpeg/decoder/state/markers.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jpeg {

namespace {

// ITU-T T.81 Annex K tables scaled to quality 85 ((v * 30 + 50) / 100, at least 1), natural order.
constexpr int32_t kRefLuma[64] = {5,  3,  3,  5,  7,  12, 15, 18, 4,  4,  4,  6,  8,  17, 18, 17,
                                  4,  4,  5,  7,  12, 17, 21, 17, 4,  5,  7,  9,  15, 26, 24, 19,
                                  5,  7,  11, 17, 20, 33, 31, 23, 7,  11, 17, 19, 24, 31, 34, 28,
                                  15, 19, 23, 26, 31, 36, 36, 30, 22, 28, 29, 29, 34, 30, 31, 30};
constexpr int32_t kRefChroma[64] = {5,  5,  7,  14, 30, 30, 30, 30, 5,  6,  8,  20, 30, 30, 30, 30,
                                    7,  8,  17, 30, 30, 30, 30, 30, 14, 20, 30, 30, 30, 30, 30, 30,
                                    30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
                                    30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30};

// The sum of the five runs that fillRangeTable writes: 256 + 256 + 384 + 384 + 128.
constexpr size_t kRangeTableBytes = 1408;
// Offset of f(0) in the table. The published pointers are moved by this much, so they may be
// indexed from -256 to 1151.
constexpr size_t kRangeIdentity = 256;

// Rounds up, as in 17 / 16 = 2. b must not be zero, and a + b - 1 must fit in 32 bits.
uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Layout: 256 x f(-), f(0..255), 384 x f(255+), 384 x f(-), f(0..127), with f the mapping.
template <class F>
void fillRangeTable(uint8_t* t, F f) {
  // f is sampled once on each side of 0..255, so it must be constant below 0 and above 255. Seen
  // from f(0), the runs repeat with a period of 1024: index -1 and index 1023 both hold f(-1).
  for (int i = 0; i < 256; ++i) t[i] = f(-1);
  for (int i = 0; i < 256; ++i) t[256 + i] = f(i);
  for (int i = 512; i < 896; ++i) t[i] = f(256);
  for (int i = 896; i < 1280; ++i) t[i] = f(-1);
  for (int i = 0; i < 128; ++i) t[1280 + i] = f(i);
}

}  // namespace

// The state was built by placement new in a runtime block, so its destructor is called by hand
// before the block goes back to the same allocator.
void destroyState(DecoderInfo* s) {
  if (s == nullptr) return;
  s->~DecoderInfo();
  VELMZIRK_OsFree(s);
}

// Allocates the state and leaves the parsing to createStateOver, which sets out only on success.
// On failure the state is destroyed here and out stays null, so the caller has nothing to release.
Status createState(InputWindow& window, DecoderInfo*& out, const DecoderInfo* tableMaster,
                   DecInfo* owner) {
  out = nullptr;
  void* block = VELMZIRK_OsMalloc(sizeof(DecoderInfo));
  if (block == nullptr) return Status::OutOfMemory;
  DecoderInfo* s = new (block) DecoderInfo{};
  // These links are set before the header is parsed: createStateOver picks its window by pStream
  // and its tables by pTableMaster.
  s->pStream = &window;
  s->pTableMaster = tableMaster;
  s->pDecInfo = owner;
  const Status st = createStateOver(*s, out);
  if (!ok(st)) destroyState(s);
  return st;
}

Status createStateOver(DecoderInfo& s, DecoderInfo*& out) {
  out = nullptr;
  if (s.pStream == nullptr) s.pStream = &s.ownWindow;
  // Points into the state itself, so a state must stay at its address from here on.
  s.pHuffState = &s.huffStore;
  const Status st = parseHeader(s);
  // A window that ran out of memory can surface as some other parse error; the real cause is
  // reported instead.
  if (!ok(st)) return s.pStream->ranOutOfMemory() ? Status::OutOfMemory : st;
  // Sequential scans are read once, front to back: the header's bytes need not be kept.
  if (s.pMarkers->sofKind != kProgressive) s.pStream->forgetHistory();
  // Replaces whatever table pointers the parse left with the master's. Only pointers are copied,
  // so the master must outlive this state.
  if (const DecoderInfo* m = s.pTableMaster) {
    for (int i = 0; i < 4; ++i) {
      s.pQuantTbl[i] = m->pQuantTbl[i];
      s.pDcHuffTbl[i] = m->pDcHuffTbl[i];
      s.pAcHuffTbl[i] = m->pAcHuffTbl[i];
    }
  }
  out = &s;
  return st;
}

const DecoderInfo* tableMasterFor(const DecoderInfo* mapped) {
  // The narrowed range table is built by prepareSharedTables or by a decode that asked for it;
  // without both range tables a borrower would have nothing to point at in buildRangeTables.
  if (mapped == nullptr || mapped->pMarkers == nullptr || mapped->pMarkers->sofKind != kBaseline ||
      mapped->rangeStore.empty() || mapped->narrowRangeStore.empty())
    return nullptr;
  return mapped;
}

// Derives the geometry from the frame header's sizes and sampling factors, which must be nonzero
// because they are divided by. For a width of 100 and factors 2 and 1, the MCU is 16 wide, the
// components are 13 and 7 blocks wide, and the second has 50 samples per row.
Status prepareComponents(DecoderInfo& s) {
  if (s.imageWidth == 0 || s.imageHeight == 0) return Status::Corrupt;
  s.mcuWidth = static_cast<uint8_t>(8 * s.maxHSampFactor);
  s.mcuHeight = static_cast<uint8_t>(8 * s.maxVSampFactor);
  const uint32_t W = s.imageWidth, H = s.imageHeight;
  for (int c = 0; c < s.numComponents; ++c) {
    ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    if (s.maxHSampFactor % k.hSampFactor != 0 || s.maxVSampFactor % k.vSampFactor != 0)
      return Status::Unsupported;  // non-integral sampling ratio
    k.widthInBlocks = ceilDiv(W * k.hSampFactor, s.mcuWidth);
    k.heightInBlocks = ceilDiv(H * k.vSampFactor, s.mcuHeight);
    k.downsampledWidth = static_cast<uint16_t>(ceilDiv(W * k.hSampFactor, s.maxHSampFactor));
    k.downsampledHeight = static_cast<uint16_t>(ceilDiv(H * k.vSampFactor, s.maxVSampFactor));
    // Rounded up at the decode's scale, scaleNum / 2^scaleShift: 50 samples at 1/2 give (50 + 1)
    // >> 1 = 25.
    k.scaledWidth = static_cast<uint16_t>(
        (k.downsampledWidth * s.scaleNum + (1u << s.scaleShift) - 1) >> s.scaleShift);
    k.dctHScaledSize = k.dctVScaledSize = 8;
  }
  s.totalIMcuRows = ceilDiv(H, s.mcuHeight);
  return Status::Ok;
}

// Widens the requested rectangle to whole MCUs and turns that span into sample columns for each
// component. With crop, x0 = 20, width = 30 and MCUs 16 pixels wide, MCUs 1 to 3 are decoded and
// originX is 16.
void setOutputWindow(DecoderInfo& s, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height,
                     bool crop) {
  ZIRKJ_OutputWindow& w = s.window;
  // Clears the columns of components that this picture lacks, along with any earlier window.
  w = ZIRKJ_OutputWindow{};
  w.x0 = x0, w.y0 = y0, w.width = width, w.height = height;
  w.crop = crop;
  // MCU sides in picture pixels at the decode's scale.
  const uint32_t full = s.mcuWidth != 0 ? s.mcuWidth : 8;
  // At least 1, because the sides divide below: an 8-pixel MCU at 1/16 would otherwise come out as
  // 0.
  const uint32_t mw = std::max<uint32_t>(1, (full * s.scaleNum) >> s.scaleShift);
  const uint32_t mh =
      std::max<uint32_t>(1, ((s.mcuHeight != 0 ? s.mcuHeight : 8u) * s.scaleNum) >> s.scaleShift);
  // A whole picture decodes every column, whatever part of it reaches the writers.
  const uint32_t firstMcu = crop ? x0 / mw : 0;
  // The uncropped count uses the unscaled width with the unscaled MCU side, so rounding of the
  // scaled side cannot change it.
  const uint32_t endMcu = crop ? ceilDiv(x0 + width, mw) : ceilDiv(s.imageWidth, full);
  w.originX = firstMcu * mw;
  w.firstIMcuRow = crop ? y0 / mh : 0;
  for (int c = 0; c < s.numComponents && c < kMaxComponents; ++c) {
    const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    const uint32_t perMcu = k.hSampFactor * k.dctHScaledSize;
    w.firstCol[c] = firstMcu * perMcu;
    // Tested before subtracting, since the difference is unsigned and would wrap for a window that
    // starts past the component's last column.
    const uint32_t have = k.scaledWidth > w.firstCol[c] ? k.scaledWidth - w.firstCol[c] : 0;
    const uint32_t want = (endMcu - firstMcu) * perMcu;
    // The last MCU may reach past the component's edge: with firstCol 8, three MCUs of 8 columns
    // and a scaledWidth of 25, 24 are wanted but 17 remain.
    w.cols[c] = want < have ? want : have;
  }
}

namespace {

// Decode mode 1 at full size: each AC value of a table finer than the reference is scaled down
// toward the reference by its ratio (13-bit fixed point, by zigzag position).
// A state that borrows its tables finds the ratios filled by its master.
void fillRatios(DecoderInfo& s) {
  const ZIRKJ_QuantTbl* luma = s.pQuantTbl[s.pCompInfo[0].quantTblNo & 3];
  if (luma == nullptr) return;
  bool fine = false;
  // One AC value below half its reference is enough: 2 against 5 counts, 3 does not.
  for (int k = 1; k < 64; ++k) fine = fine || 2 * int32_t{luma->value[k]} < kRefLuma[k];
  s.fineQuantTables = fine ? 1 : 0;
  // A borrowing state still needs its own fineQuantTables flag, so it leaves only after setting
  // it.
  if (!fine || s.pTableMaster != nullptr) return;
  for (int t = 0; t < 4; ++t) {
    if (s.quantStore[t].empty()) continue;
    ZIRKJ_QuantTbl& q = s.quantStore[t][0];
    // The reference of the first component that uses the table.
    const int32_t* ref = kRefChroma;
    for (int c = 0; c < s.numComponents; ++c)
      if ((s.pCompInfo[c].quantTblNo & 3) == t) {
        ref = c == 0 ? kRefLuma : kRefChroma;
        break;
      }
    for (int k = 1; k < 64; ++k) {
      // Ratios are stored by zigzag position but values and references by natural order, hence the
      // mapping. A value of 5 against 20 gives a quarter of kUnitRatio; a value at or above its
      // reference gives kUnitRatio, which is no change.
      const int n = kNaturalOrder[k];
      q.ratio[k] = q.value[n] < ref[n] ? q.value[n] * kUnitRatio / ref[n] : kUnitRatio;
    }
  }
}

}  // namespace

// Works on one scan component at a time. If the stream defined only table 2, a request for 0 or 1
// fills both with copies, and a request for 3 fails.
Status supplyScanQuantTable(DecoderInfo& s, const ZIRKJ_ComponentInfo& c, bool mayCopy) {
  const uint32_t id = c.quantTblNo & 3u;
  if (s.pQuantTbl[id] != nullptr) return Status::Ok;
  // A state that reads its master's tables finds them complete, or its master failed first.
  if (!mayCopy || s.pQuantTbl[0] != nullptr || s.pTableMaster != nullptr) return Status::Corrupt;
  // Table 0 is known to be missing here, so the search starts at 1.
  uint32_t lowest = 1;
  while (lowest < 4 && s.pQuantTbl[lowest] == nullptr) ++lowest;
  if (lowest == 4 || id > lowest) return Status::Corrupt;
  for (uint32_t i = 0; i < lowest; ++i) {
    s.quantStore[i] = Buffer<ZIRKJ_QuantTbl>::allocate(1);
    if (s.quantStore[i].empty()) return Status::OutOfMemory;
    // A full copy rather than a second pointer, so that fillRatios can give each table ratios
    // against its own reference.
    s.quantStore[i][0] = *s.pQuantTbl[lowest];
    s.pQuantTbl[i] = s.quantStore[i].data();
  }
  return Status::Ok;
}

Status buildMultipliers(DecoderInfo& s) {
  // The AAN kernels of 3/8 and the DC-only drivers below 1/8 take AAN-scaled multipliers.
  const bool aan = s.scaleNum == 3 || s.scaleShift >= 4;
  for (int c = 0; c < s.numComponents; ++c) {
    ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    // The buffer is kept between calls and only its contents are rewritten.
    if (s.multStore[c].empty()) s.multStore[c] = Buffer<int32_t>::allocate(64);
    if (s.multStore[c].empty()) return Status::OutOfMemory;
    int32_t* m = s.multStore[c].data();
    const ZIRKJ_QuantTbl* q = s.pQuantTbl[k.quantTblNo & 3];
    k.pQuantTbl = q;
    const int32_t* ref = c == 0 ? kRefLuma : kRefChroma;
    for (int i = 0; i < 64; ++i) {
      m[i] = q != nullptr ? q->value[i] : ref[i];
      if (aan) m[i] = (m[i] * int32_t{kAanScale[i]}) >> 2;
    }
    k.pIDctMult = m;
  }
  // Runs after the loop and only for full-size baseline decodes in mode 1; other decodes leave the
  // ratios and the flag as they were.
  if (s.decodeMode == 1 && s.scaleShift == 0 && s.pMarkers != nullptr &&
      s.pMarkers->sofKind == kBaseline)
    fillRatios(s);
  return Status::Ok;
}

Status buildRangeTables(DecoderInfo& s, bool narrowChroma) {
  // Borrowed tables are the master's own buffers, so they must already be filled, which
  // tableMasterFor checks.
  if (const DecoderInfo* m = s.pTableMaster) {
    s.pRangeLimit = m->rangeStore.data() + kRangeIdentity;
    s.pRangeLimitChroma =
        narrowChroma ? m->narrowRangeStore.data() + kRangeIdentity : s.pRangeLimit;
    return Status::Ok;
  }
  s.rangeStore = Buffer<uint8_t>::allocate(kRangeTableBytes);
  if (s.rangeStore.empty()) return Status::OutOfMemory;
  fillRangeTable(s.rangeStore.data(),
                 [](int i) { return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i)); });
  s.pRangeLimit = s.rangeStore.data() + kRangeIdentity;
  s.pRangeLimitChroma = s.pRangeLimit;
  if (narrowChroma) {
    s.narrowRangeStore = Buffer<uint8_t>::allocate(kRangeTableBytes);
    if (s.narrowRangeStore.empty()) return Status::OutOfMemory;
    // Compresses 16..240 to 23..233 around a fixed centre: 16 gives -13440 / 128 + 128 = 23, 128
    // stays 128, and 240 gives 233. The constants outside that range therefore join without a
    // step.
    fillRangeTable(s.narrowRangeStore.data(), [](int i) {
      if (i < 16) return uint8_t{23};
      if (i > 240) return uint8_t{233};
      return static_cast<uint8_t>((120 * (i - 16) - 13440) / 128 + 128);
    });
    s.pRangeLimitChroma = s.narrowRangeStore.data() + kRangeIdentity;
  }
  return Status::Ok;
}

Status prepareSharedTables(DecoderInfo& s) {
  // A filled narrowed table means that both tables exist, so a repeated call does not rebuild
  // them.
  if (s.narrowRangeStore.empty()) {
    const Status st = buildRangeTables(s, true);
    if (!ok(st)) return st;
    // The state's own decodes had not chosen the narrowed table.
    s.pRangeLimitChroma = s.pRangeLimit;
  }
  // Done whatever the map state's own decode mode is, because borrowers never fill ratios
  // themselves.
  if (s.pMarkers != nullptr && s.pMarkers->sofKind == kBaseline && s.numComponents > 0)
    fillRatios(s);
  return Status::Ok;
}

}  // namespace yav::jpeg
