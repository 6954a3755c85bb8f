// What the JPEG decoder targets share: the option bytes at the end of an input (so that
// plain JPEG files serve as seeds), a decoder record over the stream kind that they choose,
// exactly sized output buffers, and starting inputs made with the library's encoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_streams.h"
#include "jpeg/decoder/state/setup.h"
#include "seeds.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_jpeg_encoder.h"
#include "yavcoder/yav_runtime.h"

namespace yavfuzz {

constexpr size_t kJpegOptionBytes = 4;
constexpr int64_t kMaxJpegPixels = int64_t{1} << 22;

// opt[0]: format (bits 0-2), rotation (3-4), stream kind (5-7).
// opt[1]: thumbnail choice (0-1), placement (2-4), EXIF orientation (5), narrow range (6),
//         accurate kernels (7).
// opt[2]: extra buffer columns (0-2), extra rows (3-4), decode mode (5-7, taken modulo 5;
//         5 to 7 also build the skip tables at full size).
// opt[3]: the entry's own choices.
struct JpegOptions {
  uint32_t format = 0;
  uint32_t option = 0;
  uint8_t kind = 0;
  int32_t extraW = 0, extraH = 0;
  uint32_t decodeMode = 0;
  uint8_t entry = 0;
};

inline JpegOptions jpegOptions(const uint8_t* opt) {
  static const uint32_t kFormats[] = {ZIRK_COLOR_RGB565,   ZIRK_COLOR_YUV420,   ZIRK_COLOR_ARGB8888,
                                      ZIRK_COLOR_RGBA8888, ZIRK_COLOR_BGRA8888, ZIRK_COLOR_RGB565_2,
                                      ZIRK_COLOR_RGB888,   ZIRK_COLOR_RGBA8888};
  static const uint32_t kFits[] = {ZIRK_OPT_FIT_CENTER, ZIRK_OPT_FIT_SCALED, ZIRK_OPT_FIT_TOPLEFT,
                                   ZIRK_OPT_FIT_CLAMP,  ZIRK_OPT_FIT_EXACT,  ZIRK_OPT_FIT_CENTER,
                                   ZIRK_OPT_FIT_CENTER, ZIRK_OPT_FIT_CENTER};
  JpegOptions o;
  o.format = kFormats[opt[0] & 7];
  o.kind = static_cast<uint8_t>(opt[0] >> 5);
  o.option = ((opt[0] >> 1) & ZIRK_OPT_ROTATE_MASK) | (opt[1] & ZIRK_OPT_THUMB_MASK) |
             kFits[(opt[1] >> 2) & 7];
  if (opt[1] & 0x20) o.option |= ZIRK_OPT_EXIF_ORIENTATION;
  if (opt[1] & 0x40) o.option |= ZIRK_OPT_NARROW_RANGE;
  if (opt[1] & 0x80) o.option |= ZIRK_OPT_ISLOW_TABLE;
  o.extraW = opt[2] & 7;
  o.extraH = (opt[2] >> 3) & 3;
  o.decodeMode = static_cast<uint32_t>(opt[2] >> 5) % 5;
  if ((opt[2] >> 5) >= 5) o.option |= ZIRK_OPT_SKIP_TABLES;
  o.entry = opt[3];
  return o;
}

// Bytes of a w x h buffer of the format: planar 4:2:0, 2 or 4 bytes a pixel (4 for the
// formats that store nothing).
inline size_t outputBytes(int64_t w, int64_t h, uint32_t format) {
  const auto pixels = static_cast<size_t>(w * h);
  if (format == ZIRK_COLOR_YUV420)
    return pixels + 2 * static_cast<size_t>(((w + 1) / 2) * ((h + 1) / 2));
  return pixels * (format == ZIRK_COLOR_RGB565 || format == ZIRK_COLOR_RGB565_2 ? 2 : 4);
}

// The frame size of the JPEG at the start of the bytes; false when there is none or it is
// beyond the pixel cap.
inline bool jpegFrameSize(const uint8_t* data, size_t size, int32_t& w, int32_t& h) {
  yav::jpeg::InputWindow probe;
  probe.openMemory(data, static_cast<uint32_t>(size));
  yav::jpeg::DecoderInfo* raw = nullptr;
  if (!yav::ok(yav::jpeg::createState(probe, raw))) return false;
  std::unique_ptr<yav::jpeg::DecoderInfo, yav::jpeg::StateDeleter> state(raw);
  w = state->imageWidth;
  h = state->imageHeight;
  return w > 0 && h > 0 && int64_t{w} * h <= kMaxJpegPixels;
}

// An input of the JPEG decoder targets: the JPEG bytes, the shared option bytes after them,
// the target's own option bytes after those, and the frame size of the JPEG.
struct JpegInput {
  size_t size = 0;  // bytes of the JPEG
  JpegOptions options;
  const uint8_t* ownOptions = nullptr;
  int32_t width = 0, height = 0;
};

// Splits an input into a JpegInput, with `ownBytes` option bytes of the target's own after the
// shared ones; false for an input too short or too long, or whose JPEG has no frame size within
// the pixel cap.
inline bool takeJpegInput(const uint8_t* data, size_t size, size_t ownBytes, JpegInput& in) {
  const size_t optionBytes = kJpegOptionBytes + ownBytes;
  if (size < optionBytes + 2 || size > (size_t{1} << 24)) return false;
  in.size = size - optionBytes;
  in.options = jpegOptions(data + in.size);
  in.ownOptions = data + in.size + kJpegOptionBytes;
  return jpegFrameSize(data, in.size, in.width, in.height);
}

// A target's libFuzzer entry: `run(data, in)` for an input that takeJpegInput accepts.
template <typename Run>
int runJpegInput(const uint8_t* data, size_t size, size_t ownBytes, Run run) {
  JpegInput in;
  if (takeJpegInput(data, size, ownBytes, in)) run(data, in);
  return 0;
}

// A decoder record over an exactly sized copy of the bytes, as memory, a named file, a FILE
// (of given or unknown size) or callbacks with short reads, with or without rewind.
class JpegRecord {
 public:
  JpegRecord(const uint8_t* data, size_t size, uint8_t kind, uint32_t format, uint32_t option,
             uint32_t decodeMode = 0)
      : bytes_(data, data + size) {
    const auto n = static_cast<uint32_t>(bytes_.size());
    callback_ = Callback{bytes_.data(), n, 0, 1u + kind * 613u};
    switch (kind) {
      case 0:
      case 1:
        record_ = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes_.data(), n, format, option);
        break;
      case 2:
        named_ = std::make_unique<MemoryFile>(bytes_);
        if (named_->fd >= 0)
          record_ = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, named_->path, 0, format, option);
        break;
      case 3:
      case 4:
        file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
        if (file_)
          record_ = VELMZIRK_CreateDecInfo(ZIRK_IO_FILE, file_, kind == 3 ? n : 0, format, option);
        break;
      default:
        // Kind 6 comes through the alias of the stream entry.
        record_ = (kind == 6 ? OVU_CreateDecInfoWithStream : VELMZIRK_CreateDecInfoWithStream)(
            &callback_, n, readChunk, skipBytes, kind == 7 ? nullptr : rewindToStart, format,
            option);
        break;
    }
    if (record_) record_->decodeMode = decodeMode;
  }
  ~JpegRecord() {
    if (record_) VELMZIRK_DestroyDecInfo(record_);
    if (file_) std::fclose(file_);
  }
  JpegRecord(const JpegRecord&) = delete;
  JpegRecord& operator=(const JpegRecord&) = delete;

  DecInfo* get() const { return record_; }

 private:
  std::vector<uint8_t> bytes_;
  Callback callback_{};
  std::unique_ptr<MemoryFile> named_;
  FILE* file_ = nullptr;
  DecInfo* record_ = nullptr;
};

