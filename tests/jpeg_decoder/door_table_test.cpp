// One table over the exported decoder steps that a host may drive itself: each step is called
// on states that the library's own decodes make from real files (4:2:0 with and without
// restarts, gray, progressive) with the arguments its steps name, and checked against a twin
// state that the library's own road drives, or against the result the step must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "door_table.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "runtime/window.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;
using StatePtr = std::unique_ptr<DecoderInfo, jpeg::StateDeleter>;

using doors::Door;
using doors::Kind;
using doors::Subject;

struct KindFile {
  Kind kind;
  const char* name;
  const char* file;  // under the corpus folder
};

const KindFile kKinds[] = {
    {Kind::Restarts420, "Restarts420", "jpeg/layouts/420_restart7.jpg"},
    {Kind::Plain420, "Plain420", "jpeg/layouts/420.jpg"},
    {Kind::Gray, "Gray", "jpeg/layouts/gray.jpg"},
    {Kind::Progressive, "Progressive", "jpeg/layouts/420_progressive.jpg"},
};

// A state at the start of the file's first scan, as the whole decode sets it up, with the
// window and pixels that it reads and writes.
struct ScanState {
  explicit ScanState(const Subject& s) {
    state = atScanStart(s.jpeg, window, pixels, s.width, s.height);
  }
  jpeg::InputWindow window;
  std::vector<uint8_t> pixels;
  StatePtr state;
};

// The library's own MCU step of a full-size baseline scan.
uint32_t roadMcu(ZIRKJ_DecoderInfo* s, int16_t** blocks) {
  return jpeg::decodeSequentialMcu<jpeg::Keep::All>(*s, blocks) ? 1 : 0;
}

std::vector<Blocks> dcOnly(std::vector<Blocks> mcus) {
  for (Blocks& mcu : mcus)
    for (auto& blk : mcu) std::fill(blk.begin() + 1, blk.end(), int16_t{0});
  return mcus;
}

void startMap(DecoderInfo& s) {
  ASSERT_EQ(s.regionMap.start(s.mcuRows, s.mcusPerRow,
                              jpeg::snapshotInterval(s.restartInterval, s.mcusPerRow)),
            Status::Ok);
  s.iMcuRow = s.mcuRowCtr = 0;
  jpeg::setupIMcu(s);
}

// The map that the library's own scan pass builds of the file.
struct RoadMap {
  explicit RoadMap(const Subject& s) : scan(s) {
    if (!scan.state) return;
    startMap(*scan.state);
    while (jpeg::scanSingleIMcu(*scan.state, nullptr) == jpeg::RowResult::More) {
    }
    built = ok(scan.state->regionMap.finish());
  }
  const DecoderInfo& state() const { return *scan.state; }
  ScanState scan;
  bool built = false;
};

// The map entries of `got` equal those of the road's map, field by field, at every entry column;
// `flagsAdded` are flag bits that the step sets beyond the road's. A step that saves its entry
// before restart processing holds, at the start of an interval, the position before that
// interval's marker, with no MCUs to go; a restore there reads the marker first.
::testing::AssertionResult sameMap(const DecoderInfo& road, const DecoderInfo& got,
                                   uint8_t flagsAdded = 0, bool beforeMarkers = false) {
  for (uint32_t row = 0; row < road.mcuRows; ++row)
    for (uint32_t x = 0; x < road.mcusPerRow; x += road.regionMap.interval()) {
      const ZIRKJ_EntropySnapshot* e = road.regionMap.entry(row, x);
      const ZIRKJ_EntropySnapshot* f = got.regionMap.entry(row, x);
      if (e == nullptr || f == nullptr) return ::testing::AssertionFailure() << "no entry";
      ZIRKJ_EntropySnapshot want = *e;
      want.flags = static_cast<uint8_t>(want.flags | flagsAdded);
      if (beforeMarkers && road.restartInterval != 0 && e->restartsToGo == road.restartInterval &&
          f->restartsToGo == 0 && f->streamPos <= e->streamPos && f->flags == want.flags)
        continue;
      if (!sameEntry(want, *f))
        return ::testing::AssertionFailure()
               << "entry at MCU row " << row << " column " << x << ": position " << f->streamPos
               << " against " << want.streamPos << ", bits " << f->bitsLeft << " against "
               << want.bitsLeft << ", restarts to go " << f->restartsToGo << " against "
               << want.restartsToGo << ", flags " << int{f->flags} << " against " << int{want.flags}
               << ", DC " << f->lastDcVal[0] << " against " << want.lastDcVal[0];
    }
  return ::testing::AssertionSuccess();
}

// --- The rows of the table: one check per step, over each state kind. ---

// A progressive state as its road starts it: every scan walked and recorded, the last current.
bool startedProgressive(ScanState& st) {
  return st.state && ok(jpeg::startProgressive(*st.state)) && st.state->scanCount > 1;
}

// The baseline MCU steps on a progressive state: every scan lacks the DC or the AC table of a
// sequential scan, so the first MCU of each is refused and the reader does not move.
void expectNoSequentialRead(const Subject& s, McuDoor door) {
  ScanState st(s);
  ASSERT_TRUE(startedProgressive(st));
  DecoderInfo& d = *st.state;
  for (uint32_t k = 0; k < d.scanCount; ++k) {
    ASSERT_EQ(ZIRKJ_LoadScanInfo(&d, &d.scans[k]), 0);
    const int64_t at = bitAt(d);
    const ScanRun run = eachMcu(d, door);
    EXPECT_EQ(run.last, 0u) << "scan " << k;
    EXPECT_TRUE(run.mcus.empty()) << "scan " << k;
    EXPECT_EQ(bitAt(d), at) << "scan " << k;
  }
}

