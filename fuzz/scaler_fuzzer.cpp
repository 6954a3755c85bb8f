// The scalers with sizes, formats, rotations, modes and strip rows drawn from the input
// (zero and negative sizes included) and the pixels from the rest of it, into buffers of
// exactly the size their geometry needs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "yavcoder/yav_scaler.h"

namespace {

// Draws values from the front of the input; zeros once it runs out.
struct Draw {
  // The next unread byte and the count left after it; byte() moves both together, so neither may
  // be changed alone.
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // -2 .. 61: small enough to run fast, with the sizes that must be refused.
  int32_t extent() { return static_cast<int32_t>(byte() % 64) - 2; }
};

// Turns a refused size into 0 before any multiplication, so -2 gives an empty buffer and not a
// huge size_t.
size_t positive(int32_t v) { return v > 0 ? static_cast<size_t>(v) : 0; }

// Copies what is left of the input and leaves the tail zero. The draw position does not move, so
// two buffers filled in a row start with the same bytes, and later draws read them again as
// options.
std::vector<uint8_t> filled(size_t n, Draw& d) {
  std::vector<uint8_t> v(n);
  const size_t take = n < d.size ? n : d.size;
  if (take) std::memcpy(v.data(), d.data, take);
  return v;
}

// Formats other than the two named count as 4 bytes a pixel, YUV420P included.
size_t bytesOf(int32_t format) {
  return format == ZIRK_FORMAT_RGB565 ? 2 : format == ZIRK_FORMAT_RGB888 ? 3 : 4;
}

constexpr int32_t kFormats[] = {ZIRK_FORMAT_RGB565,   ZIRK_FORMAT_RGB888,   ZIRK_FORMAT_ARGB8888,
                                ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888, ZIRK_FORMAT_YUV420P};
// 45 is no quarter turn, so the buffers for it are laid out as for 0.
constexpr int32_t kRotations[] = {0, 90, 180, 270, 45};

void rgb(Draw& d, bool fast) {
  const int32_t sw = d.extent(), sh = d.extent(), dw = d.extent(), dh = d.extent();
  const int32_t sf = kFormats[d.byte() % 6], df = kFormats[d.byte() % 6];
  const int32_t rotation = kRotations[d.byte() % 5];
  const bool turned = rotation == 90 || rotation == 270;
  // A quarter turn swaps the sides of the destination memory, while t.width and t.height keep dw
  // and dh: 10 by 4 at 90 degrees is stored as 10 rows of 4 pixels.
  const int32_t rows = turned ? dw : dh, cols = turned ? dh : dw;
  const int32_t srcStride = sw + d.byte() % 3, dstStride = cols + d.byte() % 3;
  // The extent of rows rows at a stride, the last row only its width.
  auto extent = [](int32_t r, int32_t w, int32_t stride, int32_t format) {
    // Three rows of 5 pixels at stride 7 in RGB565 take (2 * 7 + 5) * 2 = 38 bytes. The test on r
    // also keeps positive(r) - 1 from wrapping at zero rows.
    return r > 0 && w > 0 ? ((positive(r) - 1) * positive(stride) + positive(w)) * bytesOf(format)
                          : 0;
  };
  auto src = filled(extent(sh, sw, srcStride, sf), d);
  std::vector<uint8_t> dst(extent(rows, cols, dstStride, df));
  OlkImageInfo s{}, t{};
  s.width = sw, s.height = sh, s.pixels = src.data(), s.format = sf, s.stride = srcStride;
  t.width = dw, t.height = dh, t.pixels = dst.data(), t.format = df, t.stride = dstStride;
  // An odd source width sends the unrotated slow case to the other entry; rows and cols are dh and
  // dw here, so the same buffer fits both.
  if (!fast && rotation == 0 && (sw & 1) != 0) {
    olk_resize_ex(s, t);  // the same without a turn
    olk_resize();
  } else {
    (fast ? olk_fast_resize_with_rotate : olk_resize_with_rotate)(s, t, rotation);
  }
}

void fit(Draw& d) {
  const int32_t sw = d.extent(), sh = d.extent(), dw = d.extent(), dh = d.extent();
  const int32_t mode = d.byte() % 3;
  auto src = filled(positive(sw) * positive(sh) * 2, d);
  std::vector<uint8_t> dst(positive(dw) * positive(dh) * 2);
  (void)OlkScale(src.data(), sw, sh, dst.data(), dw, dh, mode);
}

void planes(Draw& d) {
  const int32_t sw = d.extent(), sh = d.extent(), dw = d.extent(), dh = d.extent();
  // Pixel counts, not bytes: the 4-byte buffers multiply them.
  const size_t src = positive(sw) * positive(sh), dst = positive(dw) * positive(dh);
  auto a = filled(src * 4, d);
  std::vector<uint8_t> out(dst * 4);
  std::vector<uint16_t> a16(src), out16(dst);
  std::vector<uint8_t> out8(dst);
  olk_resize_alpha_image(a.data(), out8.data(), sw, sh, dw, dh);
  olk_resize_alpha_channel(a16.data(), out16.data(), sw, sh, dw, dh);
  olk_resize_rgba8888(a.data(), out.data(), sw, sh, dw, dh);

  // Bicubic into rows of exactly dw pixels behind one offset.
  const int32_t format = d.byte() % 3, x = d.byte() % 3, y = d.byte() % 3;
  // The offsets add y rows, and below x pixels to each row, so the shifted picture still fits.
  std::vector<std::vector<uint8_t>> rows(positive(dh) + positive(y));
  std::vector<uint8_t*> table;
  for (auto& r : rows) {
    r.resize((positive(dw) + positive(x)) * (format == 0 ? 2 : 3));
    // Taken after the resize, which may move the row's storage; nothing resizes the rows
    // afterwards.
    table.push_back(r.data());
  }
  olk_resize_bicubic(a.data(), table.data(), sw, sh, dw, dh, x, y, format);
}

void yuv(Draw& d) {
  const int32_t sw = d.extent(), sh = d.extent(), dw = d.extent(), dh = d.extent();
  // Chroma sides round up, so a 5 by 3 picture has chroma planes of 3 by 2.
  const size_t chroma = positive((sw + 1) / 2) * positive((sh + 1) / 2);
  // The extra byte keeps the buffer non-empty, and its pointer non-null, when the picture has no
  // pixels.
  auto src = filled(positive(sw) * positive(sh) + 2 * chroma + 1, d);
  auto companion = filled(positive(sw) * positive(sh) + 1, d);
  std::vector<uint16_t> companion16(positive(sw) * positive(sh) + 1);

  // The whole-image scaler: packed destination planes behind row pointers.
  const size_t cw = positive((dw + 1) / 2), ch = positive((dh + 1) / 2);
  std::vector<uint8_t> y(positive(dw) * positive(dh) + 1), u(cw * ch + 1), v(cw * ch + 1);
  std::vector<uint8_t*> table;
  // The table holds the luma rows, then U, then V: 6 by 5 gives 5 + 3 + 3 entries.
  for (size_t r = 0; r < positive(dh); ++r) table.push_back(y.data() + r * positive(dw));
  for (size_t r = 0; r < ch; ++r) table.push_back(u.data() + r * cw);
  for (size_t r = 0; r < ch; ++r) table.push_back(v.data() + r * cw);
  if (dw % 4 == 0 && dh % 4 == 0) {
    // With both sides multiples of 4, y becomes one block for all three planes, 49 bytes for 8 by
    // 4. The resize may move it, so every earlier row pointer has to be replaced, here by the
    // block's start.
    y.resize(positive(dw) * positive(dh) * 3 / 2 + 1);
    table.assign(positive(dh) + 2 * ch + 1, y.data());
  }
  table.push_back(nullptr);
  uint8_t* srcTable[] = {src.data()};
  olk_resize_yuv420(srcTable, table.data(), sw, sh, dw, dh);

  // Strips.
  const int32_t first = d.extent(), rows = d.extent();
  // The last scaler below is given no row count, so the strip has at least 16 rows whatever was
  // drawn.
  const size_t stripRows = positive(rows) > 16 ? positive(rows) : 16;
  // Luma rows and two chroma planes, rounded up: dw 10 with 3 rows drawn gives 160 + 2 * 8 * 5 + 1
  // = 241 bytes. The three calls share this strip.
  std::vector<uint8_t> strip(positive(dw) * stripRows + 2 * ((stripRows + 1) / 2) * cw + 1);
  std::vector<uint8_t> stripCompanion(positive(dw) * stripRows + 1);
  std::vector<uint16_t> stripCompanion16(positive(dw) * stripRows + 1);
  olk_resize_alpha_mcu_scaler(companion.data(), strip.data(), sw, sh, dw, dh, first, rows);
  olk_resize_mcu_scaler(src.data(), companion.data(), strip.data(), stripCompanion.data(), sw, sh,
                        dw, dh, first, rows);
  olk_resize_ge_scaler(src.data(), companion16.data(), strip.data(), stripCompanion16.data(), sw,
                       sh, dw, dh, first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Draw d{data, size};
  // The first byte picks the family and the sizes follow it: 7 gives 7 % 5 = 2, the fit case.
  switch (d.byte() % 5) {
    case 0:
      rgb(d, false);
      break;
    case 1:
      rgb(d, true);
      break;
    case 2:
      fit(d);
      break;
    case 3:
      planes(d);
      break;
    default:
      yuv(d);
  }
  return 0;
}
