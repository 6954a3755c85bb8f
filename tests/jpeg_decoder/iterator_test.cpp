// The row-band iterator: bands joined equal the whole decode, context bands hold the rows
// that their layout names, and every ending releases what the iteration holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "jpeg/decoder/control/iterator.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// Decodes the same generated JPEG once in a single call and once through the iterator, then
// compares the bytes, and also checks the answers and the state that remain when an iteration is
// refused, aborted or cancelled. A StreamSource makes the record, prepare() drives the set-up to
// ZIRK_ITER_DONE, and band calls follow for as long as the answer is ZIRK_ITER_MORE. The live
// iteration hangs on the record's pDecodeState, which must be null again after the last band or a
// failure. With kBand in the flags the buffer receives one band; with flags of 0 it is the whole
// picture's buffer.
constexpr uint32_t kBand = 1;

// Bytes per pixel of the first plane. Format 2 is planar, so its answer of 1 covers the Y plane
// alone and pictureBytes() adds the chroma.
size_t pixelBytes(uint32_t format) {
  return format == 2 ? 1 : (format == 0 || format == 9) ? 2 : 4;
}

// Chroma sides round up, so odd pictures keep their last column and row: 157 x 93 in format 2
// takes 14601 bytes of Y plus 2 * 79 * 47 of chroma, 22027 in all.
size_t pictureBytes(uint32_t format, int w, int h) {
  size_t n = static_cast<size_t>(w) * h * pixelBytes(format);
  if (format == 2) n += 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  return n;
}

// Gives the reference bytes that the band tests compare with. A failed decode is only recorded by
// EXPECT, so the caller goes on with a buffer still holding 0xEE.
std::vector<uint8_t> wholeDecode(StreamSource& src, uint32_t format, int w, int h,
                                 uint32_t option = ZIRK_OPT_THUMB_NONE) {
  DecInfo* record = src.record(Source::Memory, format, option);
  std::vector<uint8_t> out(pictureBytes(format, w, h), 0xEE);
  EXPECT_EQ(VELMZIRK_DecodeJPEG(record, out.data(), w, h), 1);
  VELMZIRK_DestroyDecInfo(record);
  return out;
}

// Prepares the record, calling again while the preparation asks for it.
int32_t prepare(DecInfo* record, int w, int h) {
  int32_t r = ZIRK_ITER_MORE;
  // The cap keeps a preparation that never ends from hanging the test: after 64 calls
  // ZIRK_ITER_MORE is returned, and the caller's check for ZIRK_ITER_DONE fails.
  for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
    r = VELMZIRK_PrepareJPEGIter(record, w, h);
  return r;
}

struct Fixture {
  const char* name;
  std::vector<std::string> args;
  int width, height;
};

// The odd sizes make the last band short and the chroma sides round up. The context band test
// picks entries 0, 1 and 4 by index, so a new order here changes what that test covers.
const Fixture kFixtures[] = {
    {"baseline 4:2:0", {}, 157, 93},
    {"progressive 4:2:0", {"-progressive"}, 101, 67},
    {"baseline 4:4:4", {"-sample", "1x1"}, 64, 33},
    {"baseline 4:2:2 with restarts", {"-sample", "2x1", "-restart", "1"}, 90, 50},
    {"gray", {"-grayscale"}, 70, 41},
};

