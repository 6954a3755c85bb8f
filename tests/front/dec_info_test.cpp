// The decoder record: creation over every source, what destroy frees (the leak checker
// and double-free detection are the oracle), the setters and the default hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/decoder/front/dec_info.h"
#include "runtime/last_error.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_decoder.h"

namespace {

using yav::test::Source;
using yav::test::StreamSource;

// The bytes must come from the library's own allocator, because the record or
// VELMZIRK_DestroyInputBuffer later releases them with the matching free. Ownership leaves the
// test as soon as the pointer is handed over.
uint8_t* ownedCopy(const std::vector<uint8_t>& bytes) {
  auto* p = static_cast<uint8_t*>(VELMZIRK_OsMalloc(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

TEST(DecInfo, CreationOverEverySourceSetsTheRequest) {
  StreamSource src(std::vector<uint8_t>(64, 0xAB));
  for (Source s : yav::test::kAllSources) {
    DecInfo* r = src.record(s, ZIRK_FORMAT_RGBA8888, ZIRK_OPT_ROTATE_90);
    ASSERT_NE(r, nullptr) << sourceName(s);
    EXPECT_EQ(r->outputFormat, static_cast<uint32_t>(ZIRK_FORMAT_RGBA8888));
    EXPECT_EQ(r->option, static_cast<uint32_t>(ZIRK_OPT_ROTATE_90));
    EXPECT_EQ(r->optionCopy, r->option);
    EXPECT_EQ(r->pCheckFn, &VELMZIRK_CheckFn);
    EXPECT_EQ(r->imageType, 0u);
    EXPECT_EQ(r->pIO->size, 64u);
    // A lock followed by an unlock shows that creation initialised the mutex, not merely reserved
    // room for it.
    EXPECT_EQ(VELMZIRK_OsThreadMutex_Lock(&r->mutex), 0);
    EXPECT_EQ(VELMZIRK_OsThreadMutex_Unlock(&r->mutex), 0);
    EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);
  }
}

// The pointer is valid in the first two cases, so the refusals come from the zero size and from
// the stream kind: this creation call does not take callbacks. The last error is read straight
// after each call, before another call can replace it.
TEST(DecInfo, CreationFailuresReportAndLeakNothing) {
  const uint8_t byte = 0;
  struct Case {
    uint32_t kind;
    const void* source;
    uint32_t size;
    int32_t error;
  } cases[] = {
      {ZIRK_IO_MEMORY, &byte, 0, ZIRK_ERR_EMPTY_MEMORY},
      {ZIRK_IO_CALLBACK, &byte, 1, ZIRK_ERR_STREAM_KIND},
      {ZIRK_IO_PATH, "/nonexistent/image.jpg", 0, ZIRK_ERR_OPEN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VELMZIRK_CreateDecInfo(c.kind, c.source, c.size, 0, 0), nullptr);
    EXPECT_EQ(yav::lastError(), c.error);
  }
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(nullptr), 0);
  EXPECT_EQ(yav::lastError(), ZIRK_ERR_NULL_RECORD);
}

TEST(DecInfo, APathIsCopiedSoTheCallerMayDropIt) {
  StreamSource src(std::vector<uint8_t>(10, 1));
  std::string path = src.path();
  DecInfo* r = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, path.c_str(), 0, 0, 0);
  ASSERT_NE(r, nullptr);
  // Overwriting with the same length reuses the string's storage, so a record that had merely kept
  // the pointer would now read x's.
  path.assign(path.size(), 'x');
  EXPECT_EQ(std::string(r->pIO->pathCopy), src.path());
  EXPECT_EQ(r->pIO->size, 10u);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);
}

TEST(DecInfo, SettersClampAndRefuseNull) {
  StreamSource src(std::vector<uint8_t>(4, 0));
  DecInfo* r = src.record(Source::Memory);
  ASSERT_NE(r, nullptr);
  // Modes are held to 0 through 4: -3 is stored as 0 and 9 as 4, and the setter still returns 1
  // for both. A caller can't learn from the result that its value was changed.
  for (const auto& [mode, stored] : {std::pair{-3, 0}, {9, 4}, {3, 3}, {0, 0}}) {
    EXPECT_EQ(VELMZIRK_SetDecMode(r, mode), 1);
    EXPECT_EQ(r->decodeMode, static_cast<uint32_t>(stored));
  }
  // The setter has to write both option fields; creation leaves them equal too.
  EXPECT_EQ(VELMZIRK_SetDecOption(r, 0x1234), 1);
  EXPECT_EQ(r->option, 0x1234u);
  EXPECT_EQ(r->optionCopy, 0x1234u);
  EXPECT_EQ(VELMZIRK_SetDecOption(nullptr, 1), 0);
  EXPECT_EQ(VELMZIRK_SetDecMode(nullptr, 1), 0);
  EXPECT_EQ(VELMZIRK_DestroyJpegInfo(nullptr), 0);
  EXPECT_EQ(VELMZIRK_DestroyJpegInfo(r), 1);  // nothing kept
  EXPECT_EQ(ZIRKJ_GetVersion(), 37017u);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);
}

