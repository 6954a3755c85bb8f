// Real photographs through every road that reaches them: rectangles of files with EXIF
// thumbnails and orientations at every sample size, progressive files with refinement scans at
// reduced sizes, and callback streams that cannot rewind. Each road is held to the one result
// that they all must share, over the corpus's own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kUnwritten = 0xEE;
constexpr int kBpp = 4;  // RGBA8888

struct CorpusFile {
  std::string name;  // as the index names it, relative to the corpus folder
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  int orientation = 1;  // EXIF orientation from the index; 1 when it has none
  int components = 0;
  bool progressive = false;
};

// An index cell as a number; 0 for "-" and other cells that the index could not fill.
int numberIn(const std::string& cell) {
  return !cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos
             ? std::stoi(cell)
             : 0;
}

// The index's rows for the files under `folders`, with the columns the tests read.
std::vector<CorpusFile> corpusFiles(const fs::path& root, const std::vector<std::string>& folders) {
  std::vector<CorpusFile> files;
  std::ifstream index(root / "index.tsv");
  std::string line;
  std::getline(index, line);  // header
  while (std::getline(index, line)) {
    std::vector<std::string> col;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) col.push_back(cell);
    if (col.size() < 12) continue;
    const bool wanted = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
      return col[0].compare(0, f.size() + 1, f + "/") == 0;
    });
    if (!wanted) continue;
    CorpusFile f;
    f.name = col[0];
    f.bytes = readFileBytes(root / col[0]);
    f.width = numberIn(col[2]);
    f.height = numberIn(col[3]);
    f.progressive = col[4] == "progressive";
    f.components = numberIn(col[6]);
    f.orientation = numberIn(col[11]) != 0 ? numberIn(col[11]) : 1;
    files.push_back(std::move(f));
  }
  return files;
}

struct Rect {
  int x, y, w, h;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;  // RGBA rows
};

// The main image at 1/s (width / s x height / s), decoded without any thumbnail choice.
Picture wholeMain(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t s) {
  Picture p;
  p.w = width / static_cast<int>(s), p.h = height / static_cast<int>(s);
  Decoded d = decodeMemory(jpeg, p.w, p.h, ZIRK_COLOR_RGBA8888, 0, s);
  if (d.status == Status::Ok) p.pixels = std::move(d.pixels);
  return p;
}

// That rectangle of the picture, clipped to it, at a pitch of r.w; the rest unwritten.
std::vector<uint8_t> crop(const Picture& p, Rect r) {
  std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * kBpp, kUnwritten);
  const int cw = std::min(r.w, p.w - r.x), ch = std::min(r.h, p.h - r.y);
  for (int y = 0; y < ch; ++y)
    std::copy_n(p.pixels.begin() + ((static_cast<ptrdiff_t>(r.y) + y) * p.w + r.x) * kBpp,
                static_cast<size_t>(cw) * kBpp,
                out.begin() + static_cast<ptrdiff_t>(y) * r.w * kBpp);
  return out;
}

// A rectangle turned by a half turn within itself (its clipped part, at pitch r.w).
std::vector<uint8_t> halfTurned(const std::vector<uint8_t>& rect, Rect r, const Picture& p) {
  const int cw = std::min(r.w, p.w - r.x), ch = std::min(r.h, p.h - r.y);
  std::vector<uint8_t> out(rect.size(), kUnwritten);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      std::copy_n(rect.begin() + (static_cast<ptrdiff_t>(y) * r.w + x) * kBpp, kBpp,
                  out.begin() + (static_cast<ptrdiff_t>(ch - 1 - y) * r.w + (cw - 1 - x)) * kBpp);
  return out;
}

// A tile inside the picture, one that reaches past its bottom-right corner, and a tall strip
// of more than 64 rows, so that the split decodes split it.
std::vector<Rect> rectsFor(const Picture& p) {
  std::vector<Rect> rects;
  rects.push_back(
      {p.w / 3, p.h / 5, std::max(1, std::min(p.w / 2, 211)), std::max(1, std::min(p.h / 3, 97))});
  rects.push_back({std::max(0, p.w - 45), std::max(0, p.h - 30), 77, 51});
  rects.push_back({p.w / 5, 0, std::max(1, std::min(p.w / 4, 123)), std::min(p.h, 300)});
  return rects;
}

