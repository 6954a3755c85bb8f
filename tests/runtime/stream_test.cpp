// Input streams over every source, and the parse window with its checked reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "runtime/last_error.h"
#include "runtime/window.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_stream.h"

namespace {

using yav::test::Source;
using yav::test::StreamSource;

// Bytes 256 apart would be equal from i * 131 alone, since 131 * 256 is a multiple of 256. The i
// >> 8 term makes them differ by 1, so a read that is off by a whole number of 256-byte blocks
// still shows up.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + (i >> 8)) & 0xFF);
  return v;
}

// A stream and a window over it; the window goes before its stream.
struct Window {
  // Takes over the stream and closes it in the destructor, so a test must not close it as well.
  // The check is an EXPECT because the ASSERT macros return from the function and cannot be used
  // in a constructor.
  explicit Window(VELMZIRK_IO* stream) : io(stream) {
    owned.emplace(stream);
    EXPECT_TRUE(owned->startAt(0));
  }
  ~Window() {
    // The reset has to be explicit: members are destroyed after the destructor's body, so without
    // it the window would still exist when its stream is closed.
    owned.reset();
    VELMZIRK_Close_IO(io);
  }
  VELMZIRK_IO* io;
  std::optional<yav::OwnedWindow> owned;
  ZIRKJ_StreamBuffer& w() { return owned->window(); }
};

TEST(MemoryStream, ReadAndSeekFollowTheEndOfTheData) {
  const std::vector<uint8_t> bytes = pattern(10);
  VELMZIRK_IO* io = VELMZIRK_Open_IO(ZIRK_IO_MEMORY, bytes.data(), 10);
  ASSERT_NE(io, nullptr);
  uint8_t out[16] = {};
  EXPECT_EQ(VELMZIRK_Read_IO(io, out, 16), 10);
  EXPECT_EQ(out[9], bytes[9]);
  EXPECT_EQ(VELMZIRK_Read_IO(io, out, 16), 0);
  // An absolute seek past the end stops at the end, 10, and is no error.
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 20, SEEK_SET), 10);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 2, SEEK_SET), 2);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, -3, SEEK_CUR), 10);  // before the start: the end
  // 10 - 4 = 6. The three refused seeks below leave this position alone, which the answer 6 to the
  // unknown whence then confirms.
  EXPECT_EQ(VELMZIRK_Seek_IO(io, -4, SEEK_END), 6);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 1, SEEK_END), -1);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, -11, SEEK_END), -1);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, -1, SEEK_SET), -1);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 3, 7), 6);  // another whence leaves the position
  uint8_t* p = nullptr;
  // From position 6 of 10 only 4 bytes are left, so the answer is 4 although 100 were asked for.
  EXPECT_EQ(VELMZIRK_Read_IO2(io, &p, 100), 4);
  EXPECT_EQ(p, bytes.data() + 6);  // pointed at, not copied
  EXPECT_EQ(VELMZIRK_Close_IO(io), 1);
}

TEST(OpenIO, FailuresSetTheirCodeAndReturnNull) {
  yav::test::TempDir dir;
  const uint8_t one = 1;
  const std::string missing = (dir / "missing").string();
  // One row for each refusal. The callback kind is refused here because such a stream is opened
  // with VELMZIRK_Open_Stream. The two path rows are a missing file and a directory, and
  // 0x80000000 is one more than the largest int32_t.
  struct Case {
    uint32_t kind;
    const void* source;
    uint32_t size;
    int32_t error;
  } cases[] = {
      {ZIRK_IO_CALLBACK, &one, 1, ZIRK_ERR_STREAM_KIND},
      {3, &one, 1, ZIRK_ERR_STREAM_KIND},
      {ZIRK_IO_MEMORY, &one, 0, ZIRK_ERR_EMPTY_MEMORY},
      {ZIRK_IO_OWNED_MEMORY, &one, 0, ZIRK_ERR_EMPTY_MEMORY},
      {ZIRK_IO_PATH, missing.c_str(), 0, ZIRK_ERR_OPEN},
      {ZIRK_IO_PATH, dir.path().c_str(), 0, ZIRK_ERR_OPEN},
      {ZIRK_IO_FILE, nullptr, 0, ZIRK_ERR_OPEN},
      {ZIRK_IO_MEMORY, &one, 0x80000000u, ZIRK_ERR_OPEN},
  };
  for (const Case& c : cases) {
    // Cleared before each case, so that a code left by the case before cannot satisfy the check.
    yav::setLastError(0);
    EXPECT_EQ(VELMZIRK_Open_IO(c.kind, c.source, c.size), nullptr) << c.kind;
    EXPECT_EQ(yav::lastError(), c.error) << c.kind;
  }
}

