// The region cases: building the region map of the main picture, and decoding its bottom
// right 512 x 512 tile from a map built once; the map's peak heap is printed under the table.
#include <cstdio>
#include <vector>

#include "cases.h"
#include "heap_meter.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace bench {
namespace {

constexpr uint32_t kMapOptions = ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP;

// Returns a parsed record with its region map built, or null with everything released. The caller
// owns the record and passes it to release. It is created over jpeg's own bytes, so the callers
// here use inputs(), which lives until the program ends.
DecInfo* mappedRecord(const std::vector<uint8_t>& jpeg) {
  DecInfo* record =
      VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                             ZIRK_COLOR_RGBA8888, kMapOptions);
  if (record == nullptr) return nullptr;
  VELMZIRK_ImageInfo info{};
  // The scan runs only after the parser has identified a JPEG.
  if (VELMZIRK_Parser(record, &info) != ZIRK_IMAGE_JPEG || VELMZIRK_ScanHuffmanInfo(record) != 1) {
    VELMZIRK_DestroyJpegInfo(record);
    VELMZIRK_DestroyDecInfo(record);
    return nullptr;
  }
  return record;
}

void release(DecInfo* record) {
  // This call takes the record as its argument, so it has to come before the record itself is
  // destroyed.
  VELMZIRK_DestroyJpegInfo(record);
  VELMZIRK_DestroyDecInfo(record);
}

bool buildMap() {
  DecInfo* record = mappedRecord(inputs().mainJpeg);
  if (record == nullptr) return false;
  release(record);
  return true;
}

bool decodeTile() {
  // Built on the first call, which is main's untimed heap run, so the timed runs measure the tile
  // decode alone. A failed build is remembered as null and fails every later call.
  static DecInfo* master = mappedRecord(inputs().mainJpeg);
  static std::vector<uint8_t> tile(size_t{512} * 512 * 4);
  if (master == nullptr || master->width < 512 || master->height < 512) return false;
  const int32_t x = static_cast<int32_t>(master->width) - 512;
  const int32_t y = static_cast<int32_t>(master->height) - 512;
  return VELMZIRK_DecodeRegion(master, tile.data(), 512, 512, x, y, 512, 512, 1) == 1;
}

void printMapHeap() {
  size_t peak = 0;
  bool ok = false;
  {
    HeapMeter meter;
    ok = buildMap();
    peak = meter.peakBytes();
  }
  if (ok) std::printf("\nRegion map of the main picture: peak heap %zu bytes while built\n", peak);
}

// Only function pointers are registered here; inputs() must not run during static initialisation,
// before main has set the picture's path.
[[maybe_unused]] const bool kRegistered =
    registerOurs("region map build (peer: 1/8 decode)", buildMap) &&
    registerOurs("bottom-right 512x512 tile from a map", decodeTile) && registerNote(printMapHeap);

}  // namespace
}  // namespace bench