enum class Road { Crop, MapChild, TopBottomSplit, BandSplit };
const Road kRectangleRoads[] = {Road::Crop, Road::MapChild, Road::TopBottomSplit, Road::BandSplit};
const char* roadName(Road r) {
  switch (r) {
    case Road::Crop:
      return "crop";
    case Road::MapChild:
      return "map child";
    case Road::TopBottomSplit:
      return "VELMZIRK_PDecodeRegion";
    case Road::BandSplit:
      return "VELMZIRK_P2DecodeRegion";
  }
  return "?";
}

// One rectangle by one road into a buffer of exactly r.w x r.h pixels; the result and pixels.
std::pair<int, std::vector<uint8_t>> decodeBy(Road road, DecInfo* master, Rect r, uint32_t s) {
  std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * kBpp, kUnwritten);
  const auto w = static_cast<uint32_t>(r.w), h = static_cast<uint32_t>(r.h);
  int result = 0;
  switch (road) {
    case Road::Crop:
    case Road::MapChild:
      result = VELMZIRK_DecodeRegion(master, out.data(), r.w, r.h, r.x, r.y, w, h, s);
      break;
    case Road::TopBottomSplit:
      result = VELMZIRK_PDecodeRegion(master, out.data(), r.w, r.h, r.x, r.y, w, h, s);
      break;
    case Road::BandSplit:
      result = VELMZIRK_P2DecodeRegion(master, out.data(), r.w, r.h, r.x, r.y, w, h, s);
      break;
  }
  return {result, std::move(out)};
}

// The record a road decodes from: plain for a crop, with a finished map otherwise. The
// thumbnail choice stays at its default, as the region natives open their records.
DecInfo* masterFor(Road road, StreamSource& src, Source kind, uint32_t option) {
  if (road == Road::Crop) return src.record(kind, ZIRK_COLOR_RGBA8888, option);
  DecInfo* master = src.record(kind, ZIRK_COLOR_RGBA8888, option | ZIRK_OPT_REGION_MAP);
  if (master != nullptr && VELMZIRK_ScanHuffmanInfo(master) != 1) {
    VELMZIRK_DestroyDecInfo(master);
    return nullptr;
  }
  return master;
}

void release(DecInfo* master) {
  VELMZIRK_DestroyJpegInfo(master);
  VELMZIRK_DestroyDecInfo(master);
}

// The turn a crop record takes from the EXIF orientation: 6 a quarter, 8 three quarters, 3 a
// half, anything else none.
enum class Turn { None, Half, Quarter };
Turn exifTurn(int orientation) {
  if (orientation == 6 || orientation == 8) return Turn::Quarter;
  return orientation == 3 ? Turn::Half : Turn::None;
}

// Every rectangle road, at every sample size, over every stream kind that rectangles read (a
// FILE cannot be reopened for them), with the default thumbnail choice and with the EXIF
// orientation option, gives that rectangle of the main image's whole decode at that size. A
// map's rectangles are named in the unturned picture and come unturned; a crop record turns
// its rectangle as the orientation says (a quarter turn takes the whole picture only).
class RectangleRoads : public ::testing::TestWithParam<Source> {};

