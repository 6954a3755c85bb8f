// The second names of the public entries answer exactly what their entries answer.
#include <gtest/gtest.h>

#include <functional>

#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// Whether a record was made; it is destroyed again.
int64_t made(DecInfo* record) {
  // Two calls give records at different addresses, so only made or not made (1 or 0) can be
  // compared between an alias and its entry.
  if (record == nullptr) return 0;
  VELMZIRK_DestroyDecInfo(record);
  return 1;
}

struct Pair {
  const char* name;
  // Both calls take the same arguments, and int64_t holds the results of either as one comparable
  // type.
  std::function<int64_t()> alias, entry;
};

TEST(Aliases, AnswerAsTheirEntriesOnBadArguments) {
  uint8_t pixel[4] = {};
  VELMZIRK_ImageInfo info{};
  const Pair pairs[] = {
      {"Parser", [&] { return OVU_Parser(nullptr, &info); },
       [&] { return VELMZIRK_Parser(nullptr, &info); }},
      {"JpgParser", [&] { return OVU_JpgParser(nullptr, &info); },
       [&] { return VELMZIRK_JpgParser(nullptr, &info); }},
      {"CreateDecInfo", [] { return made(OVU_CreateDecInfo(1, nullptr, 0, 0, 0)); },
       [] { return made(VELMZIRK_CreateDecInfo(1, nullptr, 0, 0, 0)); }},
      {"CreateDecInfoWithStream",
       [] {
         return made(OVU_CreateDecInfoWithStream(nullptr, 0, nullptr, nullptr, nullptr, 0, 0));
       },
       [] {
         return made(VELMZIRK_CreateDecInfoWithStream(nullptr, 0, nullptr, nullptr, nullptr, 0, 0));
       }},
      {"DestroyDecInfo", [] { return OVU_DestroyDecInfo(nullptr); },
       [] { return VELMZIRK_DestroyDecInfo(nullptr); }},
      {"DestroyInputBuffer", [] { return OVU_DestroyInputBuffer(nullptr); },
       [] { return VELMZIRK_DestroyInputBuffer(nullptr); }},
      {"SkiaInitializeJPEG", [] { return OVU_SkiaInitializeJPEG(nullptr, 1); },
       [] { return VELMZIRK_SkiaInitializeJPEG(nullptr, 1); }},
      {"SkiaDecodeJPEG", [&] { return OVU_SkiaDecodeJPEG(nullptr, pixel, 1); },
       [&] { return VELMZIRK_SkiaDecodeJPEG(nullptr, pixel, 1); }},
      {"DecodeJPEG", [&] { return OVU_DecodeJPEG(nullptr, pixel, 1, 1); },
       [&] { return VELMZIRK_DecodeJPEG(nullptr, pixel, 1, 1); }},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    // 77 is a marker: if it is still there after the call, the call left the error variable alone,
    // and the alias must then do the same.
    gVELMZIRK_Error = 77;
    const int64_t entry = p.entry();
    const int32_t entryError = gVELMZIRK_Error;
    // Set again so that the error left by the entry cannot pass for one set by the alias.
    gVELMZIRK_Error = 77;
    EXPECT_EQ(p.alias(), entry);
    EXPECT_EQ(gVELMZIRK_Error, entryError);
  }
}

TEST(Aliases, ShareRecordsAndStatesWithTheirEntries) {
  YAV_REQUIRE_TOOL("cjpeg");
  // Neither side is a multiple of 8 (75 = 9 x 8 + 3, 41 = 5 x 8 + 1), so the picture ends in
  // partial blocks on the right and at the bottom.
  const int w = 75, h = 41;
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(w, h, 3), {});
  // This decode is the reference: each decode below, through either name, must give the same
  // pixels.
  const Decoded whole = decodeMemory(jpeg, w, h, 0);
  ASSERT_EQ(whole.status, Status::Ok);
  const auto size = static_cast<uint32_t>(jpeg.size());
  std::vector<uint8_t> out(whole.pixels.size());

  // Made through the alias, then parsed, decoded and destroyed through the entries; the second
  // record mixes the names the other way round.
  DecInfo* record = OVU_CreateDecInfo(1, jpeg.data(), size, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(record, nullptr);
  VELMZIRK_ImageInfo info{};
  EXPECT_EQ(VELMZIRK_Parser(record, &info), 1u);
  EXPECT_EQ(info.width, static_cast<uint32_t>(w));
  EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), w, h), 1);
  EXPECT_EQ(out, whole.pixels);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);

  record = VELMZIRK_CreateDecInfo(1, jpeg.data(), size, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(record, nullptr);
  // Cleared so that the height checked below comes from this parse and not from the first record.
  info = VELMZIRK_ImageInfo{};
  EXPECT_EQ(OVU_JpgParser(record, &info), 1u);
  EXPECT_EQ(info.height, static_cast<uint32_t>(h));
  // The decoder is initialised through the alias and run through the entry, so both names must
  // work on the same state inside the record.
  ASSERT_EQ(OVU_SkiaInitializeJPEG(record, 1), 1);
  // Zeroed before each further decode, because the buffer already holds the right pixels and a
  // decode that wrote nothing would still compare equal.
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), 1);
  EXPECT_EQ(out, whole.pixels);
  std::fill(out.begin(), out.end(), 0);
  // The same record is decoded a second time, now in one call, and must still give the whole
  // picture.
  EXPECT_EQ(OVU_DecodeJPEG(record, out.data(), w, h), 1);
  EXPECT_EQ(out, whole.pixels);
  EXPECT_EQ(OVU_DestroyDecInfo(record), 1);
}

}  // namespace
}  // namespace yav::test
