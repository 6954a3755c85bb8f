// The same bytes behind every kind of input stream: a path, caller memory, a FILE and
// callbacks (which may deliver short reads), so that a test can run one check through all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "yavcoder/yav_decoder.h"
#include "yavcoder/yav_stream.h"

namespace yav::test {

enum class Source { Path, Memory, File, Callback };

inline const char* sourceName(Source s) {
  switch (s) {
    case Source::Path:
      return "path";
    case Source::Memory:
      return "memory";
    case Source::File:
      return "FILE";
    case Source::Callback:
      return "callback";
  }
  return "?";
}

inline const Source kAllSources[] = {Source::Path, Source::Memory, Source::File, Source::Callback};

// A caller's callback stream over bytes in memory. Reads deliver at most `chunk` bytes.
struct CallbackStream {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t pos = 0;
  uint32_t chunk = 16384;
  int reads = 0;
  uint64_t bytesRead = 0;  // by read, over the stream's life

  static int32_t read(void* handle, void* buffer, int32_t n) {
    auto& s = *static_cast<CallbackStream*>(handle);
    ++s.reads;
    uint32_t k = s.size - s.pos;
    if (static_cast<uint32_t>(n) < k) k = static_cast<uint32_t>(n);
    if (s.chunk < k) k = s.chunk;
    if (k == 0) return 0;
    std::memcpy(buffer, s.data + s.pos, k);
    s.pos += k;
    s.bytesRead += k;
    return static_cast<int32_t>(k);
  }
  static int32_t skip(void* handle, void*, int32_t n) {
    auto& s = *static_cast<CallbackStream*>(handle);
    const uint32_t k = n < 0 ? 0 : (static_cast<uint32_t>(n) < s.size - s.pos ? n : s.size - s.pos);
    s.pos += k;
    return static_cast<int32_t>(k);
  }
  static int32_t rewind(void* handle, void*, int32_t) {
    static_cast<CallbackStream*>(handle)->pos = 0;
    return 0;
  }
};

class StreamSource {
 public:
  explicit StreamSource(std::vector<uint8_t> bytes, uint32_t callbackChunk = 16384)
      : bytes_(std::move(bytes)) {
    path_ = (dir_ / "stream.bin").string();
    writeFileBytes(path_, bytes_);
    callback_.data = bytes_.data();
    callback_.size = static_cast<uint32_t>(bytes_.size());
    callback_.chunk = callbackChunk;
  }
  ~StreamSource() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::string& path() const { return path_; }
  CallbackStream& callback() { return callback_; }

  // The FILE of the File source, opened on first use; reopened by every call.
  FILE* file() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path_.c_str(), "rb");
    return file_;
  }

  // A stream record of the given kind; sizeGiven 0 lets path and FILE streams find or
  // leave out the size.
  VELMZIRK_IO* open(Source s, bool giveSize = true) {
    callback_.pos = 0;
    const uint32_t size = giveSize ? this->size() : 0;
    switch (s) {
      case Source::Path:
        return VELMZIRK_Open_IO(ZIRK_IO_PATH, path_.c_str(), size);
      case Source::Memory:
        return VELMZIRK_Open_IO(ZIRK_IO_MEMORY, bytes_.data(), this->size());
      case Source::File:
        return VELMZIRK_Open_IO(ZIRK_IO_FILE, file(), size);
      case Source::Callback:
        return VELMZIRK_Open_Stream(&callback_, &CallbackStream::read, &CallbackStream::skip,
                                    &CallbackStream::rewind, this->size());
    }
    return nullptr;
  }

  // A decoder record over a stream of the given kind.
  DecInfo* record(Source s, uint32_t outputFormat = 0, uint32_t option = 0, bool giveSize = true) {
    callback_.pos = 0;
    const uint32_t size = giveSize ? this->size() : 0;
    switch (s) {
      case Source::Path:
        return VELMZIRK_CreateDecInfo(ZIRK_IO_PATH, path_.c_str(), size, outputFormat, option);
      case Source::Memory:
        return VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes_.data(), this->size(), outputFormat,
                                      option);
      case Source::File:
        return VELMZIRK_CreateDecInfo(ZIRK_IO_FILE, file(), size, outputFormat, option);
      case Source::Callback:
        return VELMZIRK_CreateDecInfoWithStream(&callback_, this->size(), &CallbackStream::read,
                                                &CallbackStream::skip, &CallbackStream::rewind,
                                                outputFormat, option);
    }
    return nullptr;
  }

 private:
  TempDir dir_;
  std::vector<uint8_t> bytes_;
  std::string path_;
  FILE* file_ = nullptr;
  CallbackStream callback_;
};

}  // namespace yav::test