TEST_P(RectangleRoads, EveryRoadGivesThatRectangleOfTheMainImage) {
  YAV_REQUIRE_CORPUS(root);
  const std::vector<CorpusFile> files =
      corpusFiles(root, {"jpeg/exif", "jpeg/orientation", "photos"});
  ASSERT_GE(files.size(), 20u);
  for (const CorpusFile& file : files) {
    StreamSource src(file.bytes);
    std::map<uint32_t, Picture> wholes;
    for (const uint32_t s : {1u, 2u, 4u, 8u}) {
      wholes[s] = wholeMain(file.bytes, file.width, file.height, s);
      ASSERT_FALSE(wholes[s].pixels.empty()) << file.name << " 1/" << s;
    }
    for (const uint32_t option : {0u, uint32_t{ZIRK_OPT_EXIF_ORIENTATION}}) {
      for (const Road road : kRectangleRoads) {
        DecInfo* master = masterFor(road, src, GetParam(), option);
        ASSERT_NE(master, nullptr) << file.name << ' ' << roadName(road);
        {
          // A gallery shows the picture before it zooms: the master decodes it whole first,
          // turned as its EXIF orientation says.
          const Picture& eighth = wholes[8];
          const bool across = option != 0 && exifTurn(file.orientation) == Turn::Quarter;
          std::vector<uint8_t> shown(eighth.pixels.size());
          EXPECT_EQ(VELMZIRK_DecodeJPEG(master, shown.data(), across ? eighth.h : eighth.w,
                                        across ? eighth.w : eighth.h),
                    1)
              << file.name << ' ' << roadName(road);
        }
        const Turn turn =
            road == Road::Crop && option != 0 ? exifTurn(file.orientation) : Turn::None;
        for (const uint32_t s : {1u, 2u, 4u, 8u}) {
          const Picture& whole = wholes[s];
          for (const Rect r : rectsFor(whole)) {
            const auto [result, pixels] = decodeBy(road, master, r, s);
            const std::string what = file.name + ' ' + roadName(road) + " 1/" + std::to_string(s) +
                                     " option " + std::to_string(option);
            if (turn == Turn::Quarter) {
              EXPECT_EQ(result, 0) << what << ' ' << r;
              continue;
            }
            EXPECT_EQ(result, 1) << what << ' ' << r;
            if (result != 1) continue;
            const std::vector<uint8_t> want =
                turn == Turn::Half ? halfTurned(crop(whole, r), r, whole) : crop(whole, r);
            EXPECT_TRUE(pixels == want) << what << ' ' << r;
          }
        }
        release(master);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StreamKinds, RectangleRoads,
                         ::testing::Values(Source::Memory, Source::Path, Source::Callback),
                         [](const ::testing::TestParamInfo<Source>& i) {
                           return std::string(sourceName(i.param));
                         });

// jpegtran rewrites of one file keep its coefficients: with successive approximation (its
// default progressive script), and as a script of the same coefficients without it. At 1/2,
// 1/4 and 1/8 the scans that still refine what the reduced kernels read must be read, so both
// give the same bytes, whole, cropped and from a map.
TEST(PhotographRoads, RefinementScansReachTheReducedPictures) {
  YAV_REQUIRE_CORPUS(root);
  YAV_REQUIRE_TOOL("jpegtran");
  TempDir dir;
  const std::string colour = (dir / "colour.txt").string(), gray = (dir / "gray.txt").string();
  std::ofstream(colour) << "0,1,2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n";
  std::ofstream(gray) << "0: 0-0, 0, 0;\n0: 1-63, 0, 0;\n";
  std::vector<std::string> names;
  for (const char* n : {"411", "420", "422", "440", "444", "gray", "rgb", "420_restart7"})
    names.push_back(std::string("jpeg/layouts/") + n + ".jpg");
  names.push_back("jpeg/exif/canon_hdr_YES.jpg");
  for (const std::string& name : names) {
    const std::vector<uint8_t> source = readFileBytes(root / name);
    ASSERT_FALSE(source.empty()) << name;
    const bool isGray = name.find("gray") != std::string::npos;
    const ToolResult sa = runTool({"jpegtran", "-copy", "none", "-progressive"}, source);
    const ToolResult plain =
        runTool({"jpegtran", "-copy", "none", "-scans", isGray ? gray : colour}, source);
    ASSERT_EQ(sa.exitCode, 0) << name << sa.err;
    ASSERT_EQ(plain.exitCode, 0) << name << plain.err;
    ASSERT_TRUE(isProgressive(sa.out) && isProgressive(plain.out)) << name;
    VELMZIRK_ImageInfo info{};
    StreamSource probe(plain.out);
    DecInfo* rec = probe.record(Source::Memory);
    ASSERT_EQ(VELMZIRK_Parser(rec, &info), 1) << name;
    VELMZIRK_DestroyDecInfo(rec);
    const int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
    StreamSource saSrc(sa.out), plainSrc(plain.out);
    DecInfo* saCrop = saSrc.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
    DecInfo* plainCrop = plainSrc.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
    DecInfo* saMap = masterFor(Road::MapChild, saSrc, Source::Memory, ZIRK_OPT_THUMB_NONE);
    DecInfo* plainMap = masterFor(Road::MapChild, plainSrc, Source::Memory, ZIRK_OPT_THUMB_NONE);
    ASSERT_TRUE(saMap != nullptr && plainMap != nullptr) << name;
    for (const uint32_t s : {2u, 4u, 8u}) {
      const Picture a = wholeMain(sa.out, width, height, s);
      const Picture b = wholeMain(plain.out, width, height, s);
      ASSERT_FALSE(a.pixels.empty() || b.pixels.empty()) << name << " 1/" << s;
      EXPECT_TRUE(a.pixels == b.pixels) << name << " whole at 1/" << s;
      for (const Rect r : rectsFor(b)) {
        for (const auto& [x, y, road] : {std::tuple{saCrop, plainCrop, Road::Crop},
                                         std::tuple{saMap, plainMap, Road::MapChild}}) {
          const auto got = decodeBy(road, x, r, s);
          const auto want = decodeBy(road, y, r, s);
          ASSERT_EQ(got.first, 1) << name << ' ' << roadName(road) << " 1/" << s << ' ' << r;
          ASSERT_EQ(want.first, 1) << name << ' ' << roadName(road) << " 1/" << s << ' ' << r;
          EXPECT_TRUE(got.second == want.second)
              << name << ' ' << roadName(road) << " 1/" << s << ' ' << r;
          EXPECT_TRUE(want.second == crop(b, r))
              << name << ' ' << roadName(road) << " 1/" << s << ' ' << r;
        }
      }
    }
    for (DecInfo* m : {saCrop, plainCrop, saMap, plainMap}) release(m);
  }
}

// What the stream bridge gives: at most 16384 bytes a read and no rewind. A read that asks for
// more is refused, as a Java array of that size would refuse it.
struct ForwardOnlyStream {
  CallbackStream inner;
  bool askedTooMuch = false;
  static int32_t read(void* handle, void* buffer, int32_t n) {
    auto& s = *static_cast<ForwardOnlyStream*>(handle);
    if (n > 16384) {
      s.askedTooMuch = true;
      return -1;
    }
    return CallbackStream::read(&s.inner, buffer, n);
  }
  static int32_t skip(void* handle, void* unused, int32_t n) {
    return CallbackStream::skip(&static_cast<ForwardOnlyStream*>(handle)->inner, unused, n);
  }
  // An RGBA record over `bytes` through this stream, which must outlive it.
  DecInfo* record(const std::vector<uint8_t>& bytes, uint32_t option) {
    inner.data = bytes.data();
    inner.size = static_cast<uint32_t>(bytes.size());
    return VELMZIRK_CreateDecInfoWithStream(this, inner.size, &read, &skip, nullptr,
                                            ZIRK_COLOR_RGBA8888, option);
  }
};

// The two-step decode at 1/s over a record; empty when a step failed.
std::vector<uint8_t> twoStep(DecInfo* record, uint32_t s) {
  std::vector<uint8_t> out;
  if (record == nullptr) return out;
  if (VELMZIRK_SkiaInitializeJPEG(record, static_cast<int32_t>(s)) == 1) {
    out.assign(size_t{record->outWidth} * record->outHeight * kBpp, kUnwritten);
    if (VELMZIRK_SkiaDecodeJPEG(record, out.data(), static_cast<int32_t>(s)) != 1) out.clear();
  }
  VELMZIRK_DestroyJpegInfo(record);
  VELMZIRK_DestroyDecInfo(record);
  return out;
}

// Every corpus JPEG through a callback stream that delivers 16384 bytes a read at most and
// cannot rewind gives what its bytes give from memory, at every sample size.
TEST(PhotographRoads, ForwardOnlyCallbackStreamsDecodeAsMemoryDoes) {
  YAV_REQUIRE_CORPUS(root);
  const std::vector<CorpusFile> files =
      corpusFiles(root, {"jpeg", "jpeg-bad", "jpeg-other", "photos"});
  ASSERT_GE(files.size(), 200u);
  int decoded = 0;
  for (const CorpusFile& file : files) {
    for (const uint32_t s : {1u, 2u, 4u, 8u}) {
      StreamSource src(file.bytes);
      const std::vector<uint8_t> want =
          twoStep(src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE), s);
      if (want.empty()) continue;  // not a file that this decoder takes
      ForwardOnlyStream stream;
      const std::vector<uint8_t> got = twoStep(stream.record(file.bytes, ZIRK_OPT_THUMB_NONE), s);
      EXPECT_FALSE(stream.askedTooMuch) << file.name << " 1/" << s;
      EXPECT_TRUE(got == want) << file.name << " 1/" << s << (got.empty() ? " failed" : "");
      ++decoded;
    }
  }
  EXPECT_GT(decoded, 300);
}

// A mapped record over such a stream: the progressive copy becomes the record's own memory, so
// that every rectangle reads it and the callbacks deliver each byte once. (Maps take up to
// three components.)
TEST(PhotographRoads, MappedForwardOnlyStreamsKeepTheirCopy) {
  YAV_REQUIRE_CORPUS(root);
  int mapped = 0, baseline = 0;
  for (const CorpusFile& file : corpusFiles(root, {"jpeg", "photos"})) {
    if (file.components > 3 || file.width < 16 || file.height < 16) continue;
    if (!file.progressive) {
      // Only what the map pass maps from memory (a first scan with every component).
      StreamSource memory(file.bytes);
      DecInfo* probe = memory.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_REGION_MAP);
      const bool mappable = VELMZIRK_ScanHuffmanInfo(probe) == 1;
      release(probe);
      if (!mappable) continue;
    }
    const Picture whole = wholeMain(file.bytes, file.width, file.height, 1);
    if (whole.pixels.empty()) continue;
    ForwardOnlyStream stream;
    DecInfo* master = stream.record(file.bytes, ZIRK_OPT_REGION_MAP);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1) << file.name;
    EXPECT_EQ(master->pIO->kind, uint32_t{ZIRK_IO_OWNED_MEMORY}) << file.name;
    for (const Rect r : rectsFor(whole)) {
      const auto [result, pixels] = decodeBy(Road::MapChild, master, r, 1);
      ASSERT_EQ(result, 1) << file.name << ' ' << r;
      EXPECT_TRUE(pixels == crop(whole, r)) << file.name << ' ' << r;
    }
    EXPECT_EQ(stream.inner.bytesRead, file.bytes.size()) << file.name;
    EXPECT_FALSE(stream.askedTooMuch) << file.name;
    release(master);
    ++mapped;
    if (!file.progressive) ++baseline;
  }
  EXPECT_GE(mapped - baseline, 10);
  EXPECT_GE(baseline, 30);
}

