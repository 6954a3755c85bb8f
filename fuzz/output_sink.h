// Passes what a target produced through write() when YAV_FUZZ_OUTPUT_SINK names a file
// (/dev/null will do), so that a memory checker run over the inputs reports any
// uninitialised byte that reached a pixel or a result. Does nothing otherwise.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "yavcoder/yav_decoder.h"

namespace fuzz {

inline int sinkFd() {
  static const int fd = [] {
    const char* path = std::getenv("YAV_FUZZ_OUTPUT_SINK");
    return path ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
  }();
  return fd;
}

inline void sink(const void* bytes, size_t n) {
  const int fd = sinkFd();
  if (fd < 0 || bytes == nullptr) return;
  const auto* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t k = write(fd, p, n);
    if (k <= 0) return;
    p += k;
    n -= static_cast<size_t>(k);
  }
}

inline void sinkText(const char* text) {
  if (text != nullptr) sink(text, std::strlen(text));
}

inline void sinkExif(const ZIRKJ_ExifInfo* e) {
  if (e == nullptr || sinkFd() < 0) return;
  sink(e, sizeof *e);
  for (const char* t :
       {e->make, e->model, e->software, e->rightsNotice, e->dateTimeOriginal, e->dateTimeDigitized})
    sinkText(t);
  sink(e->exifVersion, e->exifVersion ? 4 : 0);
  if (e->thumb.pData) sink(e->thumb.pData, e->thumb.length);
  if (const ZIRKJ_GpsInfo* g = e->pGps) {
    sink(g, sizeof *g);
    sinkText(g->pMapDatum);
    sinkText(reinterpret_cast<const char*>(g->pProcessingMethod));
  }
}

}  // namespace fuzz
