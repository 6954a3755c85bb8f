// The split decodes over arbitrary bytes, called as a careless caller would: the whole-image
// splits (with and without a crop that may leave the picture), the region splits over a map
// (the band job list, the two parts and their thread bodies called directly), rectangles at
// and past the edges and empty ones, region sample sizes 1 to 64, a map built over an input
// padded to 1 MiB (the two-thread scan), a check hook, a progress receiver and a cancel from
// another thread. The caller's buffer is sized from the caller's own width and height and has
// guard zones on both sides.
//
// The last twelve bytes are the options: those of jpeg_records.h, then eight of this target.
// own[0]: entry (bits 0-2), pad to 1 MiB (3), cancel (4), check hook (5), progress (6),
//         crop on the whole-image splits (7).
// own[1..4]: rectangle x, y, width, height, each out of 255 of twice the picture's side.
// own[5]: sample size 1 to 64 (bits 0-5); own[6], own[7]: the buffer's width and height
//         against the rectangle's, -8 to +7.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg_records.h"
#include "output_sink.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace {

constexpr size_t kOwnBytes = 8;
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xB7;
constexpr size_t kPaddedSize = size_t{1} << 20;
constexpr int64_t kMaxBufferBytes = int64_t{1} << 26;

// The caller's buffer between two guard zones; a write into either ends the run.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes) : block_(bytes + 2 * kGuardBytes, kGuard) {}
  ~GuardedBuffer() {
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (block_[i] != kGuard || block_[block_.size() - 1 - i] != kGuard) std::abort();
    fuzz::sink(block_.data() + kGuardBytes, block_.size() - 2 * kGuardBytes);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() { return block_.data() + kGuardBytes; }

 private:
  std::vector<uint8_t> block_;
};

// Stops after a number of rows that the input chooses.
std::atomic<uint32_t> gHookCalls{0};
uint32_t gHookLimit = 0;
uint32_t stopLater(DecInfo*, uint32_t) { return gHookCalls.fetch_add(1) < gHookLimit ? 1u : 0u; }
uint32_t progressUntil(uintptr_t limit, uint32_t percent) { return percent <= limit ? 1u : 0u; }

// What a host does to cancel a record that runs children.
void cancelWithChildren(DecInfo& master) {
  VELMZIRK_OsThreadMutex_Lock(&master.mutex);
  for (DecInfo* child : master.pChildren)
    if (child != nullptr) yav::storeCancel(*child, ZIRK_STATUS_CANCELLED);
  VELMZIRK_OsThreadMutex_Unlock(&master.mutex);
  yav::storeCancel(master, ZIRK_STATUS_CANCELLED);
}

int32_t fraction(int32_t side, uint8_t f) {
  return static_cast<int32_t>(int64_t{side} * 2 * f / 255);
}

struct Request {
  int32_t x, y, w, h;  // the rectangle
  int32_t bufW, bufH;  // the caller's width and height
  uint32_t sampleSize;
};

void hook(DecInfo& record, uint8_t own0, uint8_t limit) {
  if ((own0 & 0x20) != 0) {
    gHookCalls = 0;
    gHookLimit = limit;
    record.pCheckFn = stopLater;
  }
  if ((own0 & 0x40) != 0) {
    auto* p = static_cast<VELMZIRK_ProgressCallback*>(
        VELMZIRK_OsMalloc(sizeof(VELMZIRK_ProgressCallback)));
    if (p != nullptr) {
      *p = VELMZIRK_ProgressCallback{uintptr_t{limit} % 101, progressUntil};
      VELMZIRK_OsFree(record.pProgress);
      record.pProgress = p;
    }
  }
}

using WholeSplit = int32_t (*)(DecInfo*, uint8_t*, int32_t, int32_t, uint32_t);

void wholeSplit(DecInfo& record, WholeSplit entry, const Request& r, uint32_t format, bool crop) {
  if (crop) {
    record.regionMode = 1;
    record.regionX = r.x, record.regionY = r.y;
    record.regionWidth = static_cast<uint32_t>(r.w),
    record.regionHeight = static_cast<uint32_t>(r.h);
    record.sampleSize = r.sampleSize;
  }
  GuardedBuffer out(yavfuzz::outputBytes(r.bufW, r.bufH, format));
  const int32_t result = entry(&record, out.data(), r.bufW, r.bufH, r.sampleSize);
  fuzz::sink(&result, sizeof result);
}

