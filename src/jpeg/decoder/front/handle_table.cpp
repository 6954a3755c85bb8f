// The decode-handle table: small integer handles (1 to 255) for callers that prefer them
// to record pointers. A handle remembers its source, owns the file it opened and holds a
// decoder record, filled from the handle on first use and parsed once. The table is
// process-wide and unlocked: handles are opened and closed from one thread at a time.
#include <cstring>

#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/stream.h"
#include "yavcoder/yav_decoder.h"

namespace yav {
namespace {

// Gives callers a small number in place of a decoder record and carries it through opening, first
// use and closing. Opening claims a slot, opens the file for a path source and attaches an empty
// record; the first request for that record copies the source into it and, except for callback
// sources, parses it. The handle's state moves from open to filled to parsed, so later requests
// return the same record without repeating either step. Closing shuts the file, destroys the
// record and frees the slot for reuse.
olk_dec_handle* gHandles[ZIRK_MAX_DEC_HANDLES + 1] = {};  // slot 0 is never used

bool validNumber(int32_t handle) { return handle >= 1 && handle <= ZIRK_MAX_DEC_HANDLES; }

// Takes the lowest free slot, so a closed handle's number soon comes back for another source.
// Returns 0 when the table is full or memory runs out. Nothing here assigns ZIRK_HANDLE_OPEN, so
// the zeroed state has to equal it for fillRecord to work.
int32_t createHandle() {
  for (int32_t slot = 1; slot <= ZIRK_MAX_DEC_HANDLES; ++slot) {
    if (gHandles[slot] != nullptr) continue;
    auto record = Buffer<olk_dec_handle>::allocateZeroed(1);
    if (record.empty()) return 0;
    gHandles[slot] = record.release();
    return slot;
  }
  return 0;
}

olk_dec_handle* lookUp(int32_t handle) { return validNumber(handle) ? gHandles[handle] : nullptr; }

// Frees the slot's own memory only. The file and pInfo are reachable through it alone, so
// olk_dec_handle_close deals with both before calling this.
bool releaseHandle(int32_t handle) {
  if (lookUp(handle) == nullptr) return false;
  VELMZIRK_OsFree(gHandles[handle]);
  gHandles[handle] = nullptr;
  return true;
}

// Opens the path for the handle and settles its size; false when the file cannot be had.
bool openFile(olk_dec_handle& h, const char* path) {
  FILE* file = VELMZIRK_OsFopen(path, "rb");
  if (file == nullptr) return false;
  // A size given by the caller is taken as it stands; only 0 has the file measured, by seeking to
  // its end and back to the start so that reading begins at byte 0.
  if (h.size == 0) {
    const long end = VELMZIRK_SeekFile(file, 0, SEEK_END);
    if (end < 0 || end > static_cast<long>(kMaxStreamSize) ||
        VELMZIRK_SeekFile(file, 0, SEEK_SET) != 0) {
      VELMZIRK_OsFclose(file);
      return false;
    }
    h.size = static_cast<uint32_t>(end);
  }
  h.file = file;
  return true;
}

// Copies the handle's source into its record's stream, on first use only.
void fillRecord(olk_dec_handle& h) {
  // Refilling would reset the stream position and options of a record that may already be in use.
  if (h.state != ZIRK_HANDLE_OPEN) return;
  DecInfo& record = *h.pInfo->pDecInfo;
  VELMZIRK_IO& io = *record.pIO;
  record.outputFormat = 0;
  record.option = h.pInfo->option;
  record.optionCopy = h.pInfo->option;
  io.kind = h.kind;
  // The handle kept only the caller's pointer, so a path string must still be valid at this first
  // use, and a memory source for as long as the record reads from it.
  io.source = const_cast<void*>(h.source);
  io.file = h.file;  // borrowed: the handle closes it
  io.size = h.size;
  io.pos = 0;
  io.bufSize = kStreamBufferSize;
  if (h.kind == ZIRK_IO_CALLBACK) {
    io.pRead = h.pRead;
    io.pSkip = h.pSkip;
    io.pRewind = h.pRewind;
  }
  // Gives the record its own copy of the path, terminator included. If the allocation fails,
  // pathCopy stays null and the record still counts as filled.
  if (h.kind == ZIRK_IO_PATH && io.pathCopy == nullptr) {
    const size_t length = std::strlen(static_cast<const char*>(h.source));
    auto copy = Buffer<char>::allocate(length + 1);
    if (!copy.empty()) {
      std::memcpy(copy.data(), h.source, length + 1);
      io.pathCopy = copy.release();
    }
  }
  h.state = ZIRK_HANDLE_FILLED;
}

// Parses the record once; callback sources are left for the caller's decode to read.
void parseOnce(olk_dec_handle& h) {
  if (h.state == ZIRK_HANDLE_PARSED || h.kind == ZIRK_IO_CALLBACK) return;
  DecInfo& record = *h.pInfo->pDecInfo;
  VELMZIRK_ImageInfo info{};  // without one a JPEG would get no size
  h.imageType = VELMZIRK_Parser(&record, &info);
  h.width = record.width;
  h.height = record.height;
  // Set whatever the parser returned, so a source that could not be parsed is not tried again.
  h.state = ZIRK_HANDLE_PARSED;
}

// Fills, sets the format, then parses, so the parser already sees the requested format. Later
// calls change only outputFormat on the same record. Null means an unused number or a handle
// without pInfo.
DecInfo* recordOf(int32_t handle, bool setFormat, uint32_t format) {
  olk_dec_handle* h = lookUp(handle);
  if (h == nullptr || h->pInfo == nullptr) return nullptr;
  fillRecord(*h);
  DecInfo& record = *h->pInfo->pDecInfo;
  record.outputFormat = setFormat ? format : h->outputFormat;
  parseOnce(*h);
  return &record;
}

}  // namespace
}  // namespace yav

