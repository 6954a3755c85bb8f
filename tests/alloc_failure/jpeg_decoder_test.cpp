// The JPEG decode entries under failing allocations: each decode either gives the bytes of a
// decode that failed nothing (or of the main image, where a thumbnail was chosen and could not
// be decoded) or reports failure, and leaks nothing. And tiny files that claim huge frames ask
// for little memory beside the caller's output.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "alloc_failure/failing_allocator.h"
#include "jpeg/decoder/control/map_scan.h"
#include "runtime/last_error.h"
#include "support/pnm.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Smooth gradients with a little noise: every coefficient band carries something.
Bytes picture(int w, int h, int channels) {
  Bytes px(static_cast<size_t>(w) * h * channels);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245u + 12345u;
        px[(static_cast<size_t>(y) * w + x) * channels + c] =
            static_cast<uint8_t>(x * (3 + c) + y * (5 - c) + ((noise >> 16) & 15));
      }
  return px;
}

Bytes cjpeg(int w, int h, int channels, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"cjpeg"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ToolResult r = runTool(argv, toPnm(picture(w, h, channels).data(), w, h, channels));
  return r.exitCode == 0 ? r.out : Bytes{};
}

// In 64 bits, so that the size of a huge claimed picture does not wrap on 32-bit targets.
uint64_t outputBytes(int w, int h, uint32_t format) {
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (format == ZIRK_COLOR_YUV420)
    return pixels + 2 * (static_cast<uint64_t>(w + 1) / 2) * static_cast<uint64_t>((h + 1) / 2);
  return pixels * (format == ZIRK_COLOR_RGB565 || format == ZIRK_COLOR_RGB565_2 ? 2 : 4);
}

// The w x h rectangle at (x, y) of a packed 4-byte picture `width` pixels wide.
Bytes rectangleOf(const Bytes& pixels, int width, int x, int y, int w, int h) {
  Bytes out(static_cast<size_t>(w) * h * 4);
  for (int row = 0; row < h; ++row)
    std::copy_n(pixels.begin() + ((static_cast<ptrdiff_t>(y) + row) * width + x) * 4, w * 4,
                out.begin() + static_cast<ptrdiff_t>(row) * w * 4);
  return out;
}

struct Decoded {
  int32_t result = 0;
  int32_t error = ZIRK_ERR_NONE;
  Bytes pixels;
};

enum class Entry { Whole, TwoStep, Bands, Region };

struct Request {
  Entry entry = Entry::Whole;
  uint32_t format = ZIRK_COLOR_RGBA8888;
  uint32_t option = ZIRK_OPT_THUMB_NONE;
  int32_t width = 0, height = 0;  // the whole decode's buffer
  int32_t sampleSize = 1;         // the two-step decode's
  int32_t bandRows = 16;          // the iterator's
};

// One decode through a fresh record; result 0 and no pixels when the record could not be made.
Decoded decode(StreamSource& src, Source kind, const Request& q) {
  Decoded d;
  DecInfo* record = src.record(kind, q.format, q.option);
  if (record == nullptr) return d;
  if (q.entry == Entry::Whole) {
    d.pixels.assign(static_cast<size_t>(outputBytes(q.width, q.height, q.format)), 0xEE);
    d.result = VELMZIRK_DecodeJPEG(record, d.pixels.data(), q.width, q.height);
    d.error = lastError();
  } else if (q.entry == Entry::Region) {
    // A map over the record, then the rectangle (13, 7) of width x height from it.
    if (VELMZIRK_ScanHuffmanInfo(record) == 1) {
      d.pixels.assign(static_cast<size_t>(outputBytes(q.width, q.height, q.format)), 0xEE);
      d.result =
          VELMZIRK_DecodeRegion(record, d.pixels.data(), q.width, q.height, 13, 7,
                                static_cast<uint32_t>(q.width), static_cast<uint32_t>(q.height), 1);
    }
    d.error = lastError();
    EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);
  } else if (q.entry == Entry::Bands) {
    // Bands of the iterator, each into its own exactly sized buffer, joined.
    int32_t r = ZIRK_ITER_MORE;
    for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
      r = VELMZIRK_PrepareJPEGIter(record, q.width, q.height);
    while (r == ZIRK_ITER_DONE || r == ZIRK_ITER_MORE) {
      Bytes band(static_cast<size_t>(outputBytes(q.width, q.bandRows, q.format)), 0xEE);
      r = VELMZIRK_DecodeJPEGIter(record, band.data(), q.width, q.bandRows, 1, q.bandRows);
      if (r == ZIRK_ITER_FAIL) break;
      d.pixels.insert(d.pixels.end(), band.begin(), band.end());
      if (r == ZIRK_ITER_DONE) d.result = 1;
      if (r != ZIRK_ITER_MORE) break;
    }
    d.error = lastError();
    EXPECT_EQ(record->pDecodeState, nullptr);  // every ending releases the iteration
  } else if (VELMZIRK_SkiaInitializeJPEG(record, q.sampleSize) == 1) {
    const int w = static_cast<int>(record->outWidth), h = static_cast<int>(record->outHeight);
    d.pixels.assign(static_cast<size_t>(outputBytes(w, h, q.format)), 0xEE);
    d.result = VELMZIRK_SkiaDecodeJPEG(record, d.pixels.data(), q.sampleSize);
    EXPECT_EQ(record->pJpegInfo, nullptr);
  } else {
    d.error = lastError();
  }
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
  return d;
}

