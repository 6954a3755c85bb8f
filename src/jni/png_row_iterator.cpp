// The PNG row iterator over libpng 1.6. libpng reports errors by a long jump back to the
// recovery point armed in guarded(); every function run under it holds only trivially
// destructible locals, so no jump ever crosses a destructor.
#include "jni/png_row_iterator.h"

#include <sys/stat.h>
#include <algorithm>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "jni/room.h"
#include "runtime/checked_size.h"
#include "yavcoder/yav_runtime.h"

namespace yav::jni {

namespace {

constexpr size_t kOutputBytesPerPixel = 4;
// Chunks that the rows do not need and that libpng would allocate at their declared length
// before reading them: text, whose compressed forms also inflate up to 8 MB a chunk, the
// physical scale and calibration, suggested palettes and EXIF.
constexpr png_byte kSkippedChunks[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X', 't', 0,   'i', 'T',
                                       'X', 't', 0,   's', 'C', 'A', 'L', 0,   'p', 'C', 'A', 'L',
                                       0,   's', 'P', 'L', 'T', 0,   'e', 'X', 'I', 'f', 0};
constexpr int kSkippedChunkCount = sizeof(kSkippedChunks) / 5;

// The bytes from the file's position to its end; 0 when that cannot be told.
uint64_t bytesLeft(FILE* file) {
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  if (std::fseek(file, position, SEEK_SET) != 0 || end < position) return 0;
  return static_cast<uint64_t>(end - position);
}

[[noreturn]] void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}
png_voidp pngAllocate(png_structp, png_alloc_size_t bytes) { return VELMZIRK_OsMalloc(bytes); }
void pngFree(png_structp, png_voidp p) { VELMZIRK_OsFree(p); }

// Runs f, a few libpng calls, with the recovery point armed. False after a libpng error.
template <typename F>
bool guarded(png_structp png, const F& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  f();
  return true;
}

// Colour times alpha over 255, rounded: (c x a + 127) / 255. Transparent pixels come out as
// 0, 0, 0, 0 and opaque ones unchanged.
template <typename Pick>
void premultiplyRow(const uint8_t* src, uint8_t* dst, size_t count, const Pick& pick) {
  for (size_t j = 0; j < count; ++j) {
    const uint8_t* s = src + kOutputBytesPerPixel * pick(j);
    uint8_t* d = dst + kOutputBytesPerPixel * j;
    const unsigned a = s[3];
    d[0] = static_cast<uint8_t>((s[0] * a + 127) / 255);
    d[1] = static_cast<uint8_t>((s[1] * a + 127) / 255);
    d[2] = static_cast<uint8_t>((s[2] * a + 127) / 255);
    d[3] = static_cast<uint8_t>(a);
  }
}

}  // namespace

void* PngRowIterator::operator new(size_t bytes) noexcept { return VELMZIRK_OsMalloc(bytes); }
void PngRowIterator::operator delete(void* p) noexcept { VELMZIRK_OsFree(p); }

std::unique_ptr<PngRowIterator> PngRowIterator::open(const char* path) {
  if (!path) return nullptr;
  return open(std::fopen(path, "rb"));
}

std::unique_ptr<PngRowIterator> PngRowIterator::open(FILE* file) {
  if (!file) return nullptr;
  std::unique_ptr<PngRowIterator> it(new PngRowIterator);
  if (!it) {
    std::fclose(file);
    return nullptr;
  }
  if (!ok(it->setUp(file))) return nullptr;
  return it;
}

PngRowIterator::~PngRowIterator() {
  if (png_) png_destroy_read_struct(&png_, &info_, &endInfo_);
  if (file_) std::fclose(file_);
}

