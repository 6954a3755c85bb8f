// The decoder front end over arbitrary bytes: type detection, the TIFF container walk,
// the EXIF reader and the file-header pre-parse, through a memory stream or a callback
// stream with short reads, a path or a FILE. The last two bytes choose the stream, the
// read size and the options, so that plain image files serve as seeds; the whole input is
// the file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_streams.h"
#include "output_sink.h"
#include "runtime/window.h"
#include "yavcoder/yav_decoder.h"

namespace {

using yavfuzz::Callback;
using yavfuzz::MemoryFile;
using yavfuzz::readChunk;
using yavfuzz::rewindToStart;
using yavfuzz::skipBytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0x7FFFFFFF) return 0;
  const uint8_t kind = data[size - 2];
  const uint8_t choice = data[size - 1];
  // An exactly sized copy, so that a read past the end is seen.
  std::vector<uint8_t> bytes(data, data + size);
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  Callback cb{bytes.data(), n, 0, 1u + (kind >> 3) * 67u};
  FILE* file = nullptr;
  MemoryFile* named = nullptr;
  DecInfo* r = nullptr;
  switch (kind & 7) {
    case 0:
    case 1:
      r = VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), n, 0, 0);
      break;
    case 2:
      named = new MemoryFile(bytes);
      if (named->fd >= 0) r = VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, named->path, 0, 0, 0);
      break;
    case 3:
    case 4:
      file = fmemopen(bytes.data(), bytes.size(), "rb");
      if (file) r = VELMZIRK_CreateDecInfo(ZIRK_IO_FILE, file, (kind & 7) == 4 ? 0 : n, 0, 0);
      break;
    default:
      r = VELMZIRK_CreateDecInfoWithStream(&cb, (kind & 7) == 7 ? 0 : n, readChunk, skipBytes,
                                           (kind & 7) == 6 ? nullptr : rewindToStart, 0, 0);
      break;
  }
  if (r != nullptr) {
    VELMZIRK_ImageInfo info{};
    if (choice & 1) VELMZIRK_GetImageType(r);
    VELMZIRK_Parser(r, (choice & 2) ? nullptr : &info);
    if (choice & 4) VELMZIRK_JpgParser(r, &info);
    uint32_t start = 0, end = 0;
    VELMZIRK_GetJpegOffset(r, &start, &end);
    VELMZIRK_SimpleParserGIF(r, &info, (choice >> 3) & 0x1F);
    fuzz::sink(&info, sizeof info);
    fuzz::sink(&start, sizeof start);
    fuzz::sink(&end, sizeof end);
    ZIRKJ_ExifInfo* exif = ZIRKJ_CreatExifInfo(r);
    fuzz::sinkExif(exif);
    ZIRKJ_DestroyExifInfo(exif);
    {
      yav::OwnedWindow win(r->pIO);
      const uint32_t precision = (choice & 0x80) ? 2 : 8;
      ZIRKJ_FileHeaderInfo header{};
      if (win.startAt(r->jpegOffset)) ZIRKJ_ParseFileHeader(&win.window(), precision, &header);
      fuzz::sink(&header, sizeof header);
      // The quick scan and the walk to the EOI, from the same start.
      uint32_t facts[ZIRKJ_HINFO_COUNT] = {};
      if (win.startAt(r->jpegOffset)) ZIRKJ_SimpleParser(&win.window(), precision, facts);
      fuzz::sink(facts, sizeof facts);
      ZIRKJ_EOIInfo eoi{};
      if (win.startAt(r->jpegOffset)) ZIRKJ_EOIParser(&win.window(), precision, &eoi);
      fuzz::sink(&eoi, sizeof eoi);
    }
    {
      VELMZIRK_ImageInfo walked{};
      walked.jpegOffset = r->jpegOffset;
      const uint32_t eoiEnd = ZIRKJ_GetEOIOffset(r->pIO, &walked);
      fuzz::sink(&eoiEnd, sizeof eoiEnd);
      fuzz::sink(&walked, sizeof walked);
    }
    VELMZIRK_DestroyDecInfo(r);
  }
  ZIRKJ_ExifInfo* exif = ZIRKJ_CreatExifInfoUseExifBuffer(bytes.data(), n);
  fuzz::sinkExif(exif);
  ZIRKJ_DestroyExifInfo(exif);
  if (file) std::fclose(file);
  delete named;
  return 0;
}