// Sweeps every allocation of the decode; `fallback` is a second acceptable outcome. Returns
// the number of runs that gave it.
size_t sweepDecode(StreamSource& src, Source kind, const Request& q, const Decoded* fallback) {
  const Decoded want = decode(src, kind, q);
  EXPECT_EQ(want.result, 1);
  size_t failed = 0, fellBack = 0;
  const auto sweep = failEachInTurn(Failing::Allocations, [&] {
    const Decoded got = decode(src, kind, q);
    if (got.result == 1) {
      if (fallback && got.pixels == fallback->pixels) {
        ++fellBack;
      } else {
        EXPECT_EQ(got.pixels, want.pixels);
      }
    } else {
      ++failed;
      EXPECT_TRUE(got.error == ZIRK_ERR_NO_MEMORY || got.error == ZIRK_ERR_NONE ||
                  q.entry != Entry::Whole)
          << got.error;
    }
  });
  EXPECT_TRUE(sweep.finished);
  EXPECT_GT(sweep.failurePoints, 3u);
  EXPECT_GT(failed, 0u);
  return fellBack;
}

constexpr int kW = 61, kH = 45;  // partial MCUs on both edges

TEST(FailingAllocations, JpegDecodesFailCleanlyInEveryLayout) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    const char* name;
    int channels;
    std::vector<std::string> args;
    uint32_t format;
  };
  const Case cases[] = {
      {"4:2:0 to RGBA", 3, {"-sample", "2x2"}, ZIRK_COLOR_RGBA8888},
      {"4:2:0 to YUV 4:2:0", 3, {"-sample", "2x2"}, ZIRK_COLOR_YUV420},
      {"4:2:2 to RGB565", 3, {"-sample", "2x1"}, ZIRK_COLOR_RGB565},
      {"4:4:0 to BGRA", 3, {"-sample", "1x2"}, ZIRK_COLOR_BGRA8888},
      {"4:4:4 with restarts to ARGB", 3, {"-sample", "1x1", "-restart", "1"}, ZIRK_COLOR_ARGB8888},
      {"gray to RGB565", 1, {"-grayscale"}, ZIRK_COLOR_RGB565},
      {"progressive 4:2:0 to RGBA", 3, {"-progressive", "-sample", "2x2"}, ZIRK_COLOR_RGBA8888},
      {"progressive 4:2:2 to YUV", 3, {"-progressive", "-sample", "2x1"}, ZIRK_COLOR_YUV420},
      {"progressive gray to BGRA", 1, {"-progressive", "-grayscale"}, ZIRK_COLOR_BGRA8888},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSource src(cjpeg(kW, kH, c.channels, c.args), 300);
    ASSERT_GT(src.size(), 0u);
    Request q;
    q.format = c.format;
    q.width = kW, q.height = kH;
    for (Source kind : {Source::Memory, Source::Callback}) {
      SCOPED_TRACE(sourceName(kind));
      sweepDecode(src, kind, q, nullptr);
    }
  }
}