// Ownership turns on whose memory the source pointer is, not on having a master: one child shares
// the master's pointer, the other has a pointer of its own.
TEST(DecInfo, LibraryMemoryIsFreedOnceWhateverTheRegionFlag) {
  const std::vector<uint8_t> bytes(100, 7);
  // A master with a region-map flag and a child reading the master's memory in place:
  // the child must not free it, the master must.
  DecInfo* master = VELMZIRK_CreateDecInfo(ZIRK_IO_OWNED_MEMORY, ownedCopy(bytes), 100, 0, 0);
  ASSERT_NE(master, nullptr);
  // This flag is a separate allocation that the master's destroy must also release, or the leak
  // checker reports it.
  master->pRegionMapReady = static_cast<uint32_t*>(VELMZIRK_OsMalloc(sizeof(uint32_t)));
  DecInfo* child = VELMZIRK_CreateDecInfo(ZIRK_IO_OWNED_MEMORY, master->pIO->source, 100, 0, 0);
  ASSERT_NE(child, nullptr);
  // The link has two ends, pMaster with childSlot in the child and the entry in the master's
  // pChildren. They must name the same slot, because destroying the child clears the entry at
  // childSlot.
  child->pMaster = master;
  child->childSlot = 3;
  master->pChildren[3] = child;
  master->childCount = 1;
  // A second child with a copy of its own frees that copy.
  DecInfo* own = VELMZIRK_CreateDecInfo(ZIRK_IO_OWNED_MEMORY, ownedCopy(bytes), 100, 0, 0);
  ASSERT_NE(own, nullptr);
  own->pMaster = master;
  own->childSlot = 5;
  // The children go first: destroying one writes to its master's slot table, and the shared source
  // bytes belong to the master.
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(child), 1);
  EXPECT_EQ(master->pChildren[3], nullptr);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(own), 1);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(master), 1);
}

TEST(DecInfo, DestroyFreesAWindowBufferButNoOtherDecodeState) {
  StreamSource src(std::vector<uint8_t>(4, 0));
  DecInfo* r = src.record(Source::Path);
  ASSERT_NE(r, nullptr);
  // Over a path the window buffer is a separate allocation, so the record owns it and destroy
  // frees it by its state tag.
  yav::setDecodeState(*r, ZIRK_DECODE_STATE_WINDOW_BUFFER, VELMZIRK_OsMalloc(16384));
  // From here on each allocation passes to the record, including the buffer nested inside the
  // extension record, which has to be freed before the record that points to it.
  r->pAuxBuf1 = VELMZIRK_OsMalloc(1);
  r->pAuxBuf3 = VELMZIRK_OsMalloc(1);
  r->pProgress =
      static_cast<VELMZIRK_ProgressCallback*>(VELMZIRK_OsMalloc(sizeof(VELMZIRK_ProgressCallback)));
  r->pExtRecord = static_cast<VELMZIRK_ExtRecord*>(VELMZIRK_OsMalloc(sizeof(VELMZIRK_ExtRecord)));
  r->pExtRecord->pBuffer = VELMZIRK_OsMalloc(8);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);

  r = src.record(Source::Path);
  ASSERT_NE(r, nullptr);
  void* iterator = VELMZIRK_OsMalloc(32);
  yav::setDecodeState(*r, ZIRK_DECODE_STATE_ITERATOR, iterator);
  // The state pointer comes back only under the tag it was stored with, so code for one kind of
  // decode can't misread another kind's state.
  EXPECT_EQ(yav::decodeStateAs(*r, ZIRK_DECODE_STATE_BMP), nullptr);
  EXPECT_EQ(yav::decodeStateAs(*r, ZIRK_DECODE_STATE_ITERATOR), iterator);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);
  VELMZIRK_OsFree(iterator);  // still ours: a double free would be reported

  // Over caller memory the window buffer is that memory: it stays the caller's.
  const std::vector<uint8_t> bytes(32, 1);
  r = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), 32, 0, 0);
  ASSERT_NE(r, nullptr);
  // For a memory source the allocation call returns the source pointer itself and allocates
  // nothing. The window tag alone therefore can't decide whether destroy frees the buffer.
  yav::setDecodeState(*r, ZIRK_DECODE_STATE_WINDOW_BUFFER, ZIRKJ_AllocateStreamBuffer(r->pIO));
  EXPECT_EQ(r->pDecodeState, bytes.data());
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);
}