using RegionSplit = int32_t (*)(DecInfo*, uint8_t*, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                uint32_t, uint32_t);

void regionSplit(DecInfo& master, RegionSplit entry, const Request& r, uint32_t format) {
  GuardedBuffer out(yavfuzz::outputBytes(r.bufW, r.bufH, format));
  const int32_t result =
      entry(&master, out.data(), r.bufW, r.bufH, r.x, r.y, static_cast<uint32_t>(r.w),
            static_cast<uint32_t>(r.h), r.sampleSize);
  fuzz::sink(&result, sizeof result);
}

// The band job list and the thread bodies, driven as a caller of the exported pieces would:
// the list over the caller's buffer, drained by the band worker on this thread.
void jobsByHand(DecInfo& master, const Request& r, uint32_t format) {
  GuardedBuffer out(yavfuzz::outputBytes(r.w, r.h, format));
  master.sampleSize = r.sampleSize;
  master.outWidth = static_cast<uint32_t>(r.w) * r.sampleSize;
  master.outHeight = static_cast<uint32_t>(r.h) * r.sampleSize;
  if (ZIRKJ_MakeRDJobList(&master, out.data(), r.x, r.y, static_cast<uint32_t>(r.w),
                          static_cast<uint32_t>(r.h)) == 1) {
    ZIRKJ_ThreadParam block{};
    set_parameter(&block, &master, out.data(), 0, 0, 0, 0, static_cast<int32_t>(r.sampleSize), 0);
    decode_jpeg_greedy(&block);
    VELMZIRK_OsFree(master.pJobs);
    master.pJobs = nullptr;
    master.jobCount = 0;
  }
  const int32_t height = ZIRKJ_GetMcuHeight(&master);
  fuzz::sink(&height, sizeof height);
  // A part's thread body on a child of the rectangle, its room the rectangle's own rows; the
  // second part's body on a child that has no partner.
  DecInfo* child = ZIRKJ_CreateTemporaryDecInfo(&master, r.x, r.y, static_cast<uint32_t>(r.w),
                                                static_cast<uint32_t>(r.h), r.sampleSize);
  if (child == nullptr) return;
  child->outWidth = static_cast<uint32_t>(r.w);
  child->outHeight = static_cast<uint32_t>(r.h);
  ZIRKJ_ThreadParam block{};
  set_parameter(&block, child, out.data(), r.x, r.y, r.w, r.h, static_cast<int32_t>(r.sampleSize),
                0);
  const void* result = decode_jpeg(&block);
  fuzz::sink(&result, sizeof result);
  decode_jpeg2(&block);
  SetMidPoint();
  child->pJpegInfo = nullptr;
  VELMZIRK_DestroyDecInfo(child);
}