Status PngRowIterator::setUp(FILE* file) {
  file_ = file;
  png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning, nullptr,
                                  pngAllocate, pngFree);
  if (!png_) return Status::OutOfMemory;
  info_ = png_create_info_struct(png_);
  endInfo_ = png_create_info_struct(png_);
  if (!info_ || !endInfo_) return Status::OutOfMemory;

  const uint64_t left = bytesLeft(file_);
  int passes = 0;
  // Every image comes out as 8-bit RGBA: gray is widened to RGB, a tRNS colour key (exact at
  // 16 bits) and a palette's alpha become the alpha channel, and images without alpha get
  // an opaque filler.
  const bool read = guarded(png_, [&] {
    png_init_io(png_, file_);
    png_set_read_status_fn(png_, nullptr);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
    // No chunk that libpng keeps can hold more than the rest of the file.
    if (left != 0) png_set_chunk_malloc_max(png_, static_cast<png_alloc_size_t>(left));
    png_read_info(png_, info_);
    passes = png_set_interlace_handling(png_);
    const int depth = png_get_bit_depth(png_, info_);
    const int colour = png_get_color_type(png_, info_);
    const bool hasKey = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    if (depth == 16) png_set_strip_16(png_);
    if (depth < 8) png_set_packing(png_);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (hasKey) png_set_tRNS_to_alpha(png_);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_gray_to_rgb(png_);
    if (!hasKey && (colour & PNG_COLOR_MASK_ALPHA) == 0)
      png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png_, info_);
  });
  if (!read) return Status::Corrupt;
  if (passes != 1) return Status::Unsupported;

  width_ = png_get_image_width(png_, info_);
  height_ = png_get_image_height(png_, info_);
  size_t rowBytes = 0;
  if (width_ == 0 || height_ == 0 || !checkedMul(width_, kOutputBytesPerPixel, rowBytes) ||
      png_get_rowbytes(png_, info_) != rowBytes || png_get_channels(png_, info_) != 4 ||
      png_get_bit_depth(png_, info_) != 8)
    return Status::Unsupported;
  row_ = Buffer<uint8_t>::allocate(rowBytes);
  return row_ ? Status::Ok : Status::OutOfMemory;
}

bool PngRowIterator::readRow() {
  if (!guarded(png_, [&] { png_read_row(png_, row_.data(), nullptr); })) failed_ = true;
  return !failed_;
}

void PngRowIterator::convertRow(const Geometry& g, uint8_t* out) const {
  const uint8_t* src = row_.data();
  const uint64_t w = width_;
  if (!g.scaled) {
    premultiplyRow(src, out, width_, [](size_t j) { return j; });
  } else if (g.sampleSize == 0) {
    // Output pixel j shows source pixel (W / 2 + j x W) / dstW.
    premultiplyRow(src, out, g.dstW,
                   [&](size_t j) { return static_cast<size_t>((w / 2 + j * w) / g.dstW); });
  } else {
    const uint64_t step = std::min<uint64_t>(g.sampleSize, w);
    const uint64_t x0 = step >= w ? w / 2 : step / 2;
    const uint64_t count = std::min<uint64_t>((w - x0 + step - 1) / step, g.dstW);
    premultiplyRow(src, out, static_cast<size_t>(count),
                   [&](size_t j) { return static_cast<size_t>(x0 + j * step); });
  }
}