// A progressive picture of one to eight rows whose luma is sampled twice vertically has no
// second block row in its luma scans: it maps, and its rectangles equal the whole decode.
TEST(PhotographRoads, ShortProgressivePicturesMap) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const char* sampling : {"2x2", "1x2"}) {
    for (int height = 1; height <= 9; ++height) {
      const std::vector<uint8_t> jpeg =
          encodeWithTool(makePicture(61, height, 3, static_cast<uint32_t>(height)),
                         {"-progressive", "-sample", sampling});
      ASSERT_FALSE(jpeg.empty());
      const Picture whole = wholeMain(jpeg, 61, height, 1);
      ASSERT_FALSE(whole.pixels.empty()) << sampling << ' ' << height;
      StreamSource src(jpeg);
      DecInfo* master = masterFor(Road::MapChild, src, Source::Memory, ZIRK_OPT_THUMB_NONE);
      ASSERT_NE(master, nullptr) << sampling << " height " << height;
      for (const Rect r : {Rect{0, 0, 61, height}, Rect{17, height / 2, 30, 1}}) {
        const auto [result, pixels] = decodeBy(Road::MapChild, master, r, 1);
        EXPECT_EQ(result, 1) << sampling << " height " << height << ' ' << r;
        EXPECT_TRUE(pixels == crop(whole, r)) << sampling << " height " << height << ' ' << r;
      }
      release(master);
    }
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The entries of a record's finished sequential map, row by row; empty without one.
std::vector<ZIRKJ_EntropySnapshot> mapEntries(const DecInfo* record) {
  std::vector<ZIRKJ_EntropySnapshot> entries;
  if (record == nullptr || record->pRegionMapReady == nullptr || *record->pRegionMapReady == 0 ||
      record->pJpegInfo == nullptr)
    return entries;
  const jpeg::RegionMap& map = record->pJpegInfo->regionMap;
  for (uint32_t r = 0; r < map.rows(); ++r)
    for (uint32_t x = 0; x < record->pJpegInfo->mcusPerRow; x += map.interval())
      if (const ZIRKJ_EntropySnapshot* e = map.entry(r, x)) entries.push_back(*e);
  return entries;
}

// The first entry where two maps differ, or -1 when they are the same: field by field, or at
// the same point of the data.
long firstDifference(const std::vector<ZIRKJ_EntropySnapshot>& a,
                     const std::vector<ZIRKJ_EntropySnapshot>& b, bool samePointOnly = false) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    if (!(samePointOnly ? samePoint(a[i], b[i]) : sameEntry(a[i], b[i])))
      return static_cast<long>(i);
  return -1;
}

