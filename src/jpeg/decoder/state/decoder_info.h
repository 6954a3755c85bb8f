// The JPEG decoding state: the frame and the current scan, the tables read from the stream,
// the entropy decoder, the output geometry and the stages chosen for one decode.
//
// Ownership: every `...Store` / pool member is owned storage (released by the destructor);
// the `p...` table pointers are what the stages read, and point either into this state's own
// storage or, for a state that borrows (a region child), into its master's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/state/input_window.h"
#include "jpeg/decoder/state/output_records.h"
#include "jpeg/decoder/state/region_map.h"
#include "runtime/buffer.h"
#include "runtime/status.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
constexpr int kMaxComponents = 4;
constexpr int kMaxBlocksInMcu = 10;
// A quantisation ratio of 1.0 in 13-bit fixed point.
constexpr int32_t kUnitRatio = 8192;
constexpr int kMaxHuffTables = 120;
constexpr int kMaxScans = 30;
constexpr uint32_t kMaxImageSide = 50000;

enum ColorSpace : uint8_t {
  kColorUnknown = 0,
  kColorGray = 1,
  kColorRgb = 2,
  kColorYCbCr = 3,
  kColorCmyk = 4,
  kColorYcck = 5,
};
enum SofKind : uint8_t { kNoFrame = 0, kBaseline = 1, kProgressive = 2 };
}  // namespace yav::jpeg

struct ZIRKJ_HuffTbl {
  uint8_t bits[17];  // [1..16]: codes of each length
  uint8_t huffval[256];
};

struct ZIRKJ_QuantTbl {
  uint16_t value[64];  // natural order
  int32_t ratio[64];
};

struct ZIRKJ_DerivedTbl {
  int32_t maxCode[18];  // [l]: largest code of length l, -1 when none; [17] ends every search
  int32_t valOffset[17];
  const ZIRKJ_HuffTbl* pHuffTbl;
  int32_t lookAhead[256];  // (length << 8) | symbol for codes of up to 8 bits, else 0x900
  // By the next 11 bits: (value << 16) | (symbol << 8) | bits, where bits and value take in
  // the value bits when they lie inside the 11 (value 0 otherwise); 0 when no code fits.
  uint32_t fast[2048];
};

struct ZIRKJ_MarkerFlags {
  uint32_t discardedBytes;
  uint8_t nextRestartNo;
  uint8_t sofKind;
  uint8_t sawSOS;
  uint8_t sawDHT;
  uint8_t sawDQT;
  uint8_t sawJFIF;
  uint8_t sawAdobe;
  uint8_t adobeTransform;
  uint8_t compId[4];
};

struct ZIRKJ_ComponentInfo {
  uint8_t id;
  uint8_t index;  // position in the frame
  uint8_t hSampFactor;
  uint8_t vSampFactor;
  uint8_t quantTblNo;
  uint8_t dcTblNo;
  uint8_t acTblNo;
  uint32_t dctHScaledSize;
  uint32_t dctVScaledSize;
  uint16_t downsampledWidth;
  uint16_t downsampledHeight;
  uint16_t scaledWidth;
  uint32_t widthInBlocks;  // blocks that hold image samples (an MCU row may have more)
  uint32_t heightInBlocks;
  uint32_t mcuBlocksWide;
  uint32_t mcuBlocksHigh;
  uint32_t mcuBlocks;
  uint32_t mcuSampleWidth;
  uint32_t lastColWidth;
  uint32_t lastRowHeight;
  uint32_t ownColorBuf;
  const ZIRKJ_QuantTbl* pQuantTbl;
  const int32_t* pIDctMult;
};

// Bit reader and predictors of the scan being decoded. bitsLeft is 0..32 between MCUs and holds
// only real stream bits, so that a snapshot of these fields is a complete reader position.
struct ZIRKJ_HuffDecState {
  uint8_t insufficientData;
  uint32_t bitBuf;
  int32_t bitsLeft;
  int32_t lastDcVal[4];
  uint32_t restartsToGo;
  const ZIRKJ_DerivedTbl* pDcDerived[4];
  const ZIRKJ_DerivedTbl* pAcDerived[4];
  const uint32_t* pAcSkip[4];  // skip table of each AC table id, when built
  const ZIRKJ_DerivedTbl* pBlkDcDerived[10];
  const ZIRKJ_DerivedTbl* pBlkAcDerived[10];
  const uint32_t* pBlkAcSkip[10];
  const int32_t* pBlkIDctMult[10];
  const int32_t* pBlkQuantRatio[10];  // by zigzag position; null reads as all 8192 (1.0)
};