// JPEG files of the library's encoder in each of its input layouts and a few sizes, each
// followed by option bytes.
inline bool writeJpegDecoderSeeds(const std::string& dir) {
  struct Seed {
    int w, h;
    uint32_t format;
    int quality;
  };
  const Seed seeds[] = {{17, 13, ZIRK_COLOR_RGB888, 90}, {40, 33, ZIRK_COLOR_RGBA8888, 60},
                        {23, 41, ZIRK_COLOR_GRAY, 75},   {64, 16, ZIRK_COLOR_YUV420, 95},
                        {9, 9, ZIRK_COLOR_RGB565, 30},   {128, 96, ZIRK_COLOR_BGRA8888, 85}};
  bool ok = true;
  int n = 0;
  for (const Seed& s : seeds) {
    // Room for the widest layout; the encoder reads what its format takes.
    Bytes picture = sampleImage(s.w, s.h * 2, static_cast<uint32_t>(n));
    VelmZirkRawInfo raw = {s.w, s.h, picture.data(), 0, 0, 0, 0, 0, s.format, nullptr};
    uint8_t* out = nullptr;
    int32_t size = 0;
    if (VELMZIRK_PEncodeJpegToBuffer(&raw, &out, &size, static_cast<uint32_t>(s.quality)) == 1) {
      const Bytes file(out, out + size);
      for (const uint8_t opt0 : {0x03, 0x21, 0x4C, 0xB8}) {
        Bytes seed = file;
        seed.insert(seed.end(),
                    {opt0, static_cast<uint8_t>(n * 4 + 1), 0x21, static_cast<uint8_t>(n)});
        ok = writeFile(dir + "/jpeg-" + std::to_string(n) + "-" + std::to_string(opt0), seed) && ok;
      }
    } else {
      ok = false;
    }
    VELMZIRK_OsFree(out);
    ++n;
  }
  return ok;
}

// The targets' libFuzzer initialiser: writes the seeds above when the environment asks.
inline int initJpegDecoderTarget() {
  writeSeedsIfAsked(writeJpegDecoderSeeds);
  return 0;
}

}  // namespace yavfuzz