TEST(Iterator, BandsJoinedEqualTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const Fixture& f : kFixtures) {
    StreamSource src(encodeWithTool(makePicture(f.width, f.height, 3, 7), f.args));
    for (const uint32_t format : {0u, 7u, 2u}) {
      const std::vector<uint8_t> whole = wholeDecode(src, format, f.width, f.height);
      // Plain bands need an even budget, so an odd height is rounded up for the single-band case:
      // 93 becomes 94, and one call then covers the whole picture.
      for (const int rows : {2, 16, f.height + (f.height & 1)}) {
        SCOPED_TRACE(testing::Message() << f.name << " format " << format << " rows " << rows);
        DecInfo* record = src.record(Source::Memory, format, ZIRK_OPT_THUMB_NONE);
        ASSERT_EQ(prepare(record, f.width, f.height), ZIRK_ITER_DONE);
        std::vector<uint8_t> joined(whole.size(), 0xEE);
        const size_t rowBytes = static_cast<size_t>(f.width) * pixelBytes(format);
        // Rounded up, so a remainder gets its own call: 93 rows at 16 a call make 6 calls, the
        // last with 13 rows.
        const int calls = (f.height + rows - 1) / rows;
        for (int n = 0; n < calls; ++n) {
          const int got = std::min(rows, f.height - n * rows);
          std::vector<uint8_t> band(pictureBytes(format, f.width, rows), 0xEE);
          // The call that delivers the last rows answers ZIRK_ITER_DONE itself; no further empty
          // call is needed to learn that the picture has ended.
          ASSERT_EQ(VELMZIRK_DecodeJPEGIter(record, band.data(), f.width, rows, kBand, rows),
                    n + 1 < calls ? ZIRK_ITER_MORE : ZIRK_ITER_DONE);
          // Only the rows that belong to the picture are copied, since a short last band does not
          // fill its buffer.
          std::copy_n(band.begin(), got * rowBytes, joined.begin() + n * rows * rowBytes);
          if (format == 2) {  // chroma planes of the band, rows / 2 rows each
            // Plane offsets within the band follow the full budget, even when the last band is
            // short. For 157 x 93 at 16 rows, the sixth band has 13 Y rows and so 7 chroma rows,
            // which land at chroma row 5 * 8 = 40 and end exactly at row 47, the plane's height.
            const size_t cw = (f.width + 1) / 2, cBand = cw * ((rows + 1) / 2);
            const size_t cWhole = cw * ((f.height + 1) / 2);
            const size_t yWhole = static_cast<size_t>(f.width) * f.height;
            const size_t yBand = static_cast<size_t>(f.width) * rows;
            const size_t cRows = (got + 1) / 2;
            for (int p = 0; p < 2; ++p)
              std::copy_n(band.begin() + yBand + p * cBand, cRows * cw,
                          joined.begin() + yWhole + p * cWhole + n * (rows / 2) * cw);
          }
        }
        EXPECT_EQ(joined, whole);
        // The final band has already released the iteration, without an abort or the record's
        // destruction.
        EXPECT_EQ(record->pDecodeState, nullptr);
        VELMZIRK_DestroyDecInfo(record);
      }
    }
  }
}

TEST(Iterator, BandsAtReducedScalesEqualTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 176, h = 144;
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-progressive"}}) {
    StreamSource src(encodeWithTool(makePicture(w, h, 3, 8), args));
    for (const int denom : {2, 4, 8}) {
      const int ow = w / denom, oh = h / denom;
      // The reduced output size passed to the set-up is what selects the scale. At 1/8 the picture
      // is 22 x 18, so four-row bands end with one of two rows.
      const std::vector<uint8_t> whole = wholeDecode(src, 7, ow, oh);
      for (const bool context : {false, true}) {
        SCOPED_TRACE(testing::Message() << (args.empty() ? "baseline" : "progressive") << " 1/"
                                        << denom << (context ? " context" : ""));
        DecInfo* record = src.record(Source::Memory, 7, ZIRK_OPT_THUMB_NONE);
        ASSERT_EQ(prepare(record, ow, oh), ZIRK_ITER_DONE);
        const int rows = 4;
        const size_t pitch = static_cast<size_t>(ow) * 4;
        std::vector<uint8_t> joined;
        int32_t r = ZIRK_ITER_MORE;
        // The bound on n only stops a runaway loop; the normal end is the answer ZIRK_ITER_DONE.
        for (int n = 0; r == ZIRK_ITER_MORE && n < oh; ++n) {
          // Sized for the context layout, with one extra row above and one below; a plain band
          // leaves the last two rows of it unused.
          std::vector<uint8_t> band(pitch * (rows + 2), 0xEE);
          r = context ? VELMZIRK_DecodeJPEGIter4HVB(record, band.data(), ow, rows, kBand, rows)
                      : VELMZIRK_DecodeJPEGIter(record, band.data(), ow, rows, kBand, rows);
          const int got = std::min(rows, oh - n * rows);
          const size_t first = context ? pitch : 0;  // the context row above
          joined.insert(joined.end(), band.begin() + first, band.begin() + first + got * pitch);
        }
        EXPECT_EQ(r, ZIRK_ITER_DONE);
        EXPECT_EQ(joined, whole);
        VELMZIRK_DestroyDecInfo(record);
      }
    }
  }
}

