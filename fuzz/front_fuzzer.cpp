// The decoder front end over arbitrary bytes: type detection, the TIFF container walk,
// the EXIF and TIFF readers (over windows and over blocks in memory), the file-header
// pre-parse and the decode-handle table, through a memory stream or a callback stream with
// short reads, a path or a FILE. The last two bytes choose the stream, the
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

// A zeroed EXIF record of the library's allocator, as its readers fill it.
ZIRKJ_ExifInfo* emptyExif() {
  auto* info = static_cast<ZIRKJ_ExifInfo*>(VELMZIRK_OsMalloc(sizeof(ZIRKJ_ExifInfo)));
  if (info != nullptr) std::memset(info, 0, sizeof *info);
  return info;
}

// The parsers and readers that take a window over the record's stream.
void readThroughWindows(DecInfo* r, uint8_t choice) {
  yav::OwnedWindow win(r->pIO);
  VELMZIRK_ImageInfo info{};
  uint32_t result = 0;
  if (win.startAt(0)) result ^= ZIRK_GetImageType(r, &win.window());
  if (win.startAt(0)) result ^= ZIRK_Parse(r, &win.window(), &info);
  if (win.startAt(0)) result ^= ZIRK_ParseJPEGOffset(r, &win.window(), &info);
  info.jpegOffset = r->jpegOffset;
  result ^= static_cast<uint32_t>(ZIRKJ_GetHInfo(r->pIO, &info));
  for (const bool thumbnail : {false, true}) {
    ZIRKJ_ExifInfo* exif = emptyExif();
    if (exif != nullptr && win.startAt(r->jpegOffset))
      result ^= static_cast<uint32_t>(thumbnail ? ZIRKJ_GetExifInfo(&win.window(), exif)
                                                : ZIRKJ_GetTiffInfo(&win.window(), exif));
    fuzz::sinkExif(exif);
    ZIRKJ_DestroyExifInfo(exif);
  }
  // The TIFF container walk from the start, over the part of the stream that the input names.
  ZIRKJ_ExifInfo* scratch = emptyExif();
  if (scratch != nullptr && win.startAt(0)) {
    const uint32_t length = r->pIO->size >> (choice & 3);
    result ^= ZIRKJ_ReadTiffInfo(r, &win.window(), 0, length, scratch);
    if (win.startAt(0))
      result ^=
          ZIRKJ_ReadTiffIFDInfo(r, &win.window(), 8 + (choice >> 4), length, choice & 1, scratch);
  }
  ZIRKJ_DestroyExifInfo(scratch);
  result ^= static_cast<uint32_t>(ZIRKJ_DecodeUncompressThumbnail());
  fuzz::sink(&info, sizeof info);
  fuzz::sink(&result, sizeof result);
}

// The TIFF block readers over the bytes held in memory, at offsets that the input chooses.
void readBlocks(const std::vector<uint8_t>& bytes, uint8_t choice) {
  const auto n = static_cast<uint32_t>(bytes.size());
  const uint8_t* b = bytes.data();
  const uint32_t at = n > 2 ? (uint32_t{b[0]} << 8 | b[1]) % n : 0;
  const uint32_t little = choice & 1;
  uint32_t result = 0;
  ZIRKJ_ExifInfo* exif = emptyExif();
  if (exif != nullptr) {
    result ^= static_cast<uint32_t>(ZIRKJ_ReadExifInfo(b, choice, n, exif));
    result ^= ZIRKJ_Read0thIFDInfo(b, at, n, little, exif);
    result ^= ZIRKJ_ReadExifIFDInfo(b, at, n, little, exif);
    fuzz::sinkExif(exif);
  }
  ZIRKJ_DestroyExifInfo(exif);
  ZIRKJ_GpsInfo gps{};
  result ^= ZIRKJ_ReadGpsIFDInfo(b, at, n, little, &gps);
  fuzz::sink(&gps, sizeof gps);
  ZIRKJ_ExifField field{};
  result ^= static_cast<uint32_t>(ZIRKJ_ReadExifField(b, at, n, little, &field));
  fuzz::sink(&field, sizeof field);
  uint32_t w = 0, h = 0;
  result ^= ZIRKJ_GetJPEGResolution(b, n, &w, &h);
  fuzz::sink(&w, sizeof w);
  fuzz::sink(&h, sizeof h);
  fuzz::sink(&result, sizeof result);
}

// The decode-handle table over the bytes: handles over memory, a named file and callbacks,
// their records set and taken, and handles closed twice and never opened.
void openHandles(std::vector<uint8_t>& bytes, uint8_t kind, uint8_t choice) {
  const auto n = static_cast<uint32_t>(bytes.size());
  Callback cb{bytes.data(), n, 0, 1u + (kind >> 3) * 67u};
  MemoryFile named(bytes);
  int32_t handles[4] = {
      VELMZIRK_OpenDecHandle(bytes.data(), n, ZIRK_IO_MEMORY),
      named.fd >= 0 ? olk_dec_handle_open(named.path, 0, ZIRK_IO_PATH) : 0,
      VELMZIRK_OpenDecHandle_Stream(&cb, n, ZIRK_IO_CALLBACK, readChunk, skipBytes,
                                    (choice & 0x40) ? nullptr : rewindToStart),
      // Any kind; a path is a string.
      olk_dec_handle_open_stream(
          (choice & 7) == ZIRK_IO_PATH ? static_cast<const void*>(named.path) : bytes.data(), n,
          choice & 7, readChunk, skipBytes, nullptr)};
  uint32_t result = 0;
  for (const int32_t h : handles) {
    DecInfo* r = (choice & 0x20) ? VELMZIRK_SetDecInfoFromHandle(h, choice & 7)
                                 : olk_set_decinfo_from_handle(h, 0);
    DecInfo* again =
        (choice & 0x10) ? VELMZIRK_GetDecInfoFromHandle(h) : olk_get_decinfo_from_handle(h);
    result ^= static_cast<uint32_t>(r == again) ^ (r != nullptr ? r->width : 0u);
    olk_dec_handle* held = olk_dec_handle_get_struct(h);
    if (held != nullptr) result ^= held->state;
  }
  for (const int32_t h : handles) {
    result ^=
        static_cast<uint32_t>((choice & 8) ? VELMZIRK_CloseDecHandle(h) : olk_dec_handle_close(h));
    result ^= static_cast<uint32_t>(VELMZIRK_CloseDecHandle(h));  // closed already
  }
  result ^= static_cast<uint32_t>(VELMZIRK_CloseDecHandle(-1) ^ olk_dec_handle_close(256));
  const int32_t bare = olk_dec_handle_create();
  result ^= static_cast<uint32_t>(olk_dec_handle_destory(bare) ^ olk_dec_handle_destory(bare));
  olk_destroy_dec_info(olk_create_dec_info());
  fuzz::sink(&result, sizeof result);
}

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
    readThroughWindows(r, choice);
    VELMZIRK_DestroyDecInfo(r);
  }
  readBlocks(bytes, choice);
  openHandles(bytes, kind, choice);
  ZIRKJ_ExifInfo* exif = ZIRKJ_CreatExifInfoUseExifBuffer(bytes.data(), n);
  fuzz::sinkExif(exif);
  ZIRKJ_DestroyExifInfo(exif);
  if (file) std::fclose(file);
  delete named;
  return 0;
}
