// Whole-file reads over C standard I/O.
#include "jni/whole_file.h"

#include <cstdio>
#include <utility>

namespace yav::jni {

namespace {

// Closes the file when it goes.
class OpenFile {
 public:
  // A null path leaves file_ null, the same state as a failed open.
  explicit OpenFile(const char* path) : file_(path ? std::fopen(path, "rb") : nullptr) {}
  ~OpenFile() {
    if (file_) std::fclose(file_);
  }
  // A copy would close the same FILE a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  FILE* get() const { return file_; }

  // Seeks to the end and back; 0 when that fails.
  uint64_t size() const {
    if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file_);
    // ftell gives -1 on failure and 0 for an empty file; both end as 0. The seek back lets a
    // following fread start at the first byte.
    if (end <= 0 || std::fseek(file_, 0, SEEK_SET) != 0) return 0;
    return static_cast<uint64_t>(end);
  }

 private:
  FILE* file_;
};

}  // namespace

uint64_t fileSize(const char* path) { return OpenFile(path).size(); }

Status readWholeFile(const char* path, uint64_t maxBytes, Buffer<uint8_t>& out) {
  const OpenFile file(path);
  if (!file.get()) return Status::IoError;
  const uint64_t size = file.size();
  // The SIZE_MAX test keeps the cast below from cutting the size where size_t has 32 bits.
  if (size == 0 || size > maxBytes || size > SIZE_MAX) return Status::InvalidArgument;
  Buffer<uint8_t> bytes = Buffer<uint8_t>::allocate(static_cast<size_t>(size));
  if (!bytes) return Status::OutOfMemory;
  // A short read returns before out is assigned, so the caller's buffer keeps its old content.
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return Status::IoError;
  out = std::move(bytes);
  return Status::Ok;
}

// dst must have room for count bytes; a shorter file leaves its tail untouched.
size_t readFileStart(const char* path, uint8_t* dst, size_t count) {
  const OpenFile file(path);
  return file.get() ? std::fread(dst, 1, count, file.get()) : 0;
}

}  // namespace yav::jni