TEST(Iterator, IntoTheWholeBufferEqualsTheWholeDecodeTurnedAndPlacedToo) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 157, h = 93;
  StreamSource src(encodeWithTool(makePicture(w, h, 3, 2), {}));
  // A quarter turn and a letterbox keep their placement in the whole buffer.
  struct Case {
    uint32_t option;
    int width, height;
  };
  for (const Case c : {Case{ZIRK_OPT_ROTATE_90, h, w}, Case{ZIRK_OPT_ROTATE_180, w, h},
                       Case{ZIRK_OPT_FIT_CENTER, w + 20, h + 9}}) {
    SCOPED_TRACE(c.option);
    const uint32_t option = c.option | ZIRK_OPT_THUMB_NONE;
    const std::vector<uint8_t> whole = wholeDecode(src, 0, c.width, c.height, option);
    DecInfo* record = src.record(Source::Memory, 0, option);
    ASSERT_EQ(prepare(record, c.width, c.height), ZIRK_ITER_DONE);
    std::vector<uint8_t> out(whole.size(), 0xEE);
    int32_t r = ZIRK_ITER_MORE;
    int calls = 0;
    while (r == ZIRK_ITER_MORE && calls < 100) {
      // The same buffer start is passed each time, because outside band mode the decoder places
      // every step's rows itself.
      r = VELMZIRK_DecodeJPEGIter(record, out.data(), c.width, c.height, 0, 16);
      ++calls;
    }
    EXPECT_EQ(r, ZIRK_ITER_DONE);
    // The budget counts rows of the unturned, unpadded picture: 93 rows give 6 calls in all three
    // cases, although the quarter turn's output is 157 rows high and the letterbox's is 102.
    EXPECT_EQ(calls, (h + 15) / 16);
    EXPECT_EQ(out, whole);
    VELMZIRK_DestroyDecInfo(record);
  }
}

// Outside band mode the buffer is the set-up's: its width and height place the planes of planar
// output and are not read for packed formats.
TEST(Iterator, IntoTheWholeBufferReadsItsSizeOnlyForPlanes) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 157, h = 93;
  StreamSource src(encodeWithTool(makePicture(w, h, 3, 2), {}));
  const std::vector<uint8_t> whole = wholeDecode(src, 0, w, h);
  DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
  std::vector<uint8_t> out(whole.size(), 0xEE);
  int32_t r = ZIRK_ITER_MORE;
  for (int calls = 0; r == ZIRK_ITER_MORE && calls < 100; ++calls)
    r = VELMZIRK_DecodeJPEGIter(record, out.data(), 0, 0, 0, 16);
  EXPECT_EQ(r, ZIRK_ITER_DONE);
  EXPECT_EQ(out, whole);
  VELMZIRK_DestroyDecInfo(record);
}

// Picture row r of a plane whose rows are `rows` rows of `pitch` bytes from `plane`, clamped
// as the context bands clamp: repeated above, repeated `repeat` times below, else `fill`.
std::vector<uint8_t> expectedRow(const uint8_t* plane, size_t pitch, int64_t rows, int64_t r,
                                 int64_t repeat, uint8_t fill) {
  if (r < 0) r = 0;
  // Tested before the clamp below, or the fill would never be reached. With 93 rows and a repeat
  // of 1, row 93 gives row 92 again and row 94 gives the fill.
  if (r >= rows + repeat) return std::vector<uint8_t>(pitch, fill);
  if (r >= rows) r = rows - 1;
  return std::vector<uint8_t>(plane + r * pitch, plane + (r + 1) * pitch);
}