void fullSizeMcu(const Subject& s) {
  if (s.progressive()) return expectNoSequentialRead(s, ZIRKJ_DecodeMcu);
  ScanState road(s), viaDoor(s), mapping(s);
  ASSERT_TRUE(road.state && viaDoor.state && mapping.state);
  const ScanRun want = eachMcu(*road.state, roadMcu);
  ASSERT_EQ(want.last, 1u);
  const ScanRun got = eachMcu(*viaDoor.state, ZIRKJ_DecodeMcu);
  EXPECT_EQ(got.last, 1u);
  EXPECT_TRUE(got.mcus == want.mcus);
  EXPECT_EQ(bitAt(*viaDoor.state), bitAt(*road.state));
  // On a state building its map the step saves the entries of the road's scan pass.
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  startMap(*mapping.state);
  EXPECT_TRUE(eachMcu(*mapping.state, ZIRKJ_DecodeMcu).mcus == want.mcus);
  ASSERT_TRUE(ok(mapping.state->regionMap.finish()));
  EXPECT_TRUE(sameMap(map.state(), *mapping.state));
}

void mergedMapScan(const Subject& s);

void mapScanMcu(const Subject& s) {
  const McuDoor mainThread = [](ZIRKJ_DecoderInfo* st, int16_t** p) {
    return ZIRKJ_DecodeMcuScan(st, p, 0);
  };
  if (s.progressive()) return expectNoSequentialRead(s, mainThread);
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  ScanState viaDoor(s), second(s);
  ASSERT_TRUE(viaDoor.state && second.state);
  startMap(*viaDoor.state);
  EXPECT_EQ(eachMcu(*viaDoor.state, mainThread).last, 1u);
  ASSERT_TRUE(ok(viaDoor.state->regionMap.finish()));
  EXPECT_TRUE(sameMap(map.state(), *viaDoor.state));
  EXPECT_EQ(bitAt(*viaDoor.state), bitAt(map.state()));
  // The second thread's flag: one record before every MCU, the map's entry at entry columns,
  // and 0 once the array is full.
  DecoderInfo& b = *second.state;
  const uint32_t mcus = b.mcusPerRow * b.mcuRows;
  std::vector<ZIRKJ_EntropySnapshot> records(mcus, ZIRKJ_EntropySnapshot{});
  b.pScanSnapshots = records.data();
  b.scanRecCapacity = mcus;
  const ScanRun run =
      eachMcu(b, [](ZIRKJ_DecoderInfo* st, int16_t** p) { return ZIRKJ_DecodeMcuScan(st, p, 1); });
  EXPECT_EQ(run.last, 0u);
  EXPECT_EQ(run.mcus.size(), size_t{mcus} - 1);
  EXPECT_EQ(b.scanRecCount, mcus);
  const DecoderInfo& a = map.state();
  for (uint32_t row = 0; row < a.mcuRows; ++row)
    for (uint32_t x = 0; x < a.mcusPerRow; x += a.regionMap.interval())
      ASSERT_TRUE(sameEntry(*a.regionMap.entry(row, x), records[row * a.mcusPerRow + x]))
          << row << "," << x;
  mergedMapScan(s);
}

// A step that keeps each block's DC level and passes AC over, on a state building its map:
// the road's DC levels, and the entries of the road's map with `flagsAdded`.
void dcLevelsMcu(const Subject& s, McuDoor door, uint8_t flagsAdded, bool beforeMarkers) {
  if (s.progressive()) return expectNoSequentialRead(s, door);
  ScanState road(s), viaDoor(s);
  ASSERT_TRUE(road.state && viaDoor.state);
  const ScanRun want = eachMcu(*road.state, roadMcu);
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  startMap(*viaDoor.state);
  const ScanRun got = eachMcu(*viaDoor.state, door);
  EXPECT_EQ(got.last, 1u);
  EXPECT_TRUE(got.mcus == dcOnly(want.mcus));
  ASSERT_TRUE(ok(viaDoor.state->regionMap.finish()));
  EXPECT_TRUE(sameMap(map.state(), *viaDoor.state, flagsAdded, beforeMarkers));
}

// The preview scan's step: the map entries of the scan pass.
void previewScanMcu(const Subject& s) {
  dcLevelsMcu(
      s, [](ZIRKJ_DecoderInfo* st, int16_t** p) { return ZIRKJ_DecodeMcuScanWithDec(st, p, 0); }, 0,
      false);
}

// The 1/8 dual step stores the DC levels unchecked. It reads past restart markers as the road
// does (a marker left pending would turn every later MCU of the scan into one without data).
// It saves its entries before any restart processing, with the flag of a scan without
// restarts whatever the scan has.
void dualEighthMcu(const Subject& s) { dcLevelsMcu(s, ZIRKJ_DecodeMcu_8to1_dual, 2, true); }