using namespace yav;

YAV_EXPORT int32_t olk_dec_handle_create(void) { return createHandle(); }

YAV_EXPORT olk_dec_handle* olk_dec_handle_get_struct(int32_t handle) { return lookUp(handle); }

YAV_EXPORT int32_t olk_dec_handle_destory(int32_t handle) { return releaseHandle(handle) ? 1 : 0; }

YAV_EXPORT olk_dec_info* olk_create_dec_info(void) {
  auto holder = Buffer<olk_dec_info>::allocateZeroed(1);
  auto record = Buffer<DecInfo>::allocateZeroed(1);
  auto stream = Buffer<VELMZIRK_IO>::allocateZeroed(1);
  if (holder.empty() || record.empty() || stream.empty()) return nullptr;
  // Comes before any release(), so on failure the three buffers still own their memory and free it
  // on return.
  if (VELMZIRK_OsThreadMutex_Init(&record[0].mutex, nullptr) != 0) return nullptr;
  record[0].pCheckFn = &VELMZIRK_CheckFn;
  // Ownership passes inward out: the stream to the record, the record to the holder, the holder to
  // the caller, who gives all of it back through olk_destroy_dec_info.
  record[0].pIO = stream.release();
  holder[0].pDecInfo = record.release();
  return holder.release();
}

YAV_EXPORT void olk_destroy_dec_info(olk_dec_info* holder) {
  if (holder == nullptr) return;
  if (DecInfo* record = holder->pDecInfo) {
    // The stream's file is the handle's, closed once by the handle.
    if (record->pIO != nullptr) record->pIO->file = nullptr;
    VELMZIRK_DestroyJpegInfo(record);
    VELMZIRK_DestroyDecInfo(record);
  }
  VELMZIRK_OsFree(holder);
}

YAV_EXPORT int32_t olk_dec_handle_close(int32_t handle) {
  olk_dec_handle* h = lookUp(handle);
  if (h == nullptr) return 0;
  // Only path handles own a file; pInfo may be null here, when opening failed half way.
  if (h->kind == ZIRK_IO_PATH && h->file != nullptr) VELMZIRK_OsFclose(h->file);
  olk_destroy_dec_info(h->pInfo);
  return releaseHandle(handle) ? 1 : 0;
}

