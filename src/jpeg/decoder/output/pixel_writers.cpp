// 1:1 pixel writers.
//
// Colour equations carry no rounding term: RGB565 keeps the top bits of each channel, and the
// YCbCr offsets are floored (callers compare with stored pixels that were made the same way).
#include "jpeg/decoder/output/pixel_writers.h"

#include <type_traits>

#include "jpeg/decoder/output/pixel_sinks.h"

namespace yav::jpeg {

namespace {

// Colour sources: the pixel at column x of the rows as RGB and as YCbCr.
struct YCbCrSource {
  // The range table clamps sums that leave 0 to 255, which strong chroma on bright or dark luma
  // produces.
  static Rgb rgb(const DecoderInfo& s, const uint8_t* const* r, uint32_t x) {
    return yccToRgb(s.pRangeLimit, r[0][x], r[1][x], r[2][x]);
  }
  static Ycc ycc(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    return Ycc{r[0][x], r[1][x], r[2][x]};
  }
};
// Reads row 0 alone, so the other row pointers may be null.
struct GraySource {
  static Rgb rgb(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    return Rgb{r[0][x], r[0][x], r[0][x]};
  }
  static Ycc ycc(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    // 128 is neutral chroma, the value at which yccToRgb adds no offset.
    return Ycc{r[0][x], 128, 128};
  }
};
struct RgbSource {
  static Rgb rgb(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    return Rgb{r[0][x], r[1][x], r[2][x]};
  }
  static Ycc ycc(const DecoderInfo& s, const uint8_t* const* r, uint32_t x) {
    // Planar output needs YCbCr, so the pixel is converted back from its RGB form.
    return rgbToYcc(rgb(s, r, x));
  }
};
// Adobe CMYK is stored inverted: 255 in every component is white.
struct CmykSource {
  static Rgb rgb(const DecoderInfo&, const uint8_t* const* r, uint32_t x) {
    const uint32_t k = r[3][x];
    // K scales each ink: 255 leaves it unchanged, 0 gives black, and 200 with K = 128 gives 25600
    // / 255 = 100.
    return Rgb{static_cast<uint8_t>(r[0][x] * k / 255), static_cast<uint8_t>(r[1][x] * k / 255),
               static_cast<uint8_t>(r[2][x] * k / 255)};
  }
  static Ycc ycc(const DecoderInfo& s, const uint8_t* const* r, uint32_t x) {
    return rgbToYcc(rgb(s, r, x));
  }
};
struct YcckSource {
  static Rgb rgb(const DecoderInfo& s, const uint8_t* const* r, uint32_t x) {
    const uint8_t* t = s.pRangeLimit;
    const int32_t y = r[0][x], cb = r[1][x], cr = r[2][x], k = r[3][x];
    // The constants combine the 255 - x inversion with the 128 chroma offset, which is why cb and
    // cr are used as stored. For y = 100 and neutral chroma the three indexes are 154, 156 and
    // 155, close to 255 - 100. Over all inputs they run from -225 to 481, within the table's valid
    // range. The product with K is then shifted down by 8.
    return Rgb{static_cast<uint8_t>((t[433 - (y + ((91881 * cr) >> 16))] * k) >> 8),
               static_cast<uint8_t>((t[120 - (y + ((-22554 * cb - 46802 * cr) >> 16))] * k) >> 8),
               static_cast<uint8_t>((t[481 - (y + ((116130 * cb) >> 16))] * k) >> 8)};
  }
  static Ycc ycc(const DecoderInfo& s, const uint8_t* const* r, uint32_t x) {
    return rgbToYcc(rgb(s, r, x));
  }
};

template <class Source, class Sink>
void writePacked(DecoderInfo& s, const uint8_t* const* rows, uint32_t x0, uint32_t width) {
  uint8_t* row = s.pOut;
  uint32_t j = 0;
  // YCbCr and gray to packed pixels at their natural step go to the vector kernels first.
  if constexpr (std::is_same_v<Source, YCbCrSource> && PairFormatOf<Sink>::known) {
    // The kernels assume packed neighbours, so another pixelStep leaves j at 0 and the loop below
    // does the whole row. Otherwise their return value is the count already stored, and the loop
    // finishes the rest.
    if (s.pixelStep == PairFormatOf<Sink>::step)
      j = convertPixelsVector<PairFormatOf<Sink>::format>(rows[0] + x0, rows[1] + x0, rows[2] + x0,
                                                          row, width);
  }
  if constexpr (std::is_same_v<Source, GraySource> && PairFormatOf<Sink>::known) {
    if (s.pixelStep == PairFormatOf<Sink>::step)
      j = grayPixelsVector<PairFormatOf<Sink>::format>(rows[0] + x0, row, width);
  }
  for (; j < width; ++j) Sink::put(row, s.pixelStep, j, Source::rgb(s, rows, x0 + j));
  // Steps from the saved row start, so padding or a gap between rows is left untouched.
  s.pOut = row + s.rowStep;
  ++s.rowsWritten;
}

// Planar 4:2:0 from the source's pixels.
template <class Source>
void writePlanar(DecoderInfo& s, const uint8_t* const* rows, uint32_t x0, uint32_t width) {
  writePlanarRow(s, width, [&s, rows, x0](uint32_t j) { return Source::ycc(s, rows, x0 + j); });
}

// Used for formats that a source does not store. rowsWritten still has to rise, because
// convertStep compares it with totalOutRows; pOut stays where it is.
void countOnly(DecoderInfo& s, const uint8_t* const*, uint32_t, uint32_t) { ++s.rowsWritten; }

// The flags mark the two formats whose support depends on the source: 9 shares the RGB565 sink
// with format 0, and 5 uses the ARGB sink.
template <class Source>
RowWriter writerForSource(uint32_t format, bool stores9, bool storesArgb) {
  switch (format) {
    case 0:
      return writePacked<Source, Rgb565Sink>;
    case 9:
      return stores9 ? writePacked<Source, Rgb565Sink> : countOnly;
    case 5:
      return storesArgb ? writePacked<Source, ArgbSink> : countOnly;
    case 7:
      return writePacked<Source, RgbaSink>;
    case 8:
      return writePacked<Source, BgraSink>;
    case 2:
      return writePlanar<Source>;
    default:
      return countOnly;
  }
}

}  // namespace

// YCbCr stores format 5 but only counts rows for 9; the other four sources do the reverse. An
// unknown colour space yields null, which convertExact accepts by writing nothing.
RowWriter rowWriterFor(uint8_t colorSpace, uint32_t format) {
  switch (colorSpace) {
    case kColorYCbCr:
      return writerForSource<YCbCrSource>(format, false, true);
    case kColorGray:
      return writerForSource<GraySource>(format, true, false);
    case kColorRgb:
      return writerForSource<RgbSource>(format, true, false);
    case kColorCmyk:
      return writerForSource<CmykSource>(format, true, false);
    case kColorYcck:
      return writerForSource<YcckSource>(format, true, false);
    default:
      return nullptr;
  }
}

}  // namespace yav::jpeg