// The first-pass and refinement doors. On each scan of a progressive state the door of the
// scan's own pass reads as the road's decoder of that scan; on a DC scan of the other pass it
// reads otherwise. (From empty blocks a first-pass reading of an AC refinement scan gives what
// the refinement gives, so those scans do not tell the passes apart.) A baseline scan is a band
// from 0 to 63 without point transform: the refinement door reads one correction bit per block
// into coefficient 0, and the first-pass door should read DC and AC 1..63 as the full-size
// road does.
void progressivePass(const Subject& s, bool refine) {
  const McuDoor door = refine ? ZIRKJ_ProgDecodeMcuRefine : ZIRKJ_ProgDecodeMcu;
  if (!s.progressive() && !refine) {
    // A baseline scan is one first pass over the whole band: DC, then AC 1..63 of each block.
    ScanState road(s), viaDoor(s);
    ASSERT_TRUE(road.state && viaDoor.state);
    const ScanRun want = eachMcu(*road.state, roadMcu);
    const ScanRun got = eachMcu(*viaDoor.state, door);
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.mcus.size(), want.mcus.size());
    EXPECT_TRUE(got.mcus == want.mcus);
    EXPECT_EQ(bitAt(*viaDoor.state), bitAt(*road.state));
    return;
  }
  if (!s.progressive()) {
    ScanState viaDoor(s);
    ASSERT_TRUE(viaDoor.state);
    DecoderInfo& d = *viaDoor.state;
    const int64_t at = bitAt(d);
    Blocks blocks(static_cast<size_t>(d.blocksInMcu));
    int16_t* pointers[10];
    for (size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].fill(0);
      pointers[b] = blocks[b].data();
    }
    d.mcuCol = 0;
    ASSERT_EQ(door(&d, pointers), 1u);
    EXPECT_EQ(bitAt(d) - at, d.blocksInMcu);
    for (const auto& blk : blocks) {
      EXPECT_TRUE(blk[0] == 0 || blk[0] == 1) << blk[0];
      EXPECT_TRUE(std::all_of(blk.begin() + 1, blk.end(), [](int16_t v) { return v == 0; }));
    }
    return;
  }
  ScanState probe(s);
  ASSERT_TRUE(startedProgressive(probe));
  bool sawOwn = false, sawOther = false;
  for (uint32_t k = 0; k < probe.state->scanCount; ++k) {
    const ZIRKJ_ScanInfo& scan = probe.state->scans[k];
    const bool ownPass = (scan.Ah != 0) == refine;
    if (!ownPass && !refine && scan.Ss != 0) continue;
    ScanState road(s), viaDoor(s);
    ASSERT_TRUE(startedProgressive(road) && startedProgressive(viaDoor));
    for (ScanState* st : {&road, &viaDoor})
      ASSERT_EQ(ZIRKJ_LoadScanInfo(st->state.get(), &st->state->scans[k]), 0);
    const ScanRun want = eachMcu(*road.state, [](ZIRKJ_DecoderInfo* st, int16_t** p) -> uint32_t {
      return jpeg::progressiveDecoderFor(*st)(*st, p) ? 1 : 0;
    });
    ASSERT_EQ(want.last, 1u) << "scan " << k;
    const ScanRun got = eachMcu(*viaDoor.state, door);
    if (ownPass) {
      sawOwn = true;
      EXPECT_EQ(got.last, 1u) << "scan " << k;
      EXPECT_TRUE(got.mcus == want.mcus) << "scan " << k;
      EXPECT_EQ(bitAt(*viaDoor.state), bitAt(*road.state)) << "scan " << k;
    } else {
      sawOther = true;
      EXPECT_FALSE(got.last == 1 && got.mcus == want.mcus &&
                   bitAt(*viaDoor.state) == bitAt(*road.state))
          << "scan " << k;
    }
  }
  EXPECT_TRUE(sawOwn && sawOther);
}
void firstPass(const Subject& s) { progressivePass(s, false); }
void refinement(const Subject& s) { progressivePass(s, true); }

// A whole decode of the state, from where it stands, into its own pixels.
std::vector<uint8_t> decodeFrom(ScanState& st) {
  if (!st.state || !ok(jpeg::runDecode(*st.state))) return {};
  return st.pixels;
}

// Setting the scan up again leaves a state that decodes the picture of a state set up once. A
// sequential set-up rebuilds its tables in place, so any number of them may follow; a
// progressive one gives the scan new tables, which the scan's snapshots keep (a state holds at
// most 120), so a few.
void scanSetUp(const Subject& s) {
  ScanState road(s), again(s);
  ASSERT_TRUE(road.state && again.state);
  for (int k = 0; k < 200; ++k)
    ASSERT_EQ(ZIRKJ_SetupScan(again.state.get()), uint32_t{ZIRK_STATUS_OK}) << k;
  const std::vector<uint8_t> want = decodeFrom(road);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(decodeFrom(again) == want);
}

// The baseline table builder rebuilds a table in the block that its slot holds: each table of
// a sequential scan in the state's own slot, and on a progressive state (whose scans keep their
// tables elsewhere) the first scan's DC tables in a slot of the caller's, which the first build
// fills. The state then decodes as before.
void tableBuilder(const Subject& s) {
  ScanState road(s), rebuilt(s);
  ASSERT_TRUE(road.state && rebuilt.state);
  DecoderInfo& d = *rebuilt.state;
  ZIRKJ_HuffDecState& huff = *d.pHuffState;
  const ZIRKJ_DerivedTbl* callers[4] = {};
  int built = 0;
  for (int c = 0; c < d.compsInScan; ++c)
    for (const int32_t isDc : {1, 0}) {
      if (s.progressive() && isDc == 0) continue;  // a DC scan has no AC table
      const int32_t id = isDc != 0 ? d.pScanComp[c]->dcTblNo : d.pScanComp[c]->acTblNo;
      const ZIRKJ_DerivedTbl** slot = s.progressive() ? &callers[id & 3]
                                      : isDc != 0     ? &huff.pDcDerived[id & 3]
                                                      : &huff.pAcDerived[id & 3];
      if (*slot == nullptr) {
        ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(&d, isDc, id, slot, &huff), uint32_t{ZIRK_STATUS_OK});
      }
      const ZIRKJ_DerivedTbl* before = *slot;
      ASSERT_NE(before, nullptr);
      for (int k = 0; k < 200; ++k) {
        ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(&d, isDc, id, slot, &huff), uint32_t{ZIRK_STATUS_OK});
        ASSERT_EQ(*slot, before);
      }
      ++built;
    }
  EXPECT_GT(built, 0);
  const std::vector<uint8_t> want = decodeFrom(road);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(decodeFrom(rebuilt) == want);
}