// A complete entropy-decoder position: enough to leave a scan and come back to it.
struct ZIRKJ_EntropySnapshot {
  uint32_t streamPos;  // stream position of the next unread byte
  uint32_t bitBuf;
  int32_t bitsLeft;
  int32_t lastDcVal[4];
  uint32_t restartsToGo;
  uint32_t eobRun;
  uint32_t unreadMarker;
  uint8_t nextRestartNo;
  uint8_t insufficientData;
  uint8_t flags;  // region-map entries: kEntryComplete once the MCU at the entry was decoded
};

// The position after one MCU as a second scan thread records it, for the searching dual
// decoders: where the main pass's reader stands at the same point of the data, the second
// thread's records from there on are valid for it. streamPos is the next unread byte.
struct ZIRKJ_DualScanRecord {
  uint32_t streamPos;
  uint32_t unreadMarker;
  uint32_t bitBuf;
  uint32_t reserved;
  uint16_t bytesLeft;
  uint16_t restartsToGo;
  uint16_t nextRestartNo;
  int8_t bitsLeft;
  uint8_t flags;
  int16_t dcDiff[10];
};

// One progressive scan, as parsed, with its tables and where its decoding stands.
struct ZIRKJ_ScanInfo {
  uint8_t compsInScan;
  uint8_t compIndex[4];  // frame indexes of the scan's components, in scan order
  uint8_t Ss, Se, Ah, Al;
  uint32_t restartInterval;
  const ZIRKJ_DerivedTbl* dc[4];  // per scan component
  const ZIRKJ_DerivedTbl* ac[4];
  ZIRKJ_EntropySnapshot position;
};

// Where the picture starts in a buffer laid out as the request: byte offsets of the first
// pixel (packed) or of the first sample of each plane (planar), and, unturned, the offset
// of the first pixel inside its row (bytes packed, samples planar).
struct ZIRKJ_OutputOffsets {
  ptrdiff_t first[3] = {};
  ptrdiff_t column = 0;
};

struct ZIRKJ_DecoderInfo {
  // Frame and scan geometry.
  uint8_t numComponents = 0;
  uint8_t maxHSampFactor = 0;
  uint8_t maxVSampFactor = 0;
  uint8_t mcuWidth = 0;
  uint8_t mcuHeight = 0;
  uint8_t colorSpace = 0;
  uint8_t compsInScan = 0;
  uint8_t blocksInMcu = 0;
  uint16_t imageWidth = 0;
  uint16_t imageHeight = 0;
  uint32_t outputRow = 0;
  uint32_t mcusPerRow = 0;
  uint32_t mcuRows = 0;
  uint32_t mcuMembership[10] = {};
  uint32_t totalIMcuRows = 0;
  uint32_t unreadMarker = 0;
  uint32_t iMcuRow = 0;
  uint32_t restartInterval = 0;
  int32_t firstScanComps = 0;
  // The first scan holds DC at full precision (Ss 0, Ah 0, Al 0): no DC refinement can follow.
  bool firstScanFinalDc = false;
  uint32_t mcuCol = 0;        // MCU column being decoded
  uint32_t mcuRowInIMcu = 0;  // MCU row inside the iMCU row

  // Tables and records. Pointers name what the stages use; the stores below own.
  const uint8_t* pRangeLimit = nullptr;        // identity part; kernels get it + 128
  const uint8_t* pRangeLimitChroma = nullptr;  // components 1-3
  yav::jpeg::InputWindow* pStream = nullptr;   // borrowed
  ZIRKJ_MarkerFlags* pMarkers = nullptr;
  const ZIRKJ_QuantTbl* pQuantTbl[4] = {};
  const ZIRKJ_HuffTbl* pDcHuffTbl[4] = {};
  const ZIRKJ_HuffTbl* pAcHuffTbl[4] = {};
  ZIRKJ_ComponentInfo* pCompInfo = nullptr;
  ZIRKJ_ComponentInfo* pScanComp[4] = {};
  ZIRKJ_HuffDecState* pHuffState = nullptr;

  // Current scan.
  uint32_t Ss = 0, Se = 0, Ah = 0, Al = 0;
  uint32_t scanCompIndex = 0;
  uint32_t eobRun = 0;
  uint32_t scanCount = 0;