void run(const uint8_t* data, const yavfuzz::JpegInput& in) {
  const yavfuzz::JpegOptions& o = in.options;
  const uint8_t* own = in.ownOptions;
  const uint8_t entry = own[0] & 7;
  Request r{};
  r.sampleSize = 1u + (own[5] & 63);
  const auto s = static_cast<int32_t>(r.sampleSize);
  const int32_t pw = in.width / s, ph = in.height / s;
  r.x = fraction(pw, own[1]) - pw / 4, r.y = fraction(ph, own[2]) - ph / 4;
  r.w = fraction(pw, own[3]), r.h = fraction(ph, own[4]);
  r.bufW = r.w + static_cast<int8_t>(own[6]) / 16;
  r.bufH = r.h + static_cast<int8_t>(own[7]) / 16;
  if (entry < 4) {
    // The whole-image splits take the picture's size at the sample size, or the crop's.
    const bool crop = (own[0] & 0x80) != 0;
    if (!crop)
      r.bufW = pw + static_cast<int8_t>(own[6]) / 16,
      r.bufH = ph + static_cast<int8_t>(own[7]) / 16;
  }
  if (r.bufW < 1 || r.bufH < 1 || int64_t{r.bufW} * r.bufH * 4 > kMaxBufferBytes ||
      int64_t{r.w} * r.h * 4 > kMaxBufferBytes)
    return;
  // A map over a stream of 1 MiB and more is built on two threads.
  std::vector<uint8_t> padded;
  const uint8_t* bytes = data;
  size_t size = in.size;
  if ((own[0] & 8) != 0 && size < kPaddedSize) {
    padded.assign(data, data + size);
    padded.resize(kPaddedSize, 0);
    bytes = padded.data();
    size = padded.size();
  }
  const bool mapped = entry >= 4;
  yavfuzz::JpegRecord holder(bytes, size, o.kind, o.format,
                             o.option | (mapped ? ZIRK_OPT_REGION_MAP : 0u), o.decodeMode);
  DecInfo* record = holder.get();
  if (record == nullptr) return;
  hook(*record, own[0], own[5]);
  if (mapped) {
    const int32_t built = VELMZIRK_ScanHuffmanInfo(record);
    fuzz::sink(&built, sizeof built);
  }
  std::thread canceller;
  if ((own[0] & 0x10) != 0) canceller = std::thread([record] { cancelWithChildren(*record); });
  static const WholeSplit kWhole[] = {VELMZIRK_PDecodeJPEG, VELMZIRK_PDecodeJPEG_RST,
                                      VELMZIRK_PDecodeJPEG_No_RST, OVU_PDecodeJPEG};
  switch (entry) {
    case 0:
    case 1:
    case 2:
    case 3:
      wholeSplit(*record, kWhole[entry], r, o.format, (own[0] & 0x80) != 0);
      break;
    case 4:
      regionSplit(*record, VELMZIRK_P2DecodeRegion, r, o.format);
      break;
    case 5:
      regionSplit(*record, VELMZIRK_PDecodeRegion, r, o.format);
      break;
    case 6: {
      DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(
          record, r.x, r.y, static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h), r.sampleSize);
      if (child != nullptr) {
        regionSplit(*child, VELMZIRK_PDecodeRegionBase, r, o.format);
        child->pJpegInfo = nullptr;
        VELMZIRK_DestroyDecInfo(child);
      }
      break;
    }
    default:
      jobsByHand(*record, r, o.format);
      break;
  }
  if (canceller.joinable()) canceller.join();
  if (mapped) VELMZIRK_DestroyJpegInfo(record);
}

// Pictures above the one-thread size, from the library's encoder (a restart marker after
// every MCU row), behind option bytes that pick each entry with and without a crop.
bool writeSplitSeeds(const std::string& dir) {
  struct Seed {
    int w, h;
    uint32_t format;
  };
  const Seed seeds[] = {
      {320, 272, ZIRK_COLOR_YUV420}, {264, 300, ZIRK_COLOR_GRAY}, {300, 260, ZIRK_COLOR_RGB888}};
  bool ok = true;
  int n = 0;
  for (const Seed& s : seeds) {
    yavfuzz::Bytes picture = yavfuzz::sampleImage(s.w, s.h * 2, static_cast<uint32_t>(n));
    VelmZirkRawInfo raw = {s.w, s.h, picture.data(), 0, 0, 0, 0, 0, s.format, nullptr};
    uint8_t* out = nullptr;
    int32_t size = 0;
    if (VELMZIRK_PEncodeJpegToBuffer(&raw, &out, &size, 70) != 1) {
      VELMZIRK_OsFree(out);
      return false;
    }
    const yavfuzz::Bytes file(out, out + size);
    VELMZIRK_OsFree(out);
    for (uint8_t entry = 0; entry < 8; ++entry) {
      yavfuzz::Bytes seed = file;
      const auto crop = static_cast<uint8_t>(entry == 0 || entry == 2 ? 0x80 : 0);
      const auto extras = static_cast<uint8_t>(n == 1 ? 0x58 : 0x20);  // pad, cancel, hook
      static const uint8_t kFormatAndKind[] = {0x00, 0x43, 0x04};      // memory or path
      seed.insert(seed.end(),
                  {kFormatAndKind[n], 0x01, 0x00, 0x00, static_cast<uint8_t>(entry | crop | extras),
                   0x20, 0x20, 0x80, 0x80, static_cast<uint8_t>(n), 0x00, 0x10});
      ok = yavfuzz::writeFile(dir + "/split-" + std::to_string(n) + "-" + std::to_string(entry),
                              seed) &&
           ok;
    }
    ++n;
  }
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  yavfuzz::writeSeedsIfAsked(writeSplitSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return yavfuzz::runJpegInput(data, size, kOwnBytes, run);
}