struct RecordDeleter {
  void operator()(DecInfo* record) const {
    VELMZIRK_DestroyJpegInfo(record);
    VELMZIRK_DestroyDecInfo(record);
  }
};
using Record = std::unique_ptr<DecInfo, RecordDeleter>;

Record recordOver(StreamSource& src, Source kind, uint32_t option = 0) {
  return Record(src.record(kind, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | option));
}

// The second scan thread's body over its parameter block (allocated at its own size) with the
// position choice, into `records` with room for `capacity`, reading up to the stream's end.
void recordPositions(DecoderInfo& b, DecInfo* record, ZIRKJ_EntropySnapshot* records,
                     uint32_t capacity, const Subject& s) {
  b.pScanSnapshots = records;
  b.scanRecCapacity = capacity;
  b.scanByteLimit = static_cast<uint32_t>(s.jpeg.size());
  const auto block = std::make_unique<ZIRKJ_ScanThreadParam>(ZIRKJ_ScanThreadParam{&b, record, 0});
  EXPECT_EQ(scan_jpeg(block.get()), nullptr);
}

// The second scan thread's body over its parameter block. With the position choice, one record
// before every MCU, which at each entry column is where the one-thread map's entry stands. A
// progressive state has no sequential scan for it to read: it leaves at once.
void secondScanThread(const Subject& s) {
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  ASSERT_NE(record, nullptr);
  ScanState ahead(s);
  ASSERT_TRUE(ahead.state);
  DecoderInfo& b = *ahead.state;
  b.iMcuRow = b.mcuRowCtr = 0;
  jpeg::setupIMcu(b);
  const uint32_t mcus = s.progressive() ? 1 : b.mcusPerRow * b.mcuRows;
  std::vector<ZIRKJ_EntropySnapshot> records(mcus, ZIRKJ_EntropySnapshot{});
  recordPositions(b, record.get(), records.data(), mcus + 1, s);
  EXPECT_EQ(b.scanThreadState, 3u);
  if (s.progressive()) {
    EXPECT_EQ(b.scanRecCount, 0u);
    return;
  }
  ASSERT_EQ(b.scanRecCount, mcus);
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  const DecoderInfo& a = map.state();
  for (uint32_t row = 0; row < a.mcuRows; ++row)
    for (uint32_t x = 0; x < a.mcusPerRow; x += a.regionMap.interval())
      ASSERT_TRUE(sameEntry(*a.regionMap.entry(row, x), records[row * a.mcusPerRow + x]))
          << row << "," << x;

  // The block's other choice: a record after every MCU with its blocks' DC differences. The
  // two-thread scan runs it only over scans without restarts.
  if (s.restarts()) return;
  ScanState dc(s), road(s);
  ASSERT_TRUE(dc.state && road.state);
  const ScanRun want = eachMcu(*road.state, roadMcu);
  ASSERT_EQ(want.mcus.size(), size_t{mcus});
  DecoderInfo& e = *dc.state;
  e.iMcuRow = e.mcuRowCtr = 0;
  jpeg::setupIMcu(e);
  std::vector<ZIRKJ_DualScanRecord> dual(mcus, ZIRKJ_DualScanRecord{});
  e.pDualScanOut = dual.data();
  e.dualScanCapacity = mcus + 1;
  e.scanByteLimit = static_cast<uint32_t>(s.jpeg.size());
  const auto dcBlock =
      std::make_unique<ZIRKJ_ScanThreadParam>(ZIRKJ_ScanThreadParam{&e, record.get(), 1});
  EXPECT_EQ(scan_jpeg(dcBlock.get()), nullptr);
  ASSERT_EQ(e.dualScanWritten, mcus);
  int32_t level[4] = {};
  for (uint32_t m = 0; m < mcus; ++m) {
    for (int k = 0; k < e.blocksInMcu; ++k) {
      int32_t& last = level[e.mcuMembership[k] & 3];
      ASSERT_EQ(dual[m].dcDiff[k], want.mcus[m][static_cast<size_t>(k)][0] - last)
          << "MCU " << m << " block " << k;
      last = want.mcus[m][static_cast<size_t>(k)][0];
    }
  }
}