// Iterates a record into a whole w x h picture, 16 rows a call, with the given flags (bit 1
// asks for the map); the last answer. `pixels` holds the picture after.
int iterate(DecInfo* record, int w, int h, uint32_t flags, std::vector<uint8_t>& pixels) {
  pixels.assign(static_cast<size_t>(w) * h * kBpp, kUnwritten);
  int r = ZIRK_ITER_MORE;
  for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
    r = VELMZIRK_PrepareJPEGIter(record, w, h);
  if (r != ZIRK_ITER_DONE) return r;
  r = ZIRK_ITER_MORE;
  while (r == ZIRK_ITER_MORE) r = VELMZIRK_DecodeJPEGIter(record, pixels.data(), w, h, flags, 16);
  return r;
}

constexpr uint32_t kIterMap = 2;

// The region map that the row-band iterator leaves when its band calls ask for one (flags bit
// 1), over every corpus file and at every scale the iterator decodes at: a baseline file's map
// equals the map-building pass's entry by entry, a file that pass cannot map
// leaves none, a progressive file none either (the iterator maps baseline images only), and a
// rectangle decoded from the map equals that rectangle of the whole decode.
TEST(IteratorMap, TheMapOfTheDecodeIsTheMapOfTheScanOverTheCorpus) {
  YAV_REQUIRE_CORPUS(root);
  const std::vector<CorpusFile> files = corpusFiles(root, {"jpeg", "jpeg-bad", "jpeg-other"});
  ASSERT_GE(files.size(), 200u);
  const uint32_t option = ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP;
  int compared = 0, rectangles = 0;
  for (const CorpusFile& file : files) {
    if (file.width < 1 || file.height < 1) continue;
    StreamSource src(file.bytes);
    DecInfo* scanned = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, option);
    const bool scanMapped = VELMZIRK_ScanHuffmanInfo(scanned) == 1;
    const std::vector<ZIRKJ_EntropySnapshot> want = mapEntries(scanned);
    release(scanned);
    // Where the last rows of the picture end before the image's last iMCU row, that row is
    // scanned after the decode.
    struct Scale {
      int num, den;
    };
    for (const Scale z :
         {Scale{1, 1}, Scale{1, 2}, Scale{3, 8}, Scale{1, 4}, Scale{1, 8}, Scale{1, 16}}) {
      const uint32_t s = z.num == 1 ? static_cast<uint32_t>(z.den) : 0;
      const std::string what =
          file.name + ' ' + std::to_string(z.num) + '/' + std::to_string(z.den);
      const int w = std::max(1, file.width * z.num / z.den);
      const int h = std::max(1, file.height * z.num / z.den);
      if (int64_t{w} * h > (int64_t{1} << 24)) continue;  // damaged headers that claim a lot
      // The rows are those of the iteration without a map.
      DecInfo* plain = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, option);
      std::vector<uint8_t> rows, plainRows;
      const int plainResult = iterate(plain, w, h, 0, plainRows);
      release(plain);
      DecInfo* record = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, option);
      const int r = iterate(record, w, h, kIterMap, rows);
      EXPECT_EQ(r, plainResult) << what;
      EXPECT_TRUE(rows == plainRows) << what;
      const bool mapped = record->pRegionMapReady != nullptr && *record->pRegionMapReady == 1;
      if (r == ZIRK_ITER_DONE && file.progressive) {
        EXPECT_EQ(record->pRegionMapReady, nullptr) << what;
        EXPECT_EQ(record->pJpegInfo, nullptr) << what;
      } else if (r == ZIRK_ITER_DONE) {
        EXPECT_EQ(mapped, scanMapped) << what;
        if (mapped && scanMapped) {
          EXPECT_EQ(firstDifference(mapEntries(record), want), -1) << what;
          ++compared;
        }
      }
      const Picture whole = mapped && s != 0 && s <= 8
                                ? wholeMain(file.bytes, file.width, file.height, s)
                                : Picture{};
      if (!whole.pixels.empty()) {
        for (const Rect rect : rectsFor(whole)) {
          const auto [result, pixels] = decodeBy(Road::MapChild, record, rect, s);
          EXPECT_EQ(result, 1) << what << ' ' << rect;
          EXPECT_TRUE(pixels == crop(whole, rect)) << what << ' ' << rect;
          ++rectangles;
        }
      }
      VELMZIRK_AbortJPEGIter(record);
      release(record);
    }
  }
  EXPECT_GE(compared, 400);
  EXPECT_GE(rectangles, 1000);
}

