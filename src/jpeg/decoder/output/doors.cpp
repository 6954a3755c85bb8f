// Exported doors of the 1:1 row writers: one output row through the state's cursor.
#include "jpeg/decoder/output/pixel_writers.h"
#include "runtime/export.h"

using namespace yav::jpeg;

namespace {

// Each door below packs its plane pointers into a four-entry array in component order and names
// its colour space. This helper then looks up the writer for that colour space and the state's
// output format, and runs it for one row. A null state, a negative width or a combination that has
// no writer ends the call before any writer runs.
void writeRow(ZIRKJ_DecoderInfo* s, uint8_t colorSpace, const uint8_t* const* rows, int32_t width) {
  if (s == nullptr || width < 0) return;
  const RowWriter writer = rowWriterFor(colorSpace, s->outputFormat);
  // The width cannot be negative here; without the check above, -1 would turn into 4294967295
  // pixels.
  if (writer != nullptr) writer(*s, rows, 0, static_cast<uint32_t>(width));
}

}  // namespace

YAV_EXPORT void ZIRKJ_YcbcrWriteOutput1to1(ZIRKJ_DecoderInfo* s, uint8_t* y, uint8_t* cb,
                                           uint8_t* cr, int32_t width) {
  // The array lives only for this call, and the entry that has no plane stays null.
  const uint8_t* rows[4] = {y, cb, cr, nullptr};
  writeRow(s, kColorYCbCr, rows, width);
}
YAV_EXPORT void ZIRKJ_GrayWriteOutput1to1(ZIRKJ_DecoderInfo* s, uint8_t* gray, int32_t width) {
  const uint8_t* rows[4] = {gray, nullptr, nullptr, nullptr};
  writeRow(s, kColorGray, rows, width);
}
YAV_EXPORT void ZIRKJ_RGBWriteOutput1to1(ZIRKJ_DecoderInfo* s, uint8_t* r, uint8_t* g, uint8_t* b,
                                         int32_t width) {
  const uint8_t* rows[4] = {r, g, b, nullptr};
  writeRow(s, kColorRgb, rows, width);
}
YAV_EXPORT void ZIRKJ_CMYKWriteOutput1to1(ZIRKJ_DecoderInfo* s, uint8_t* c, uint8_t* m, uint8_t* y,
                                          uint8_t* k, int32_t width) {
  const uint8_t* rows[4] = {c, m, y, k};
  writeRow(s, kColorCmyk, rows, width);
}
YAV_EXPORT void ZIRKJ_YCCKWriteOutput1to1(ZIRKJ_DecoderInfo* s, uint8_t* y, uint8_t* cb,
                                          uint8_t* cr, uint8_t* k, int32_t width) {
  const uint8_t* rows[4] = {y, cb, cr, k};
  writeRow(s, kColorYcck, rows, width);
}
