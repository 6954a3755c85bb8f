// The kernel table, one row per output shape, and the one chooser that installs a state's
// kernels from it.
#include <iterator>

#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/idct/kernels.h"
#include "runtime/cpu_features.h"

namespace yav::jpeg {

namespace {

constexpr KernelForms kNone{nullptr, nullptr};

// The AVX2 kernels exist on x86-64 alone.
#if defined(__x86_64__)
#define YAV_AVX2_FORMS(kernel) \
  KernelForms { kernel, kernel##PlainRange }
#else
#define YAV_AVX2_FORMS(kernel) kNone
#endif
#define YAV_LANE_FORMS(kernel) \
  KernelForms { kernel, kernel##PlainRange }

// In the order of KernelShape. Every accurate kernel gives a DC-only block its one sample
// (dc_only.h); the AAN kernels truncate instead.
constexpr KernelRow kRows[] = {
    {KernelShape::Accurate8x8, 8, 8, true, ZIRKJ_DoIdct_islow, idctIslow, kNone,
     YAV_AVX2_FORMS(idctIslowAvx2), kNone, YAV_AVX2_FORMS(idctIslowAvx2TopLeft)},
    {KernelShape::Accurate4x4, 4, 4, true, ZIRKJ_DoIdct_4x4, idct4x4, YAV_LANE_FORMS(idct4x4Lanes),
     YAV_AVX2_FORMS(idct4x4Avx2), YAV_AVX2_FORMS(idct4x4Avx2Narrow), kNone},
    {KernelShape::Accurate2x2, 2, 2, true, ZIRKJ_DoIdct_2x2, idct2x2, YAV_LANE_FORMS(idct2x2Lanes),
     YAV_AVX2_FORMS(idct2x2Avx2), YAV_AVX2_FORMS(idct2x2Avx2Narrow), kNone},
    {KernelShape::Accurate1x1, 1, 1, true, ZIRKJ_DoIdct_1x1, idct1x1, kNone, kNone, kNone, kNone},
    {KernelShape::Accurate8x4, 8, 4, true, ZIRKJ_DoIdct_8x4, idct8x4, YAV_LANE_FORMS(idct8x4Lanes),
     YAV_AVX2_FORMS(idct8x4Avx2), YAV_AVX2_FORMS(idct8x4Avx2Narrow), kNone},
    {KernelShape::Accurate4x8, 4, 8, true, ZIRKJ_DoIdct_4x8, idct4x8, YAV_LANE_FORMS(idct4x8Lanes),
     YAV_AVX2_FORMS(idct4x8Avx2), kNone, kNone},
    {KernelShape::Accurate4x2, 4, 2, true, ZIRKJ_DoIdct_4x2, idct4x2, YAV_LANE_FORMS(idct4x2Lanes),
     YAV_AVX2_FORMS(idct4x2Avx2), kNone, kNone},
    {KernelShape::Accurate2x4, 2, 4, true, ZIRKJ_DoIdct_2x4, idct2x4, kNone, kNone, kNone, kNone},
    {KernelShape::Accurate2x1, 2, 1, true, ZIRKJ_DoIdct_2x1, idct2x1, kNone, kNone, kNone, kNone},
    {KernelShape::Accurate1x2, 1, 2, true, ZIRKJ_DoIdct_1x2, idct1x2, kNone, kNone, kNone, kNone},
    {KernelShape::Aan3x3, 3, 3, false, ZIRKJ_DoIdct_8to3, idct8to3, kNone, kNone, kNone, kNone},
    {KernelShape::Aan2x2, 2, 2, false, ZIRKJ_DoIdct_4to1, idct4to1, kNone, kNone, kNone, kNone},
    {KernelShape::Aan2x1, 2, 1, false, ZIRKJ_DoIdct_4to1_CBCR, idct4to1Chroma, kNone, kNone, kNone,
     kNone},
    {KernelShape::Aan1x1, 1, 1, false, ZIRKJ_DoIdct_8to1, idct8to1, kNone, kNone, kNone, kNone},
    {KernelShape::FastAan8x8, 8, 8, false, ZIRKJ_DoIdct, ZIRKJ_DoIdct, kNone, kNone, kNone, kNone},
    {KernelShape::FastAan4x4, 4, 4, false, ZIRKJ_DoIdct_2to1, ZIRKJ_DoIdct_2to1, kNone, kNone,
     kNone, kNone},
};

#undef YAV_AVX2_FORMS
#undef YAV_LANE_FORMS

constexpr bool rowsInShapeOrder() {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<size_t>(kRows[i].shape) != i) return false;
  return true;
}
static_assert(rowsInShapeOrder(), "kRows follows KernelShape");

// The accurate rows by block side, 8 >> scale shift.
constexpr KernelShape kAccurateByShift[] = {KernelShape::Accurate8x8, KernelShape::Accurate4x4,
                                            KernelShape::Accurate2x2, KernelShape::Accurate1x1};

// The row of every block at a reduced scale without per-component sizes.
KernelShape scaledShape(const DecoderInfo& s) {
  if (s.scaleShift == 3 && s.scaleNum == 3) return KernelShape::Aan3x3;
  return kAccurateByShift[s.scaleShift];
}

bool haveAvx2() {
#if defined(__x86_64__)
  static const bool avx2 = cpuHasAvx2();
  return avx2;
#else
  return false;
#endif
}

}  // namespace

const KernelRow& kernelRow(KernelShape shape) { return kRows[static_cast<size_t>(shape)]; }
const KernelRow* kernelRowsBegin() { return std::begin(kRows); }
const KernelRow* kernelRowsEnd() { return std::end(kRows); }

const KernelRow* kernelRowForSize(uint32_t w, uint32_t h) {
  for (const KernelRow& row : kRows)
    if (row.shape <= KernelShape::Accurate1x2 && row.width == w && row.height == h) return &row;
  return nullptr;
}

const KernelRow* kernelRowOf(ZIRKJ_IDctProc kernel) {
  for (const KernelRow& row : kRows)
    if (kernel != nullptr && (row.door == kernel || row.plain == kernel)) return &row;
  return nullptr;
}

// Without AVX2 the 32-bit lane multiplies of x86-64 are slower than the plain kernels; other
// processors take the lanes.
ZIRKJ_IDctProc fastestForm(const KernelRow& row, RangeKind kind, int slot) {
  if (haveAvx2()) {
    if (slot <= kLastTopLeftSlot && row.topLeft.of(kind) != nullptr) return row.topLeft.of(kind);
    if (row.narrow.of(kind) != nullptr) return row.narrow.of(kind);
    if (row.avx2.of(kind) != nullptr) return row.avx2.of(kind);
    return row.plain;
  }
#if !defined(__x86_64__)
  if (row.lanes.of(kind) != nullptr) return row.lanes.of(kind);
#endif
  return row.plain;
}

// Full size takes the accurate 8x8 kernel, which both full-size dispatch tables of the host hold
// (with and without ZIRK_OPT_ISLOW_TABLE); the reduced scales take the row of their block, and
// per-component sizes each component's own.
void chooseIdctKernels(DecoderInfo& s) {
  const RangeKind kind = s.pRangeLimitChroma == s.pRangeLimit ? RangeKind::Clamp : RangeKind::Table;
  const KernelRow& full = kernelRow(KernelShape::Accurate8x8);
  for (int i = 0; i < kFullSizeSlots; ++i) s.pIDct[i] = fastestForm(full, kind, i);
  s.pCoefRowIdct = s.scaleShift < std::size(kAccurateByShift)
                       ? fastestForm(kernelRow(kAccurateByShift[s.scaleShift]), kind)
                       : nullptr;
  for (ZIRKJ_IDctProc& k : s.pIDctTopLeft) k = nullptr;
  for (bool& flat : s.idctFlatWhenDcOnly) flat = false;
  if (s.scaleShift == 0 || s.scaleShift > 3) return;
  for (int c = 0; c < s.numComponents; ++c) {
    const ZIRKJ_ComponentInfo& k = s.pCompInfo[c];
    const uint32_t w = k.dctHScaledSize, h = k.dctVScaledSize;
    if (s.perCompIdct != 0) {
      // Every component goes through the plain range table here, in the slot of its frame
      // position; an 8x8 component takes the full-size decode's shorter twin where it would.
      const KernelRow* row = kernelRowForSize(w, h);
      s.pIDct[c] = row != nullptr ? fastestForm(*row, RangeKind::Clamp) : nullptr;
      if (row == nullptr) continue;
      ZIRKJ_IDctKernel* const topLeft = fastestForm(*row, RangeKind::Clamp, kLastTopLeftSlot);
      if (topLeft != s.pIDct[c]) s.pIDctTopLeft[k.index & 3] = topLeft;
      s.idctFlatWhenDcOnly[k.index & 3] = flatWhenDcOnly(*row, w, h);
    } else {
      s.idctFlatWhenDcOnly[k.index & 3] = flatWhenDcOnly(kernelRow(scaledShape(s)), w, h);
    }
  }
  if (s.perCompIdct != 0) return;
  ZIRKJ_IDctKernel* const kernel = fastestForm(kernelRow(scaledShape(s)), kind);
  for (int i = 0; i < kScaledSlots; ++i) s.pIDct[i] = kernel;
}

}  // namespace yav::jpeg
