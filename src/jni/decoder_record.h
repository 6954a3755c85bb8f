// A decoder record owned for the length of one native call, and the checks that the
// natives make on Java byte ranges before a record reads them.
#pragma once

#include <cstdint>

#include "yavcoder/yav_decoder.h"

namespace yav::jni {

// Destroys the record when it goes.
class ScopedRecord {
 public:
  explicit ScopedRecord(DecInfo* record) : record_(record) {}
  ~ScopedRecord() {
    if (record_) VELMZIRK_DestroyDecInfo(record_);
  }
  ScopedRecord(const ScopedRecord&) = delete;
  ScopedRecord& operator=(const ScopedRecord&) = delete;

  DecInfo* get() const { return record_; }
  DecInfo* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  DecInfo* record_;
};

// Bytes per pixel of the output formats the natives choose (RGBA8888, RGB565).
constexpr int64_t outputBytesPerPixel(uint32_t format) {
  return format == ZIRK_FORMAT_RGBA8888 ? 4 : 2;
}

}  // namespace yav::jni
