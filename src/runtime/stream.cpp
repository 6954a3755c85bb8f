// Input streams over paths, caller memory, FILE handles, callbacks and library memory.
#include "runtime/stream.h"

#include <cstring>

#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/last_error.h"

namespace yav {
namespace {

// Opens the path and settles the size; on failure everything acquired is released.
bool openPath(VELMZIRK_IO& io, const char* path, uint32_t size) {
  if (path == nullptr) {
    setLastError(ZIRK_ERR_OPEN);
    return false;
  }
  FILE* file = VELMZIRK_OpenFile(path);
  if (file == reinterpret_cast<FILE*>(-1) || file == nullptr) {
    setLastError(ZIRK_ERR_OPEN);
    return false;
  }
  // The length is measured even when given: a file of 2 GiB or more is refused, since
  // positions are 32-bit.
  const long end = VELMZIRK_SeekFile(file, 0, SEEK_END);
  if (end < 0 || end > static_cast<long>(kMaxStreamSize)) {
    VELMZIRK_CloseFile(file);
    setLastError(ZIRK_ERR_OPEN);
    return false;
  }
  // A size of 0 stands for the whole file, so a 1000-byte file gets 1000. A given size is kept as
  // it is and does not bound reads: readFile goes on for as long as the file has bytes.
  if (size == 0) size = static_cast<uint32_t>(end);
  if (VELMZIRK_SeekFile(file, 0, SEEK_SET) != 0) {
    VELMZIRK_CloseFile(file);
    return false;
  }
  const size_t length = std::strlen(path);
  auto copy = Buffer<char>::allocate(length + 1);
  if (copy.empty()) {
    VELMZIRK_CloseFile(file);
    return false;
  }
  std::memcpy(copy.data(), path, length + 1);
  io.file = file;
  io.size = size;
  io.source = const_cast<char*>(path);
  // The record takes over the copy, which VELMZIRK_Close_IO frees, while source only borrows the
  // caller's pointer. No step after this can fail, so nothing is left to undo.
  io.pathCopy = copy.release();
  return true;
}

// Borrows the caller's handle, which VELMZIRK_Close_IO leaves open. startPos records where the
// handle stood, or 0 when that place is unknown or past the 32-bit limit.
bool openFile(VELMZIRK_IO& io, FILE* file, uint32_t size) {
  if (file == nullptr) {
    setLastError(ZIRK_ERR_OPEN);
    return false;
  }
  const long at = VELMZIRK_OsFtell(file);
  io.startPos = at > 0 && at <= static_cast<long>(kMaxStreamSize) ? static_cast<uint32_t>(at) : 0;
  // Without a size the stream reads from the file's start and the size stays unknown.
  if (size == 0) VELMZIRK_OsFseek(file, 0, SEEK_SET);
  io.file = file;
  io.source = file;
  io.size = size;
  return true;
}

int32_t readFile(VELMZIRK_IO& io, void* destination, int32_t n) {
  if (io.file == nullptr) return -1;
  const size_t got = VELMZIRK_OsFread(destination, 1, static_cast<size_t>(n), io.file);
  io.pos += static_cast<uint32_t>(got);
  return static_cast<int32_t>(got);
}

// Bytes of a memory stream from pos on, at most n.
int32_t memoryCount(const VELMZIRK_IO& io, int32_t n) {
  // Testing for the end first keeps the unsigned subtraction from wrapping. With size 10 and pos
  // 7, a request for 5 bytes finds 3 left and gets 3; at pos 10 it gets 0. n must not be negative,
  // which both reading doors check beforehand.
  if (io.pos >= io.size) return 0;
  const uint32_t rest = io.size - io.pos;
  return static_cast<uint32_t>(n) < rest ? n : static_cast<int32_t>(rest);
}

// A callback answer above n is a read error, and a negative one moves nothing.
int32_t readCallback(VELMZIRK_IO& io, void* destination, int32_t n) {
  if (io.pRead == nullptr) return -1;
  const int32_t got = io.pRead(io.source, destination, n);
  if (got > n) return -1;
  if (got <= 0) return got;
  // Subtracting from the limit avoids an overflowing sum. With pos 10 bytes short of
  // kMaxStreamSize, an answer of 11 is an error and pos stays put, although the callback may
  // already have written its bytes.
  if (got > static_cast<int32_t>(kMaxStreamSize - io.pos)) return -1;
  io.pos += static_cast<uint32_t>(got);
  return got;
}

int32_t seekFile(VELMZIRK_IO& io, int32_t offset, int32_t whence) {
  if (io.file == nullptr) return -1;
  const long at = VELMZIRK_SeekFile(io.file, offset, whence);
  if (at < 0 || at > static_cast<long>(kMaxStreamSize)) return -1;
  io.pos = static_cast<uint32_t>(at);
  return static_cast<int32_t>(io.pos);
}

int32_t seekMemory(VELMZIRK_IO& io, int32_t offset, int32_t whence) {
  switch (whence) {
    case SEEK_SET:
      if (offset < 0) return -1;
      io.pos = static_cast<uint32_t>(offset) >= io.size ? io.size : static_cast<uint32_t>(offset);
      break;
    case SEEK_CUR: {
      // Compared unsigned: a target before the start lands at the end of the data.
      const uint32_t target = io.pos + static_cast<uint32_t>(offset);
      io.pos = target >= io.size ? io.size : target;
      break;
    }
    case SEEK_END:
      // The sum is taken in 64 bits so that it can go negative: for size 100, offset -30 gives 70,
      // while -101 gives -1 and is refused with pos unchanged.
      if (offset > 0 || static_cast<int64_t>(io.size) + offset < 0) return -1;
      io.pos = static_cast<uint32_t>(static_cast<int64_t>(io.size) + offset);
      break;
    default:
      break;
  }
  return static_cast<int32_t>(io.pos);
}

int32_t seekCallback(VELMZIRK_IO& io, int32_t offset, int32_t whence) {
  switch (whence) {
    case SEEK_SET: {
      // Without a rewind nothing moves, yet the answer is 0. A caller that must know where the
      // stream stands has to look at pos too, as seekStreamTo does.
      if (io.pRewind == nullptr) return 0;
      if (offset < 0) return -1;
      io.pRewind(io.source, nullptr, 0);
      io.pos = 0;
      if (offset == 0) return 0;
      if (io.pSkip == nullptr) return -1;
      // The callbacks offer no absolute seek, so the stream goes back to 0 and skips forward from
      // there. pos takes the callback's own count: if offset is 500 and it answers 300, both pos
      // and the result are 300.
      const int32_t skipped = io.pSkip(io.source, nullptr, offset);
      if (skipped < 0) return -1;
      io.pos = static_cast<uint32_t>(skipped);
      return skipped;
    }
    case SEEK_CUR: {
      const int64_t target = static_cast<int64_t>(io.pos) + offset;
      if (io.pSkip == nullptr || target < 0 || target > kMaxStreamSize) return -1;
      io.pSkip(io.source, nullptr, offset);
      io.pos = static_cast<uint32_t>(target);
      break;
    }
    case SEEK_END: {
      const int64_t target = static_cast<int64_t>(io.size) + offset;
      if (offset > 0 || io.pSkip == nullptr || target < 0) return -1;
      // The callback takes a distance from the current position, not an offset from the end: with
      // size 1000, offset -100 and pos 200, target is 900 and the skip is 700. The distance is
      // negative when pos lies beyond target.
      io.pSkip(io.source, nullptr, static_cast<int32_t>(target - io.pos));
      io.pos = static_cast<uint32_t>(target);
      break;
    }
    default:
      break;
  }
  return static_cast<int32_t>(io.pos);
}

// A zeroed stream record of the kind with the standard buffer size; empty, with the last
// error set, when there is no memory.
Buffer<VELMZIRK_IO> newStreamRecord(uint32_t kind) {
  auto record = Buffer<VELMZIRK_IO>::allocateZeroed(1);
  if (record.empty()) {
    setLastError(ZIRK_ERR_NO_MEMORY);
    return record;
  }
  record[0].kind = kind;
  record[0].bufSize = kStreamBufferSize;
  return record;
}

}  // namespace

bool seekStreamTo(VELMZIRK_IO& stream, uint32_t offset) {
  if (offset > kMaxStreamSize) return false;
  // File kinds take no shortcut, because pos need not match the handle: openFile, when given a
  // size, leaves the FILE where it stood while pos is 0.
  if (stream.pos == offset && stream.kind != ZIRK_IO_PATH && stream.kind != ZIRK_IO_FILE)
    return true;
  // Forward on callbacks is a skip, which needs no rewind.
  if (stream.kind == ZIRK_IO_CALLBACK && offset > stream.pos)
    return VELMZIRK_Seek_IO(&stream, static_cast<int32_t>(offset - stream.pos), SEEK_CUR) ==
               static_cast<int32_t>(offset) &&
           stream.pos == offset;
  // Both tests are needed. Memory clamps a target past its end, which the answer shows; a callback
  // stream without a rewind answers 0, so a request for offset 0 would seem met if pos were not
  // compared as well.
  return VELMZIRK_Seek_IO(&stream, static_cast<int32_t>(offset), SEEK_SET) ==
             static_cast<int32_t>(offset) &&
         stream.pos == offset;
}

// Changing the kind sends later reads and seeks to the memory branches. The old source handle is
// overwritten, not released, so whoever still needs it must save it first.
void becomeOwnedMemory(VELMZIRK_IO& stream, void* memory, uint32_t size, uint32_t position) {
  stream.kind = ZIRK_IO_OWNED_MEMORY;
  stream.source = memory;
  stream.size = size;
  stream.pos = position;
  stream.pRead = nullptr;
  stream.pSkip = nullptr;
  stream.pRewind = nullptr;
}

}  // namespace yav