TEST(Iterator, ContextBandsHoldTheRowsThatTheirLayoutNames) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const Fixture& f : {kFixtures[0], kFixtures[1], kFixtures[4]}) {
    StreamSource src(encodeWithTool(makePicture(f.width, f.height, 3, 5), f.args));
    for (const uint32_t format : {0u, 7u, 2u}) {
      const std::vector<uint8_t> whole = wholeDecode(src, format, f.width, f.height);
      // The height itself, one row short of it (a remainder of 1), and odd budgets.
      for (const int rows : {1, 6, 7, 16, f.height - 1, f.height, f.height + 3}) {
        SCOPED_TRACE(testing::Message() << f.name << " format " << format << " rows " << rows);
        DecInfo* record = src.record(Source::Memory, format, ZIRK_OPT_THUMB_NONE);
        ASSERT_EQ(prepare(record, f.width, f.height), ZIRK_ITER_DONE);
        const int calls = (f.height + rows - 1) / rows;
        const size_t pitch = static_cast<size_t>(f.width) * pixelBytes(format);
        const size_t cw = (f.width + 1) / 2;
        const int64_t cRowsWhole = (f.height + 1) / 2;
        // Counts the chroma rows that the band touches plus one above and one below, with room for
        // either parity of the first row. A budget of 7 gives 6: the second band starts at picture
        // row 7, so it holds chroma rows 2 to 7.
        const int64_t cBandRows = (rows + 3) / 2 + 1;
        for (int n = 0; n < calls; ++n) {
          // Planar context bands carry two extra Y rows on each side, packed ones a single row.
          // The height passed to the call below is still the bare budget, without these rows.
          const size_t bytes =
              format == 2 ? pitch * (rows + 4) + 2 * cw * cBandRows : pitch * (rows + 2);
          std::vector<uint8_t> band(bytes, 0xEE);
          ASSERT_EQ(VELMZIRK_DecodeJPEGIter4HVB(record, band.data(), f.width, rows, kBand, rows),
                    n + 1 < calls ? ZIRK_ITER_MORE : ZIRK_ITER_DONE)
              << "band " << n;
          // Every row of the buffer is compared, also those beyond the picture. For 93 rows at a
          // budget of 16, the sixth band starts with row 79, repeats row 92 at j = 14 and is zero
          // from j = 15, so a row left at 0xEE fails.
          if (format != 2) {
            for (int j = 0; j < rows + 2; ++j)
              ASSERT_EQ(
                  std::vector<uint8_t>(band.begin() + j * pitch, band.begin() + (j + 1) * pitch),
                  expectedRow(whole.data(), pitch, f.height, int64_t{n} * rows + j - 1, 1, 0))
                  << "band " << n << " row " << j;
            continue;
          }
          for (int j = 0; j < rows + 4; ++j)
            ASSERT_EQ(
                std::vector<uint8_t>(band.begin() + j * pitch, band.begin() + (j + 1) * pitch),
                expectedRow(whole.data(), pitch, f.height, int64_t{n} * rows + j - 2, 2, 0))
                << "band " << n << " Y row " << j;
          for (int p = 0; p < 2; ++p) {
            const uint8_t* wholePlane =
                whole.data() + pitch * f.height + p * cw * static_cast<size_t>(cRowsWhole);
            const size_t at = pitch * (rows + 4) + p * cw * static_cast<size_t>(cBandRows);
            // The expected row multiplies before it halves, which matters for odd budgets: band 3
            // at 7 rows starts at 21 / 2 = 10, not 3 * 3 = 9. Past the repeated row chroma is
            // filled with 128, its neutral value, where Y gets 0.
            for (int j = 0; j < cBandRows; ++j)
              ASSERT_EQ(
                  std::vector<uint8_t>(band.begin() + at + j * cw,
                                       band.begin() + at + (j + 1) * cw),
                  expectedRow(wholePlane, cw, cRowsWhole, int64_t{n} * rows / 2 + j - 1, 1, 128))
                  << "band " << n << " chroma " << p << " row " << j;
          }
        }
        EXPECT_EQ(record->pDecodeState, nullptr);
        VELMZIRK_DestroyDecInfo(record);
      }
    }
  }
}