TEST(DecInfo, DestroyInputBufferFreesOnlyCallerMemoryHandedOver) {
  StreamSource src(std::vector<uint8_t>(16, 3));
  DecInfo* path = src.record(Source::Path);
  EXPECT_EQ(VELMZIRK_DestroyInputBuffer(path), 0);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(path), 1);

  // A plain memory source stays the caller's unless VELMZIRK_DestroyInputBuffer is called, so the
  // bytes must come from the library allocator for that call to be legal.
  DecInfo* mem = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, ownedCopy(src.bytes()), 16, 0, 0);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(VELMZIRK_DestroyInputBuffer(mem), 1);
  // Clearing the pointer is what makes the second call return 0 instead of freeing twice, and
  // leaves the later destroy nothing to touch.
  EXPECT_EQ(mem->pIO->source, nullptr);
  EXPECT_EQ(VELMZIRK_DestroyInputBuffer(mem), 0);
  EXPECT_EQ(VELMZIRK_DestroyInputBuffer(nullptr), 0);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(mem), 1);
}

// Records what the receiver was told and supplies its reply: nonzero lets the decode go on, 0 asks
// it to stop.
struct Reports {
  std::vector<uint32_t> percents;
  uint32_t answer = 1;
};

// The user value is the address of a Reports object carried as an integer, so that object must
// outlive each call made through the receiver.
uint32_t receive(uintptr_t user, uint32_t percent) {
  auto* r = reinterpret_cast<Reports*>(user);
  r->percents.push_back(percent);
  return r->answer;
}

TEST(CheckFn, ReportsOnTheFourthCallAndEveryThirdAfter) {
  StreamSource src(std::vector<uint8_t>(4, 0));
  DecInfo* r = src.record(Source::Memory);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(VELMZIRK_CheckFn(r, 0), 1u);  // no receiver: nothing counted
  Reports reports;
  VELMZIRK_ProgressCallback receiver{reinterpret_cast<uintptr_t>(&reports), &receive};
  r->pProgress = &receiver;
  r->outHeight = 200;
  // The reset takes no record, so the count is not tied to r; calls counted earlier would
  // otherwise shift which of the next ten report.
  yav::resetCheckCounter();
  // Call 4 passes row 40 of 200, hence 40 x 100 / 200 = 20; calls 7 and 10 pass 70 and 100, hence
  // 35 and 50.
  for (uint32_t call = 1; call <= 10; ++call) EXPECT_EQ(VELMZIRK_CheckFn(r, call * 10), 1u);
  // Calls 4, 7 and 10 report rows x 100 / outHeight.
  EXPECT_EQ(reports.percents, (std::vector<uint32_t>{20, 35, 50}));
  reports.answer = 0;
  // These are calls 11 and 12 since the reset. They return 1 although the answer is now 0, because
  // the receiver is not asked until call 13.
  EXPECT_EQ(VELMZIRK_CheckFn(r, 0), 1u);
  EXPECT_EQ(VELMZIRK_CheckFn(r, 0), 1u);
  EXPECT_EQ(VELMZIRK_CheckFn(r, 120), 0u);  // a receiver's 0 stops the decode
  EXPECT_EQ(VELMZIRK_CheckFn(r, 140), 0u);  // and the counter stays where it was
  // The call with row 140 reported at once, 140 x 100 / 200 = 70, with no two silent calls before
  // it, since a stop does not restart the count.
  EXPECT_EQ(reports.percents.back(), 70u);
  EXPECT_EQ(VELMZIRK_ZoomCheckFn(r, 5), 1u);
  // Destroy frees pProgress, as the window buffer test relies on, but this receiver lives on the
  // stack, so it must be detached first.
  r->pProgress = nullptr;
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(r), 1);
}

}  // namespace
