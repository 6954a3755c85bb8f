// The runtime layer: files, threads and the arithmetic helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "support/test_support.h"
#include "yavcoder/yav_runtime.h"
#include "yavhost/log_capture.h"

namespace {

using yav::test::TempDir;

// Counts exact matches of tag and text, so other lines in the log do not disturb the result.
size_t openFailLines(const std::string& path) {
  size_t n = 0;
  for (const YavHostLogLine& line : yavhost_loggedLines())
    if (line.tag == "JSTAT" && line.text == path + " open fail") ++n;
  return n;
}

TEST(OsFopen, DirectoryGivesNullAndLogsNothing) {
  TempDir dir;
  // The log is shared by the whole process, so lines from earlier tests must go before it can be
  // expected to be empty.
  yavhost_clearLog();
  EXPECT_EQ(VELMZIRK_OsFopen(dir.path().c_str(), "rb"), nullptr);
  EXPECT_TRUE(yavhost_loggedLines().empty());
}

TEST(OsFopen, LinkToDirectoryIsJudgedAsTheLink) {
  // The link is not a directory itself, so the open is attempted (and fopen of a
  // directory for reading succeeds on Linux).
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
  FILE* f = VELMZIRK_OsFopen((dir / "link").c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) VELMZIRK_OsFclose(f);
}

TEST(OsFopen, MissingFileLogsOneLineWithThePath) {
  TempDir dir;
  const std::string missing = (dir / "missing.jpg").string();
  yavhost_clearLog();
  EXPECT_EQ(VELMZIRK_OsFopen(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(openFailLines(missing), 1u);
  // VELMZIRK_OpenFile reports failure as the pointer value -1, not as null, so a caller's null
  // check would miss it.
  EXPECT_EQ(VELMZIRK_OpenFile(missing.c_str()), reinterpret_cast<FILE*>(intptr_t{-1}));
}

TEST(FileHelpers, ReadSeekAndSeekPastTheEnd) {
  TempDir dir;
  yav::test::writeFileBytes(dir / "f", {1, 2, 3, 4, 5});
  FILE* f = VELMZIRK_OpenFile((dir / "f").c_str());
  ASSERT_NE(f, reinterpret_cast<FILE*>(intptr_t{-1}));
  uint8_t buf[3] = {};
  // The last argument follows fseek: 0 counts from the start and 2 from the end. The result is the
  // new position.
  EXPECT_EQ(VELMZIRK_SeekFile(f, 2, 0), 2);
  EXPECT_EQ(VELMZIRK_ReadFile(f, buf, 3), 3u);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[2], 5);
  // The previous read ended at byte 5, the end of the file, so nothing is left.
  EXPECT_EQ(VELMZIRK_ReadFile(f, buf, 3), 0u);
  // Seeking past the end succeeds and does not change the file's length: the next seek, one back
  // from the end, still lands on 5 - 1 = 4.
  EXPECT_EQ(VELMZIRK_SeekFile(f, 100, 0), 100);
  EXPECT_EQ(VELMZIRK_SeekFile(f, -1, 2), 4);
  EXPECT_EQ(VELMZIRK_CloseFile(f), 0);
}

void* addOne(void* arg) {
  // Four threads may run this at once; with a plain int, increments could be lost.
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return nullptr;
}

TEST(Threads, StartAndJoinUnderAMutex) {
  std::atomic<int> counter{0};
  pthread_t ids[4];
  // Starting a thread returns 1 on success, whereas waiting for one and the mutex calls return 0.
  for (pthread_t& id : ids) ASSERT_EQ(VELMZIRK_OsThreadCreate(addOne, &counter, &id), 1);
  for (pthread_t id : ids) EXPECT_EQ(VELMZIRK_OsThreadWait(id), 0);
  // Read after all the joins, when every thread has finished its increment.
  EXPECT_EQ(counter.load(), 4);

  pthread_mutex_t m;
  ASSERT_EQ(VELMZIRK_OsThreadMutex_Init(&m, nullptr), 0);
  EXPECT_EQ(VELMZIRK_OsThreadMutex_Lock(&m), 0);
  EXPECT_EQ(VELMZIRK_OsThreadMutex_Unlock(&m), 0);
  pthread_mutex_destroy(&m);
}

TEST(Threads, FailedStartLeavesTheIdAlone) {
  pthread_t id{};
  const pthread_t before = id;
  // A null start routine makes the call fail with 0, and the caller's id must keep its earlier
  // value.
  EXPECT_EQ(VELMZIRK_OsThreadCreate(nullptr, nullptr, &id), 0);
  EXPECT_TRUE(pthread_equal(id, before));
}

TEST(CheckExStatus, AlwaysGoOn) {
  // Any nonzero value would do; the call has to overwrite it with 0.
  int32_t status = -7;
  VELMZIRK_CheckExStatus(&status);
  EXPECT_EQ(status, 0);
}

struct Arith {
  int32_t a, b, gcd, lcm;
};

TEST(Arithmetic, GcdLcmWorkedExamples) {
  // LCM follows from a * b / gcd: 12 * 18 / 6 = 36. With a zero operand the GCD is the other
  // number and the LCM is 0.
  const Arith cases[] = {{12, 18, 6, 36},  {7, 0, 7, 0},   {4, 6, 2, 12},
                         {16, 16, 16, 16}, {1, 97, 1, 97}, {9, 4, 1, 36}};
  for (const Arith& c : cases) {
    EXPECT_EQ(GCD(c.a, c.b), c.gcd) << c.a << "," << c.b;
    EXPECT_EQ(LCM(c.a, c.b), c.lcm) << c.a << "," << c.b;
  }
}

TEST(Arithmetic, RoundUpToPowersOfTwo) {
  // The second argument is the power of two to round to: 33 goes up to 48, while exact multiples,
  // 0 among them, stay as they are.
  EXPECT_EQ(round_up_pow2(33, 16), 48u);
  EXPECT_EQ(round_up_pow2(32, 32), 32u);
  EXPECT_EQ(round_up_pow2(0, 16), 0u);
  EXPECT_EQ(round_up_pow2(1, 1), 1u);
  EXPECT_EQ(round_up_pow2(17, 32), 32u);
}

}  // namespace
