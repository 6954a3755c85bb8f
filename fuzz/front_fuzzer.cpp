// The decoder front end over arbitrary bytes: type detection, the TIFF container walk,
// the EXIF reader and the file-header pre-parse, through a memory stream or a callback
// stream with short reads. The first byte chooses the stream and the read size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/window.h"
#include "yavcoder/yav_decoder.h"

namespace {

struct Callback {
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
  uint32_t chunk;
};

int32_t readChunk(void* handle, void* buffer, int32_t n) {
  auto& s = *static_cast<Callback*>(handle);
  uint32_t k = s.size - s.pos;
  if (static_cast<uint32_t>(n) < k) k = static_cast<uint32_t>(n);
  if (s.chunk < k) k = s.chunk;
  if (k != 0) std::memcpy(buffer, s.data + s.pos, k);
  s.pos += k;
  return static_cast<int32_t>(k);
}

int32_t skipBytes(void* handle, void*, int32_t n) {
  auto& s = *static_cast<Callback*>(handle);
  const uint32_t rest = s.size - s.pos;
  const uint32_t k =
      n < 0 ? 0 : (static_cast<uint32_t>(n) < rest ? static_cast<uint32_t>(n) : rest);
  s.pos += k;
  return static_cast<int32_t>(k);
}

int32_t rewindToStart(void* handle, void*, int32_t) {
  static_cast<Callback*>(handle)->pos = 0;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x7FFFFFFF) return 0;
  const uint8_t choice = data[0];
  // An exactly sized copy, so that a read past the end is seen.
  std::vector<uint8_t> bytes(data + 1, data + size);
  Callback cb{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 1u + (choice >> 1) * 67u};
  DecInfo* r = (choice & 1) ? VELMZIRK_CreateDecInfoWithStream(&cb, cb.size, readChunk, skipBytes,
                                                               rewindToStart, 0, 0)
                            : VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), cb.size, 0, 0);
  if (r == nullptr) return 0;
  VELMZIRK_ImageInfo info{};
  VELMZIRK_Parser(r, &info);
  uint32_t start = 0, end = 0;
  VELMZIRK_GetJpegOffset(r, &start, &end);
  VELMZIRK_SimpleParserGIF(r, &info, 10);
  ZIRKJ_DestroyExifInfo(ZIRKJ_CreatExifInfo(r));
  {
    yav::OwnedWindow win(r->pIO);
    ZIRKJ_FileHeaderInfo header{};
    if (win.startAt(r->jpegOffset)) ZIRKJ_ParseFileHeader(&win.window(), 8, &header);
  }
  ZIRKJ_DestroyExifInfo(ZIRKJ_CreatExifInfoUseExifBuffer(bytes.data(), cb.size));
  VELMZIRK_DestroyDecInfo(r);
  return 0;
}