  // Output geometry (set up before the stages).
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  uint32_t exactScale = 0;
  uint32_t scaleShift = 0;
  uint32_t scaleNum = 1;
  uint32_t scaleDenom = 1;
  uint16_t scaledWidth = 0;
  uint16_t scaledHeight = 0;
  int32_t srcWidth = 0, srcHeight = 0, srcX = 0, srcY = 0;
  int32_t convWidth = 0, convHeight = 0;
  int32_t reqWidth = 0, reqHeight = 0;
  uint32_t outputFormat = 0;
  uint32_t rotation = 0;
  int32_t rowsWritten = 0;
  int32_t totalOutRows = 0;
  // Scaled decodes: each component's kernel writes its own block size (perCompIdct), or every
  // kernel writes minDctScaledSize samples per block side.
  uint32_t perCompIdct = 0;
  uint32_t maxDctScaledSize = 8, minDctScaledSize = 8;
  uint32_t minDctHScaledSize = 8, minDctVScaledSize = 8;
  uint32_t upscaleX = 0, upscaleY = 0;  // quarter points of the first output row, vertically
  uint32_t fineQuantTables = 0;         // decode mode 1: a table finer than the reference ones

  // Destination cursor.
  uint8_t* pOut = nullptr;
  uint8_t* pOutCb = nullptr;
  uint8_t* pOutCr = nullptr;
  ptrdiff_t pixelStep = 0;  // pixels for 2-byte formats, bytes for 4-byte formats
  ptrdiff_t rowStep = 0;    // bytes
  ptrdiff_t planeStride = 0;
  ZIRKJ_OutputOffsets outOffsets;

  // Owner, hooks.
  DecInfo* pDecInfo = nullptr;
  ZIRKJ_CheckProc pCheckFn = nullptr;  // called once per iMCU row; 0 stops the decode
  uint32_t* pCancel = nullptr;         // the record's cancel word, read once per iMCU row

  uint32_t decodeMode = 0;
  uint32_t option = 0;          // the request's option word
  bool wantSkipTables = false;  // build the AC skip tables of a sequential scan
  bool inputFailed = false;     // a read of the stream failed: no MCU failure is tolerated then
  int32_t lastCoefPos[10] = {};
  ZIRKJ_IDctProc pIDct[29] = {};  // kernel by last coefficient position (capped at 28)
  // The 1:1 row writer chosen for the colour space and output format.
  void (*pRowWriter)(ZIRKJ_DecoderInfo&, const uint8_t* const*, uint32_t, uint32_t) = nullptr;

  // Output stage (the records live in outputStore).
  ZIRKJ_OutputWindow window;
  ZIRKJ_OutputFuncs outputFuncs{};
  ZIRKJ_Upsampler* pUpsampler = nullptr;
  ZIRKJ_MainBuffer* pMainBuf = nullptr;
  uint32_t mergedMode = 0;    // 0, or the output rows of one merged writer call
  uint32_t convPending = 0;   // the converter still owes output from its current rows
  uint32_t skipOutput = 0;    // rows pass without being stored; the cursor still moves
  uint32_t regionMapOpt = 0;  // a pass that builds a region map: nothing is output
  uint32_t vertAcc = 0;

  // Row decoding.
  ZIRKJ_iMcuController* pIMcuCtl = nullptr;
  uint32_t mcuRowCtr = 0;
  yav::Status rowFailure = yav::Status::Ok;  // why a row driver answered 201

  // The search of the searching dual decoders, and of the main map scan's MCU step over the
  // positions in pScanSnapshots: records [0, scanRecCount) handed over, scanThreadState 1 while
  // a search is wanted, scanSynced 1 once a match is noted (then scanRecCursor is two past it
  // for the dual decoders, and rstDiff and dcOffset the corrections of the records) and 2 once
  // the map step has merged them.
  const ZIRKJ_DualScanRecord* pDualScanRecords = nullptr;
  uint32_t scanRecCount = 0;
  uint32_t scanRecCursor = 0;
  uint8_t scanThreadState = 0;
  uint8_t scanSynced = 0;
  int32_t rstDiff = 0;
  // Where ZIRKJ_DecodeMcuDualDecodeDC writes: dualScanWritten of dualScanCapacity records.
  ZIRKJ_DualScanRecord* pDualScanOut = nullptr;
  uint32_t dualScanCapacity = 0;
  uint32_t dualScanWritten = 0;
  // The state of a second map-scan thread appends the position before each MCU at
  // pScanSnapshots[scanRecCount] (count stored with release ordering once a record is whole)
  // until scanRecCapacity, and stops past scanByteLimit. There scanThreadState is 4 when the
  // main thread asks it to stop and 3 once it has left, and scanAheadPos the stream position
  // after its last row; all three are accessed atomically.
  ZIRKJ_EntropySnapshot* pScanSnapshots = nullptr;
  uint32_t scanRecCapacity = 0;
  uint32_t scanByteLimit = 0;
  uint32_t scanAheadPos = 0;

