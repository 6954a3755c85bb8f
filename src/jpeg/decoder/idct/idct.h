// Inverse DCT kernels as families: one row of the kernel table per output shape, holding the
// plain kernel and its faster twins, and the one chooser that installs a state's kernels from it
// at set-up. The kernels themselves are declared in kernels.h.
#pragma once

#include <cstdint>

#include "jpeg/decoder/state/decoder_info.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {

// What a block of coefficients becomes, and by which arithmetic.
enum class KernelShape : uint8_t {
  // Accurate integer kernels (13-bit fixed point; plain multipliers), w x h samples.
  Accurate8x8,
  Accurate4x4,
  Accurate2x2,
  Accurate1x1,
  Accurate8x4,
  Accurate4x8,
  Accurate4x2,
  Accurate2x4,
  Accurate2x1,
  Accurate1x2,
  // Pruned AAN kernels (AAN-scaled multipliers): 3x3 at 3/8, and 2x2, 2x1 and 1x1.
  Aan3x3,
  Aan2x2,
  Aan2x1,
  Aan1x1,
  // The fast AAN set with 8-bit constants (AAN-scaled multipliers): 8x8, and 4x4.
  FastAan8x8,
  FastAan4x4,
};

// How a twin maps its results to samples.
enum class RangeKind : uint8_t {
  Table,  // through the range table given, whatever it holds
  Clamp,  // as the plain clamp, computed in place: only where the table given is that clamp
};

// One twin of a kernel per range kind, both null where the twin does not exist.
struct KernelForms {
  ZIRKJ_IDctProc table;
  ZIRKJ_IDctProc clamp;
  ZIRKJ_IDctProc of(RangeKind kind) const { return kind == RangeKind::Clamp ? clamp : table; }
};

// A row of the kernel table. Every twin gives the plain kernel's samples for every block.
struct KernelRow {
  KernelShape shape;
  uint8_t width, height;  // samples a block writes
  bool flatWhenDcOnly;    // a block of DC alone is dcOnlySample at every sample (dc_only.h)
  ZIRKJ_IDctProc door;    // the exported name, which the host's dispatch tables hold
  ZIRKJ_IDctProc plain;   // what the row computes, in plain C++
  KernelForms lanes;      // 32-bit lanes in the compiler's vector types, for any processor
  KernelForms avx2;       // AVX2 lanes (x86-64, where cpuHasAvx2())
  KernelForms narrow;     // AVX2 16-bit multiply-adds, 32-bit lanes where values could leave them
  KernelForms topLeft;    // AVX2, for blocks whose coefficients all lie in the top-left 4x4
};

// The row of a shape.
const KernelRow& kernelRow(KernelShape shape);
// Every row, in the order of KernelShape.
const KernelRow* kernelRowsBegin();
const KernelRow* kernelRowsEnd();
// The accurate row that writes w x h samples per block (each side 1, 2, 4 or 8, neither more
// than twice the other), or null.
const KernelRow* kernelRowForSize(uint32_t w, uint32_t h);
// The row whose exported or plain kernel is `kernel`, or null: for kernels a host hands in.
const KernelRow* kernelRowOf(ZIRKJ_IDctProc kernel);

// The slots of the full-size dispatch: one per last-coefficient position, capped at 28.
constexpr int kFullSizeSlots = 29;
constexpr int kLastFullSizeSlot = kFullSizeSlots - 1;
// The slots of a reduced scale's dispatch (last positions 0..5, and 6 for every later one).
constexpr int kScaledSlots = 7;
constexpr int kLastScaledSlot = kScaledSlots - 1;
// The last slot whose blocks have every coefficient in the top-left 4x4 (zigzag positions 0..9).
constexpr int kLastTopLeftSlot = 9;

// The fastest form of a row on this processor, for the blocks of full-size slot `slot`, whose
// last coefficient lies at zigzag position `slot` (or later, for the last slot).
ZIRKJ_IDctProc fastestForm(const KernelRow& row, RangeKind kind, int slot = kLastFullSizeSlot);
// Whether the row's kernels give a DC-only block of a component with w x h sample blocks its one
// sample.
inline bool flatWhenDcOnly(const KernelRow& row, uint32_t w, uint32_t h) {
  return row.flatWhenDcOnly && row.width == w && row.height == h;
}

// Installs the state's kernels for its scale, block sizes and range tables: pIDct, the
// per-component pIDctTopLeft and idctFlatWhenDcOnly, and pCoefRowIdct. Called at set-up, once
// the blocks are sized; the rows read what it chose.
void chooseIdctKernels(DecoderInfo& s);

}  // namespace yav::jpeg