TEST(Iterator, RefusalsEndTheIteration) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 48, h = 48;  // square, so that a quarter turn fits
  StreamSource src(encodeWithTool(makePicture(w, h, 3), {}));
  // Large enough for the biggest layout used here, so each refusal comes from the arguments and
  // not from a lack of room.
  std::vector<uint8_t> band(static_cast<size_t>(w) * 2 * (h + 4));
  struct Case {
    const char* name;
    uint32_t option;
    bool context;
    uint32_t flags;
    int rows;
  };
  const Case cases[] = {
      {"context band without band flag", 0, true, 0, 16},
      {"context band of no rows", 0, true, kBand, 0},
      {"odd budget", 0, false, kBand, 15},
      {"turned band", ZIRK_OPT_ROTATE_90, false, kBand, 16},
      {"turned context band", ZIRK_OPT_ROTATE_180, true, kBand, 16},
      {"quarter-turned context band", ZIRK_OPT_ROTATE_270, true, kBand, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecInfo* record = src.record(Source::Memory, 0, c.option | ZIRK_OPT_THUMB_NONE);
    // Preparation succeeds even for the turned cases, as a turn is allowed into a whole buffer; it
    // is the band call that refuses it.
    ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
    const int32_t r = c.context
                          ? VELMZIRK_DecodeJPEGIter4HVB(record, band.data(), w, h, c.flags, c.rows)
                          : VELMZIRK_DecodeJPEGIter(record, band.data(), w, h, c.flags, c.rows);
    EXPECT_EQ(r, ZIRK_ITER_FAIL);
    // A refusal is final, not a call to be retried with better arguments: the state is gone, the
    // row count reads 0 and an abort finds nothing to end.
    EXPECT_EQ(record->pDecodeState, nullptr);
    EXPECT_EQ(VELMZIRK_GetCurOutputRow(record), 0);
    EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_NOTHING);
    VELMZIRK_DestroyDecInfo(record);
  }
}

TEST(Iterator, ProgressivePreparationPausesAndMustFinishBeforeBands) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 80, h = 64;
  StreamSource src(encodeWithTool(makePicture(w, h, 3), {"-progressive"}));
  DecInfo* record = src.record(Source::Memory, 0, 0);
  // A small stream pauses after the coefficient row and after scans 1 and 4 of its ten.
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_MORE);
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_MORE);
  std::vector<uint8_t> band(static_cast<size_t>(w) * h * 2);
  // A band before the preparation has ended fails and ends the iteration.
  EXPECT_EQ(VELMZIRK_DecodeJPEGIter(record, band.data(), w, h, kBand, 16), ZIRK_ITER_FAIL);
  EXPECT_EQ(record->pDecodeState, nullptr);
  // The failed band discarded the two steps already made, so preparation starts over and passes
  // all three pauses again before it is done.
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_MORE);
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_MORE);
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_MORE);
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_DONE);
  EXPECT_EQ(VELMZIRK_PrepareJPEGIter(record, w, h), ZIRK_ITER_DONE);  // again: still ready
  // The caller's option word is left as it was.
  EXPECT_EQ(record->option, 0u);
  EXPECT_EQ(VELMZIRK_DecodeJPEGIter(record, band.data(), w, h, kBand, 16), ZIRK_ITER_MORE);
  EXPECT_EQ(VELMZIRK_GetCurOutputRow(record), 16);
  EXPECT_EQ(jpeg::iterationRowsWritten(*record), 16);
  // An abort answers ZIRK_ITER_MORE when it ends a live iteration and ZIRK_ITER_NOTHING when there
  // is none, a null record included.
  EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_MORE);  // cut short
  EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_NOTHING);
  EXPECT_EQ(VELMZIRK_AbortJPEGIter(nullptr), ZIRK_ITER_NOTHING);
  VELMZIRK_DestroyDecInfo(record);
}

