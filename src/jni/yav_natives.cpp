// The YAVCoder natives for YAV streams and ZSTN containers. Decoders use the codec's
// bounded forms, told the real sizes of the Java array and of the bitmap. Encoders write
// straight into the Java array when it holds the worst case; otherwise they encode aside and
// copy, failing when the stream does not fit. Failures are logged under "YAV".
#include <jni.h>

#include <cstring>

#include "jni/bitmap_format.h"
#include "jni/jni_guards.h"
#include "jni/room.h"
#include "jni/whole_file.h"
#include "runtime/buffer.h"
#include "runtime/export.h"
#include "runtime/log.h"
#include "runtime/stream.h"
#include "yav/blocks.h"
#include "yav/decoder.h"
#include "yav/encoder.h"
#include "yavcoder/yav_yav.h"

#if __has_include("com_velmarin_yav_YAVCoder.h")
#include "com_velmarin_yav_YAVCoder.h"
#endif

namespace yav::jni {
namespace {

// Encodes Android bitmaps into streams or containers held in Java byte arrays, and parses and
// decodes them from arrays or files. The three encoders share encodeBitmap, which computes a
// worst-case size, converts 4-byte pixels to RGB565 and chooses between writing in place and
// writing aside. The decoders parse the header before they lock the bitmap, then pass the codec
// the source range and the bitmap's byte count. Nothing is kept between calls: buffers, array
// views and pixel locks belong to the call that made them.
constexpr const char* kTag = "YAV";
constexpr size_t kHeaderBytes = 17;  // a full or Lite stream's header
// Holding both sides to this limit keeps w * h at 4294836225 or less, well inside 64 bits.
constexpr int64_t kMaxSide = 65535;

// The values index kTexts in textOf, so a new encoding needs its entry at the same position.
enum class Encoding { Full, Lite, Stn };

struct EncoderText {
  const char* name;
  const char* lockFailed;
  jint failure;  // for every failure after the bitmap was described
};

// Picks the messages and failure value by position: Lite is 1, so it gets the second entry and
// fails with -1, while the other two fail with 0.
const EncoderText& textOf(Encoding e) {
  static const EncoderText kTexts[] = {
      {"EncodeImage", "EncodeImage : AndroidBitmap_lockPixels() failed !", 0},
      {"EncodeImageLite", "AndroidBitmap_lockPixels() failed !", -1},
      {"EncodeBitmapToZSTN", "EncodeBitmapToZSTN : AndroidBitmap_lockPixels() failed !", 0},
  };
  return kTexts[static_cast<size_t>(e)];
}

// Worst-case bytes of a region stream of a w x h rectangle: header, 2 bits a block and 10 a
// pixel of bit stream, 2 bytes for each raw entry, and a little slack for padding.
uint64_t regionBound(uint64_t w, uint64_t h) {
  const uint64_t p = w * h, b = blockCount(static_cast<int>(w), static_cast<int>(h));
  // The bit stream is rounded up to whole 32-bit words: 100 bits give (100 + 31) / 32 = 4 words,
  // that is 16 bytes.
  return 32 + 4 * ((2 * b + 10 * p + 31) / 32) + 2 * (p + b + 2);
}

// Worst-case bytes of what an encoding writes for a w x h image (sides up to 65535, so no
// product overflows 64 bits).
uint64_t worstCase(Encoding e, int32_t w, int32_t h) {
  // Each side is widened before the multiplication; in 32 bits the product of two large sides
  // would overflow.
  const uint64_t p = uint64_t(w) * uint64_t(h), b = blockCount(w, h);
  switch (e) {
    case Encoding::Full:
      // 2 bits a block and 3 a pixel, rounded up to bytes, plus 2 bytes for each raw entry. The
      // last term matches the raw buffer that encodeBitmap allocates.
      return 32 + (2 * b + 3 * p + 7) / 8 + 2 * (p + b + 2);
    case Encoding::Lite:
      // 1 bit a pixel and 2 a block, then a whole byte a pixel for the byte area, then the raw
      // entries.
      return 32 + (p + 2 * b + 7) / 8 + p + 2 * (p + b + 2);
    case Encoding::Stn: {
      uint64_t total = 20;
      // A container is bounded by the sum of its parts; a part without width or height adds
      // nothing.
      for (const StnPart& part : stnLayoutOf(w, h).parts)
        if (part.width > 0 && part.height > 0) total += regionBound(part.width, part.height);
      return total;
    }
  }
  return 0;
}

// Returns the number of bytes written, or a failure value. Until the bitmap's format is accepted
// that value is -1 for every encoding; afterwards it is the encoding's own, so a caller of the
// Full or Stn encoder can meet both 0 and -1.
jint encodeBitmap(JNIEnv* env, jobject bitmap, jbyteArray out, Encoding e) {
  const EncoderText& text = textOf(e);
  LockedBitmap bm(env, bitmap);
  if (!bm.readInfo()) {
    logError(kTag, "AndroidBitmap_getInfo() failed !");
    return -1;
  }
  const size_t bpp = bitmapBytesPerPixel(bm.info().format);
  if (bpp == 0) return -1;
  const ByteArray output(env, out, Access::ReadWrite);
  if (!output) {
    logError(kTag, "%s : GetByteArrayElements failed", text.name);
    return text.failure;
  }
  // Taken as 64-bit values, so the limits are tested before anything is narrowed to int32_t.
  const int64_t w = bm.info().width, h = bm.info().height;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return text.failure;
  const auto width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
  const uint64_t bound = worstCase(e, width, height);
  // The written length is returned as a jint, so an image whose bound exceeds that range is
  // refused even if its real stream would be short.
  if (bound > static_cast<uint64_t>(INT32_MAX)) return text.failure;
  const size_t pixels = static_cast<size_t>(w * h);
  const size_t blocks = blockCount(width, height);
  // Scratch space for the raw entries, 2 bytes each, sized for the case in which every pixel and
  // block needs one.
  Buffer<uint8_t> raw = Buffer<uint8_t>::allocate(2 * (pixels + blocks + 2));
  Buffer<uint8_t> byteArea;
  if (e == Encoding::Lite) byteArea = Buffer<uint8_t>::allocate(pixels);
  if (!raw || (e == Encoding::Lite && !byteArea)) {
    logError(kTag, "%s : malloc failed", text.name);
    return text.failure;
  }
  if (!bm.lock()) {
    logError(kTag, "%s", text.lockFailed);
    return text.failure;
  }
  // The encoders are given no row stride: they read w * h packed pixels, and this is the room that
  // takes.
  if (!hasRoom(bm.bytes(), {w, h, static_cast<int64_t>(bpp)})) return text.failure;
  const uint8_t* source = bm.pixels();
  Buffer<uint8_t> rgb565;
  // The encoders work on 2-byte pixels, so a 4-byte bitmap goes through a converted copy and its
  // own pixels stay unchanged. Lite uses one converter, the other two encodings the _Slow one.
  if (bpp == 4) {
    rgb565 = Buffer<uint8_t>::allocate(2 * pixels);
    if (!rgb565) return text.failure;
    (e == Encoding::Lite ? YavConvertARGB2RGB565 : YavConvertARGB2RGB565_Slow)(
        rgb565.data(), source, static_cast<int32_t>(pixels));
    source = rgb565.data();
  }
  // Below the worst case the stream goes aside first: it may still fit.
  Buffer<uint8_t> aside;
  uint8_t* target = reinterpret_cast<uint8_t*>(output.data());
  // With a bound of 1000 and an array of 600, the stream is built aside: one of 550 bytes is then
  // copied, one of 650 fails. An array of 1000 or more is written directly.
  if (output.length() < bound) {
    aside = Buffer<uint8_t>::allocate(static_cast<size_t>(bound));
    if (!aside) {
      logError(kTag, "%s : malloc failed", text.name);
      return text.failure;
    }
    target = aside.data();
  }
  int32_t written = 0;
  switch (e) {
    case Encoding::Full:
      written = encodeFullStream(source, target, raw.data(), width, height);
      break;
    case Encoding::Lite:
      written = encodeLiteStream(source, target, raw.data(), byteArea.data(), width, height);
      break;
    case Encoding::Stn:
      // The last argument is the shorter side of the image.
      written = encodeStnContainer(source, target, raw.data(), width, height,
                                   width < height ? width : height);
      break;
  }
  if (written <= 0) return text.failure;
  if (aside) {
    // Checked before the copy, so a stream that is too long leaves the Java array as it was.
    if (static_cast<size_t>(written) > output.length()) return text.failure;
    std::memcpy(output.data(), aside.data(), static_cast<size_t>(written));
  }
  return written;
}

// The bytes of data from offset on; empty (null data) when the offset lies outside.
ConstBytes bytesFrom(const ByteArray& data, jint offset) {
  // An offset equal to the length is accepted and gives a range of zero bytes, which is left to
  // the header parser to judge.
  if (!data || offset < 0 || static_cast<size_t>(offset) > data.length()) return {nullptr, 0};
  return {reinterpret_cast<const uint8_t*>(data.data()) + offset,
          data.length() - static_cast<size_t>(offset)};
}

// The parse natives: width and height into the first elements of two int arrays.
template <typename Info>
jint reportSize(JNIEnv* env, Status parsed, const Info& info, jintArray width, jintArray height) {
  // Serves both header types, as it needs only width and height. The arrays are opened after a
  // successful parse, so a bad header leaves them alone.
  if (!ok(parsed)) return 0;
  IntArray w(env, width, Access::ReadWrite), h(env, height, Access::ReadWrite);
  // Both lengths are tested before either write, so the caller never gets a width without a
  // height.
  if (w.length() < 1 || h.length() < 1) return 0;
  w[0] = static_cast<jint>(info.width);
  h[0] = static_cast<jint>(info.height);
  return 1;
}

jint parseStream(JNIEnv* env, jbyteArray data, jint offset, jintArray width, jintArray height) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  const ConstBytes stream = bytesFrom(bytes, offset);
  YavHeaderInfo info{};
  const Status s = stream.data ? parseStreamHeader(stream, info) : Status::InvalidArgument;
  return reportSize(env, s, info, width, height);
}

// The range borrows the locked pixels, so it must not outlive bm or be taken before both lock()
// and readInfo() have succeeded.
MutableBytes pixelsOf(const LockedBitmap& bm) {
  return {bm.pixels(), static_cast<size_t>(bm.bytes())};
}

// The header is parsed first, so a stream it rejects never causes the bitmap to be locked. The
// parsed size is not compared here; decodeFrame receives the bitmap's byte count as its limit.
jint decodeArray(JNIEnv* env, jobject bitmap, jint offset, jbyteArray data) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  const ConstBytes stream = bytesFrom(bytes, offset);
  YavHeaderInfo info{};
  if (!stream.data || !ok(parseStreamHeader(stream, info))) {
    logError(kTag, "DecodeImage : YavDecoder_ParseHeader failed");
    return 0;
  }
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) {
    logError(kTag, "DecodeImage : AndroidBitmap_lockPixels() failed !");
    return 0;
  }
  uint32_t result = 0;
  // Success needs both an ok status and a nonzero result.
  if (!ok(decodeFrame(StreamKind::Full, stream, pixelsOf(bm), result)) || result == 0) {
    logError(kTag, "DecodeImage : YavDecoder_DecodeFrame failed");
    return 0;
  }
  return 1;
}