TEST(PathStream, AFileOf2GiBOrMoreIsRefused) {
  yav::test::TempDir dir;
  const std::filesystem::path big = dir / "big";
  yav::test::writeFileBytes(big, {1});
  std::filesystem::resize_file(big, uint64_t{1} << 31);  // sparse
  // Size 0 and a given size of 100 are both refused, so the limit applies to the file itself and
  // not to the size the caller passes.
  for (uint32_t size : {0u, 100u}) {
    yav::setLastError(0);
    EXPECT_EQ(VELMZIRK_Open_IO(ZIRK_IO_PATH, big.c_str(), size), nullptr);
    EXPECT_EQ(yav::lastError(), ZIRK_ERR_OPEN);
  }
  // One byte less, 2147483647 or 0x7FFFFFFF, is the largest int32_t and is accepted.
  std::filesystem::resize_file(big, (uint64_t{1} << 31) - 1);
  VELMZIRK_IO* io = VELMZIRK_Open_IO(ZIRK_IO_PATH, big.c_str(), 0);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->size, 0x7FFFFFFFu);
  EXPECT_EQ(VELMZIRK_Close_IO(io), 1);
}

TEST(PathStream, FindsItsSizeAndKeepsAPathCopy) {
  StreamSource src(pattern(1000));
  VELMZIRK_IO* io = src.open(Source::Path, false);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->size, 1000u);
  EXPECT_EQ(io->pos, 0u);
  EXPECT_EQ(io->bufSize, 16384u);
  ASSERT_NE(io->pathCopy, nullptr);
  EXPECT_EQ(std::string(io->pathCopy), src.path());
  // Same text at another address: the stream holds its own copy of the path next to the caller's
  // pointer.
  EXPECT_NE(static_cast<const void*>(io->pathCopy), io->source);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 0, SEEK_END), 1000);
  EXPECT_EQ(VELMZIRK_Close_IO(io), 1);
}

TEST(FileStream, WithoutASizeStartsAtZeroAndTheFileStaysOpen) {
  StreamSource src(pattern(300));
  FILE* f = src.file();
  // Puts the FILE at 5 before opening. The stream records that as startPos, then rewinds the FILE
  // to 0, because without a given size it starts at the beginning.
  ASSERT_EQ(std::fseek(f, 5, SEEK_SET), 0);
  VELMZIRK_IO* io = VELMZIRK_Open_IO(ZIRK_IO_FILE, f, 0);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->size, 0u);
  EXPECT_EQ(io->startPos, 5u);
  EXPECT_EQ(std::ftell(f), 0);
  EXPECT_EQ(VELMZIRK_Close_IO(io), 1);
  // Getting byte 0 also shows that closing the stream did not put the FILE back at startPos 5.
  EXPECT_EQ(std::fgetc(f), src.bytes()[0]);  // still open

  ASSERT_EQ(std::fseek(f, 7, SEEK_SET), 0);
  io = VELMZIRK_Open_IO(ZIRK_IO_FILE, f, 300);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(std::ftell(f), 7);  // a given size leaves the FILE where it was
  // The stream counts its position from 0 even though the FILE stands at 7.
  EXPECT_EQ(io->pos, 0u);
  EXPECT_EQ(io->size, 300u);
  EXPECT_EQ(VELMZIRK_Close_IO(io), 1);
}