// The map comes from the decode's own pass over the entropy data: over a callback stream
// every byte is read once and the rectangles of the map equal the whole decode's, and a stream
// that cannot be read a second time maps as the map-building pass maps it (its rectangles need
// a second reading, which such a stream cannot give).
// Below 1/8 (the speed mode takes the scale below the one asked for) the rows that average or
// pick DC values fill the map as well: the photographs, with and without restarts, and a gray
// picture, whose point-sampling rows read several iMCU rows a call.
TEST(IteratorMap, BelowAnEighthTheDecodeFillsTheMapToo) {
  YAV_REQUIRE_CORPUS(root);
  std::vector<CorpusFile> files;
  for (CorpusFile& f : corpusFiles(root, {"photos"}))
    if (!f.progressive) files.push_back(std::move(f));
  CorpusFile gray;
  gray.name = "gray 1280x1040";
  gray.width = 1280, gray.height = 1040;
  gray.bytes = encodeWithTool(makePicture(gray.width, gray.height, 1, 3), {});
  files.push_back(std::move(gray));
  ASSERT_GE(files.size(), 4u);
  const uint32_t option = ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP;
  for (const CorpusFile& file : files) {
    const int w = file.width / 8, h = file.height / 8;
    StreamSource src(file.bytes);
    DecInfo* scanned = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, option);
    ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(scanned), 1) << file.name;
    const std::vector<ZIRKJ_EntropySnapshot> want = mapEntries(scanned);
    release(scanned);
    std::vector<uint8_t> rows, plainRows;
    DecInfo* plain = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, option);
    plain->decodeMode = ZIRK_MODE_SPEED;
    ASSERT_EQ(iterate(plain, w, h, 0, plainRows), ZIRK_ITER_DONE) << file.name;
    release(plain);
    StreamSource once(file.bytes);
    DecInfo* record = once.record(Source::Callback, ZIRK_COLOR_RGBA8888, option);
    record->decodeMode = ZIRK_MODE_SPEED;
    ASSERT_EQ(iterate(record, w, h, kIterMap, rows), ZIRK_ITER_DONE) << file.name;
    EXPECT_TRUE(rows == plainRows) << file.name;
    EXPECT_EQ(once.callback().bytesRead, file.bytes.size()) << file.name;
    ASSERT_NE(record->pRegionMapReady, nullptr) << file.name;
    ASSERT_EQ(*record->pRegionMapReady, 1u) << file.name;
    ASSERT_NE(record->pJpegInfo, nullptr) << file.name;
    EXPECT_EQ(record->pJpegInfo->scaleShift, 4u) << file.name << ": not decoded at 1/16";
    // The callback window cannot give back what a refill has replaced: at such a boundary an
    // entry may hold whole bytes more than the pass over memory does.
    EXPECT_EQ(firstDifference(mapEntries(record), want, true), -1) << file.name;
    const Picture whole = wholeMain(file.bytes, file.width, file.height, 8);
    ASSERT_FALSE(whole.pixels.empty()) << file.name;
    for (const Rect rect : rectsFor(whole)) {
      const auto [result, pixels] = decodeBy(Road::MapChild, record, rect, 8);
      EXPECT_EQ(result, 1) << file.name << ' ' << rect;
      EXPECT_TRUE(pixels == crop(whole, rect)) << file.name << ' ' << rect;
    }
    VELMZIRK_AbortJPEGIter(record);
    release(record);
  }
}