// The whole-file decodes log nothing. A path whose size cannot be read (a directory reports
// the largest position) or that is larger than a stream can be is refused before the copy.
jint decodeFile(JNIEnv* env, jstring path, jobject bitmap, StreamKind kind) {
  const Utf8Chars chars(env, path);
  Buffer<uint8_t> file;
  // The order matters: the path is tested before it is used, and the file size is looked at only
  // after a complete read. A file shorter than the header is refused.
  if (!chars || !ok(readWholeFile(chars.get(), kMaxStreamSize, file)) || file.size() < kHeaderBytes)
    return 0;
  // Only a view: file must stay in scope until decodeFrame has returned.
  const ConstBytes stream{file.data(), file.size()};
  YavHeaderInfo info{};
  if (!ok(parseStreamHeader(stream, info))) return 0;
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) return 0;
  uint32_t result = 0;
  // The conditional applies to the whole conjunction, so the answer is exactly 1 or 0.
  return ok(decodeFrame(kind, stream, pixelsOf(bm), result)) && result != 0 ? 1 : 0;
}

}  // namespace
}  // namespace yav::jni

using namespace yav::jni;

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_EncodeImageLite(JNIEnv* env, jclass, jobject bitmap,
                                                               jbyteArray out) {
  return encodeBitmap(env, bitmap, out, Encoding::Lite);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_EncodeImage(JNIEnv* env, jclass, jobject bitmap,
                                                           jbyteArray out) {
  return encodeBitmap(env, bitmap, out, Encoding::Full);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_EncodeBitmapToZSTN(JNIEnv* env, jclass,
                                                                  jobject bitmap, jbyteArray out) {
  return encodeBitmap(env, bitmap, out, Encoding::Stn);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_ParseImage(JNIEnv* env, jclass, jbyteArray data,
                                                          jintArray width, jintArray height) {
  return parseStream(env, data, 0, width, height);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_ParseImageOffset(JNIEnv* env, jclass,
                                                                jbyteArray data, jint offset,
                                                                jintArray width, jintArray height) {
  return parseStream(env, data, offset, width, height);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeImage(JNIEnv* env, jclass, jobject bitmap,
                                                           jbyteArray data) {
  return decodeArray(env, bitmap, 0, data);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeImageOffset(JNIEnv* env, jclass,
                                                                 jobject bitmap, jint offset,
                                                                 jbyteArray data) {
  return decodeArray(env, bitmap, offset, data);
}

// Follows the same steps as parseStream, but with the container's header parser.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_ParseZSTN(JNIEnv* env, jclass, jbyteArray data,
                                                         jint offset, jintArray width,
                                                         jintArray height) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  const yav::ConstBytes container = bytesFrom(bytes, offset);
  YavStnInfo info{};
  const yav::Status s =
      container.data ? yav::parseStnHeader(container, info) : yav::Status::InvalidArgument;
  return reportSize(env, s, info, width, height);
}

// The unnamed jint is accepted from Java and ignored.
YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeZSTNToBitmap(JNIEnv* env, jclass,
                                                                  jobject bitmap, jint offset,
                                                                  jbyteArray data, jint,
                                                                  jboolean centreOnly) {
  const ByteArray bytes(env, data, Access::ReadOnly);
  const yav::ConstBytes container = bytesFrom(bytes, offset);
  YavStnInfo info{};
  if (!container.data || !ok(yav::parseStnHeader(container, info))) {
    yav::logError(kTag, "DecodeZSTNToBitmap : YavDecoder_ParseHeader_PartialSTN failed");
    return 0;
  }
  LockedBitmap bm(env, bitmap);
  if (!bm.lock() || !bm.readInfo()) {
    yav::logError(kTag, "DecodeZSTNToBitmap : AndroidBitmap_lockPixels() failed !");
    return 0;
  }
  uint32_t result = 0;
  // A square image takes the centre path whatever the flag says: 300 x 300 always does, 300 x 200
  // only with centreOnly set.
  if (centreOnly || info.width == info.height) {
    if (!ok(yav::decodeStnCentre(container, pixelsOf(bm), result)) || result == 0) {
      yav::logError(kTag, "DecodeZSTNToBitmap : YavDecoder_DecodeFrame_PartialSTN_ONE failed");
      return 0;
    }
  } else if (!ok(yav::decodeStnAll(container, pixelsOf(bm), result)) || result == 0) {
    yav::logError(kTag, "DecodeZSTNToBitmap : YavDecoder_DecodeFrame_PartialSTN_ALL failed");
    return 0;
  }
  return 1;
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_ParseVCodecFromFile(JNIEnv* env, jclass,
                                                                   jstring path, jintArray size) {
  const Utf8Chars chars(env, path);
  if (!chars) return 0;
  // A file shorter than the header reads as zeros in place of the missing bytes.
  uint8_t header[kHeaderBytes] = {};
  // A count of 0 covers a file that cannot be opened as well as an empty one.
  if (readFileStart(chars.get(), header, sizeof header) == 0) return 0;
  YavHeaderInfo info{};
  if (!ok(yav::parseStreamHeader({header, sizeof header}, info))) return 0;
  IntArray out(env, size, Access::ReadWrite);
  // Both sizes go into one array here, unlike the other parse natives, so it must hold two
  // elements.
  if (out.length() < 2) return 0;
  out[0] = static_cast<jint>(info.width);
  out[1] = static_cast<jint>(info.height);
  return 1;
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeImageFromFile(JNIEnv* env, jclass,
                                                                   jstring path, jobject bitmap) {
  return decodeFile(env, path, bitmap, yav::StreamKind::Full);
}

YAV_EXPORT jint Java_com_velmarin_yav_YAVCoder_DecodeImageFromFileLite(JNIEnv* env, jclass,
                                                                       jstring path,
                                                                       jobject bitmap) {
  return decodeFile(env, path, bitmap, yav::StreamKind::Lite);
}
