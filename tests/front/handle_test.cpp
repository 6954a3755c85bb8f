// The decode-handle table: numbering and reuse, refusals, the record a handle fills on
// first use and parses once, and the file it closes exactly once.
#include <dirent.h>
#include <gtest/gtest.h>

#include <vector>

#include "front/fixtures.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_decoder.h"

namespace {

using yav::test::Bytes;

// A GIF whose one image carries a 50 ms delay: parsing it twice would add the delay twice.
const Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 30, 0, 20, 0, 0, 0, 0, '!', 0xF9, 4, 0, 5,  0,
                    0,   0,   ',', 0,   0,   0,   0,  1, 0,  1, 0, 0, 2, 2,   0x4C, 1, 0, ';'};

int openDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

TEST(DecHandle, NumbersRunFrom1To255AndAreReused) {
  const uint8_t byte = 0;
  std::vector<int32_t> handles;
  for (int i = 1; i <= 255; ++i) {
    handles.push_back(VELMZIRK_OpenDecHandle(&byte, 1, ZIRK_IO_MEMORY));
    ASSERT_EQ(handles.back(), i);
  }
  EXPECT_EQ(VELMZIRK_OpenDecHandle(&byte, 1, ZIRK_IO_MEMORY), 0);
  EXPECT_EQ(VELMZIRK_CloseDecHandle(17), 1);
  EXPECT_EQ(VELMZIRK_OpenDecHandle(&byte, 1, ZIRK_IO_MEMORY), 17);
  for (int32_t h : handles) EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);
  for (int32_t bad : {0, 256, -1, 17}) EXPECT_EQ(VELMZIRK_CloseDecHandle(bad), 0);
  EXPECT_EQ(olk_dec_handle_get_struct(300), nullptr);
  EXPECT_EQ(VELMZIRK_GetDecInfoFromHandle(5), nullptr);
  EXPECT_EQ(VELMZIRK_SetDecInfoFromHandle(5, 0), nullptr);
}

TEST(DecHandle, RefusedOpeningsOccupyNoSlot) {
  const uint8_t byte = 0;
  EXPECT_EQ(VELMZIRK_OpenDecHandle(&byte, 0, ZIRK_IO_MEMORY), 0);
  EXPECT_EQ(VELMZIRK_OpenDecHandle(&byte, 1, ZIRK_IO_CALLBACK), 0);
  EXPECT_EQ(VELMZIRK_OpenDecHandle(nullptr, 1, ZIRK_IO_MEMORY), 0);
  EXPECT_EQ(VELMZIRK_OpenDecHandle("/nonexistent/file.jpg", 0, ZIRK_IO_PATH), 0);
  for (uint32_t kind : {2u, 3u, 6u})
    EXPECT_EQ(VELMZIRK_OpenDecHandle_Stream(&byte, 1, kind, nullptr, nullptr, nullptr), 0);
  const int32_t h = VELMZIRK_OpenDecHandle(&byte, 1, ZIRK_IO_MEMORY);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);
}

TEST(DecHandle, ASecondSetChangesOnlyTheFormat) {
  yav::test::StreamSource src(kGif);
  for (bool getFirst : {false, true}) {
    const int32_t h = VELMZIRK_OpenDecHandle(src.bytes().data(), src.size(), ZIRK_IO_MEMORY);
    ASSERT_NE(h, 0);
    // A Get before any Set fills the record itself.
    if (getFirst) {
      ASSERT_NE(VELMZIRK_GetDecInfoFromHandle(h), nullptr);
    }
    DecInfo* r = VELMZIRK_SetDecInfoFromHandle(h, ZIRK_FORMAT_RGB565);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->imageType, static_cast<uint32_t>(ZIRK_IMAGE_GIF));
    EXPECT_EQ(r->gifDelayMs, 50u);
    EXPECT_EQ(VELMZIRK_SetDecInfoFromHandle(h, ZIRK_FORMAT_RGBA8888), r);
    EXPECT_EQ(r->outputFormat, static_cast<uint32_t>(ZIRK_FORMAT_RGBA8888));
    EXPECT_EQ(r->gifDelayMs, 50u);  // parsed once
    EXPECT_EQ(VELMZIRK_GetDecInfoFromHandle(h), r);
    const olk_dec_handle* hd = olk_dec_handle_get_struct(h);
    EXPECT_EQ(hd->imageType, static_cast<uint32_t>(ZIRK_IMAGE_GIF));
    EXPECT_EQ(hd->width, 30u);
    EXPECT_EQ(hd->height, 20u);
    // The record is set up as creation sets one.
    EXPECT_EQ(r->pCheckFn, &VELMZIRK_CheckFn);
    EXPECT_EQ(r->pIO->bufSize, 16384u);
    EXPECT_EQ(VELMZIRK_OsThreadMutex_Lock(&r->mutex), 0);
    EXPECT_EQ(VELMZIRK_OsThreadMutex_Unlock(&r->mutex), 0);
    EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);
  }
}

TEST(DecHandle, APathHandleFindsItsSizeParsesAJpegAndClosesItsFileOnce) {
  YAV_REQUIRE_TOOL("cjpeg");
  yav::test::StreamSource src(yav::test::cjpeg(48, 32));
  const int before = openDescriptors();
  const int32_t h = VELMZIRK_OpenDecHandle(src.path().c_str(), 0, ZIRK_IO_PATH);
  ASSERT_NE(h, 0);
  EXPECT_EQ(olk_dec_handle_get_struct(h)->size, src.size());
  EXPECT_EQ(openDescriptors(), before + 1);
  DecInfo* r = VELMZIRK_SetDecInfoFromHandle(h, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->imageType, static_cast<uint32_t>(ZIRK_IMAGE_JPEG));
  EXPECT_EQ(r->width, 48u);  // the parse was given an information record
  EXPECT_EQ(r->height, 32u);
  EXPECT_STREQ(r->pIO->pathCopy, src.path().c_str());
  EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(DecHandle, ACallbackHandleIsNotParsed) {
  yav::test::StreamSource src(kGif);
  yav::test::CallbackStream& cb = src.callback();
  const int32_t h =
      VELMZIRK_OpenDecHandle_Stream(&cb, src.size(), ZIRK_IO_CALLBACK, &cb.read, &cb.skip, nullptr);
  ASSERT_NE(h, 0);
  DecInfo* r = VELMZIRK_SetDecInfoFromHandle(h, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(olk_dec_handle_get_struct(h)->imageType, 0u);
  EXPECT_EQ(cb.reads, 0);
  EXPECT_EQ(r->pIO->kind, static_cast<uint32_t>(ZIRK_IO_CALLBACK));
  EXPECT_EQ(r->pIO->pRead, &cb.read);
  // The record reads through the callbacks when the caller asks.
  EXPECT_EQ(VELMZIRK_Parser(r, nullptr), static_cast<uint32_t>(ZIRK_IMAGE_GIF));
  EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);
}

TEST(DecHandle, LibraryMemoryOfTheRecordIsFreedOnClose) {
  const uint8_t byte = 0;
  const int32_t h = VELMZIRK_OpenDecHandle(&byte, 1, ZIRK_IO_MEMORY);
  DecInfo* r = VELMZIRK_SetDecInfoFromHandle(h, 0);
  ASSERT_NE(r, nullptr);
  // As a callback stream becomes when a progressive frame is read whole.
  r->pIO->kind = ZIRK_IO_OWNED_MEMORY;
  r->pIO->source = VELMZIRK_OsMalloc(64);
  EXPECT_EQ(VELMZIRK_CloseDecHandle(h), 1);  // the leak checker sees the rest
}

}  // namespace
