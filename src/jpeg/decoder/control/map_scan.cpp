#include "jpeg/decoder/control/map_scan.h"

#include <pthread.h>

#include <cstring>

#include "jpeg/decoder/control/entries.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/rows/scan_records.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/record_link.h"
#include "yavcoder/yav_jpeg_decoder.h"
#include "yavcoder/yav_runtime.h"
#include "yavcoder/yav_stream.h"

namespace yav::jpeg {

MapScanTuning& mapScanTuning() {
  static MapScanTuning tuning;
  return tuning;
}

namespace {

constexpr uint8_t kThreadLeft = 3;
constexpr uint8_t kThreadStop = 4;
constexpr uint32_t kMaxRecords = 200000;
// Memory that must be free before a chunk is read ahead: without it the scan stops.
constexpr size_t kProbeBytes = size_t{1} << 20;

bool pastLimit(const DecoderInfo& s, uint32_t limit) {
  const uint32_t pos = s.pStream->position();
  return pos > limit || (pos == limit && s.pStream->available() == 0);
}

}  // namespace

void scanAhead(DecoderInfo& s, const DecInfo& record, uint32_t choice) {
  while (s.outputRow < static_cast<uint32_t>(s.srcHeight)) {
    if (cancelRequested(record) ||
        __atomic_load_n(&s.scanThreadState, __ATOMIC_ACQUIRE) == kThreadStop)
      break;
    const RowResult r = scanAheadStep(s, choice);
    ++s.outputRow;
    __atomic_store_n(&s.scanAheadPos, s.pStream->position(), __ATOMIC_RELAXED);
    if (r != RowResult::More || pastLimit(s, s.scanByteLimit)) break;
  }
  __atomic_store_n(&s.scanThreadState, kThreadLeft, __ATOMIC_RELEASE);
}

bool scansOnTwoThreads(const DecoderInfo& s) {
  if (s.pDecInfo == nullptr || s.pDecInfo->pIO == nullptr) return false;
  const uint32_t kind = s.pDecInfo->pIO->kind;
  if (kind != ZIRK_IO_PATH && kind != ZIRK_IO_MEMORY) return false;
  if (s.restartInterval != 0 || scanRowsPerIMcuRow(s) != 1) return false;
  const uint32_t size = s.pStream->streamSize();
  return size != 0 && size >= mapScanTuning().minStreamSize;
}

namespace {

// The main thread's side: one chunk at a time, a second state reading ahead of it.
class TwoThreadScan {
 public:
  explicit TwoThreadScan(DecoderInfo& s) : main_(s) {}
  TwoThreadScan(const TwoThreadScan&) = delete;
  TwoThreadScan& operator=(const TwoThreadScan&) = delete;
  ~TwoThreadScan() {
    stopAndJoin();
    second_.reset();
    if (ownStream_ != nullptr) (void)VELMZIRK_Close_IO(ownStream_);
  }

  Status prepare() {
    DecInfo& record = *main_.pDecInfo;
    VELMZIRK_IO* io = record.pIO;
    // Memory is read in place; a path is opened again, for a position of its own.
    if (io->kind == ZIRK_IO_PATH) {
      const void* path =
          io->pathCopy != nullptr ? static_cast<const void*>(io->pathCopy) : io->source;
      ownStream_ = VELMZIRK_Open_IO(ZIRK_IO_PATH, path, io->size);
      if (ownStream_ == nullptr) return Status::IoError;
      io = ownStream_;
    }
    Status st = openStreamStateAt(*io, record.jpegOffset, second_);
    if (!ok(st)) return st;
    DecoderInfo& b = *second_;
    b.wantSkipTables = true;
    b.pCancel = main_.pCancel;  // the check hook stays with the main thread
    st = prepareComponents(b);
    if (ok(st)) st = setupScan(b);
    if (!ok(st)) return st;
    const uint64_t mcus = uint64_t{main_.mcusPerRow} * main_.mcuRows / 2;
    const uint32_t capacity = static_cast<uint32_t>(mcus < kMaxRecords ? mcus : kMaxRecords);
    records_ = Buffer<ZIRKJ_EntropySnapshot>::allocateZeroed(capacity);
    if (capacity != 0 && records_.empty()) return Status::OutOfMemory;
    b.pScanSnapshots = records_.data();
    b.scanRecCapacity = capacity;
    b.srcHeight = static_cast<int32_t>(b.imageHeight);
    thread_ = ZIRKJ_ScanThreadParam{&b, &record, kScanRecordPositions};
    const InputWindow& w = *main_.pStream;
    if (!w.resident()) gridPhase_ = (w.position() + static_cast<uint32_t>(w.available())) % kPiece;
    chunkStart_ = advance(main_.pStream->position(), mapScanTuning().chunkLead);
    return Status::Ok;
  }