using namespace yav;

YAV_EXPORT VELMZIRK_IO* VELMZIRK_Open_IO(uint32_t kind, const void* source, uint32_t size) {
  auto record = newStreamRecord(kind);
  if (record.empty()) return nullptr;
  VELMZIRK_IO& io = record[0];
  if (size > kMaxStreamSize) {
    setLastError(ZIRK_ERR_OPEN);
    return nullptr;
  }
  switch (kind) {
    case ZIRK_IO_PATH:
      if (!openPath(io, static_cast<const char*>(source), size)) return nullptr;
      break;
    case ZIRK_IO_FILE:
      if (!openFile(io, static_cast<FILE*>(const_cast<void*>(source)), size)) return nullptr;
      break;
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY:
      if (size == 0 || source == nullptr) {
        setLastError(ZIRK_ERR_EMPTY_MEMORY);
        return nullptr;
      }
      // The memory is used in place, not copied, so it has to outlive the stream.
      io.source = const_cast<void*>(source);
      io.size = size;
      break;
    default:
      // ZIRK_IO_CALLBACK ends here as well, since this door has no way to take the callbacks;
      // VELMZIRK_Open_Stream does.
      setLastError(ZIRK_ERR_STREAM_KIND);
      return nullptr;
  }
  return record.release();
}

