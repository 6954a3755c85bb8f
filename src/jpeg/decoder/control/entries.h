// Decoder-record plumbing shared by the exported decode entries.
#pragma once

#include <memory>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/state/setup.h"
#include "yavcoder/yav_decoder.h"

namespace yav::jpeg {

// Opens `window` on the record's stream at the JPEG's offset, or at `start`.
[[nodiscard]] Status openRecordWindow(DecInfo& record, InputWindow& window);
[[nodiscard]] Status openRecordWindowAt(DecInfo& record, uint32_t start, InputWindow& window);

using OwnedState = std::unique_ptr<DecoderInfo, StateDeleter>;

// A new state over a window of its own on the record's stream from `start`, with its header
// parsed up to the first scan. With `keepCallbacks` a callback stream, which may not rewind,
// first becomes the record's own memory, for states whose data is read again later (a map's).
[[nodiscard]] Status openRecordStateAt(DecInfo& record, uint32_t start, OwnedState& state,
                                       bool keepCallbacks = false);
// The same over a stream other than the record's own.
// `owner`, when given, is the record that the state reports to from its header parse on.
[[nodiscard]] Status openStreamStateAt(VELMZIRK_IO& stream, uint32_t start, OwnedState& state,
                                       DecInfo* owner = nullptr, bool keepCallbacks = false);
[[nodiscard]] Status openStreamWindowAt(VELMZIRK_IO& stream, uint32_t start, InputWindow& window);

// A frame with a side of at most this many pixels decodes in the default mode, whatever mode
// its record asks for.
inline constexpr uint32_t kSmallFrameSide = 1023;

enum class Choice { Main, Thumbnail };

struct ThumbnailPlan {
  Choice choice = Choice::Main;
  uint32_t offset = 0;
  uint32_t width = 0, height = 0;  // the record's size while the thumbnail is decoded
  uint32_t mainWidth = 0, mainHeight = 0;
};

// Whether the option word's thumbnail choice picks the EXIF thumbnail for a width x height
// request; a sample size in the record may be changed to 1 for it.
[[nodiscard]] Status planThumbnail(DecInfo& record, int32_t width, int32_t height,
                                   ThumbnailPlan& plan);
// Decodes the record's image, or the JPEG that starts at `start`, into the buffer.
[[nodiscard]] Status decodeRecordAt(DecInfo& record, uint32_t start, uint8_t* buffer, int32_t width,
                                    int32_t height);
// Adds the EXIF orientation's turn to the option word when the record asks for it.
void applyExifOrientation(DecInfo& record);

// A request over the record's format, options, plane size, cancel word and hook.
DecodeRequest requestFor(DecInfo& record, uint8_t* buffer, int32_t width, int32_t height);

// The state holds finished region maps: the sequential one, or every progressive one.
bool hasFinishedMaps(const DecoderInfo& s);

// A rectangle of a record with the map option reads the kept state's finished maps: sets the
// request's `mapped`, or fails without them. Other requests are left as they are.
[[nodiscard]] Status findRegionMaps(const DecInfo& record, DecodeRequest& request);

// The whole-image entry with the thumbnail choice.
[[nodiscard]] Status decodeWithThumbnailChoice(DecInfo& record, uint8_t* buffer, int32_t w,
                                               int32_t h);

// Builds the record's region map (once) and keeps its state in pJpegInfo.
// With a preview buffer a baseline image's scan also writes the preview at 1/previewSample
// (8, 16, 32 or 64).
// `passFailed`, when given, tells a failure of the pass over the data (not cancelled and not
// for want of memory) from one of the set-up before it. The pass reads from `start`, when
// given, else from the record's JPEG.
[[nodiscard]] Status buildRegionMap(DecInfo& record, uint8_t* previewBuffer, uint32_t previewSample,
                                    bool* passFailed = nullptr, const uint32_t* start = nullptr);

// Stream offset of the window's next unread byte.
uint32_t windowOffset(const ZIRKJ_StreamBuffer& w);

// A master with the map option: the map is built first; then the record's rectangle is
// decoded from it when its width and height are both set, else the whole image.
[[nodiscard]] Status decodeMappedMaster(DecInfo& record, uint8_t* buffer, int32_t w, int32_t h);

// A child record over the master's stream for the rectangle x, y, w x h at `sampleSize`;
// null for a FILE stream or when the record cannot be made.
DecInfo* createChild(DecInfo& master, int32_t x, int32_t y, uint32_t w, uint32_t h,
                     uint32_t sampleSize);

}  // namespace yav::jpeg
