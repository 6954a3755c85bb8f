// The handle table: numbers that Java may hold after their object is gone.
#include "jni/handle_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "jni/room.h"

namespace yav::jni {
namespace {

// The tests use these ints only for their addresses, and each test takes its own element, so a
// mixed-up entry shows as a wrong pointer.
int objects[8];

TEST(HandleTable, NumbersArePositiveDistinctAndNotReusedSoon) {
  // One table instance serves the HandleTable tests, so each has to remove what it adds: a
  // leftover entry would spoil the count below or fill the table early in the full-table test.
  HandleTable& t = HandleTable::instance();
  std::set<int32_t> seen;
  // Far more adds than slots: a released number must not come back within this run.
  for (int round = 0; round < 3 * static_cast<int>(HandleTable::kSlots); ++round) {
    const int32_t h = t.add(HandleKind::Decoder, &objects[0]);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(seen.insert(h).second) << "number " << h << " reused";
    EXPECT_EQ(t.remove(h, HandleKind::Decoder), &objects[0]);
  }
  EXPECT_EQ(t.count(HandleKind::Decoder), 0u);
}

TEST(HandleTable, DeadForeignAndWrongKindNumbersFindNothing) {
  HandleTable& t = HandleTable::instance();
  const int32_t png = t.add(HandleKind::PngIterator, &objects[1]);
  ASSERT_NE(png, 0);
  struct Case {
    int32_t handle;
    HandleKind kind;
  };
  // Adding 1 << kSlotBits leaves the low slot bits alone, so this number points at the occupied
  // slot and differs only in the bits above.
  const int32_t otherGeneration = png + (1 << HandleTable::kSlotBits);
  for (const Case c :
       {Case{0, HandleKind::PngIterator}, Case{-png, HandleKind::PngIterator},
        Case{png, HandleKind::Decoder}, Case{otherGeneration, HandleKind::PngIterator},
        Case{png & ~static_cast<int32_t>(HandleTable::kSlots), HandleKind::PngIterator},
        Case{INT32_MAX, HandleKind::PngIterator}}) {
    EXPECT_EQ(t.find(c.handle, c.kind), nullptr) << c.handle;
    EXPECT_EQ(t.remove(c.handle, c.kind), nullptr) << c.handle;
    EXPECT_FALSE(t.cancel(c.handle, c.kind, [](void*) { FAIL(); })) << c.handle;
  }
  // The refused removes above must have left the real entry in place.
  EXPECT_EQ(t.find(png, HandleKind::PngIterator), &objects[1]);
  EXPECT_EQ(t.remove(png, HandleKind::PngIterator), &objects[1]);
  EXPECT_EQ(t.find(png, HandleKind::PngIterator), nullptr);
  EXPECT_EQ(t.remove(png, HandleKind::PngIterator), nullptr);
}

TEST(HandleTable, FullTableRefusesThenRecovers) {
  HandleTable& t = HandleTable::instance();
  std::vector<int32_t> held;
  for (size_t i = 0; i < HandleTable::kSlots; ++i) {
    held.push_back(t.add(HandleKind::Decoder, &objects[2]));
    ASSERT_NE(held.back(), 0);
  }
  // With every slot held, add answers 0, which is no valid number; one remove is then enough for
  // the next add to succeed.
  EXPECT_EQ(t.add(HandleKind::Decoder, &objects[2]), 0);
  EXPECT_EQ(t.add(HandleKind::Decoder, nullptr), 0);
  ASSERT_NE(t.remove(held.back(), HandleKind::Decoder), nullptr);
  held.back() = t.add(HandleKind::Decoder, &objects[2]);
  EXPECT_NE(held.back(), 0);
  for (const int32_t h : held) EXPECT_NE(t.remove(h, HandleKind::Decoder), nullptr);
}

TEST(HandleTable, CancelSetsTheFlagAndNeverRunsOnARemovedEntry) {
  HandleTable& t = HandleTable::instance();
  const int32_t h = t.add(HandleKind::Decoder, &objects[3]);
  EXPECT_FALSE(t.cancelRequested(h, HandleKind::Decoder));
  void* seen = nullptr;
  EXPECT_TRUE(t.cancel(h, HandleKind::Decoder, [&](void* o) { seen = o; }));
  EXPECT_EQ(seen, &objects[3]);
  EXPECT_TRUE(t.cancelRequested(h, HandleKind::Decoder));
  t.clearCancel(h, HandleKind::Decoder);
  EXPECT_FALSE(t.cancelRequested(h, HandleKind::Decoder));
  ASSERT_NE(t.remove(h, HandleKind::Decoder), nullptr);

  // A second thread cancels while this one creates and frees objects: every cancel sees a
  // live object (ASan reports a use after free otherwise).
  std::atomic<int32_t> current{0};
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    while (!stop) {
      // The number may be removed already, so the result is ignored: cancel finds nothing or
      // writes to the object. For that write to hit live memory, remove must not return while the
      // callback runs on its entry.
      t.cancel(current.load(), HandleKind::Decoder, [](void* o) { *static_cast<int*>(o) = 6; });
    }
  });
  for (int i = 0; i < 20000; ++i) {
    int* obj = new int(0);
    const int32_t n = t.add(HandleKind::Decoder, obj);
    current = n;
    // Remove comes before delete, since the other order would leave a findable number with a dead
    // pointer. current keeps the old number until the next round, so stale cancels occur too.
    delete static_cast<int*>(t.remove(n, HandleKind::Decoder));
  }
  stop = true;
  canceller.join();
}

TEST(RoomCheck, ProductsAreComparedIn64Bits) {
  struct Case {
    uint64_t capacity;
    std::initializer_list<int64_t> factors;
    bool fits;
  };
  // An exact fit passes: 10 x 10 x 4 = 400 fits 400 but not 399. INT64_MAX x 4 exceeds 64 bits and
  // counts as no room, as does a negative factor.
  const Case cases[] = {
      {400, {10, 10, 4}, true},
      {399, {10, 10, 4}, false},
      {0, {0, 10, 4}, true},
      // 65536 x 65536 x 4 wraps to 0 in 32 bits.
      {1000, {65536, 65536, 4}, false},
      {uint64_t{1} << 34, {65536, 65536, 4}, true},
      {UINT64_MAX, {INT64_MAX, 4}, false},
      {UINT64_MAX, {-1, 4}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasRoom(c.capacity, c.factors), c.fits);

  EXPECT_TRUE(rangeInArray(0, 10, 10));
  EXPECT_FALSE(rangeInArray(1, 10, 10));
  EXPECT_FALSE(rangeInArray(-1, 2, 10));
  EXPECT_FALSE(rangeInArray(2, -1, 10));
  // A 32-bit sum would wrap to -2 and look smaller than 10.
  EXPECT_FALSE(rangeInArray(INT32_MAX, INT32_MAX, 10));
  // Edges may touch: 90 + 10 = 100 and 70 + 10 = 80. From 91 the rectangle ends at 101, one too
  // far.
  EXPECT_TRUE(rectInside(90, 70, 10, 10, 100, 80));
  EXPECT_FALSE(rectInside(91, 70, 10, 10, 100, 80));
  EXPECT_FALSE(rectInside(INT32_MAX, 0, INT32_MAX, 1, 100, 80));
  EXPECT_FALSE(rectInside(0, 0, 0, 1, 100, 80));
}

}  // namespace
}  // namespace yav::jni