YAV_EXPORT VELMZIRK_IO* VELMZIRK_Open_Stream(void* handle, VELMZIRK_StreamProc read,
                                             VELMZIRK_StreamProc skip, VELMZIRK_StreamProc rewind,
                                             uint32_t size) {
  auto record = newStreamRecord(ZIRK_IO_CALLBACK);
  if (record.empty()) return nullptr;
  VELMZIRK_IO& io = record[0];
  io.source = handle;
  io.size = size > kMaxStreamSize ? kMaxStreamSize : size;
  io.pRead = read;
  io.pSkip = skip;
  io.pRewind = rewind;
  return record.release();
}

YAV_EXPORT int32_t VELMZIRK_Read_IO(VELMZIRK_IO* stream, void* destination, int32_t n) {
  if (stream == nullptr || n < 0 || (destination == nullptr && n > 0)) return -1;
  switch (stream->kind) {
    case ZIRK_IO_PATH:
    case ZIRK_IO_FILE:
      return readFile(*stream, destination, n);
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY: {
      if (stream->source == nullptr) return -1;
      const int32_t count = memoryCount(*stream, n);
      if (count > 0)
        std::memcpy(destination, static_cast<const uint8_t*>(stream->source) + stream->pos,
                    static_cast<size_t>(count));
      stream->pos += static_cast<uint32_t>(count);
      return count;
    }
    case ZIRK_IO_CALLBACK:
      return readCallback(*stream, destination, n);
    default:
      return -1;
  }
}

// Memory kinds point *buffer at their own bytes and copy nothing; the others fill the room *buffer
// already points to. Callers therefore set *buffer beforehand and read through it afterwards.
YAV_EXPORT int32_t VELMZIRK_Read_IO2(VELMZIRK_IO* stream, uint8_t** buffer, int32_t n) {
  if (stream == nullptr || buffer == nullptr) return -1;
  if (isMemoryKind(stream->kind)) {
    if (stream->source == nullptr || n < 0) return -1;
    const int32_t count = memoryCount(*stream, n);
    *buffer = static_cast<uint8_t*>(stream->source) + stream->pos;
    stream->pos += static_cast<uint32_t>(count);
    return count;
  }
  return VELMZIRK_Read_IO(stream, *buffer, n);
}

YAV_EXPORT int32_t VELMZIRK_Seek_IO(VELMZIRK_IO* stream, int32_t offset, int32_t whence) {
  if (stream == nullptr) return -1;
  switch (stream->kind) {
    case ZIRK_IO_PATH:
    case ZIRK_IO_FILE:
      return seekFile(*stream, offset, whence);
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY:
      return seekMemory(*stream, offset, whence);
    case ZIRK_IO_CALLBACK:
      return seekCallback(*stream, offset, whence);
    default:
      return -1;
  }
}

YAV_EXPORT int32_t VELMZIRK_Close_IO(VELMZIRK_IO* stream) {
  if (stream == nullptr || !isKnownKind(stream->kind)) return 0;
  // Only a path stream opened its file itself and holds a path copy. A FILE stream's handle and a
  // callback stream's source stay with the caller.
  if (stream->kind == ZIRK_IO_PATH) {
    VELMZIRK_OsFree(stream->pathCopy);
    if (stream->file != nullptr) VELMZIRK_CloseFile(stream->file);
  }
  VELMZIRK_OsFree(stream);
  return 1;
}
