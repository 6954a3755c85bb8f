// The BMP decoder's record: its life on the decoder record, and the set-ups, row decoding
// and release that the entry points share.
#pragma once

#include <cstdint>

#include "bmp/bmp_header.h"
#include "bmp/bmp_pixels.h"
#include "runtime/status.h"
#include "yavcoder/yav_bmp.h"
#include "yavcoder/yav_decoder.h"

namespace yav::bmp {

// The BMP record linked to the decoder record, or null (also when another kind is linked).
ZirkiBmpDecInfo* linkedRecord(DecInfo& dec);
// True when the decoder record holds state that is not the BMP decoder's.
bool holdsOtherState(const DecInfo& dec);
// Frees the linked BMP record, if any, and clears the link.
void releaseLinked(DecInfo& dec);
// Frees the linked BMP record unless `path` made it; returns the record left linked.
ZirkiBmpDecInfo* linkedRecordOf(DecInfo& dec, uint32_t path);

// Owns a record until it is linked or handed out.
class RecordHolder {
 public:
  explicit RecordHolder(ZirkiBmpDecInfo* r = nullptr) : r_(r) {}
  ~RecordHolder() { ZIRKI_BMP_DeleteDecInfo(r_); }
  RecordHolder(const RecordHolder&) = delete;
  RecordHolder& operator=(const RecordHolder&) = delete;
  ZirkiBmpDecInfo* get() const { return r_; }
  ZirkiBmpDecInfo* operator->() const { return r_; }
  ZirkiBmpDecInfo* release() {
    ZirkiBmpDecInfo* r = r_;
    r_ = nullptr;
    return r;
  }

 private:
  ZirkiBmpDecInfo* r_;
};

// A zeroed record made by path, or null.
ZirkiBmpDecInfo* newRecord(uint32_t path);

// Reads the first 54 bytes from the start of the stream into header. Truncated when the
// stream is shorter, IoError when it cannot go back to its start.
Status readHeaderBytes(VELMZIRK_IO& io, uint8_t* header);

// Reads the palette of a 1-, 4- or 8-bit image into the record's table, or the 16-bit
// masks. The stream's first 54 bytes are served from the record's header.
Status readPaletteOrMasks(ZirkiBmpDecInfo& r, VELMZIRK_IO& io, const Layout& l, Rules rules);

// Copies the header facts that the decoders keep (size, row order, depth, data offset,
// header size) from the layout into the record.
inline void storeLayout(ZirkiBmpDecInfo& r, const Layout& l) {
  r.width = l.width;
  r.height = l.height;
  r.topDown = l.topDown ? 1 : 0;
  r.bitCount = l.bitCount;
  r.dataOffset = l.dataOffset;
  r.headerSize = l.headerSize;
}

// How the record's rows are coded.
RowCoding rowCoding(const ZirkiBmpDecInfo& r);

// Decodes output rows rowsDone .. rowsDone + rows - 1 to pOut. Ok also when the data
// ended early; IoError or OutOfMemory otherwise.
Status decodeRows(ZirkiBmpDecInfo& r, uint8_t* pOut, uint32_t rows);

// The set-ups. Each releases a BMP record that is already linked, and refuses a decoder
// record that holds another kind of state. Null or 0 on failure, with nothing linked.
ZirkiBmpDecInfo* initializeWhole(DecInfo& dec, uint32_t path, int32_t outW, int32_t outH,
                                 uint8_t* pOut);
ZirkiBmpDecInfo* initializeSecondStep(DecInfo& dec, int32_t outW, int32_t outH, uint8_t* pOut);
int32_t preInit(DecInfo& dec, int32_t sample);

// The palette or the 16-bit masks and shifts that the record read, for the row writers.
inline PixelContext pixelContextOf(const ZirkiBmpDecInfo& r) {
  PixelContext c;
  c.palette = r.pPalette;
  c.redMask = r.redMask;
  c.greenMask = r.greenMask;
  c.blueMask = r.blueMask;
  c.redShift = r.redShift;
  c.greenShift = r.greenShift;
  c.blueShift = r.blueShift;
  return c;
}

// The row step of the record from the image's top row down, in bytes.
inline ptrdiff_t imageRowStep(const ZirkiBmpDecInfo& r) {
  return r.topDown ? -r.rowStep : r.rowStep;
}

// ZIRKI_BMP_DONE, ZIRKI_BMP_READ_ERROR or ZIRKI_BMP_NO_MEMORY for a decode status.
int32_t rowResult(Status s);

}  // namespace yav::bmp
