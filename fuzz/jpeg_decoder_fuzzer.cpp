// Whole-image JPEG decodes of arbitrary bytes, with the output format and rotation taken from
// the last byte (so that plain JPEG files serve as seeds), into a buffer of exactly the picture's
// size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/state/setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 24)) return 0;
  static const uint32_t kFormats[] = {0, 2, 5, 7, 8, 9, 1};
  const uint8_t choice = data[size - 1];
  const uint32_t format = kFormats[(choice & 7) % 7];
  const uint32_t rotation = (choice >> 3) & 0xC;
  --size;
  yav::jpeg::InputWindow probe;
  probe.openMemory(data, static_cast<uint32_t>(size));
  yav::jpeg::DecoderInfo* raw = nullptr;
  if (!yav::ok(yav::jpeg::createState(probe, raw))) return 0;
  std::unique_ptr<yav::jpeg::DecoderInfo, yav::jpeg::StateDeleter> header(raw);
  int32_t w = header->imageWidth, h = header->imageHeight;
  if (w == 0 || h == 0 || static_cast<int64_t>(w) * h > (1 << 22)) return 0;
  if (format == 2 && (rotation & 4)) return 0;
  if (rotation & 4) std::swap(w, h);
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t chroma = static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
  const size_t bytes =
      format == 2 ? pixels + 2 * chroma : pixels * ((format == 0 || format == 9) ? 2 : 4);
  std::vector<uint8_t> out(bytes);
  yav::jpeg::InputWindow window;
  window.openMemory(data, static_cast<uint32_t>(size));
  yav::jpeg::DecodeRequest request;
  request.buffer = out.data();
  request.width = w;
  request.height = h;
  request.format = format;
  request.option = rotation;
  yav::jpeg::DecodeResult result;
  (void)yav::jpeg::decodeImage(window, request, result);
  return 0;
}
