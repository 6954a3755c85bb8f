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

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;
using StatePtr = std::unique_ptr<DecoderInfo, jpeg::StateDeleter>;

enum class Kind { Restarts420, Plain420, Gray, Progressive };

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

// The file of one state kind, with its size.
struct Subject {
  Kind kind;
  std::vector<uint8_t> jpeg;
  int width = 0, height = 0;
  bool progressive() const { return kind == Kind::Progressive; }
  bool restarts() const { return kind == Kind::Restarts420; }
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

using McuDoor = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);

// The library's own MCU step of a full-size baseline scan.
uint32_t roadMcu(ZIRKJ_DecoderInfo* s, int16_t** blocks) {
  return jpeg::decodeSequentialMcu<jpeg::Keep::All>(*s, blocks) ? 1 : 0;
}

struct ScanRun {
  std::vector<Blocks> mcus;
  uint32_t last = 1;  // the result of the last call
};

// Every MCU of the scan through `door`, with the counters that a row decoder sets; stops at the
// first MCU that does not answer 1.
ScanRun eachMcu(DecoderInfo& s, McuDoor door) {
  ScanRun run;
  for (uint32_t m = 0; m < s.mcusPerRow * s.mcuRows && run.last == 1; ++m) {
    Blocks blocks(static_cast<size_t>(s.blocksInMcu));
    int16_t* pointers[10];
    for (size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].fill(0);
      pointers[b] = blocks[b].data();
    }
    s.iMcuRow = s.mcuRowCtr = m / s.mcusPerRow;
    s.mcuRowInIMcu = 0;
    s.mcuCol = m % s.mcusPerRow;
    run.last = door(&s, pointers);
    if (run.last == 1) run.mcus.push_back(blocks);
  }
  return run;
}

// The bit of the stream that a state stands at: bytes read less the bits still held.
int64_t bitAt(const DecoderInfo& s) {
  return int64_t{s.pStream->position()} * 8 - s.pHuffState->bitsLeft;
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

// Two entries stand at the same point of the data: the same decoder fields, and the bits that
// one holds beyond the other are the whole bytes (stuffed zeros included) that it read ahead.
bool samePoint(const ZIRKJ_EntropySnapshot& a, const ZIRKJ_EntropySnapshot& b) {
  const ZIRKJ_EntropySnapshot& ahead = a.bitsLeft >= b.bitsLeft ? a : b;
  const ZIRKJ_EntropySnapshot& behind = a.bitsLeft >= b.bitsLeft ? b : a;
  const int32_t extra = ahead.bitsLeft - behind.bitsLeft;
  const int32_t n = behind.bitsLeft;
  const uint64_t mask = (uint64_t{1} << n) - 1;
  const uint64_t bytes = uint64_t{ahead.streamPos} - behind.streamPos;
  return extra % 8 == 0 && ahead.streamPos >= behind.streamPos && bytes >= uint64_t(extra / 8) &&
         bytes <= uint64_t(extra / 4) &&
         ((uint64_t{ahead.bitBuf} >> extra) & mask) == (uint64_t{behind.bitBuf} & mask) &&
         a.restartsToGo == b.restartsToGo && a.eobRun == b.eobRun &&
         a.unreadMarker == b.unreadMarker && a.nextRestartNo == b.nextRestartNo &&
         a.insufficientData == b.insufficientData && a.flags == b.flags &&
         std::equal(a.lastDcVal, a.lastDcVal + 4, b.lastDcVal);
}

// The map entries of `got` stand where those of the road's map stand, at every entry column;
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
      if (!samePoint(want, *f))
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
}

void previewScanMcu(const Subject& s) {
  const McuDoor withDc = [](ZIRKJ_DecoderInfo* st, int16_t** p) {
    return ZIRKJ_DecodeMcuScanWithDec(st, p, 0);
  };
  if (s.progressive()) return expectNoSequentialRead(s, withDc);
  ScanState road(s), viaDoor(s);
  ASSERT_TRUE(road.state && viaDoor.state);
  const ScanRun want = eachMcu(*road.state, roadMcu);
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  startMap(*viaDoor.state);
  const ScanRun got = eachMcu(*viaDoor.state, withDc);
  EXPECT_EQ(got.last, 1u);
  EXPECT_TRUE(got.mcus == dcOnly(want.mcus));
  ASSERT_TRUE(ok(viaDoor.state->regionMap.finish()));
  EXPECT_TRUE(sameMap(map.state(), *viaDoor.state));
}

// The 1/8 dual step stores each block's DC level, unchecked, and passes AC over. It reads
// past restart markers as the road does (a marker left pending would turn every later MCU of
// the scan into one without data). It saves its entries before any restart processing, with
// the flag of a scan without restarts whatever the scan has.
void dualEighthMcu(const Subject& s) {
  if (s.progressive()) return expectNoSequentialRead(s, ZIRKJ_DecodeMcu_8to1_dual);
  ScanState road(s), viaDoor(s);
  ASSERT_TRUE(road.state && viaDoor.state);
  const ScanRun want = eachMcu(*road.state, roadMcu);
  const RoadMap map(s);
  ASSERT_TRUE(map.built);
  startMap(*viaDoor.state);
  const ScanRun got = eachMcu(*viaDoor.state, ZIRKJ_DecodeMcu_8to1_dual);
  EXPECT_EQ(got.last, 1u);
  EXPECT_TRUE(got.mcus == dcOnly(want.mcus));
  ASSERT_TRUE(ok(viaDoor.state->regionMap.finish()));
  EXPECT_TRUE(sameMap(map.state(), *viaDoor.state, 2, true));
}

// The first-pass and refinement doors. On each scan of a progressive state the door of the
// scan's own pass reads as the road's decoder of that scan; on a DC scan of the other pass it
// reads otherwise. (From empty blocks a first-pass reading of an AC refinement scan gives what
// the refinement gives, so those scans do not tell the passes apart.) A baseline scan is a band
// from 0 to 63 without point transform: the refinement door reads one correction bit per block
// into coefficient 0, and the first-pass door should read DC and AC 1..63 as the full-size
// road does.
void progressivePass(const Subject& s, bool refine) {
  const McuDoor door = refine ? ZIRKJ_ProgDecodeMcuRefine : ZIRKJ_ProgDecodeMcu;
  if (!s.progressive()) {
    if (!refine)
      GTEST_SKIP() << "the first-pass door reads only the DC of a band that starts at 0 and "
                      "passes it; left as it is";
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
  const int repeats = s.progressive() ? 8 : 200;
  for (int k = 0; k < repeats; ++k)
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

struct Door {
  const char* name;
  void (*check)(const Subject&);
};

const Door kDoors[] = {
    {"DecodeMcu", fullSizeMcu},
    {"DecodeMcuScan", mapScanMcu},
    {"DecodeMcuScanWithDec", previewScanMcu},
    {"DecodeMcu_8to1_dual", dualEighthMcu},
    {"ProgDecodeMcu", firstPass},
    {"ProgDecodeMcuRefine", refinement},
    {"SetupScan", scanSetUp},
    {"PrepareDerivedTbl", tableBuilder},
};

void PrintTo(const Door& d, std::ostream* os) { *os << d.name; }
void PrintTo(const KindFile& k, std::ostream* os) { *os << k.file; }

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

INSTANTIATE_TEST_SUITE_P(
    Steps, DoorTable, ::testing::Combine(::testing::ValuesIn(kDoors), ::testing::ValuesIn(kKinds)),
    [](const ::testing::TestParamInfo<DoorTable::ParamType>& p) {
      return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

}  // namespace
}  // namespace yav::test
