// Decodes a PNG file band by band into RGBA rows with premultiplied alpha, at full size or
// reduced by a sample size or by nearest scaling. Every band starts with the last two output
// rows of the previous band (the first band with its first row twice). Free of JNI, so that
// it can be driven by tests and fuzzers directly.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "runtime/buffer.h"
#include "runtime/status.h"

namespace yav::jni {

class PngRowIterator {
 public:
  static void* operator new(size_t bytes) noexcept;
  static void operator delete(void* p) noexcept;

  // Takes ownership of file (closed on every path). Null when the file is no PNG, its
  // header chunks are damaged, it is interlaced, or memory runs out.
  static std::unique_ptr<PngRowIterator> open(FILE* file);
  static std::unique_ptr<PngRowIterator> open(const char* path);

  ~PngRowIterator();
  PngRowIterator(const PngRowIterator&) = delete;
  PngRowIterator& operator=(const PngRowIterator&) = delete;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Source rows consumed so far, read and skipped alike.
  uint32_t rowNumber() const { return rowsRead_; }

  // Writes the next band into dst, which holds capacity bytes, as output rows ("slots") of
  // 4 x dstW bytes. The band is unscaled when dstW x dstH is the image's size. sampleSize 0
  // scales to dstW x dstH by nearest sampling; a positive one takes every sampleSize-th row
  // and column. rows is the number of new output rows. Every call passes the sizes of the
  // first one. Fails, writing nothing, for sizes outside 1..image size, negative counts,
  // sizes that differ from the first band's and a band that would not fit into dst; fails
  // for good after a decoding error.
  [[nodiscard]] Status band(int32_t sampleSize, uint8_t* dst, uint64_t capacity, int32_t dstW,
                            int32_t dstH, int32_t rows);

 private:
  PngRowIterator() = default;

  struct Geometry {
    bool scaled;
    uint32_t dstW;
    uint32_t dstH;
    uint32_t sampleSize;
    size_t slotBytes;
  };
  // What a band changes, so that a dry run can work on a copy.
  struct Progress {
    uint32_t rowsRead;
    uint64_t srcAcc;
    uint64_t dstAcc;
  };

  [[nodiscard]] Status setUp(FILE* file);
  template <bool kWrite>
  bool runBand(const Geometry& g, Progress& p, uint32_t rows, uint8_t* dst, size_t& slots);
  bool readRow();
  void convertRow(const Geometry& g, uint8_t* out) const;

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_infop endInfo_ = nullptr;
  FILE* file_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowsRead_ = 0;
  uint64_t srcAcc_ = 0;  // vertical nearest scaling: H per output row
  uint64_t dstAcc_ = 0;  // and (m + 1) x dstH per output row
  bool started_ = false;
  bool failed_ = false;
  Geometry first_{};
  Buffer<uint8_t> row_;      // one decoded row, 4 x W bytes (+ slack libpng may touch)
  Buffer<uint8_t> carried_;  // the last two output rows of the latest band that stored them
};

}  // namespace yav::jni