TEST(Iterator, EndingLeavesAnotherKeptStateAlone) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 64, h = 48;
  StreamSource src(encodeWithTool(makePicture(w, h, 3), {}), 500);
  for (Source kind : kAllSources) {
    SCOPED_TRACE(sourceName(kind));
    DecInfo* record = src.record(kind, 0, ZIRK_OPT_THUMB_NONE);
    ASSERT_EQ(VELMZIRK_SkiaInitializeJPEG(record, 1), 1);
    // The two-step state lives in pJpegInfo and the iteration in pDecodeState. Ending either one
    // must leave the other pointer and its state untouched, which the steps below check in both
    // directions.
    ZIRKJ_DecoderInfo* twoStep = record->pJpegInfo;
    ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
    EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_MORE);
    EXPECT_EQ(record->pJpegInfo, twoStep);
    // A repeated set-up ends the earlier iteration; the two-step state stays usable.
    ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
    ASSERT_EQ(VELMZIRK_InitJPEGIter(record, nullptr, w, h), 1);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
    // The two-step decode runs while an iteration is open on the same record, and must still give
    // the bytes of a separate whole decode from memory.
    EXPECT_EQ(VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1), 1);
    EXPECT_EQ(out, wholeDecode(src, 0, w, h));
    EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);
    EXPECT_NE(record->pDecodeState, nullptr);
    // The answer shows that the iteration outlived the two-step state, though no band was ever
    // asked for.
    EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_MORE);
    VELMZIRK_DestroyDecInfo(record);
  }
}

TEST(Iterator, ACancelFromAnotherThreadEndsTheIteration) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 320, h = 240;
  StreamSource src(encodeWithTool(makePicture(w, h, 3), {}));
  // Between two bands: the next band answers 6.
  DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
  std::vector<uint8_t> band(static_cast<size_t>(w) * 16 * 2);
  ASSERT_EQ(VELMZIRK_DecodeJPEGIter(record, band.data(), w, 16, kBand, 16), ZIRK_ITER_MORE);
  // Joining before the next band makes the result certain: the cancel word is already stored when
  // that call begins.
  std::thread([record] { storeCancel(*record, ZIRK_STATUS_CANCELLED); }).join();
  EXPECT_EQ(VELMZIRK_DecodeJPEGIter(record, band.data(), w, 16, kBand, 16), ZIRK_STATUS_CANCELLED);
  EXPECT_EQ(record->pDecodeState, nullptr);
  VELMZIRK_DestroyDecInfo(record);
  // While bands are decoded: the iteration ends with 6, or it finished first.
  record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
  std::atomic<bool> started{false};
  std::thread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    storeCancel(*record, ZIRK_STATUS_CANCELLED);
  });
  std::vector<uint8_t> context(static_cast<size_t>(w) * 18 * 2);
  int32_t r = ZIRK_ITER_MORE;
  while (r == ZIRK_ITER_MORE) {
    r = VELMZIRK_DecodeJPEGIter4HVB(record, context.data(), w, 16, kBand, 16);
    // Set after every call, even one that ends the loop; otherwise the other thread would spin for
    // ever and the join would hang.
    started.store(true);
  }
  // Must come before the record is destroyed, because the other thread writes to it.
  canceller.join();
  EXPECT_TRUE(r == ZIRK_STATUS_CANCELLED || r == ZIRK_ITER_DONE) << r;
  EXPECT_EQ(record->pDecodeState, nullptr);
  VELMZIRK_DestroyDecInfo(record);
}

// A check hook that answers 0 fails the iteration; only the cancel word cancels it.
TEST(Iterator, ACheckHookThatSaysStopFailsTheIteration) {
  YAV_REQUIRE_TOOL("cjpeg");
  const int w = 320, h = 240;
  StreamSource src(encodeWithTool(makePicture(w, h, 3), {}));
  DecInfo* record = src.record(Source::Memory, 0, ZIRK_OPT_THUMB_NONE);
  record->pCheckFn = [](DecInfo*, uint32_t) -> uint32_t { return 0; };
  // The hook is already installed here, yet this baseline preparation still finishes; its answer
  // of 0 takes effect at the first band.
  ASSERT_EQ(prepare(record, w, h), ZIRK_ITER_DONE);
  std::vector<uint8_t> band(static_cast<size_t>(w) * 16 * 2);
  EXPECT_EQ(VELMZIRK_DecodeJPEGIter(record, band.data(), w, 16, kBand, 16), ZIRK_ITER_FAIL);
  EXPECT_EQ(record->pDecodeState, nullptr);
  VELMZIRK_DestroyDecInfo(record);
}

}  // namespace
}  // namespace yav::test