  Status beforeRow() {
    if (searching_) return search();
    const uint32_t pos = main_.pStream->position();
    if (running_) {
      if (pos < chunkStart_) return Status::Ok;
      handOver();
      return searching_ ? search() : Status::Ok;
    }
    if (chunkStart_ < main_.pStream->streamSize() && pos < chunkStart_) return startChunk();
    return Status::Ok;
  }

 private:
  // A refilled window reads in pieces, and where a piece ends decides which loads of the
  // reader are whole words: the second reader and a main reader that jumps keep to the main
  // pass's pieces, so that their positions come out in the same form.
  static constexpr uint32_t kPiece = InputWindow::kRefillBytes;
  uint32_t onGrid(uint32_t at) const {
    if (main_.pStream->resident() || at < gridPhase_) return at;
    return gridPhase_ + (at - gridPhase_) / kPiece * kPiece;
  }

  uint32_t advance(uint32_t from, uint32_t lead = mapScanTuning().nextChunkLead) const {
    const uint64_t next = uint64_t{from} + lead;
    const uint32_t size = main_.pStream->streamSize();
    return next < size ? onGrid(static_cast<uint32_t>(next)) : size;
  }

  // A chunk whose start cannot be reached is left to the main pass; a machine short of memory
  // stops the scan as a cancel does.
  Status startChunk() {
    DecoderInfo& b = *second_;
    if (!ok(b.pStream->seek(chunkStart_))) return Status::Ok;
    void* probe = VELMZIRK_OsMalloc(kProbeBytes);
    if (probe == nullptr) return Status::Cancelled;
    VELMZIRK_OsFree(probe);
    ZIRKJ_HuffDecState& h = *b.pHuffState;
    h.bitBuf = 0;
    h.bitsLeft = 0;
    h.insufficientData = 0;
    b.unreadMarker = 0;
    const uint64_t limit = uint64_t{chunkStart_} + mapScanTuning().chunkSize;
    const uint32_t size = b.pStream->streamSize();
    b.scanByteLimit = limit < size ? static_cast<uint32_t>(limit) : size;
    // Each chunk counts its own rows, which lie within the picture's.
    b.outputRow = 0;
    b.iMcuRow = 0;
    b.mcuRowCtr = 0;
    b.scanRecCount = 0;
    b.scanAheadPos = chunkStart_;
    b.scanThreadState = 0;
    running_ = VELMZIRK_OsThreadCreate(scan_jpeg, &thread_, &id_) == 1;
    return Status::Ok;
  }

  void stopAndJoin() {
    if (!running_) return;
    __atomic_store_n(&second_->scanThreadState, kThreadStop, __ATOMIC_RELEASE);
    VELMZIRK_OsThreadWait(id_);
    running_ = false;
  }

  // At the chunk start: a thread far from its limit with few records is stopped, then joined;
  // its records are searched when they cover more than two rows.
  void handOver() {
    DecoderInfo& b = *second_;
    const uint32_t seen = __atomic_load_n(&b.scanRecCount, __ATOMIC_ACQUIRE);
    if (__atomic_load_n(&b.scanThreadState, __ATOMIC_ACQUIRE) != kThreadLeft &&
        seen < b.scanRecCapacity / 4 &&
        uint64_t{__atomic_load_n(&b.scanAheadPos, __ATOMIC_RELAXED)} + 131072 < b.scanByteLimit)
      __atomic_store_n(&b.scanThreadState, kThreadStop, __ATOMIC_RELEASE);
    VELMZIRK_OsThreadWait(id_);
    running_ = false;
    handed_ = b.scanRecCount;
    cursor_ = 0;
    searching_ = handed_ > 2 * main_.mcusPerRow;
    if (!searching_) chunkStart_ = advance(main_.pStream->position());
  }

  void endSearch() {
    searching_ = false;
    chunkStart_ = advance(main_.pStream->position());
  }

