// Creation and release of the decoding state, and the per-frame set-up that every decode
// shares: component geometry, quantisation multipliers and range tables.
#pragma once

#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

// Releases a state made by createState (null is ignored).
void destroyState(DecoderInfo* state);

struct StateDeleter {
  void operator()(DecoderInfo* s) const { destroyState(s); }
};

// A new state over `window` with its header parsed up to the first scan. With a table master
// (see tableMasterFor) the state reads that master's tables and allocates none of its own.
// `owner`, when given, is the record that the state reports to from its header parse on.
[[nodiscard]] Status createState(InputWindow& window, DecoderInfo*& out,
                                 const DecoderInfo* tableMaster = nullptr,
                                 DecInfo* owner = nullptr);

// The master whose tables a region state over the map state `mapped` borrows: a baseline map
// state that holds its shared tables (see prepareSharedTables); null when there is none.
const DecoderInfo* tableMasterFor(const DecoderInfo* mapped);

// Completes the tables that a baseline map state lends to its region states: both range tables
// and the quantisation ratios of decode mode 1.
[[nodiscard]] Status prepareSharedTables(DecoderInfo& s);

// Parses the header into a fresh state; its window is `pStream`, or its own window when that
// is null; with `pTableMaster` set it borrows that master's tables. The caller keeps ownership
// of the state either way.
[[nodiscard]] Status createStateOver(DecoderInfo& state, DecoderInfo*& out);

// Component sizes in blocks and samples, MCU size and iMCU row count.
[[nodiscard]] Status prepareComponents(DecoderInfo& s);

// The window of picture columns x0 .. x0 + width - 1 and rows y0 .. y0 + height - 1 (already
// inside the picture), with the columns that each component decodes for it: whole MCUs from
// the one that holds x0 to the one that holds the last column. Needs the component sizes.
void setOutputWindow(DecoderInfo& s, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height,
                     bool crop);

// Checks that scan component `c` has the quantisation table it names. A missing table fails the
// scan, unless `mayCopy` and the stream defined no table 0: then the lowest table it defined
// stands in, as copies of the state's own, for every id below it.
[[nodiscard]] Status supplyScanQuantTable(DecoderInfo& s, const ZIRKJ_ComponentInfo& c,
                                          bool mayCopy);

// Plain multipliers (quantisation values) per component. A component uses its own table when
// the stream defined it, and otherwise a reference table of all 64 entries.
[[nodiscard]] Status buildMultipliers(DecoderInfo& s);

// The range-limit table (and the narrowed one for chroma when asked).
[[nodiscard]] Status buildRangeTables(DecoderInfo& s, bool narrowChroma);

}  // namespace yav::jpeg