TEST(FailingAllocations, ReducedTurnedAndPlacedJpegDecodesFailCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource base(cjpeg(kW, kH, 3, {"-sample", "2x2"}), 300);
  StreamSource prog(cjpeg(kW, kH, 3, {"-progressive", "-sample", "2x1"}), 300);
  struct Case {
    const char* name;
    StreamSource& src;
    Request q;
  };
  const Case cases[] = {
      {"baseline fitted to a third",
       base,
       {Entry::Whole, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_FIT_EXACT, 21, 15, 1}},
      {"progressive reduced to a half",
       prog,
       {Entry::Whole, ZIRK_COLOR_RGB565, ZIRK_OPT_THUMB_NONE, (kW + 1) / 2, (kH + 1) / 2, 1}},
      {"progressive turned a quarter",
       prog,
       {Entry::Whole, ZIRK_COLOR_RGB565, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_ROTATE_90, kH, kW, 1}},
      {"baseline turned half, centred",
       base,
       {Entry::Whole, ZIRK_COLOR_BGRA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_ROTATE_180, kW + 6,
        kH + 4, 1}},
      {"baseline turned three quarters",
       base,
       {Entry::Whole, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_ROTATE_270, kH, kW, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sweepDecode(c.src, Source::Memory, c.q, nullptr);
  }
}

TEST(FailingAllocations, TwoStepJpegDecodesFailCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource base(cjpeg(kW, kH, 3, {"-sample", "2x2"}), 300);
  StreamSource prog(cjpeg(kW, kH, 3, {"-progressive"}), 300);
  for (StreamSource* src : {&base, &prog}) {
    for (const int32_t sample : {1, 3}) {
      SCOPED_TRACE(sample);
      Request q;
      q.entry = Entry::TwoStep;
      q.format = ZIRK_COLOR_RGB565;
      q.sampleSize = sample;
      for (Source kind : {Source::Memory, Source::Callback}) {
        SCOPED_TRACE(sourceName(kind));
        sweepDecode(*src, kind, q, nullptr);
      }
    }
  }
}

TEST(FailingAllocations, IteratedJpegDecodesFailCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource base(cjpeg(kW, kH, 3, {"-sample", "2x2"}), 300);
  StreamSource prog(cjpeg(kW, kH, 3, {"-progressive"}), 300);
  for (StreamSource* src : {&base, &prog}) {
    for (const uint32_t format : {ZIRK_COLOR_RGB565, ZIRK_COLOR_YUV420}) {
      SCOPED_TRACE(format);
      Request q;
      q.entry = Entry::Bands;
      q.format = format;
      q.width = kW, q.height = kH;
      for (Source kind : {Source::Memory, Source::Callback}) {
        SCOPED_TRACE(sourceName(kind));
        sweepDecode(*src, kind, q, nullptr);
      }
    }
  }
}

TEST(FailingAllocations, RegionMapsAndRectanglesFailCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(cjpeg(kW, kH, 3, {"-sample", "2x2"}), 300);
  for (const uint32_t format : {ZIRK_COLOR_RGBA8888, ZIRK_COLOR_YUV420}) {
    SCOPED_TRACE(format);
    Request q;
    q.entry = Entry::Region;
    q.format = format;
    q.option = ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP;
    q.width = 30, q.height = 20;
    for (Source kind : {Source::Memory, Source::Callback}) {
      SCOPED_TRACE(sourceName(kind));
      sweepDecode(src, kind, q, nullptr);
    }
  }
}

// The iterator's preparation, each allocation failed in turn: it fails, names the lack of
// memory in the last-error word and leaves no iteration behind, or prepares as without failures.
TEST(FailingAllocations, IteratorPreparationNamesTheLackOfMemory) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource base(cjpeg(kW, kH, 3, {"-sample", "2x2"}));
  StreamSource prog(cjpeg(kW, kH, 3, {"-progressive"}));
  for (StreamSource* src : {&base, &prog}) {
    size_t failed = 0;
    const auto sweep = failEachInTurn(Failing::Allocations, [&] {
      DecInfo* record = src->record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
      if (record == nullptr) return;
      int32_t r = ZIRK_ITER_MORE;
      for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
        r = VELMZIRK_PrepareJPEGIter(record, kW, kH);
      if (r != ZIRK_ITER_DONE) {
        ++failed;
        EXPECT_EQ(r, ZIRK_ITER_FAIL);
        EXPECT_EQ(lastError(), ZIRK_ERR_NO_MEMORY);
        EXPECT_EQ(record->pDecodeState, nullptr);
      }
      EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), r == ZIRK_ITER_DONE ? ZIRK_ITER_MORE : 3);
      EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GT(failed, 0u);
  }
}

// Rectangles of a mapped baseline master read its tables and map: a region whose allocations
// fail gives the whole decode's rectangle or fails, and after every run the master still decodes
// that rectangle (ASan reports anything of the master freed by a region).
TEST(FailingAllocations, RegionsOfAMappedMasterLeaveItsTablesWhole) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{"-sample", "2x2", "-restart", "2"},
                           std::vector<std::string>{"-sample", "1x1"}}) {
    SCOPED_TRACE(args[1]);
    const Bytes jpeg = cjpeg(kW, kH, 3, args);
    ASSERT_FALSE(jpeg.empty());
    StreamSource src(jpeg);
    Request q;
    q.width = kW, q.height = kH;
    const Decoded whole = decode(src, Source::Memory, q);
    ASSERT_EQ(whole.result, 1);
    constexpr int x = 13, y = 17, w = 30, h = 21;
    const Bytes want = rectangleOf(whole.pixels, kW, x, y, w, h);
    DecInfo* master =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1);
    auto region = [&] {
      Bytes out(want.size(), 0xEE);
      const int32_t result = VELMZIRK_DecodeRegion(master, out.data(), w, h, x, y, w, h, 1);
      return result == 1 ? out : Bytes{};
    };
    size_t failed = 0;
    const auto sweep = failEachInTurn(Failing::Allocations, [&] {
      const Bytes got = region();
      if (got.empty()) {
        ++failed;
      } else {
        EXPECT_EQ(got, want);
      }
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(region(), want);
    EXPECT_EQ(VELMZIRK_DestroyJpegInfo(master), 1);
    EXPECT_EQ(VELMZIRK_DestroyDecInfo(master), 1);
  }
}