// The main thread's flag with a second thread's records handed over. The second thread's body
// runs over its block from the one-thread map's entry at column 0 of a row a third of the way
// down, with its predictors cleared, as a thread that starts inside the data has them wrong.
// The step then finds the main reader among the records at the first entry column past their
// first, merges them into the map (its row decoder, here the loop, goes on after the column
// that it names), and the map is the one-thread map. With mcusPerRow + 4 records after the
// match or fewer, the search is abandoned and the main pass parses every MCU itself.
void mergedMapScan(const Subject& s) {
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  ASSERT_NE(record, nullptr);
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  const DecoderInfo& a = map.state();
  const uint32_t perRow = a.mcusPerRow, interval = a.regionMap.interval();
  const uint32_t startRow = a.mcuRows / 3;
  const ZIRKJ_EntropySnapshot& start = *a.regionMap.entry(startRow, 0);
  ScanState ahead(s);
  ASSERT_TRUE(ahead.state);
  DecoderInfo& b = *ahead.state;
  ZIRKJ_EntropySnapshot from = start;
  std::fill(from.lastDcVal, from.lastDcVal + 4, 0);
  ASSERT_EQ(jpeg::applyPosition(b, from), Status::Ok);
  b.iMcuRow = b.mcuRowCtr = startRow;
  jpeg::setupIMcu(b);
  const uint32_t mcus = (a.mcuRows - startRow) * perRow;
  const auto records = std::make_unique<ZIRKJ_EntropySnapshot[]>(mcus);
  recordPositions(b, record.get(), records.get(), mcus + 1, s);
  ASSERT_EQ(b.scanRecCount, mcus);
  // The record of the first entry column after record 0, where the search starts.
  const uint32_t match = interval < perRow ? interval : perRow;
  const std::vector<ZIRKJ_EntropySnapshot> handed(records.get(), records.get() + mcus);

  for (const uint32_t count : {mcus, match + perRow + 5, match + perRow + 4}) {
    SCOPED_TRACE(count);
    const bool accepted = count > match + perRow + 4;
    std::copy(handed.begin(), handed.end(), records.get());
    ScanState viaDoor(s);
    ASSERT_TRUE(viaDoor.state);
    DecoderInfo& m = *viaDoor.state;
    startMap(m);
    m.pScanSnapshots = records.get();
    m.scanRecCount = count;
    m.scanRecCursor = 1;
    m.scanThreadState = 1;
    uint32_t parsed = 0;
    bool merged = false;
    for (uint32_t row = 0; row < m.mcuRows; ++row)
      for (uint32_t x = 0; x < m.mcusPerRow; ++x) {
        m.iMcuRow = m.mcuRowCtr = row;
        m.mcuRowInIMcu = 0;
        m.mcuCol = x;
        ASSERT_EQ(ZIRKJ_DecodeMcuScan(&m, nullptr, 0), 1u) << row << "," << x;
        if (m.scanSynced == 2 && !merged) {
          merged = true;
          row = m.mcuRowCtr;
          x = m.mcuCol;
        } else {
          ++parsed;
        }
      }
    EXPECT_EQ(merged, accepted);
    EXPECT_EQ(m.scanThreadState, 0u);
    EXPECT_EQ(m.scanSynced, accepted ? 2u : 0u);
    if (accepted) {
      // The rows that all the records cover are not parsed again: at most the start row up to
      // the match and the last row's tail. Fewer records take the rest of the match's row only.
      EXPECT_LT(parsed, count == mcus ? (startRow + 2) * perRow : a.mcuRows * perRow);
      EXPECT_EQ(m.rstDiff, 0);
      // The predictors were wrong by the start's own, until a restart marker between the start
      // and the match reset them in both threads.
      const uint32_t first = startRow * perRow, ri = a.restartInterval;
      const bool reset = ri != 0 && first / ri != (first + match) / ri;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(m.dcOffset[k], reset ? 0 : start.lastDcVal[k]) << k;
    } else {
      EXPECT_EQ(parsed, a.mcuRows * perRow);
    }
    ASSERT_TRUE(ok(m.regionMap.finish()));
    EXPECT_TRUE(sameMap(a, m));
    EXPECT_EQ(bitAt(m), bitAt(a));
  }
}

// The one-thread body builds the state's own map as the road's scan pass does; a progressive
// state has no sequential scan for it, and it reads nothing.
void midPointScan(const Subject& s) {
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  ASSERT_NE(record, nullptr);
  ScanState mid(s);
  ASSERT_TRUE(mid.state);
  DecoderInfo& c = *mid.state;
  const int64_t at = bitAt(c);
  if (!s.progressive()) startMap(c);
  const auto block =
      std::make_unique<ZIRKJ_ScanThreadParam>(ZIRKJ_ScanThreadParam{&c, record.get(), 0});
  EXPECT_EQ(scan_jpeg_mid_point(block.get()), nullptr);
  if (s.progressive()) {
    EXPECT_EQ(bitAt(c), at);
    return;
  }
  ASSERT_TRUE(ok(c.regionMap.finish()));
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  EXPECT_TRUE(sameMap(map.state(), c));
}

// A whole RGBA decode of the file by the library's own entry.
std::vector<uint8_t> wholeOf(const Subject& s) {
  const Decoded d = decodeMemory(s.jpeg, s.width, s.height, ZIRK_COLOR_RGBA8888);
  return d.status == Status::Ok ? d.pixels : std::vector<uint8_t>{};
}

constexpr uint8_t kUnwritten = 0xEE;

// A rectangle decoded from the map that `master` holds, by the library's own region entry.
std::vector<uint8_t> regionOf(DecInfo* master, int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint8_t> out(size_t{4} * static_cast<size_t>(w) * static_cast<size_t>(h), kUnwritten);
  if (VELMZIRK_DecodeRegion(master, out.data(), w, h, x, y, static_cast<uint32_t>(w),
                            static_cast<uint32_t>(h), 1) != 1)
    return {};
  return out;
}

constexpr int32_t kRectX = 37, kRectY = 21, kRectW = 150, kRectH = 90;