// Claims one byte more than was asked for, 9 for a request of 8. Believing it would move the
// position past what the buffer can hold.
int32_t answerTooMuch(void*, void*, int32_t n) { return n + 1; }
int32_t answerError(void*, void*, int32_t) { return -5; }
// Counts the calls of countSkip. It lives at file scope because the callback is a plain function
// and cannot capture a local, so the test sets it to 0 before use.
int skips = 0;
int32_t countSkip(void*, void*, int32_t n) {
  ++skips;
  return n;
}

TEST(CallbackStream, ResultsAboveTheRequestOrNegativeDoNotMoveThePosition) {
  uint8_t out[8] = {};
  VELMZIRK_IO* io = VELMZIRK_Open_Stream(nullptr, &answerTooMuch, &countSkip, nullptr, 100);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(VELMZIRK_Read_IO(io, out, 8), -1);
  EXPECT_EQ(io->pos, 0u);
  // Swaps the read callback on the open stream. The next read uses it, and its negative code
  // reaches the caller unchanged.
  io->pRead = &answerError;
  EXPECT_EQ(VELMZIRK_Read_IO(io, out, 8), -5);
  EXPECT_EQ(io->pos, 0u);
  // Without a rewind callback an absolute seek answers 0 and moves nothing.
  skips = 0;
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 10, SEEK_CUR), 10);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 0, SEEK_SET), 0);
  EXPECT_EQ(io->pos, 10u);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, 1, SEEK_END), -1);
  EXPECT_EQ(VELMZIRK_Seek_IO(io, -20, SEEK_END), 80);
  // One skip for the move from 0 to 10 and one for the move from 10 to 80. The absolute seek and
  // the refused seek past the end add none.
  EXPECT_EQ(skips, 2);
  EXPECT_EQ(VELMZIRK_Close_IO(io), 1);
}

// Reads the whole stream through the checked reader in awkward steps (needs that cross
// refills, skips inside and past the window, short callback reads) and compares every
// byte and offset with the bytes behind the stream.
TEST(Window, EverySourceYieldsTheSameBytesAndOffsets) {
  const std::vector<uint8_t> bytes = pattern(70000);
  for (uint32_t chunk : {16384u, 1000u}) {
    StreamSource src(bytes, chunk);
    for (Source s : yav::test::kAllSources) {
      Window win(src.open(s));
      yav::WindowReader r(win.w());
      // The generator restarts from the same seed for each source and chunk size, so all of them
      // go through the same sequence of needs and steps.
      std::mt19937 rng(7);
      uint32_t at = 0;
      // The margin of 20000 keeps each round inside the stream: a need is at most 16384 bytes and
      // a step at most 17099, so no failure here can be blamed on the end of the data.
      while (at + 20000 < bytes.size()) {
        // From 1 to 16384 bytes, the largest request the window accepts.
        const uint32_t need = 1 + rng() % 16384;
        ASSERT_TRUE(r.need(need)) << sourceName(s) << " at " << at;
        ASSERT_EQ(r.offset(), at);
        EXPECT_EQ(r.peek()[need - 1], bytes[at + need - 1]) << sourceName(s);
        // About one step in three is 17000 to 17099 bytes and so goes past anything the window can
        // hold. The others stay below need, inside the bytes just made available, and may be 0.
        const uint32_t step = rng() % 3 == 0 ? 17000 + rng() % 100 : rng() % need;
        // An odd step of 3 or more takes its first two bytes through u16be and skips the rest, so
        // decoding and skipping are mixed and the total is still step.
        if (step >= 2 && step % 2 == 1) {
          EXPECT_EQ(r.u16be(), (bytes[at] << 8) | bytes[at + 1]) << sourceName(s);
          ASSERT_TRUE(r.skip(step - 2));
        } else {
          ASSERT_TRUE(r.skip(step));
        }
        at += step;
        ASSERT_EQ(r.offset(), at) << sourceName(s);
      }
      // Back to an earlier place, and to the very end.
      ASSERT_TRUE(r.seek(3));
      EXPECT_EQ(r.u8(), bytes[3]);
      ASSERT_TRUE(r.seek(70000));
      // available() only asks and leaves the reader good at the end of the data. Reading a byte
      // there is what makes it fail.
      EXPECT_FALSE(r.available(1));
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(r.u8(), 0);
      EXPECT_FALSE(r.ok());
    }
  }
}

