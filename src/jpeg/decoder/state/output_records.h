// Records of the output stage inside a decoding state: the main buffer that the inverse DCT
// fills, the upsampler that brings each component to full resolution, and the window of the
// picture that reaches the writers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/buffer.h"
#include "runtime/tap_stepper.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
constexpr int kOutputComponents = 4;
// Row groups of a main-buffer row list: an iMCU row of 8 groups and two of context.
constexpr uint32_t kListGroups = 10;
constexpr uint32_t kListRowsPerFactor = 8;  // M: rows of one block side at full size
// Pointers of a component's two row lists, per unit of its vertical factor.
constexpr uint32_t kListStorePerFactor = 24;
}  // namespace yav::jpeg

// The rectangle of scaled-picture columns and rows that a decode produces (whole-image decodes
// use the whole picture), and the columns decoded for it. Decoding starts at a whole MCU:
// column 0 of the sample rows and colour rows is picture column originX, which is component
// c's sample column firstCol[c]; cols[c] samples of component c are decoded from there.
struct ZIRKJ_OutputWindow {
  uint32_t x0 = 0, y0 = 0;
  uint32_t width = 0, height = 0;
  uint32_t originX = 0;
  uint32_t firstIMcuRow = 0;  // the iMCU row that holds row y0
  uint32_t firstCol[4] = {};
  uint32_t cols[4] = {};
  bool crop = false;  // a rectangle of the picture, stored from the buffer's start
};

struct ZIRKJ_Upsampler {
  uint8_t hExpand[4];
  uint8_t vExpand[4];
  uint32_t nextRowOut;  // rows of the current row group already handed out
  uint32_t rowsToGo;    // image rows not yet handed out
  uint32_t rowGroupHeight[4];
  uint8_t** pColorBuf[4];  // rows the converter reads: a colour buffer or the main buffer's list
  ZIRKJ_UpsampleProc pUpsample[4];
};

struct ZIRKJ_MainBuffer {
  uint32_t bufferFull;
  uint8_t whichList;
  uint8_t contextState;
  uint32_t rowGroupsAvail;
  uint32_t iMcuRowCtr;
  uint32_t rowGroupCtr;    // row groups used in the current iMCU row, in full-scale units
  uint8_t** pXList[2][4];  // per list set, each component's list of row pointers
  uint8_t** pSampleArray[4];
  uint8_t** pListStore[4];
  uint32_t sampleAlign[4];
};

// Where the iMCU row being decoded stands, and the blocks of one MCU.
struct ZIRKJ_iMcuController {
  uint32_t mcuCtr;             // MCU column at which a failed row stopped
  uint32_t mcuVertOffset;      // MCU row at which a failed row stopped
  uint32_t mcuRowsPerIMcuRow;  // MCU rows of the scan in this iMCU row
  alignas(16) int16_t block[10][64];
  int16_t* pBlock[10];
};

struct ZIRKJ_OutputFuncs {
  ZIRKJ_ColorConvertProc pColorConvert;
  ZIRKJ_MergedWriteProc pMergedWrite;
};

namespace yav::jpeg {

// Owned storage behind the records: per component the sample array (rows and samples), both
// row lists, and the colour buffer with its row pointers.
struct OutputStore {
  bool decided = false;  // a repeated set-up keeps the first call's decisions
  ZIRKJ_Upsampler upsampler{};
  ZIRKJ_MainBuffer mainBuf{};
  Buffer<uint8_t*> sampleRows[kOutputComponents];
  Buffer<uint8_t> samples[kOutputComponents];
  size_t sampleStride[kOutputComponents] = {};
  Buffer<uint8_t*> lists[kOutputComponents];
  Buffer<uint8_t*> colorRows[kOutputComponents];
  Buffer<uint8_t> colorSamples[kOutputComponents];
  // Resampling: one row of packed sums per output column, and per output column the source
  // columns of its first-quarter, third-quarter and centre points.
  Buffer<uint32_t> accRow;
  Buffer<uint32_t> columns;  // 3 x convWidth: first, third, centre
  Buffer<int32_t> dcSums;    // averaged DC values of the 1/16 drivers, per MCU pair
  // The part of the resampled picture that is stored: the whole of it, or a crop's rectangle
  // (width 0 until the resampler is prepared). A region decoded from the maps samples the
  // nearest source sample in 16.16 steps instead of the quarter points.
  uint32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  bool nearest = false;
  uint32_t nearestRowStep = 0;
  uint32_t nextOutRow = 0;  // the output row whose points come next
  bool rowOpen = false;     // its first-quarter row is in accRow, the third is awaited
  // Source rows of the next output row's first-quarter, third-quarter and centre points, and
  // the steppers that give those of the rows after it.
  int64_t firstRow = 0, thirdRow = 0, centreRow = 0;
  TapStepper firstRows{1, 1, 0}, thirdRows{1, 1, 0}, centreRows{1, 1, 0};
};

}  // namespace yav::jpeg