// The three map-building doors write the preview of the record's preview sample size into the
// buffer they are given, as the preview entry does, and leave a map from which a rectangle
// decodes as from the map of the library's own scan. The scan of a progressive image fills
// the maps of its scans and writes no preview.
void mapDoor(const Subject& s, int door) {
  StreamSource src(s.jpeg);
  constexpr uint32_t kSample = 16;
  const size_t bytes = size_t{4} * (static_cast<uint32_t>(s.width) / kSample) *
                       (static_cast<uint32_t>(s.height) / kSample);
  const Record viaEntry = recordOver(src, Source::Memory, ZIRK_OPT_REGION_MAP);
  std::vector<uint8_t> want(bytes, kUnwritten);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfoWithDec(viaEntry.get(), want.data(), kSample), 1);
  ASSERT_NE(want, std::vector<uint8_t>(bytes, kUnwritten));
  const std::vector<uint8_t> rect = regionOf(viaEntry.get(), kRectX, kRectY, kRectW, kRectH);
  ASSERT_FALSE(rect.empty());

  const Record record = recordOver(src, Source::Memory, ZIRK_OPT_REGION_MAP);
  record->previewSample = kSample;
  std::vector<uint8_t> got(bytes, kUnwritten);
  ZIRKJ_StreamBuffer window{record->pIO, 0, src.size(), 0, 0, nullptr};
  ZIRKJ_OutputRequest request{0, 0, got.data(), s.width / static_cast<int32_t>(kSample),
                              s.height / static_cast<int32_t>(kSample)};
  const int32_t result =
      door == 0   ? ZIRKJ_CreateRegionMap(record.get(), got.data())
      : door == 1 ? ZIRKJ_ScanJPEG4Region(record.get(), got.data(), s.width, s.height)
                  : (ZIRKJ_ScanImage(record.get(), &window, &request) == ZIRK_STATUS_OK ? 1 : 0);
  ASSERT_EQ(result, 1);
  if (s.progressive()) {
    EXPECT_TRUE(got == std::vector<uint8_t>(bytes, kUnwritten));
  } else {
    EXPECT_TRUE(got == want);
  }
  record->previewSample = 0;
  ASSERT_NE(record->pJpegInfo, nullptr);
  EXPECT_TRUE(regionOf(record.get(), kRectX, kRectY, kRectW, kRectH) == rect);
}
void createRegionMap(const Subject& s) { mapDoor(s, 0); }
void scanForRegion(const Subject& s) { mapDoor(s, 1); }
void scanImage(const Subject& s) { mapDoor(s, 2); }

// The two-step decode with a check hook: a hook that lets every row through gives the whole
// decode (in the default mode, whatever mode was asked for a picture this small), one that
// says stop fails the decode (0), a cancel answers 6.
void twoStepHook(const Subject& s) {
  const std::vector<uint8_t> whole = wholeOf(s);
  ASSERT_FALSE(whole.empty());
  StreamSource src(s.jpeg);
  const ZIRKJ_CheckProc hooks[] = {[](DecInfo*, uint32_t) -> uint32_t { return 1; },
                                   [](DecInfo*, uint32_t) -> uint32_t { return 0; },
                                   [](DecInfo* r, uint32_t) -> uint32_t {
                                     storeCancel(*r, ZIRK_STATUS_CANCELLED);
                                     return 1;
                                   }};
  const int32_t want[] = {1, 0, ZIRK_STATUS_CANCELLED};
  for (int k = 0; k < 3; ++k) {
    const Record record = recordOver(src, Source::Memory);
    VELMZIRK_SetDecMode(record.get(), ZIRK_MODE_SPEED_FULL);
    ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record.get(), 1), 1);
    record->pCheckFn = hooks[k];
    std::vector<uint8_t> out(whole.size(), kUnwritten);
    EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record.get(), out.data(), 1), want[k]) << k;
    if (k == 0) {
      EXPECT_TRUE(out == whole);
      // A frame that is not above 1023 pixels both ways decodes in the default mode, and the
      // record says so.
      EXPECT_EQ(record->decodeMode, static_cast<uint32_t>(ZIRK_MODE_DEFAULT));
    }
  }
}

// The first step marks a record that no type detection has seen as a JPEG: the header parse
// finds the image's start.
void headerMarksJpeg(const Subject& s) {
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  ASSERT_EQ(record->imageType, 0u);
  ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record.get(), 1), 1);
  EXPECT_EQ(record->imageType, static_cast<uint32_t>(ZIRK_IMAGE_JPEG));
}

size_t planarBytes(int w, int h) {
  return static_cast<size_t>(w) * static_cast<size_t>(h) +
         2 * static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
}

// The iterator into the whole buffer: packed output reads no width or height, planar output
// places its planes by them; both give the whole decode. A check hook that says stop fails it.
void iterateWhole(const Subject& s) {
  StreamSource src(s.jpeg);
  const auto prepare = [&](DecInfo* r) {
    int32_t result = ZIRK_ITER_MORE;
    for (int calls = 0; result == ZIRK_ITER_MORE && calls < 64; ++calls)
      result = VELMZIRK_PrepareJPEGIter(r, s.width, s.height);
    return result;
  };
  const auto iterate = [&](DecInfo* r, uint8_t* out, int32_t w, int32_t h) {
    int32_t result = ZIRK_ITER_MORE;
    for (int calls = 0; result == ZIRK_ITER_MORE && calls < 1000; ++calls)
      result = VELMZIRK_DecodeJPEGIter(r, out, w, h, 0, 16);
    return result;
  };
  const std::vector<uint8_t> whole = wholeOf(s);
  const Decoded planar = decodeMemory(s.jpeg, s.width, s.height, ZIRK_FORMAT_YUV420P);
  ASSERT_FALSE(whole.empty());
  ASSERT_EQ(planar.status, Status::Ok);
  ASSERT_EQ(planar.pixels.size(), planarBytes(s.width, s.height));
  {
    const Record record = recordOver(src, Source::Memory);
    ASSERT_EQ(prepare(record.get()), ZIRK_ITER_DONE);
    std::vector<uint8_t> out(whole.size(), kUnwritten);
    EXPECT_EQ(iterate(record.get(), out.data(), 0, 0), ZIRK_ITER_DONE);
    EXPECT_TRUE(out == whole);
  }
  {
    Record record(src.record(Source::Memory, ZIRK_FORMAT_YUV420P, ZIRK_OPT_THUMB_NONE));
    ASSERT_EQ(prepare(record.get()), ZIRK_ITER_DONE);
    std::vector<uint8_t> out(planar.pixels.size(), kUnwritten);
    EXPECT_EQ(iterate(record.get(), out.data(), s.width, s.height), ZIRK_ITER_DONE);
    EXPECT_TRUE(out == planar.pixels);
  }
  {
    const Record record = recordOver(src, Source::Memory);
    record->pCheckFn = [](DecInfo*, uint32_t) -> uint32_t { return 0; };
    ASSERT_EQ(prepare(record.get()), ZIRK_ITER_DONE);
    std::vector<uint8_t> out(whole.size(), kUnwritten);
    EXPECT_EQ(iterate(record.get(), out.data(), 0, 0), ZIRK_ITER_FAIL);
  }
}