// The map pass of a large sequential scan reads ahead on a second thread, chunk by chunk, and
// first makes sure that 1 MiB can be had. Lowered sizes let a small picture take that road.
struct ScanOnTwoThreads {
  ScanOnTwoThreads() { set(1, 16384, 16384, 32768); }
  ~ScanOnTwoThreads() { set(1048576, 507904, 524288, 540672); }
  static void set(uint32_t minSize, uint32_t lead, uint32_t nextLead, uint32_t chunk) {
    jpeg::mapScanTuning().minStreamSize = minSize;
    jpeg::mapScanTuning().chunkLead = lead;
    jpeg::mapScanTuning().nextChunkLead = nextLead;
    jpeg::mapScanTuning().chunkSize = chunk;
  }
};

TEST(FailingAllocations, TwoThreadMapScanProbesMemoryAndFailsCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 640, h = 576;
  StreamSource src(cjpeg(w, h, 3, {"-quality", "95", "-sample", "2x2"}));
  Request q;
  q.width = w, q.height = h;
  const Decoded whole = decode(src, Source::Memory, q);
  ASSERT_EQ(whole.result, 1);
  constexpr int x = 301, y = 397, rw = 57, rh = 43;
  const Bytes want = rectangleOf(whole.pixels, w, x, y, rw, rh);
  ScanOnTwoThreads tuning;
  // 0 when the map could not be built, else the rectangle from it.
  auto regionFromMap = [&](Bytes& out) {
    DecInfo* record =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    if (record == nullptr) return 0;
    int32_t result = VELMZIRK_ScanHuffmanInfo(record);
    // Short of memory the scan says so, unless the probe stopped it as a cancel does.
    if (result != 1) {
      EXPECT_TRUE(lastError() == ZIRK_ERR_NO_MEMORY || lastError() == ZIRK_ERR_NONE) << lastError();
    }
    if (result == 1) {
      out.assign(want.size(), 0xEE);
      result = VELMZIRK_DecodeRegion(record, out.data(), rw, rh, x, y, rw, rh, 1);
    }
    EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);
    EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
    return result;
  };
  // Nothing else that this pass asks for comes near 1 MiB.
  const AllocationTally t = tallyAllocations([&] {
    Bytes out;
    EXPECT_EQ(regionFromMap(out), 1);
    EXPECT_EQ(out, want);
  });
  EXPECT_EQ(t.largest, size_t{1} << 20);
  EXPECT_GT(jpeg::mapScanTuning().merges.load(), 0u);
  for (Failing what : {Failing::Allocations, Failing::ThreadStarts}) {
    size_t failed = 0;
    const auto sweep = failEachInTurn(what, [&] {
      Bytes out;
      if (regionFromMap(out) == 1) {
        EXPECT_EQ(out, want);
      } else {
        ++failed;
      }
    });
    EXPECT_TRUE(sweep.finished);
    // Without a second thread the pass reads on alone.
    if (what == Failing::ThreadStarts) {
      EXPECT_EQ(failed, 0u);
    } else {
      EXPECT_GT(failed, 0u);
    }
  }
}

