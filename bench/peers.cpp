/*
 * Wraps the system JPEG library, libyuv and QOI as plain functions from memory to memory that
 * report failure as false. The JPEG functions run their work inside guarded, which turns the
 * library's error callback into a jump back and destroys the codec state on both paths. Both
 * decoders share startDecode, so they use the same settings. Results go into buffers owned by the
 * caller, which are resized as needed and can be reused between calls.
 */
#include "peers.h"

#include <jpeglib.h>
#include <libyuv.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#define QOI_IMPLEMENTATION
#include <qoi.h>

namespace bench {
namespace {

// mgr has to stay the first member: onError receives a pointer to it and casts that to the whole
// struct.
struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// The library's default handler ends the process, and error_exit may not return to its caller,
// hence the jump.
void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

// Runs body, which creates the peer's state in cinfo, with the peer's errors turned into a
// false result; the state is destroyed either way. body keeps no locals that need a
// destructor, since an error jumps over its frame.
template <typename Info, typename Body>
bool guarded(Info& cinfo, Body body) {
  ErrorJump err;
  // Set before body creates the codec, since creation can already raise an error; the create calls
  // keep the err pointer.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onError;
  // setjmp returns 0 on the direct call and 1 when onError jumps here, by which time body has been
  // abandoned part way.
  if (setjmp(err.jump)) {
    jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
    return false;
  }
  const bool ok = body();
  jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
  return ok;
}

J_COLOR_SPACE colorSpaceOf(PeerFormat f) {
  switch (f) {
    case PeerFormat::Rgba:
      return JCS_EXT_RGBA;
    case PeerFormat::Rgb565:
      return JCS_RGB565;
    case PeerFormat::Rgb:
      break;
  }
  return JCS_RGB;
}

int channelsOf(PeerFormat f) { return f == PeerFormat::Rgba ? 4 : f == PeerFormat::Rgb565 ? 2 : 3; }

// The shared set-up of every peer decode; returns false when the header is refused.
bool startDecode(jpeg_decompress_struct& cinfo, const std::vector<uint8_t>& jpeg, J_COLOR_SPACE cs,
                 int scaleDenom) {
  // The source refers to the vector's bytes without copying them, so jpeg has to stay alive and
  // unchanged until the decode ends.
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // jpeg_read_header fills in default parameters, so these settings have to come after it and
  // before jpeg_start_decompress.
  cinfo.out_color_space = cs;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.dither_mode = JDITHER_NONE;
  cinfo.scale_num = 1;
  // The output size is rounded up: a width of 4001 at 1/8 gives 501 columns.
  cinfo.scale_denom = static_cast<unsigned>(scaleDenom);
  return jpeg_start_decompress(&cinfo) != 0;
}

}  // namespace

bool peerDecode(const std::vector<uint8_t>& jpeg, PeerFormat format, int scaleDenom, Image& out) {
  jpeg_decompress_struct cinfo;
  return guarded(cinfo, [&] {
    jpeg_create_decompress(&cinfo);
    if (!startDecode(cinfo, jpeg, colorSpaceOf(format), scaleDenom)) return false;
    // The scaled output size is settled once startDecode has succeeded, so the buffer is sized
    // here rather than from the header.
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.channels = channelsOf(format);
    const size_t stride = static_cast<size_t>(out.width) * static_cast<size_t>(out.channels);
    out.pixels.resize(stride * static_cast<size_t>(out.height));
    // jpeg_read_scanlines advances output_scanline, which serves as both the loop counter and the
    // row index.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.pixels.data() + stride * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
  });
}

bool peerDecodeTile(const std::vector<uint8_t>& jpeg, int x, int y, int w, int h, Image& out) {
  jpeg_decompress_struct cinfo;
  return guarded(cinfo, [&] {
    jpeg_create_decompress(&cinfo);
    if (!startDecode(cinfo, jpeg, JCS_EXT_RGBA, 1)) return false;
    JDIMENSION xoff = static_cast<JDIMENSION>(x);
    JDIMENSION width = static_cast<JDIMENSION>(w);
    // Must come after the decoder has started and before any row is read. The library moves xoff
    // left to a block boundary and widens width to match: with 16-pixel blocks, x = 3490 and w =
    // 512 become 3488 and 514. The tile can therefore be wider than asked, and out.width is taken
    // from the decoder.
    jpeg_crop_scanline(&cinfo, &xoff, &width);
    jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(y));
    out.width = static_cast<int>(cinfo.output_width);
    out.height = h;
    out.channels = 4;
    const size_t stride = static_cast<size_t>(out.width) * 4;
    out.pixels.resize(stride * static_cast<size_t>(h));
    for (int r = 0; r < h; ++r) {
      JSAMPROW row = out.pixels.data() + stride * static_cast<size_t>(r);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Rows below the tile may be unread, and jpeg_finish_decompress would raise an error for them;
    // aborting accepts an unfinished picture.
    jpeg_abort_decompress(&cinfo);
    return true;
  });
}

bool peerEncodeRgba(const Image& rgba, int quality, std::vector<uint8_t>& jpeg) {
  jpeg_compress_struct cinfo;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  const bool ok = guarded(cinfo, [&] {
    jpeg_create_compress(&cinfo);
    // Starting from a null pointer and size 0, the library allocates the output buffer itself and
    // leaves the caller to release it with free.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = static_cast<JDIMENSION>(rgba.width);
    cinfo.image_height = static_cast<JDIMENSION>(rgba.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    // The defaults depend on in_color_space, so that is set first, and quality and DCT method are
    // changed afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(rgba.width) * 4;
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<uint8_t*>(rgba.pixels.data()) + stride * cinfo.next_scanline;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
  });
  if (ok) jpeg.assign(mem, mem + size);
  std::free(mem);
  return ok;
}

bool peerResizeRgba(const Image& rgba, int width, int height, Image& out) {
  out.width = width;
  out.height = height;
  out.channels = 4;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Strides are in bytes. The scaler treats the four channels alike, so its ARGB name does not
  // matter for RGBA data. Zero means success.
  return libyuv::ARGBScale(rgba.pixels.data(), rgba.width * 4, rgba.width, rgba.height,
                           out.pixels.data(), width * 4, width, height,
                           libyuv::kFilterBilinear) == 0;
}

bool peerQoiEncode(const Image& rgb, std::vector<uint8_t>& qoi) {
  const qoi_desc desc{static_cast<unsigned>(rgb.width), static_cast<unsigned>(rgb.height),
                      static_cast<unsigned char>(rgb.channels), QOI_SRGB};
  int len = 0;
  // QOI returns a block from malloc, which is copied into the caller's vector and freed here.
  void* data = qoi_encode(rgb.pixels.data(), &desc, &len);
  if (!data) return false;
  qoi.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
  std::free(data);
  return true;
}

bool peerQoiDecode(const std::vector<uint8_t>& qoi, Image& out) {
  qoi_desc desc;
  // A channel count of 0 asks for as many channels as the stream's header states, which desc then
  // reports.
  void* data = qoi_decode(qoi.data(), static_cast<int>(qoi.size()), &desc, 0);
  if (!data) return false;
  out.width = static_cast<int>(desc.width);
  out.height = static_cast<int>(desc.height);
  out.channels = desc.channels;
  const size_t n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * desc.channels;
  out.pixels.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  std::free(data);
  return true;
}

// Alpha is left out, and each image is stepped by its own channel count, so RGBA can be compared
// with RGB. Images of different sizes, or empty ones, give 0 and identical ones infinity. An error
// of 1 in every sample gives a mean square of 1 and about 48.13 dB.
double psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
  const int colour = 3;
  double sum = 0;
  size_t n = 0;
  const size_t pixels = static_cast<size_t>(a.width) * static_cast<size_t>(a.height);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < colour; ++c) {
      const double d = static_cast<double>(a.pixels[i * a.channels + c]) -
                       static_cast<double>(b.pixels[i * b.channels + c]);
      sum += d * d;
      ++n;
    }
  }
  if (sum == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace bench