// A child over a FILE stream of the same bytes decodes the rectangle that the master's own
// region entry decodes.
void childOverFile(const Subject& s) {
  StreamSource src(s.jpeg);
  const Record master = recordOver(src, Source::Memory, ZIRK_OPT_REGION_MAP);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master.get()), 1);
  const std::vector<uint8_t> want = regionOf(master.get(), kRectX, kRectY, kRectW, kRectH);
  ASSERT_FALSE(want.empty());
  DecInfo* child =
      ZIRKJ_CreateTemporaryDecInfoWithIIO(master.get(), ZIRK_IO_FILE, src.file(), src.size());
  ASSERT_NE(child, nullptr);
  child->regionX = kRectX, child->regionY = kRectY;
  child->regionWidth = kRectW, child->regionHeight = kRectH;
  child->sampleSize = 1;
  std::vector<uint8_t> got(want.size(), kUnwritten);
  EXPECT_EQ(VELMZIRK_DecodeRegionBase(child, got.data(), kRectW, kRectH), 1);
  EXPECT_TRUE(got == want);
  VELMZIRK_DestroyDecInfo(child);
}

// The job list of the whole picture at full size: bands of 128 rows, each pointing at its first
// row of the caller's RGBA buffer.
void jobList(const Subject& s) {
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  record->sampleSize = 1;
  std::vector<uint8_t> out(size_t{4} * static_cast<size_t>(s.width) *
                           static_cast<size_t>(s.height));
  ASSERT_EQ(ZIRKJ_MakeRDJobList(record.get(), out.data(), 0, 0, static_cast<uint32_t>(s.width),
                                static_cast<uint32_t>(s.height)),
            1);
  int32_t y = 0;
  while (ZIRKJ_RDJob* job = ZIRKJ_GetOneJob(record.get())) {
    EXPECT_EQ(job->y, y);
    EXPECT_EQ(job->rows, std::min(128, s.height - y));
    EXPECT_EQ(job->pOutput, out.data() + static_cast<ptrdiff_t>(y) * s.width * 4);
    y += job->rows;
  }
  EXPECT_EQ(y, s.height);
}

// The two-part split without restart markers gives the whole decode: called directly on a file
// with restarts it splits all the same, and a progressive file is decoded on one thread.
void twoPartSplit(const Subject& s) {
  const std::vector<uint8_t> whole = wholeOf(s);
  ASSERT_FALSE(whole.empty());
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  std::vector<uint8_t> out(whole.size(), kUnwritten);
  EXPECT_EQ(VELMZIRK_PDecodeJPEG_No_RST(record.get(), out.data(), s.width, s.height, 1), 1);
  EXPECT_TRUE(out == whole);
}

// The window refill takes no more than its 16384 bytes with the unread ones: a request that
// with them exceeds that is refused and the window kept; one that fits moves the unread bytes
// to the front and reads on.
void windowRefill(const Subject& s) {
  StreamSource src(s.jpeg);
  VELMZIRK_IO* io = src.open(Source::Path);
  ASSERT_NE(io, nullptr);
  {
    OwnedWindow owned(io);
    ASSERT_TRUE(owned.startAt(0));
    ZIRKJ_StreamBuffer& w = owned.window();
    ASSERT_EQ(ZIRKJ_CheckBuffer(&w, 16384), 1);
    w.index = 16379;
    w.left = 5;
    EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 16380), 0);
    EXPECT_EQ(w.index, 16379u);
    EXPECT_EQ(w.left, 5u);
    EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 16379), 1);
    EXPECT_EQ(w.index, 0u);
    EXPECT_TRUE(std::equal(w.pBuffer, w.pBuffer + 16384, s.jpeg.begin() + 16379));
  }
  VELMZIRK_Close_IO(io);
}

