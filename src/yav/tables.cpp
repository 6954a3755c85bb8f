// Instances of the derived tables, computed by the compiler.
#include "yav/tables.h"

namespace yav {

// The extern declarations in tables.h give these constants external linkage. Without that include,
// constexpr at namespace scope would keep them local to this file and other files could not link
// to them.
constexpr std::array<int16_t, kIndexEntries> yav_index_table = tables_detail::makeIndexTable();
constexpr std::array<uint8_t, kClassEntries> yav_range2_table = tables_detail::makeRangeTable();
constexpr std::array<uint8_t, kClassEntries> yav_cost2_table = tables_detail::makeCostTable();
constexpr std::array<uint8_t, kPrefixEntries> YavDecodeBitsTable =
    tables_detail::makeDecodeBitsTable();
constexpr std::array<int32_t, kPrefixEntries> YavDecodeCodeTable =
    tables_detail::makeDecodeCodeTable();

}  // namespace yav