TEST(FailingAllocations, ThumbnailChoiceFallsBackToTheMainImage) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("exiftool");
  TempDir dir;
  // A thumbnail as large as the request is chosen over the main image of the same size.
  writeFileBytes(dir / "main.jpg", cjpeg(40, 30, 3, {"-quality", "95"}));
  writeFileBytes(dir / "thumb.jpg", cjpeg(40, 30, 1, {"-grayscale"}));
  const ToolResult r =
      runTool({"exiftool", "-q", "-overwrite_original",
               "-ThumbnailImage<=" + (dir / "thumb.jpg").string(), (dir / "main.jpg").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  StreamSource src(readFileBytes(dir / "main.jpg"), 700);
  Request q;
  q.format = ZIRK_COLOR_RGBA8888;
  q.option = ZIRK_OPT_THUMB_AUTO;
  q.width = 40, q.height = 30;
  Request main = q;
  main.option = ZIRK_OPT_THUMB_NONE;
  for (Source kind : {Source::Memory, Source::Callback}) {
    SCOPED_TRACE(sourceName(kind));
    const Decoded fromMain = decode(src, kind, main);
    ASSERT_EQ(fromMain.result, 1);
    ASSERT_NE(decode(src, kind, q).pixels, fromMain.pixels);  // the thumbnail was chosen
    EXPECT_GT(sweepDecode(src, kind, q, &fromMain), 0u);
  }
}

// A few hundred bytes that claim a width x height frame: one quantisation table, one-code
// Huffman tables (every block is two zero bits) and 64 bytes of scan data per scan.
// `sampling` holds each component's H x V factors as 0xHV.
Bytes hugeClaim(bool progressive, uint16_t width, uint16_t height,
                const std::vector<uint8_t>& sampling) {
  const auto segment = [](Bytes& b, uint8_t marker, const Bytes& body) {
    b.insert(b.end(), {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                       static_cast<uint8_t>(body.size() + 2)});
    b.insert(b.end(), body.begin(), body.end());
  };
  Bytes b = {0xFF, 0xD8};
  Bytes dqt(65, 1);
  dqt[0] = 0;
  segment(b, 0xDB, dqt);
  const uint8_t n = static_cast<uint8_t>(sampling.size());
  Bytes sof = {8,
               static_cast<uint8_t>(height >> 8),
               static_cast<uint8_t>(height),
               static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(width),
               n};
  for (uint8_t c = 0; c < n; ++c)
    sof.insert(sof.end(), {static_cast<uint8_t>(c + 1), sampling[c], 0});
  segment(b, progressive ? 0xC2 : 0xC0, sof);
  if (n == 4) segment(b, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});  // YCCK
  for (const uint8_t tableClass : {0x00, 0x10}) {
    Bytes dht(17, 0);
    dht[0] = tableClass;
    dht[1] = 1;        // one code of length 1
    dht.push_back(0);  // DC difference 0; AC end of block
    segment(b, 0xC4, dht);
  }
  const auto scan = [&](const std::vector<uint8_t>& comps, uint8_t ss, uint8_t se) {
    Bytes sos = {static_cast<uint8_t>(comps.size())};
    for (const uint8_t c : comps) sos.insert(sos.end(), {static_cast<uint8_t>(c + 1), 0x00});
    sos.insert(sos.end(), {ss, se, 0});
    segment(b, 0xDA, sos);
    b.insert(b.end(), 64, 0x00);
  };
  std::vector<uint8_t> all;
  for (uint8_t c = 0; c < n; ++c) all.push_back(c);
  if (progressive) {
    scan(all, 0, 0);
    for (uint8_t c = 0; c < n; ++c) scan({c}, 1, 63);
  } else {
    scan(all, 0, 63);
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// An anonymous mapping for the caller's output: pages that the decode never writes cost
// nothing, so that a huge claimed picture can be given a buffer of its full size.
class SparseOutput {
 public:
  explicit SparseOutput(uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return;
    void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(p);
    size_ = static_cast<size_t>(bytes);
  }
  ~SparseOutput() {
    if (data_) munmap(data_, size_);
  }
  SparseOutput(const SparseOutput&) = delete;
  SparseOutput& operator=(const SparseOutput&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The caller's check hook: stops a decode once its first rows are out, since the decode of
// a damaged scan goes on to fill the whole picture. Every buffer is in place by then.
int gRowChecks = 0;
uint32_t stopAfterAFewRows(DecInfo*, uint32_t rowsWritten) {
  ++gRowChecks;
  return rowsWritten == 0 ? 1 : 0;
}

TEST(HugeClaims, TinyJpegClaimingAHugeSizeAsksForAtMost64MiB) {
  constexpr size_t kLimit = size_t{64} << 20;
  constexpr uint16_t kSide = 50000;  // the largest that the decoder takes
  struct Case {
    const char* name;
    uint16_t height;
    Bytes file;
  };
  const Case cases[] = {
      {"baseline gray", kSide, hugeClaim(false, kSide, kSide, {0x11})},
      {"baseline 4:2:0", kSide, hugeClaim(false, kSide, kSide, {0x22, 0x11, 0x11})},
      {"baseline 4:2:2", kSide, hugeClaim(false, kSide, kSide, {0x21, 0x11, 0x11})},
      {"baseline 4:4:0", kSide, hugeClaim(false, kSide, kSide, {0x12, 0x11, 0x11})},
      {"baseline 4:4:4", kSide, hugeClaim(false, kSide, kSide, {0x11, 0x11, 0x11})},
      {"baseline 4:1:1", kSide, hugeClaim(false, kSide, kSide, {0x41, 0x11, 0x11})},
      {"baseline four components", kSide, hugeClaim(false, kSide, kSide, {0x11, 0x11, 0x11, 0x11})},
      {"baseline wide and short", 8, hugeClaim(false, kSide, 8, {0x22, 0x11, 0x11})},
      {"progressive gray", kSide, hugeClaim(true, kSide, kSide, {0x11})},
      {"progressive 4:2:0", kSide, hugeClaim(true, kSide, kSide, {0x22, 0x11, 0x11})},
      {"progressive 4:2:2", kSide, hugeClaim(true, kSide, kSide, {0x21, 0x11, 0x11})},
      {"progressive 4:4:4", kSide, hugeClaim(true, kSide, kSide, {0x11, 0x11, 0x11})},
  };
  size_t mapped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSource src(c.file);
    for (Source kind : kAllSources) {
      SCOPED_TRACE(sourceName(kind));
      for (const Entry entry : {Entry::Whole, Entry::TwoStep, Entry::Bands}) {
        SCOPED_TRACE(static_cast<int>(entry));
        for (const uint32_t format : {ZIRK_COLOR_RGBA8888, ZIRK_COLOR_YUV420}) {
          SCOPED_TRACE(format);
          bool ran = false;
          gRowChecks = 0;
          const AllocationTally t = tallyAllocations([&] {
            DecInfo* record = src.record(kind, format, ZIRK_OPT_THUMB_NONE);
            ASSERT_NE(record, nullptr);
            record->pCheckFn = stopAfterAFewRows;
            if (entry == Entry::Whole) {
              SparseOutput out(outputBytes(kSide, c.height, format));
              if (out.data() != nullptr) {
                ran = true;
                (void)VELMZIRK_DecodeJPEG(record, out.data(), kSide, c.height);
              }
            } else if (entry == Entry::Bands) {
              // Two bands of 16 rows; the iteration is then abandoned.
              int32_t r = ZIRK_ITER_MORE;
              for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
                r = VELMZIRK_PrepareJPEGIter(record, kSide, c.height);
              std::vector<uint8_t> band(static_cast<size_t>(outputBytes(kSide, 16, format)));
              for (int calls = 0; calls < 2 && (r == ZIRK_ITER_DONE || r == ZIRK_ITER_MORE);
                   ++calls) {
                r = VELMZIRK_DecodeJPEGIter(record, band.data(), kSide, 16, 1, 16);
                ran = ran || r == ZIRK_ITER_MORE;
              }
              if (record->pDecodeState != nullptr) VELMZIRK_AbortJPEGIter(record);
              gRowChecks += ran;
            } else if (VELMZIRK_SkiaInitializeJPEG(record, 1) == 1) {
              SparseOutput out(outputBytes(static_cast<int>(record->outWidth),
                                           static_cast<int>(record->outHeight), format));
              if (out.data() != nullptr) {
                ran = true;
                (void)VELMZIRK_SkiaDecodeJPEG(record, out.data(), 1);
              }
            }
            VELMZIRK_DestroyDecInfo(record);
          });
          mapped += ran;
          if (ran) {
            EXPECT_GT(gRowChecks, 0);  // the decode reached its rows
          }
          EXPECT_LE(t.bytes, kLimit) << "largest request " << t.largest;
        }
      }
    }
  }
  if (mapped == 0) GTEST_SKIP() << "no room for the callers' outputs";
}

// A map is built over every row of the claimed picture; the rows after the data has run out
// share one row of entries, for every scan of a progressive file too.
TEST(HugeClaims, RegionMapOfATinyJpegClaimingAHugeSizeAsksForAtMost64MiB) {
  constexpr size_t kLimit = size_t{64} << 20;
  constexpr uint16_t kSide = 50000;
  const std::pair<const char*, Bytes> cases[] = {
      {"baseline 4:2:0", hugeClaim(false, kSide, kSide, {0x22, 0x11, 0x11})},
      {"progressive gray", hugeClaim(true, kSide, kSide, {0x11})},
      {"progressive 4:2:0", hugeClaim(true, kSide, kSide, {0x22, 0x11, 0x11})},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    StreamSource src(file);
    const AllocationTally t = tallyAllocations([&] {
      DecInfo* record = src.record(Source::Memory, ZIRK_COLOR_RGBA8888,
                                   ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(record), 1);
      EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);
      VELMZIRK_DestroyDecInfo(record);
    });
    EXPECT_LE(t.bytes, kLimit) << "largest request " << t.largest;
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// A split decode whose threads cannot start gives the one-thread bytes or reports failure;
// either way it writes nothing else, leaks nothing and leaves the record usable.
TEST(FailingThreadStarts, SplitDecodesFallBackOrFailCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 300, h = 520;
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "1"}}) {
    SCOPED_TRACE(args.empty() ? "no restarts" : "restarts");
    StreamSource src(cjpeg(w, h, 3, args));
    Request q;
    q.width = w, q.height = h;
    const Decoded whole = decode(src, Source::Memory, q);
    ASSERT_EQ(whole.result, 1);
    size_t failed = 0;
    const auto sweep = failEachInTurn(Failing::ThreadStarts, [&] {
      DecInfo* record = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
      ASSERT_NE(record, nullptr);
      Bytes out(whole.pixels.size(), 0xEE);
      if (VELMZIRK_PDecodeJPEG(record, out.data(), w, h, 1) == 1) {
        EXPECT_EQ(out, whole.pixels);
      } else {
        ++failed;
      }
      EXPECT_EQ(record->regionMode, 0u);
      VELMZIRK_DestroyDecInfo(record);
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GT(sweep.failurePoints, 0u);  // the split really starts threads
  }
}

// The same for the two region splits of a mapped master, which keeps decoding afterwards.
TEST(FailingThreadStarts, RegionSplitsFallBackOrFailCleanly) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 300, h = 520;
  StreamSource src(cjpeg(w, h, 3, {"-sample", "2x2"}));
  Request q;
  q.width = w, q.height = h;
  const Decoded whole = decode(src, Source::Memory, q);
  ASSERT_EQ(whole.result, 1);
  constexpr int x = 16, y = 8, rw = 200, rh = 400;
  const Bytes want = rectangleOf(whole.pixels, w, x, y, rw, rh);
  using Split = int32_t (*)(DecInfo*, uint8_t*, int32_t, int32_t, int32_t, int32_t, uint32_t,
                            uint32_t, uint32_t);
  for (const Split split : {Split{VELMZIRK_P2DecodeRegion}, Split{VELMZIRK_PDecodeRegion}}) {
    DecInfo* master =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1);
    const auto sweep = failEachInTurn(Failing::ThreadStarts, [&] {
      Bytes out(want.size(), 0xEE);
      if (split(master, out.data(), rw, rh, x, y, rw, rh, 1) == 1) {
        EXPECT_EQ(out, want);
      }
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GT(sweep.failurePoints, 0u);
    Bytes out(want.size(), 0xEE);
    EXPECT_EQ(VELMZIRK_DecodeRegion(master, out.data(), rw, rh, x, y, rw, rh, 1), 1);
    EXPECT_EQ(out, want);
    EXPECT_EQ(VELMZIRK_DestroyJpegInfo(master), 1);
    VELMZIRK_DestroyDecInfo(master);
  }
}

}  // namespace
}  // namespace yav::test