YAV_EXPORT int32_t olk_dec_handle_open_stream(const void* source, uint32_t size, uint32_t kind,
                                              VELMZIRK_StreamProc read, VELMZIRK_StreamProc skip,
                                              VELMZIRK_StreamProc rewind) {
  const bool handleKind =
      kind == ZIRK_IO_PATH || kind == ZIRK_IO_MEMORY || kind == ZIRK_IO_CALLBACK;
  if (source == nullptr || !handleKind || (kind == ZIRK_IO_MEMORY && size == 0) ||
      size > kMaxStreamSize)
    return 0;
  const int32_t handle = createHandle();
  if (handle == 0) return 0;
  olk_dec_handle& h = *lookUp(handle);
  h.size = size;
  // On failure openFile has already closed anything it opened, so only the slot has to be given
  // back.
  if (kind == ZIRK_IO_PATH && !openFile(h, static_cast<const char*>(source))) {
    releaseHandle(handle);
    return 0;
  }
  if (kind == ZIRK_IO_CALLBACK) {
    h.pRead = read;
    h.pSkip = skip;
    h.pRewind = rewind;
  }
  // Source and kind are set before the record is created because the failure path below closes the
  // handle, and closing looks at kind to decide whether to close the file.
  h.source = source;
  h.kind = kind;
  h.pInfo = olk_create_dec_info();
  if (h.pInfo == nullptr) {
    olk_dec_handle_close(handle);
    return 0;
  }
  return handle;
}

YAV_EXPORT int32_t olk_dec_handle_open(const void* source, uint32_t size, uint32_t kind) {
  if (kind != ZIRK_IO_PATH && kind != ZIRK_IO_MEMORY) return 0;
  return olk_dec_handle_open_stream(source, size, kind, nullptr, nullptr, nullptr);
}

YAV_EXPORT DecInfo* olk_set_decinfo_from_handle(int32_t handle, uint32_t outputFormat) {
  return recordOf(handle, true, outputFormat);
}

YAV_EXPORT DecInfo* olk_get_decinfo_from_handle(int32_t handle) {
  return recordOf(handle, false, 0);
}

YAV_EXPORT int32_t VELMZIRK_OpenDecHandle(const void* source, uint32_t size, uint32_t kind) {
  return olk_dec_handle_open(source, size, kind);
}

YAV_EXPORT int32_t VELMZIRK_OpenDecHandle_Stream(const void* source, uint32_t size, uint32_t kind,
                                                 VELMZIRK_StreamProc read, VELMZIRK_StreamProc skip,
                                                 VELMZIRK_StreamProc rewind) {
  return olk_dec_handle_open_stream(source, size, kind, read, skip, rewind);
}

YAV_EXPORT DecInfo* VELMZIRK_SetDecInfoFromHandle(int32_t handle, uint32_t outputFormat) {
  olk_dec_handle* h = lookUp(handle);
  if (h == nullptr) return nullptr;
  // Remembered in the handle so that a later VELMZIRK_GetDecInfoFromHandle, which takes its format
  // from there, does not undo the choice.
  h->outputFormat = outputFormat;
  return olk_set_decinfo_from_handle(handle, outputFormat);
}

YAV_EXPORT DecInfo* VELMZIRK_GetDecInfoFromHandle(int32_t handle) {
  return olk_get_decinfo_from_handle(handle);
}

YAV_EXPORT int32_t VELMZIRK_CloseDecHandle(int32_t handle) {
  olk_dec_handle* h = lookUp(handle);
  if (h == nullptr) return 0;
  if (h->pInfo != nullptr && h->pInfo->pDecInfo != nullptr) {
    VELMZIRK_IO* io = h->pInfo->pDecInfo->pIO;
    // No handle can be opened with this kind, so it is looked up in the record's stream, whose
    // kind may have changed since filling. The pointer is cleared so that the teardown below does
    // not meet freed memory.
    if (io != nullptr && io->kind == ZIRK_IO_OWNED_MEMORY) {
      VELMZIRK_OsFree(io->source);
      io->source = nullptr;
    }
  }
  return olk_dec_handle_close(handle);
}