TEST(Window, NeverAnswersSuccessWithFewerBytesThanAsked) {
  const std::vector<uint8_t> bytes = pattern(100);
  StreamSource src(bytes, 30);
  for (Source s : yav::test::kAllSources) {
    Window win(src.open(s));
    ZIRKJ_StreamBuffer& w = win.w();
    // A chunk of 30 bytes means one callback read cannot cover 60, so the window has to go on
    // reading until it has enough. The answer is 1 when it had to fetch bytes, 2 when the request
    // was already covered, as with the 10 further down, and 0 on failure.
    EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 60), 1) << sourceName(s);
    EXPECT_GE(w.left, 60u);
    // Move to offset 90 through the reader, then ask for more than is left.
    yav::WindowReader r(w);
    ASSERT_TRUE(r.seek(90));
    EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 20), 0) << sourceName(s);
    // The window still describes the ten bytes that remain.
    EXPECT_EQ(w.left, 10u) << sourceName(s);
    EXPECT_EQ(w.pBuffer[w.index], bytes[90]) << sourceName(s);
    EXPECT_EQ(w.pBuffer[w.index + 9], bytes[99]) << sourceName(s);
    EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 10), 2);
    EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 16385), 0);
  }
}

TEST(Window, UnreadBytesMoveToTheFrontToMakeRoom) {
  StreamSource src(pattern(40000));
  Window win(src.open(Source::Path));
  ZIRKJ_StreamBuffer& w = win.w();
  ASSERT_EQ(ZIRKJ_CheckBuffer(&w, 16384), 1);
  // Sets the state of a consumer that has used 16379 of the 16384 bytes. index and left have to
  // change together, since index + left marks the end of the valid bytes.
  w.index = 16379;
  w.left = 5;
  // A request that with the 5 unread bytes comes to more than the window's 16384 is refused
  // and leaves the window as it was.
  EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 16383), 0);
  EXPECT_EQ(w.index, 16379u);
  EXPECT_EQ(w.left, 5u);
  // 5 unread bytes and 16379 more fit: the unread bytes move to the front.
  EXPECT_EQ(ZIRKJ_CheckBuffer(&w, 16379), 1);
  EXPECT_EQ(w.index, 0u);
  EXPECT_EQ(w.pBuffer[0], src.bytes()[16379]);
  // The last byte asked for, at stream offset 16379 + 16378 = 32757, so the bytes read in behind
  // the moved ones are checked too.
  EXPECT_EQ(w.pBuffer[16378], src.bytes()[16379 + 16378]);
}

TEST(Window, MemoryStreamsAreReadInPlace) {
  const std::vector<uint8_t> bytes = pattern(40000);
  VELMZIRK_IO* io = VELMZIRK_Open_IO(ZIRK_IO_MEMORY, bytes.data(), 40000);
  Window win(io);
  ZIRKJ_StreamBuffer& w = win.w();
  EXPECT_EQ(w.pBuffer, bytes.data());
  ASSERT_EQ(ZIRKJ_CheckBuffer(&w, 100), 1);
  w.index = 16000;
  w.left = 384;
  // 384 bytes are left and 1000 are wanted. For memory the window points further into the caller's
  // data, at 16000, where other sources would move bytes and refill.
  ASSERT_EQ(ZIRKJ_CheckBuffer(&w, 1000), 1);
  EXPECT_EQ(w.pBuffer, bytes.data() + 16000);
  EXPECT_EQ(w.index, 0u);
  EXPECT_GE(w.left, 1000u);
}

TEST(Window, SkipPastTheKnownEndFails) {
  StreamSource src(pattern(500));
  for (Source s : yav::test::kAllSources) {
    Window win(src.open(s));
    yav::WindowReader r(win.w());
    // Skipping exactly to the end succeeds; one byte more fails and marks the reader as failed.
    EXPECT_TRUE(r.skip(500)) << sourceName(s);
    EXPECT_FALSE(r.skip(1)) << sourceName(s);
    EXPECT_FALSE(r.ok());
  }
}

}  // namespace
