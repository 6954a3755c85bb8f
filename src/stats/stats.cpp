// The decode statistics table: entries found by name, queries by prefix and suffix,
// sorting, merging, and the profile of the decoder's stages written to the log.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/export.h"
#include "runtime/log.h"
#include "yavcoder/yav_stats.h"

// One table shared by the whole library. The exported functions that take no table work on it, and
// stat_accumulate reads it as its source; the others work on the table they are given. It starts
// zeroed, so count is 0 and lookups find nothing until jpeg_get_index adds an entry. No function
// here locks it, so callers that share a table between threads have to take turns.
YAV_BEGIN_EXPORTED_DATA
YAV_EXPORTED_DATA jpeg_stat_info jsInfo = {};
YAV_END_EXPORTED_DATA

namespace yav::stats {
namespace {

// Also the answer of the exported queries for a null table or an index past the last match. Being
// negative, it fails both the i < 0 tests and the calls <= 0 tests below.
constexpr int32_t kNotFound = -1;
constexpr int32_t kMicrosecondsPerMillisecond = 1000;

// The entries in use. A caller may have written count itself, so it is held to the table.
int32_t entriesInUse(const jpeg_stat_info& info) {
  // The bound of the loops over method: a count of -5 reads as 0, and one beyond the table reads
  // as JPEG_STAT_MAX_METHODS. The explicit template argument is needed because std::clamp wants
  // its three arguments in one type.
  return std::clamp<int32_t>(info.count, 0, JPEG_STAT_MAX_METHODS);
}

// A stored name may lack its terminator when a caller wrote it; it ends at the field.
size_t nameLength(const jpeg_stat_method& m) { return strnlen(m.name, JPEG_STAT_NAME_SIZE); }

bool hasName(const jpeg_stat_method& m, const char* name, size_t length) {
  // The lengths are compared first, so memcmp stays within both names and a name that merely
  // begins with the other is not taken for it.
  return nameLength(m) == length && std::memcmp(m.name, name, length) == 0;
}

// A linear scan in table order; when two entries carry the same name, the first one is returned.
int32_t findByName(const jpeg_stat_info& info, const char* name) {
  if (!name) return kNotFound;
  const size_t length = strnlen(name, JPEG_STAT_NAME_SIZE);
  // A name that fills or overruns the field is refused instead of being compared cut short, so it
  // cannot hit an entry that shares only its first characters.
  if (length >= JPEG_STAT_NAME_SIZE) return kNotFound;
  for (int32_t i = 0; i < entriesInUse(info); ++i)
    if (hasName(info.method[i], name, length)) return i;
  return kNotFound;
}

// Integer division drops the remainder: a stored 1999 gives 1 and 999 gives 0. The exported times
// and the profile both go through here.
int32_t millisecondsOf(const jpeg_stat_method& m) { return m.time / kMicrosecondsPerMillisecond; }

// ---- The matcher of the prefix and suffix queries -----------------------------------------

enum class Match { Prefix, Suffix };

// Holds the caller's pointer, not a copy, so a Pattern must not outlive the text it was made from.
// The queries build one for each call and drop it on return.
struct Pattern {
  Match kind;
  const char* text;
  size_t length;
  bool valid;  // false: matches nothing
};

Pattern patternOf(Match kind, const char* text) {
  // Null text matches nothing, whereas an empty string has length 0 and matches each entry in use.
  if (!text) return {kind, "", 0, false};
  const size_t length = strnlen(text, JPEG_STAT_FILE_SIZE);
  // A prefix longer than any name simply matches nothing; a suffix is bounded as such.
  return {kind, text, length, kind == Match::Prefix || length < JPEG_STAT_FILE_SIZE};
}

bool matches(const Pattern& p, const jpeg_stat_method& m) {
  const size_t length = nameLength(m);
  // This test has to come before the subtraction below: the lengths are unsigned, so a pattern
  // longer than the name would wrap and put start far outside the field.
  if (!p.valid || length < p.length) return false;
  // For the suffix "8By8" and the 16-character name "ZIRKJ_DoIdct8By8", start is name + 12, which
  // leaves exactly the four characters to compare.
  const char* start = p.kind == Match::Prefix ? m.name : m.name + (length - p.length);
  return std::memcmp(start, p.text, p.length) == 0;
}

// The index of the k-th matching entry in table order, or -1.
int32_t nthMatch(const jpeg_stat_info* info, const Pattern& p, int32_t k) {
  if (!info || k < 0) return kNotFound;
  // k is lowered only on a match, because && skips the decrement otherwise. With k = 1 the first
  // match sees 1 and leaves 0, and the second match sees 0 and is returned.
  for (int32_t i = 0; i < entriesInUse(*info); ++i)
    if (matches(p, info->method[i]) && k-- == 0) return i;
  return kNotFound;
}

// Gives the range of k for the two queries below: with n matches, k runs from 0 to n - 1, as long
// as the table is not changed in between.
int32_t countMatches(const jpeg_stat_info* info, const Pattern& p) {
  if (!info) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < entriesInUse(*info); ++i) n += matches(p, info->method[i]) ? 1 : 0;
  return n;
}

int32_t nthTime(const jpeg_stat_info* info, const Pattern& p, int32_t k) {
  const int32_t i = nthMatch(info, p, k);
  return i < 0 ? kNotFound : millisecondsOf(info->method[i]);
}

// The result points into the table itself. Sorting or clearing the table changes what it points
// at, so a caller that needs the name for longer must copy it.
const char* nthName(const jpeg_stat_info* info, const Pattern& p, int32_t k) {
  const int32_t i = nthMatch(info, p, k);
  return i < 0 ? nullptr : info->method[i].name;
}

// ---- Merging ----------------------------------------------------------------------------

// Adds with the wrap of unsigned arithmetic, which signed overflow would not give.
int32_t wrappingAdd(int32_t a, int32_t b) {
  // INT32_MAX + 1 becomes INT32_MIN here, where a signed addition would be undefined behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t kMergeCopied = 0;
constexpr int32_t kMergeAdded = 1;
constexpr int32_t kMergeRefused = -1;

// Merges by position, not by lookup: entry i of src is added to entry i of dst, so both tables
// must list the same names in the same order. Sorting just one of them can therefore make a later
// merge be refused.
int32_t merge(jpeg_stat_info* dst, const jpeg_stat_info* src) {
  if (!dst || !src) return kMergeRefused;
  if (dst->count == 0) {
    // An empty destination takes over the whole struct, file name and sizes included, not just the
    // entries. The pointers are compared because memcpy must not be given overlapping objects.
    if (dst != src) std::memcpy(dst, src, sizeof *dst);
    return kMergeCopied;
  }
  const int32_t n = entriesInUse(*dst);
  // Comparing n with count refuses a destination whose count is negative or larger than the table.
  // As src has the same count, the loops below stay within both tables.
  if (dst->count != src->count || n != dst->count) return kMergeRefused;
  // The names are all compared before the first addition, so a refused merge leaves dst as it was.
  for (int32_t i = 0; i < n; ++i)
    if (!hasName(dst->method[i], src->method[i].name, nameLength(src->method[i])))
      return kMergeRefused;
  for (int32_t i = 0; i < n; ++i) {
    dst->method[i].calls = wrappingAdd(dst->method[i].calls, src->method[i].calls);
    dst->method[i].time = wrappingAdd(dst->method[i].time, src->method[i].time);
  }
  return kMergeAdded;
}

// ---- The profile ------------------------------------------------------------------------

// Rows of a stage group are printed only when the group's driver stage has calls.
enum class Group { Always, ProcessData, ProcessDataResize };

// One printed row: the entry to look up, its nesting level for the indent, and the group that
// decides whether the row is considered at all.
struct Stage {
  const char* name;
  int depth;
  Group group;
};

// The rows print in this order whatever the order of the table, so sorting a table does not change
// its profile. A name may stand in several rows, as ZIRKJ_SetupiMcu does; those rows look up the
// same entry and show the same figures, differing only in indent.
constexpr Stage kStages[] = {
    {"VELMZIRK_DecodeJPEG", 0, Group::Always},
    {"ZIRKJ_CreateRegionMap", 1, Group::Always},
    {"ZIRKJ_CreatExifInfo", 1, Group::Always},
    {"ZIRKJ_ParseFileHeader", 1, Group::Always},
    {"ZIRKJ_DecodeFrame", 1, Group::Always},
    {"ZIRKJ_DecodeImage", 2, Group::Always},
    {"ZIRKJ_GetJpegRegionInfo", 3, Group::Always},
    {"ZIRKJ_Initialize", 3, Group::Always},
    {"ZIRKJ_PreInitialize", 4, Group::Always},
    {"ZIRKJ_PostInitialize", 4, Group::Always},
    {"ZIRKJ_StartDecompression", 5, Group::Always},
    {"ZIRKJ_InitUpsampler", 6, Group::Always},
    {"ZIRKJ_InitDecBeforeScan", 6, Group::Always},
    {"ZIRKJ_SetupScan", 7, Group::Always},
    {"ZIRKJ_PrepareDerivedTbl", 8, Group::Always},
    {"ZIRKJ_P_PrepareDerivedTbl", 8, Group::Always},
    {"ZIRKJ_SetupiMcu", 7, Group::Always},

    {"ZIRKJ_ProcessData", 3, Group::ProcessData},
    {"ZIRKJ_DecodeSingleiMcu", 4, Group::ProcessData},
    {"ZIRKJ_DecodeMcu", 5, Group::ProcessData},
    {"ZIRKJ_ProcessRestartMarker", 6, Group::ProcessData},
    {"ZIRKJ_DoIdct8By8", 5, Group::ProcessData},
    {"ZIRKJ_DoIdct1By1", 5, Group::ProcessData},
    {"ZIRKJ_DoIdct2By1", 5, Group::ProcessData},
    {"ZIRKJ_DoIdct2By2", 5, Group::ProcessData},
    {"ZIRKJ_DoIdct1By2", 6, Group::ProcessData},
    {"ZIRKJ_DoIdct2By2All", 6, Group::ProcessData},
    {"ZIRKJ_DoIdct3By3", 5, Group::ProcessData},
    {"ZIRKJ_DoIdct4By4", 5, Group::ProcessData},
    {"ZIRKJ_SetupiMcu", 5, Group::ProcessData},

    {"ZIRKJ_ProcessData_resize", 3, Group::ProcessDataResize},
    {"ZIRKJ_DecodeSingleiMcu_resize", 4, Group::ProcessDataResize},
    {"ZIRKJ_DecodeMcu", 5, Group::ProcessDataResize},
    {"ZIRKJ_DecodeMcu_8to3", 5, Group::ProcessDataResize},
    {"ZIRKJ_DecodeMcu_8to1", 5, Group::ProcessDataResize},
    {"ZIRKJ_DecodeMcu_4to1", 5, Group::ProcessDataResize},
    {"ZIRKJ_DecodeMcu_2to1", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct_8to3", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct_4to1", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct4x4For4x4", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct1x1For4x4", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct2x1For4x4", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct2x2For4x4", 5, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct1x2For4x4", 6, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct2x2AllFor4x4", 6, Group::ProcessDataResize},
    {"ZIRKJ_DoIdct3x3For4x4", 5, Group::ProcessDataResize},
    {"ZIRKJ_SetupiMcu", 5, Group::ProcessDataResize},

    {"ZIRKJ_SetupUpsample", 4, Group::Always},
    {"ZIRKJ_DoFullsizeUpsample", 5, Group::Always},
    {"ZIRKJ_DoH2V1Upsample", 5, Group::Always},
    {"ZIRKJ_DoH2V2Upsample", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1_YUV420", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1_YUV422", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1_YUV444", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1_YUV420_odd", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1_YUV422_odd", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1_YUV444_odd", 5, Group::Always},
    {"ZIRKJ_DoYcbcrToRgb", 5, Group::Always},
    {"ZIRKJ_DoYcbcrToUpscaleRgb", 5, Group::Always},
    {"ZIRKJ_DoYcbcrToRgb_Partial", 5, Group::Always},
    {"ZIRKJ_DoFastYcbcrToRgb", 5, Group::Always},
    {"ZIRKJ_DoFastYcbcrToUpscaleRgb", 5, Group::Always},
    {"ZIRKJ_DoFastYcbcrToRgb_Partial", 5, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput1to1", 6, Group::Always},
    {"ZIRKJ_YcbcrWriteOutput", 6, Group::Always},
    {"ZIRKJ_FastYcbcrWriteOutput", 6, Group::Always},
    {"ZIRKJ_FastYcbcrUpscaleWriteOutput", 6, Group::Always},
    {"ZIRKJ_DoGrayConvert", 5, Group::Always},
    {"ZIRKJ_DoGrayUpscaleConvert", 5, Group::Always},
    {"ZIRKJ_DoGrayConvert_Partial", 5, Group::Always},
    {"ZIRKJ_GrayWriteOutput1to1", 6, Group::Always},
    {"ZIRKJ_GrayWriteOutput", 6, Group::Always},
    {"ZIRKJ_DoRgbConvert", 5, Group::Always},
    {"ZIRKJ_DoRgbUpscaleConvert", 5, Group::Always},
    {"ZIRKJ_DoRgbConvert_Partial", 5, Group::Always},
    {"ZIRKJ_RGBWriteOutput1to1", 6, Group::Always},
    {"ZIRKJ_RGBWriteOutput", 6, Group::Always},
};

// The base of the percent column. Its own row therefore shows 100.00 whenever its time comes to at
// least one millisecond.
constexpr const char* kTotalStage = "VELMZIRK_DecodeJPEG";
// Indexed by the value of Group, so the order must follow that enum. The null entry stands for
// Always, which depends on no driver.
constexpr const char* kGroupDrivers[] = {nullptr, "ZIRKJ_ProcessData", "ZIRKJ_ProcessData_resize"};
// Must agree with the width in the %-61s of printStage, or the columns no longer line up under the
// heading.
constexpr int kNameColumn = 61;
constexpr int kHyphensPerLevel = 3;

int32_t callsOf(const jpeg_stat_info& info, const char* name) {
  const int32_t i = findByName(info, name);
  return i < 0 ? kNotFound : info.method[i].calls;
}

int32_t timeOf(const jpeg_stat_info& info, const char* name) {
  const int32_t i = findByName(info, name);
  return i < 0 ? kNotFound : millisecondsOf(info.method[i]);
}

void printStage(const jpeg_stat_info& info, const Stage& stage) {
  const int32_t calls = callsOf(info, stage.name);
  // Covers both a stage that is not in the table (-1) and one without calls, and guarantees a
  // positive divisor for the time per call.
  if (calls <= 0) return;
  char label[kNameColumn + 1];
  // The deepest level in kStages is 8, which makes 24 hyphens. The indent must stay below the size
  // of label, since memset does not check it and the size left for snprintf is found by
  // subtraction.
  const int indent = stage.depth * kHyphensPerLevel;
  std::memset(label, '-', static_cast<size_t>(indent));
  // Writes the name and the terminator behind the hyphens. The size passed is what remains of
  // label, so a long name is cut at the column width.
  std::snprintf(label + indent, sizeof label - static_cast<size_t>(indent), "%s", stage.name);
  const int32_t time = timeOf(info, stage.name);
  const int32_t total = timeOf(info, kTotalStage);
  // Works on whole milliseconds: a stored time of 1999 over 4 calls counts as 1 / 4 and prints
  // 0.250.
  const float perCall = static_cast<float>(time) / static_cast<float>(calls);
  // Without a positive total there is no share to give.
  const float percent =
      total > 0 ? static_cast<float>(time) / static_cast<float>(total) * 100.0f : 0.0f;
  logInfo(kStatTag, "%-61s| %10d | %10d | %10.3f | %10.2f |\n", label, calls, time,
          static_cast<double>(perCall), static_cast<double>(percent));
}

// Prints nothing for a null or empty table. Otherwise the heading appears even if none of the
// entries belongs to a row of kStages.
void printProfile(const jpeg_stat_info* info) {
  if (!info || info->count == 0) return;
  logInfo(kStatTag,
          "=================================================================================="
          "================================\n");
  logInfo(kStatTag,
          "                         Fucntion Name                       |    Calls   |    Time "
          "   |  Time/Call | Percent(%%) |\n");
  logInfo(kStatTag,
          "----------------------------------------------------------------------------------"
          "--------------------------------\n");
  for (const Stage& stage : kStages) {
    const char* driver = kGroupDrivers[static_cast<int>(stage.group)];
    // A driver that is absent gives -1 and one that never ran gives 0; either way the rows of its
    // group are left out, even those whose own entry has calls.
    if (driver && callsOf(*info, driver) <= 0) continue;
    printStage(*info, stage);
  }
  logInfo(kStatTag,
          "=================================================================================="
          "================================\n");
}

}  // namespace
}  // namespace yav::stats

using namespace yav::stats;

// Clears the file name and the sizes along with the entries, so it has to run before
// jpeg_set_argument, not after it.
YAV_EXPORT void jpeg_set_stat_info(jpeg_stat_info* info) {
  if (info) std::memset(info, 0, sizeof *info);
}

YAV_EXPORT void stat_set_info(void) { jpeg_set_stat_info(&jsInfo); }

// Describes the image being decoded and leaves count and the entries alone.
YAV_EXPORT void jpeg_set_argument(jpeg_stat_info* info, const char* file, int32_t width,
                                  int32_t height, int32_t sampleSize, int32_t decWidth,
                                  int32_t decHeight) {
  if (!info) return;
  // Stops one short of the field to leave room for the terminator; a longer path is cut. Null is
  // stored as an empty name.
  const size_t length = file ? strnlen(file, JPEG_STAT_FILE_SIZE - 1) : 0;
  // memmove allows file to point into info->file itself, where memcpy would not be permitted to
  // overlap.
  std::memmove(info->file, file ? file : "", length);
  info->file[length] = '\0';
  info->width = width;
  info->height = height;
  info->sampleSize = sampleSize;
  info->decWidth = decWidth;
  info->decHeight = decHeight;
}

YAV_EXPORT void stat_set_argument(const char* file, int32_t width, int32_t height,
                                  int32_t sampleSize, int32_t decWidth, int32_t decHeight) {
  jpeg_set_argument(&jsInfo, file, width, height, sampleSize, decWidth, decHeight);
}

// Finds the entry of a name or adds it at the end. The index stays right until the table is
// sorted, cleared or overwritten by a merge into it.
YAV_EXPORT int32_t jpeg_get_index(jpeg_stat_info* info, const char* name) {
  if (!info || !name) return kNotFound;
  const int32_t found = findByName(*info, name);
  // Comes before the check for a full table, so names already present are still found when there
  // is no room for new ones.
  if (found >= 0) return found;
  const size_t length = strnlen(name, JPEG_STAT_NAME_SIZE);
  const int32_t n = entriesInUse(*info);
  // findByName gives the same answer for an overlong name as for an absent one, so the length is
  // tested again before anything is copied.
  if (length >= JPEG_STAT_NAME_SIZE || n >= JPEG_STAT_MAX_METHODS) return kNotFound;
  std::memcpy(info->method[n].name, name, length);
  // Terminates the name and wipes what an earlier one may have left in the field. calls and time
  // are not touched: a new entry starts from zero only if the table was cleared beforehand.
  std::memset(info->method[n].name + length, 0, JPEG_STAT_NAME_SIZE - length);
  // With three entries in use, the new name goes to method[3], count becomes 4 and 3 is returned.
  // Counting on from n also brings a negative count back into range.
  info->count = n + 1;
  return n;
}

// Puts the longest time first. It compares rather than subtracts, because the difference of two
// int32_t values can overflow.
YAV_EXPORT int sort_func(const void* a, const void* b) {
  const int32_t ta = static_cast<const jpeg_stat_method*>(a)->time;
  const int32_t tb = static_cast<const jpeg_stat_method*>(b)->time;
  return ta > tb ? -1 : ta < tb ? 1 : 0;
}

// Moves whole entries, so indices obtained earlier from jpeg_get_index may now refer to other
// names. qsort does not promise any order among entries with equal times.
YAV_EXPORT void jpeg_stat_sort(jpeg_stat_info* info) {
  if (!info) return;
  std::qsort(info->method, static_cast<size_t>(entriesInUse(*info)), sizeof(jpeg_stat_method),
             sort_func);
}

// Gives whole milliseconds, so 0 can mean an entry with less than one millisecond as well as one
// with no time at all.
YAV_EXPORT int32_t get_method_time(const jpeg_stat_info* info, const char* name) {
  return info ? timeOf(*info, name) : kNotFound;
}

YAV_EXPORT int32_t get_method_call_times(const jpeg_stat_info* info, const char* name) {
  return info ? callsOf(*info, name) : kNotFound;
}

YAV_EXPORT int32_t get_method_time_prefix(const jpeg_stat_info* info, const char* prefix,
                                          int32_t k) {
  return nthTime(info, patternOf(Match::Prefix, prefix), k);
}

YAV_EXPORT const char* get_method_name_prefix(const jpeg_stat_info* info, const char* prefix,
                                              int32_t k) {
  return nthName(info, patternOf(Match::Prefix, prefix), k);
}

YAV_EXPORT int32_t get_method_num_of_prefix(const jpeg_stat_info* info, const char* prefix) {
  return countMatches(info, patternOf(Match::Prefix, prefix));
}

YAV_EXPORT int32_t get_method_time_postfix(const jpeg_stat_info* info, const char* suffix,
                                           int32_t k) {
  return nthTime(info, patternOf(Match::Suffix, suffix), k);
}

YAV_EXPORT const char* get_method_name_postfix(const jpeg_stat_info* info, const char* suffix,
                                               int32_t k) {
  return nthName(info, patternOf(Match::Suffix, suffix), k);
}

YAV_EXPORT int32_t get_method_num_of_postfix(const jpeg_stat_info* info, const char* suffix) {
  return countMatches(info, patternOf(Match::Suffix, suffix));
}

YAV_EXPORT int32_t accumulate_stat_info(jpeg_stat_info* dst, const jpeg_stat_info* src) {
  return merge(dst, src);
}

// Adds the shared table to a running total kept by the caller. A total with count 0 becomes a copy
// on the first call, and later calls add to it as long as the names and their order stay the same.
YAV_EXPORT int32_t stat_accumulate(jpeg_stat_info* dst) { return merge(dst, &jsInfo); }

// Works in place and returns the same pointer, so "abc" becomes "cba" in the caller's own buffer,
// which must be writable. It reverses bytes, so a multi-byte UTF-8 character does not survive.
YAV_EXPORT char* reverse_string(char* text) {
  if (text) std::reverse(text, text + std::strlen(text));
  return text;
}

YAV_EXPORT void stat_print_argument(void) {
  // The field is public and may have been filled without a terminator, so the length is bounded
  // here and passed as the precision of %.*s, which must be an int.
  const size_t length = strnlen(jsInfo.file, JPEG_STAT_FILE_SIZE);
  yav::logInfo(yav::kStatTag, "file : %.*s\n", static_cast<int>(length), jsInfo.file);
  yav::logInfo(yav::kStatTag, "resolution  : %d x %d\n", jsInfo.width, jsInfo.height);
  yav::logInfo(yav::kStatTag, "decoding size  : %d x %d, sample size : %d\n", jsInfo.decWidth,
               jsInfo.decHeight, jsInfo.sampleSize);
}

YAV_EXPORT void jpeg_print_zirk_info(const jpeg_stat_info* info) { printProfile(info); }
YAV_EXPORT void stat_print_zirk_info(void) { printProfile(&jsInfo); }
YAV_EXPORT void stat_acc_print_zirk_info(const jpeg_stat_info* info) { printProfile(info); }

YAV_EXPORT void jpeg_print_stat_simple_info(const jpeg_stat_info*) {}
YAV_EXPORT void jpeg_print_stat_all_info(const jpeg_stat_info*) {}
YAV_EXPORT void jpeg_print_stat_simple_zirk_info(const jpeg_stat_info*) {}
YAV_EXPORT void stat_print_simple_info(void) { jpeg_print_stat_simple_info(&jsInfo); }
YAV_EXPORT void stat_print_all_info(void) { jpeg_print_stat_all_info(&jsInfo); }
YAV_EXPORT void stat_print_simple_zirk_info(void) { jpeg_print_stat_simple_zirk_info(&jsInfo); }
YAV_EXPORT void stat_acc_print_simple_info(const jpeg_stat_info* info) {
  jpeg_print_stat_simple_info(info);
}
YAV_EXPORT void stat_acc_print_all_info(const jpeg_stat_info* info) {
  jpeg_print_stat_all_info(info);
}
YAV_EXPORT void stat_acc_print_simple_zirk_info(const jpeg_stat_info* info) {
  jpeg_print_stat_simple_zirk_info(info);
}