TEST(IteratorMap, TheDecodeReadsTheStreamOnce) {
  YAV_REQUIRE_CORPUS(root);
  int mapped = 0;
  for (const CorpusFile& file : corpusFiles(root, {"jpeg/exif", "jpeg/layouts"})) {
    if (file.progressive || file.components > 3) continue;
    for (const uint32_t s : {1u, 8u}) {
      const std::string what = file.name + " 1/" + std::to_string(s);
      const int w = file.width / static_cast<int>(s), h = file.height / static_cast<int>(s);
      StreamSource src(file.bytes);
      DecInfo* record = src.record(Source::Callback, ZIRK_COLOR_RGBA8888,
                                   ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
      std::vector<uint8_t> rows;
      ASSERT_EQ(iterate(record, w, h, kIterMap, rows), ZIRK_ITER_DONE) << what;
      EXPECT_EQ(src.callback().bytesRead, file.bytes.size()) << what;
      ASSERT_NE(record->pRegionMapReady, nullptr) << what;
      EXPECT_EQ(*record->pRegionMapReady, 1u) << what;
      const Picture whole = wholeMain(file.bytes, file.width, file.height, s);
      ASSERT_FALSE(whole.pixels.empty()) << what;
      for (const Rect rect : rectsFor(whole)) {
        const auto [result, pixels] = decodeBy(Road::MapChild, record, rect, s);
        EXPECT_EQ(result, 1) << what << ' ' << rect;
        EXPECT_TRUE(pixels == crop(whole, rect)) << what << ' ' << rect;
      }
      VELMZIRK_AbortJPEGIter(record);
      release(record);
      ForwardOnlyStream scanStream;
      DecInfo* scanned = scanStream.record(file.bytes, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
      ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(scanned), 1) << what;
      release(scanned);
      ForwardOnlyStream stream;
      DecInfo* once = stream.record(file.bytes, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
      ASSERT_EQ(iterate(once, w, h, kIterMap, rows), ZIRK_ITER_DONE) << what;
      EXPECT_EQ(stream.inner.bytesRead, file.bytes.size()) << what;
      ASSERT_NE(once->pRegionMapReady, nullptr) << what;
      EXPECT_EQ(*once->pRegionMapReady, 1u) << what;
      VELMZIRK_AbortJPEGIter(once);
      release(once);
      ++mapped;
    }
  }
  EXPECT_GE(mapped, 30);
}

}  // namespace
}  // namespace yav::test