  // At column 0 of an iMCU row: the first record at the main reader's position, then, with
  // enough records ahead, every whole row they cover copied into the map.
  Status search() {
    const ZIRKJ_EntropySnapshot* rec = records_.data();
    ZIRKJ_EntropySnapshot here;
    capturePosition(main_, here);
    const RecordSearch found = findRecord(rec, handed_, here, cursor_);
    if (found == RecordSearch::RunOut) {
      endSearch();
      return Status::Ok;
    }
    if (found == RecordSearch::Ahead) return Status::Ok;
    const uint32_t i = cursor_;
    const uint32_t perRow = main_.mcusPerRow;
    if (handed_ - i < perRow + kRecordsPastARow) {
      endSearch();
      return Status::Ok;
    }
    // Whole rows whose next row's first record is there too, the last row left to the main
    // pass, and none past a record whose data had run out.
    uint32_t rows = (handed_ - i - 1) / perRow;
    const uint32_t rowsLeft = main_.totalIMcuRows - main_.iMcuRow;
    if (rows > rowsLeft - 1) rows = rowsLeft - 1;
    for (uint32_t k = 0; k <= rows * perRow; ++k)
      if (rec[i + k].insufficientData != 0) {
        rows = k / perRow;
        break;
      }
    if (rows == 0) {
      endSearch();
      return Status::Ok;
    }
    const RecordCorrection offset = correctionTo(here, rec[i]);
    RegionMap& map = main_.regionMap;
    const uint32_t interval = map.interval();
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t x = 0; x < perRow; x += interval) {
        ZIRKJ_EntropySnapshot* e = map.entryToFill(main_.iMcuRow + r, x);
        if (e == nullptr) return Status::OutOfMemory;
        *e = rec[i + r * perRow + x];
        correct(*e, offset);
      }
    ZIRKJ_EntropySnapshot next = rec[i + rows * perRow];
    correct(next, offset);
    Status st = main_.pStream->seek(onGrid(next.streamPos));
    if (ok(st)) st = applyPosition(main_, next);
    if (!ok(st)) return st;
    main_.iMcuRow += rows;
    main_.mcuRowCtr += rows;
    setupIMcu(main_);
    mapScanTuning().merges.fetch_add(1, std::memory_order_relaxed);
    endSearch();
    return Status::Ok;
  }

  DecoderInfo& main_;
  VELMZIRK_IO* ownStream_ = nullptr;
  OwnedState second_;
  Buffer<ZIRKJ_EntropySnapshot> records_;
  ZIRKJ_ScanThreadParam thread_{};
  pthread_t id_{};
  bool running_ = false;
  bool searching_ = false;
  uint32_t gridPhase_ = 0;
  uint32_t chunkStart_ = 0;
  uint32_t handed_ = 0;
  uint32_t cursor_ = 0;
};

Status beforeRow(void* context, DecoderInfo&) {
  return static_cast<TwoThreadScan*>(context)->beforeRow();
}

}  // namespace

Status buildMapOnTwoThreads(DecoderInfo& s) {
  TwoThreadScan scan(s);
  // A second state that cannot be made fails the pass; a thread that cannot be started leaves
  // its chunk to this one.
  const Status st = scan.prepare();
  if (!ok(st)) return st;
  const MapRowHook hook{beforeRow, &scan};
  return buildSequentialMap(s, nullptr, &hook);
}

}  // namespace yav::jpeg

using namespace yav::jpeg;

// The second thread of the map scan over its block; nothing without both pointers and a
// record array in the state.
YAV_EXPORT void* scan_jpeg(void* param) {
  auto* p = static_cast<ZIRKJ_ScanThreadParam*>(param);
  if (p == nullptr || p->pState == nullptr || p->pDecInfo == nullptr) return nullptr;
  DecoderInfo& s = *p->pState;
  const uint32_t choice = p->mcuDecoder == kScanRecordDc ? kScanRecordDc : kScanRecordPositions;
  if (!hasScanRecords(s, kScanRecordPositions) && !hasScanRecords(s, kScanRecordDc)) return nullptr;
  if (!hasScanRecords(s, choice)) {
    __atomic_store_n(&s.scanThreadState, kThreadLeft, __ATOMIC_RELEASE);
    return nullptr;
  }
  scanAhead(s, *p->pDecInfo, choice);
  return nullptr;
}

// The map pass of the block's state on the calling thread, to the end of the scan, the record's
// cancel or a failure.
YAV_EXPORT void* scan_jpeg_mid_point(void* param) {
  auto* p = static_cast<ZIRKJ_ScanThreadParam*>(param);
  if (p == nullptr || p->pState == nullptr || p->pDecInfo == nullptr) return nullptr;
  DecoderInfo& s = *p->pState;
  s.scanThreadState = 0;
  uint32_t rows = 0;
  while (s.outputRow < static_cast<uint32_t>(s.srcHeight) && !yav::cancelRequested(*p->pDecInfo) &&
         ZIRKJ_ProcessDataScan(&s, &rows, 0, 0) == ZIRK_STATUS_ROW_MORE)
    s.outputRow += rows;
  return nullptr;
}

// One MCU parsed for its DC differences, then the reader's position after it recorded; 0 when
// the records are full (tested before the write) or the data fail.
YAV_EXPORT uint32_t ZIRKJ_DecodeMcuDualDecodeDC(ZIRKJ_DecoderInfo* state, int16_t** /*blocks*/,
                                                uint32_t /*secondThread*/) {
  if (state == nullptr || !hasScanRecords(*state, kScanRecordDc)) return 0;
  return recordDcAhead(*state) ? 1 : 0;
}
