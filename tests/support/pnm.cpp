/*
 * Converts packed 8-bit samples to binary PNM bytes and back. Writing puts a text header before
 * the samples; reading walks the header with one cursor that readField advances, then copies the
 * samples once enough bytes are known to remain.
 */
#include "support/pnm.h"

#include <cstddef>
#include <string>

namespace yav::test {
namespace {

// A decimal field after whitespace and comments.
bool readField(const std::vector<uint8_t>& b, size_t& at, int& value) {
  for (;;) {
    while (at < b.size() && (b[at] == ' ' || b[at] == '\t' || b[at] == '\n' || b[at] == '\r')) ++at;
    if (at < b.size() && b[at] == '#') {
      while (at < b.size() && b[at] != '\n') ++at;
      continue;
    }
    break;
  }
  const size_t start = at;
  value = 0;
  // The bound keeps the int from overflowing: the largest result is 999999 * 10 + 9 = 9999999.
  while (at < b.size() && b[at] >= '0' && b[at] <= '9' && value < 1000000)
    value = value * 10 + (b[at++] - '0');
  return at > start;
}

}  // namespace

std::vector<uint8_t> toPnm(const uint8_t* pixels, int width, int height, int channels) {
  const std::string head = std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) +
                           " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), pixels,
             pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
  return out;
}

// On failure out may already hold a new size and channel count; pixels is replaced only on
// success.
bool parsePnm(const std::vector<uint8_t>& bytes, Pnm& out) {
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  out.channels = bytes[1] == '6' ? 3 : 1;
  size_t at = 2;
  int maxval = 0;
  if (!readField(bytes, at, out.width) || !readField(bytes, at, out.height) ||
      !readField(bytes, at, maxval) || maxval != 255)
    return false;
  ++at;  // the one whitespace byte before the samples
  const size_t n = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) *
                   static_cast<size_t>(out.channels);
  // The step over the whitespace byte can leave at one past the end, so that is tested first;
  // otherwise the size_t subtraction would wrap to a huge count.
  if (at > bytes.size() || bytes.size() - at < n) return false;
  out.pixels.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                    bytes.begin() + static_cast<ptrdiff_t>(at + n));
  return true;
}

}  // namespace yav::test
