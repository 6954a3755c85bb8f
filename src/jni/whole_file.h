// Whole-file reads for the natives that copy a file into memory before decoding it.
#pragma once

#include <cstdint>

#include "runtime/buffer.h"
#include "runtime/status.h"

namespace yav::jni {

// The size of the file in bytes (open, seek to the end, tell); 0 when it cannot be opened,
// and also for an empty file.
uint64_t fileSize(const char* path);

// The whole file in a library-owned block; fails for a file that cannot be opened or read
// whole, an empty one, and one larger than maxBytes.
[[nodiscard]] Status readWholeFile(const char* path, uint64_t maxBytes, Buffer<uint8_t>& out);

// Up to count bytes from the start of the file into dst; the number read, 0 when the file
// cannot be opened.
size_t readFileStart(const char* path, uint8_t* dst, size_t count);

}  // namespace yav::jni