  // A baseline region state reads the quantisation, Huffman, derived, skip and range tables of
  // this master (which owns them and outlives it) and allocates none of its own; null for a
  // state that owns every table it reads.
  const ZIRKJ_DecoderInfo* pTableMaster = nullptr;

  // Owned storage.
  yav::jpeg::InputWindow ownWindow;  // the window of a state kept between calls
  ZIRKJ_MarkerFlags markerStore{};
  ZIRKJ_HuffDecState huffStore{};
  yav::Buffer<ZIRKJ_ComponentInfo> compStore;
  yav::Buffer<ZIRKJ_QuantTbl> quantStore[4];
  yav::Buffer<ZIRKJ_HuffTbl> huffTblPool[yav::jpeg::kMaxHuffTables];
  uint32_t huffTblCount = 0;
  yav::Buffer<ZIRKJ_DerivedTbl> pDerivedLog[yav::jpeg::kMaxHuffTables];
  uint32_t derivedLogCount = 0;
  yav::Buffer<uint32_t> skipStore[4];       // 256 entries per AC table id
  yav::Buffer<uint16_t> wideSkipStore[4];   // 4096 entries per AC table id
  const ZIRKJ_HuffTbl* skipSource[4] = {};  // the DHT table each skip table was built from
  const ZIRKJ_HuffTbl* wideSkipSource[4] = {};
  const uint16_t* pBlkAcWideSkip[10] = {};  // wide skip table of each block of an MCU
  yav::Buffer<uint64_t> pairStore[4];       // paired tables, 2048 entries each, built on use
  const ZIRKJ_HuffTbl* pairSource[4] = {};  // the DHT table each paired table was built from
  uint32_t pairNext = 0;                    // the slot the next new paired table takes
  const uint64_t* pBlkAcPair[10] = {};      // paired table of each block of an MCU, or nullptr
  const ZIRKJ_DerivedTbl* pBlkAcPairOf[10] = {};  // the AC table pBlkAcPair[b] was looked up for
  yav::Buffer<int32_t> multStore[4];              // 64 multipliers per component
  yav::Buffer<uint8_t> rangeStore;
  yav::Buffer<uint8_t> narrowRangeStore;
  ZIRKJ_ScanInfo scans[yav::jpeg::kMaxScans] = {};
  yav::jpeg::OutputStore outputStore;
  ZIRKJ_iMcuController iMcuCtlStore{};
  // The region map that this state builds or owns, and the one that its decodes read: its
  // own, or a master's (borrowed, read only).
  yav::jpeg::RegionMap regionMap;
  const yav::jpeg::RegionMap* pRegionMap = nullptr;
  // A progressive image has one map per snapshot number: one for each interleaved scan, one
  // for each block row of an iMCU row of a scan of one component; rows are iMCU rows.
  yav::jpeg::RegionMap scanMaps[yav::jpeg::kMaxScans];
  const yav::jpeg::RegionMap* pScanMaps = nullptr;  // kMaxScans of them, own or a master's
  uint32_t scanMapNumber = 0;                       // the map of the scan row being decoded
  const ZIRKJ_DecoderInfo* pMasterScans = nullptr;  // whose recorded scans a region reads

  // One iMCU row of coefficients of a progressive image; coefOffset[c] is component c's part.
  yav::Buffer<int16_t> coefStore;
  size_t coefOffset[yav::jpeg::kMaxComponents + 1] = {};

  // The source of each progressive table of pDerivedLog (null for the others), which every
  // scan and set-up over that source shares.
  const ZIRKJ_HuffTbl* derivedFrom[yav::jpeg::kMaxHuffTables] = {};
  bool derivedIsDc[yav::jpeg::kMaxHuffTables] = {};
  // The predictor correction of the search's records (beside rstDiff above). These rarely used
  // fields stand last, behind the decoders' fields.
  int32_t dcOffset[4] = {};
  // Chosen with pIDct (chooseIdctKernels), read once per row: by component index, the twin of
  // an 8x8 component's own kernel for blocks that end by zigzag position 9, or null, and whether
  // the component's DC-only blocks are one sample; the kernel of every block of a coefficient
  // row.
  ZIRKJ_IDctProc pIDctTopLeft[4] = {};
  bool idctFlatWhenDcOnly[4] = {};
  ZIRKJ_IDctProc pCoefRowIdct = nullptr;
};

namespace yav::jpeg {
using DecoderInfo = ZIRKJ_DecoderInfo;
using ComponentInfo = ZIRKJ_ComponentInfo;
using OutputOffsets = ZIRKJ_OutputOffsets;
}  // namespace yav::jpeg