// The full-size row loop over a state of the set-up chain gives the whole decode and answers
// the last driver's status. A progressive state decodes from the coefficient row that the walk
// over its scans makes: before that walk the loop refuses it.
void fullSizeLoop(const Subject& s) {
  const std::vector<uint8_t> whole = wholeOf(s);
  ASSERT_FALSE(whole.empty());
  StreamSource src(s.jpeg);
  const Record record = recordOver(src, Source::Memory);
  auto window = std::make_unique<OwnedWindow>(record->pIO);
  ASSERT_TRUE(window->startAt(0));
  std::vector<uint8_t> out(whole.size(), kUnwritten);
  ZIRKJ_OutputRequest request{0, 0, out.data(), s.width, s.height};
  ZIRKJ_DecoderInfo* state = ZIRKJ_Initialize(record.get(), &window->window(), &request);
  ASSERT_NE(state, nullptr);
  if (s.progressive()) {
    EXPECT_EQ(ZIRKJ_Decode_Dualcore_1to1(record.get(), &request, state, s.height),
              uint32_t{ZIRK_STATUS_FAIL});
    EXPECT_TRUE(out == std::vector<uint8_t>(whole.size(), kUnwritten));
    ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
    state->outputRow = state->iMcuRow = 0;
    jpeg::setupIMcu(*state);
  }
  const uint32_t r = ZIRKJ_Decode_Dualcore_1to1(record.get(), &request, state, s.height);
  EXPECT_TRUE(r == ZIRK_STATUS_ROW_MORE || r == ZIRK_STATUS_ROWS_DONE) << r;
  EXPECT_TRUE(out == whole);
  ZIRKJ_DeleteDecoderInfo(state);
  VELMZIRK_OsFree(state);

  // Over a region state it runs the rectangle's rows: the rectangle of the region entry.
  const Record master = recordOver(src, Source::Memory, ZIRK_OPT_REGION_MAP);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master.get()), 1);
  const std::vector<uint8_t> want = regionOf(master.get(), kRectX, kRectY, kRectW, kRectH);
  ASSERT_FALSE(want.empty());
  DecInfo* child =
      VELMZIRK_CreateRegionDecoderInstance(master.get(), kRectX, kRectY, kRectW, kRectH, 1);
  ASSERT_NE(child, nullptr);
  ZIRKJ_StreamBuffer childWindow{child->pIO, 0, src.size(), 0, 0, nullptr};
  std::vector<uint8_t> rect(want.size(), kUnwritten);
  ZIRKJ_OutputRequest rectRequest{0, 0, rect.data(), kRectW, kRectH};
  ZIRKJ_DecoderInfo* region = ZIRKJ_GetJpegRegionInfo(child, &childWindow, &rectRequest);
  ASSERT_NE(region, nullptr);
  const uint32_t rr = ZIRKJ_Decode_Dualcore_1to1(child, &rectRequest, region, s.height);
  if (s.progressive()) {
    // A progressive rectangle's coefficient row comes from the master's scans, which its own
    // decode adopts first.
    EXPECT_EQ(rr, uint32_t{ZIRK_STATUS_FAIL});
    EXPECT_TRUE(rect == std::vector<uint8_t>(want.size(), kUnwritten));
  } else {
    EXPECT_TRUE(rr == ZIRK_STATUS_ROW_MORE || rr == ZIRK_STATUS_ROWS_DONE) << rr;
    EXPECT_TRUE(rect == want);
  }
  ZIRKJ_RegionDeleteDecoderInfo(region);
  jpeg::destroyState(region);
  child->pJpegInfo = nullptr;
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(child), 1);
}

const Door kDoors[] = {
    {"DecodeMcu", fullSizeMcu},
    {"DecodeMcuScan", mapScanMcu},
    {"DecodeMcuScanWithDec", previewScanMcu},
    {"DecodeMcu_8to1_dual", dualEighthMcu},
    {"ProgDecodeMcu", firstPass},
    {"ProgDecodeMcuRefine", refinement},
    {"SetupScan", scanSetUp},
    {"PrepareDerivedTbl", tableBuilder},
    {"scan_jpeg", secondScanThread},
    {"scan_jpeg_mid_point", midPointScan},
    {"CreateRegionMap", createRegionMap},
    {"ScanJPEG4Region", scanForRegion},
    {"ScanImage", scanImage},
    {"SkiaDecodeJPEG", twoStepHook},
    {"ParseHeader", headerMarksJpeg},
    {"DecodeJPEGIter", iterateWhole},
    {"CreateTemporaryDecInfoWithIIO", childOverFile},
    {"MakeRDJobList", jobList},
    {"PDecodeJPEG_No_RST", twoPartSplit},
    {"CheckBuffer", windowRefill},
    {"Decode_Dualcore_1to1", fullSizeLoop},
};

void PrintTo(const KindFile& k, std::ostream* os) { *os << k.file; }

// Every step of the table: those above and the rectangle row decoders.
std::vector<Door> everyDoor() {
  std::vector<Door> all(std::begin(kDoors), std::end(kDoors));
  for (const Door& d : doors::rectangleRowDoors()) all.push_back(d);
  return all;
}

class DoorTable : public ::testing::TestWithParam<std::tuple<Door, KindFile>> {};

TEST_P(DoorTable, EachStepDoesWhatItsArgumentsSayOnTheLibrarysOwnStates) {
  YAV_REQUIRE_CORPUS(dir);
  const auto& [door, kind] = GetParam();
  Subject s{kind.kind, readFileBytes(dir / kind.file)};
  ASSERT_FALSE(s.jpeg.empty()) << kind.file;
  DecInfo* record = VELMZIRK_CreateDecInfo(
      ZIRK_IO_MEMORY, s.jpeg.data(), static_cast<uint32_t>(s.jpeg.size()), 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(record, nullptr);
  VELMZIRK_ImageInfo info{};
  ASSERT_EQ(VELMZIRK_Parser(record, &info), uint32_t{ZIRK_IMAGE_JPEG});
  VELMZIRK_DestroyDecInfo(record);
  s.width = static_cast<int>(info.width);
  s.height = static_cast<int>(info.height);
  door.check(s);
}

INSTANTIATE_TEST_SUITE_P(Steps, DoorTable,
                         ::testing::Combine(::testing::ValuesIn(everyDoor()),
                                            ::testing::ValuesIn(kKinds)),
                         [](const ::testing::TestParamInfo<DoorTable::ParamType>& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::get<1>(p.param).name;
                         });

}  // namespace
}  // namespace yav::test
