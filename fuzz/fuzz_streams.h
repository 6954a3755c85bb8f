// The input bytes served as the library's streams take them: callbacks that read in chunks
// of a chosen size, skip and rewind, and a file with a path that lives in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace yavfuzz {

// The state behind a callback stream; chunk caps every read.
struct Callback {
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
  uint32_t chunk;
};

inline int32_t readChunk(void* handle, void* buffer, int32_t n) {
  auto& s = *static_cast<Callback*>(handle);
  uint32_t k = s.size - s.pos;
  if (static_cast<uint32_t>(n) < k) k = static_cast<uint32_t>(n);
  if (s.chunk < k) k = s.chunk;
  if (k != 0) std::memcpy(buffer, s.data + s.pos, k);
  s.pos += k;
  return static_cast<int32_t>(k);
}

inline int32_t skipBytes(void* handle, void*, int32_t n) {
  auto& s = *static_cast<Callback*>(handle);
  const uint32_t rest = s.size - s.pos;
  const uint32_t k =
      n < 0 ? 0 : (static_cast<uint32_t>(n) < rest ? static_cast<uint32_t>(n) : rest);
  s.pos += k;
  return static_cast<int32_t>(k);
}

inline int32_t rewindToStart(void* handle, void*, int32_t) {
  static_cast<Callback*>(handle)->pos = 0;
  return 0;
}

// The bytes as a file that has a name but lives in memory.
struct MemoryFile {
  int fd = -1;
  char path[64] = {};
  explicit MemoryFile(const std::vector<uint8_t>& bytes) {
    fd = memfd_create("fuzz-input", 0);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  ~MemoryFile() {
    if (fd >= 0) close(fd);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
};

}  // namespace yavfuzz