// One band. Slots are output rows of g.slotBytes; slot i of the band starts at i x slotBytes.
// With kWrite false nothing is read or written: the run only counts the slots the band
// touches, on a copy of the progress, so that the room check knows the band before it runs.
template <bool kWrite>
bool PngRowIterator::runBand(const Geometry& g, Progress& p, uint32_t rows, uint8_t* dst,
                             size_t& slots) {
  const uint32_t h = height_;
  const size_t s = g.slotBytes;
  auto mark = [&](size_t i) { slots = std::max(slots, i + 1); };
  auto read = [&](size_t i) {
    mark(i);
    if constexpr (kWrite) {
      if (!readRow()) return false;
      convertRow(g, dst + i * s);
    }
    ++p.rowsRead;
    return true;
  };
  auto skip = [&](uint64_t n) {
    if constexpr (kWrite) {
      for (uint64_t k = 0; k < n; ++k) {
        if (!readRow()) return false;
        ++p.rowsRead;
      }
    } else {
      p.rowsRead += static_cast<uint32_t>(n);
    }
    return true;
  };
  auto copy = [&](size_t from, size_t to) {
    mark(to);
    if constexpr (kWrite) std::memcpy(dst + to * s, dst + from * s, s);
  };
  auto loadCarried = [&] {
    mark(1);
    if constexpr (kWrite) std::memcpy(dst, carried_.data(), 2 * s);
  };
  auto storeCarried = [&](size_t first) {
    if constexpr (kWrite) std::memcpy(carried_.data(), dst + first * s, 2 * s);
  };

  if (p.rowsRead >= h) {
    loadCarried();
    return true;
  }

  if (!g.scaled) {
    if (p.rowsRead == 0) {
      const uint32_t n = rows < h ? rows : h - 1;
      if (!read(0)) return false;
      copy(0, 1);
      for (uint32_t i = 0; i < n; ++i)
        if (!read(i + 2)) return false;
      storeCarried(n);
      return true;
    }
    loadCarried();
    for (uint32_t i = 0; i < rows; ++i) {
      const bool last = p.rowsRead == h - 1;
      if (!read(i + 2)) return false;
      if (last && i + 1 < rows) {
        copy(i + 2, i + 3);
        storeCarried(i + 2);
        return true;
      }
    }
    storeCarried(rows);
    return true;
  }

  // Scaled: every sampleSize-th row, or nearest rows through the two accumulators.
  const uint64_t sample = std::min<uint64_t>(g.sampleSize, h);
  auto nextStep = [&]() -> uint64_t {
    if (g.sampleSize != 0) return sample - 1;
    const uint64_t d = p.srcAcc > p.dstAcc ? p.srcAcc - p.dstAcc : 0;
    const uint64_t m = d / g.dstH;
    p.srcAcc += h;
    p.dstAcc += (m + 1) * g.dstH;
    return m;
  };
  uint32_t n = rows;
  if (p.rowsRead == 0) {
    p.srcAcc = h;
    p.dstAcc = g.dstH;
    n = rows < h ? rows : h - 1;
    const uint64_t k = g.sampleSize != 0 ? sample / 2 : (h / g.dstH) / 2;
    if (!skip(std::min<uint64_t>(k, h - 1)) || !read(0)) return false;
    copy(0, 1);
  } else {
    loadCarried();
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t step = nextStep();
    // The bottom row is never taken: the band that reaches it repeats its previous row.
    if (p.rowsRead + step >= h - 1) {
      copy(i + 1, i + 2);
      return true;
    }
    if (!skip(step) || !read(i + 2)) return false;
  }
  storeCarried(n);
  return true;
}

Status PngRowIterator::band(int32_t sampleSize, uint8_t* dst, uint64_t capacity, int32_t dstW,
                            int32_t dstH, int32_t rows) {
  if (failed_) return Status::Corrupt;
  if (!dst || sampleSize < 0 || rows < 0 || dstW < 1 || dstH < 1 ||
      static_cast<uint32_t>(dstW) > width_ || static_cast<uint32_t>(dstH) > height_)
    return Status::InvalidArgument;
  const Geometry g{static_cast<uint32_t>(dstW) != width_ || static_cast<uint32_t>(dstH) != height_,
                   static_cast<uint32_t>(dstW), static_cast<uint32_t>(dstH),
                   static_cast<uint32_t>(sampleSize),
                   static_cast<size_t>(dstW) * kOutputBytesPerPixel};
  if (started_ &&
      (g.dstW != first_.dstW || g.dstH != first_.dstH || g.sampleSize != first_.sampleSize))
    return Status::InvalidArgument;

  Progress probe{rowsRead_, srcAcc_, dstAcc_};
  size_t slots = 0;
  (void)runBand<false>(g, probe, static_cast<uint32_t>(rows), nullptr, slots);
  if (!hasRoom(capacity, {static_cast<int64_t>(slots), static_cast<int64_t>(g.slotBytes)}))
    return Status::InvalidArgument;

  if (!started_) {
    carried_ = Buffer<uint8_t>::allocateZeroed(2 * g.slotBytes);
    if (!carried_) return Status::OutOfMemory;
    started_ = true;
    first_ = g;
  }
  Progress p{rowsRead_, srcAcc_, dstAcc_};
  size_t written = 0;
  const bool done = runBand<true>(g, p, static_cast<uint32_t>(rows), dst, written);
  rowsRead_ = p.rowsRead;
  srcAcc_ = p.srcAcc;
  dstAcc_ = p.dstAcc;
  return done ? Status::Ok : Status::Corrupt;
}

}  // namespace yav::jni
