// The encoder's cases: the main photograph as RGBA at quality 90, on one thread and on six
// strips, and the size and PSNR of its stream beside the peer's, both decoded by the peer.
#include <cstdio>

#include "cases.h"
#include "yavcoder/yav_jpeg_encoder.h"
#include "yavcoder/yav_runtime.h"

namespace bench {
namespace {

constexpr int kQuality = 90;

using Entry = int (*)(VelmZirkRawInfo*, uint8_t**, int32_t*, uint32_t);

// Encodes the main image with one entry into a buffer that starts empty, as a caller's
// first encode would.
bool encodeWith(Entry entry, std::vector<uint8_t>* keep) {
  const Image& in = inputs().mainRgba;
  VelmZirkRawInfo raw{};
  raw.width = in.width;
  raw.height = in.height;
  raw.pixels = const_cast<uint8_t*>(in.pixels.data());
  raw.format = ZIRK_FORMAT_RGBA8888;
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  const bool ok = entry(&raw, &buffer, &size, kQuality) == 1;
  if (ok && keep) keep->assign(buffer, buffer + size);
  VELMZIRK_OsFree(buffer);
  return ok;
}

void printQuality(const char* who, const std::vector<uint8_t>& jpeg) {
  Image decoded;
  if (!peerDecode(jpeg, PeerFormat::Rgba, 1, decoded)) {
    std::printf("| %s | %zu | not decodable |\n", who, jpeg.size());
    return;
  }
  std::printf("| %s | %zu | %.2f |\n", who, jpeg.size(), psnr(inputs().mainRgba, decoded));
}

void printStreams() {
  std::vector<uint8_t> ours, strips, peer;
  std::printf("\n| encode at quality %d | bytes | PSNR dB |\n|---|---|---|\n", kQuality);
  if (encodeWith(olk_enc_jpeg_to_buffer, &ours)) printQuality("ours", ours);
  if (encodeWith(VELMZIRK_PEncodeJpegToBuffer, &strips))
    printQuality(strips == ours ? "ours on six strips (same bytes)" : "ours on six strips", strips);
  if (peerEncodeRgba(inputs().mainRgba, kQuality, peer)) printQuality("peer", peer);
}

[[maybe_unused]] const bool kRegistered =
    registerOurs("encode RGBA at quality 90",
                 [] { return encodeWith(olk_enc_jpeg_to_buffer, nullptr); }) &&
    registerOurs("encode RGBA on six strips",
                 [] { return encodeWith(VELMZIRK_PEncodeJpegToBuffer, nullptr); }) &&
    registerNote(printStreams);

}  // namespace
}  // namespace bench
