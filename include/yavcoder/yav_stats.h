/* Decode statistics: a table of per-stage call counts and times of the JPEG decoder, with
 * queries, sorting, merging and a profile written to the log (information priority, tag
 * "JSTAT"). Nothing in the library records into it: a caller finds or makes a stage's
 * entry with jpeg_get_index and adds to its time and calls. Valid C and C++.
 *
 * Functions named stat_ work on the global table jsInfo, the stat_acc_ ones on the record
 * passed; the others take a record first. Names, prefixes and suffixes are zero-terminated
 * and match byte for byte, case-sensitively; an empty prefix or suffix matches every entry.
 * Nothing is locked: callers that share jsInfo between threads serialise their use. */
#ifndef YAVCODER_YAV_STATS_H
#define YAVCODER_YAV_STATS_H

#include "yavcoder/yav_base.h"

YAV_BEGIN_DECLS

enum {
  JPEG_STAT_MAX_METHODS = 1024,
  JPEG_STAT_NAME_SIZE = 128, /* a name has at most 127 characters */
  JPEG_STAT_FILE_SIZE = 512  /* a file name, prefix or suffix at most 511 */
};

typedef struct jpeg_stat_method {
  int32_t time;  /* accumulated microseconds */
  int32_t calls; /* number of calls */
  char name[JPEG_STAT_NAME_SIZE];
} jpeg_stat_method;

typedef struct jpeg_stat_info {
  char file[JPEG_STAT_FILE_SIZE];
  int32_t width;
  int32_t height;
  int32_t sampleSize;
  int32_t decWidth;
  int32_t decHeight;
  int32_t count; /* entries in use, 0 to JPEG_STAT_MAX_METHODS */
  jpeg_stat_method method[JPEG_STAT_MAX_METHODS];
} jpeg_stat_info;

/* The one shared table, zero at load. */
YAV_API extern jpeg_stat_info jsInfo;

/* Clears the whole record. */
YAV_API void jpeg_set_stat_info(jpeg_stat_info* info);
YAV_API void stat_set_info(void);
/* Stores the file name (cut to 511 characters; null stores "") and the sizes; the entries
 * are left alone. */
YAV_API void jpeg_set_argument(jpeg_stat_info* info, const char* file, int32_t width,
                               int32_t height, int32_t sampleSize, int32_t decWidth,
                               int32_t decHeight);
YAV_API void stat_set_argument(const char* file, int32_t width, int32_t height, int32_t sampleSize,
                               int32_t decWidth, int32_t decHeight);
/* The index of the entry of that name, made at index count when there is none. -1 when
 * the table is full, or the name is null or 128 characters or longer. */
YAV_API int32_t jpeg_get_index(jpeg_stat_info* info, const char* name);
/* Sorts the entries by time, largest first; equal times keep no defined order. */
YAV_API void jpeg_stat_sort(jpeg_stat_info* info);

/* The entry's time / 1000 (truncated) or its calls; -1 when no entry has the name. */
YAV_API int32_t get_method_time(const jpeg_stat_info* info, const char* name);
YAV_API int32_t get_method_call_times(const jpeg_stat_info* info, const char* name);
/* Of the k-th entry (from 0, in table order) whose name begins (ends) with the text: its
 * time / 1000, or -1; its name inside the record, or null. The counts give how many
 * entries match. A negative k, or a suffix of 512 characters or more, matches nothing. */
YAV_API int32_t get_method_time_prefix(const jpeg_stat_info* info, const char* prefix, int32_t k);
YAV_API const char* get_method_name_prefix(const jpeg_stat_info* info, const char* prefix,
                                           int32_t k);
YAV_API int32_t get_method_num_of_prefix(const jpeg_stat_info* info, const char* prefix);
YAV_API int32_t get_method_time_postfix(const jpeg_stat_info* info, const char* suffix, int32_t k);
YAV_API const char* get_method_name_postfix(const jpeg_stat_info* info, const char* suffix,
                                            int32_t k);
YAV_API int32_t get_method_num_of_postfix(const jpeg_stat_info* info, const char* suffix);

/* Merges src into dst. An empty dst receives a copy of the whole of src: 0. Records with
 * the same names in the same order add their times and calls (wrapping, not overflowing)
 * and dst keeps its header: 1. Otherwise nothing changes: -1. */
YAV_API int32_t accumulate_stat_info(jpeg_stat_info* dst, const jpeg_stat_info* src);
/* Merges jsInfo into dst. */
YAV_API int32_t stat_accumulate(jpeg_stat_info* dst);

/* Reverses the text in place and returns it. */
YAV_API char* reverse_string(char* text);
/* The comparison of jpeg_stat_sort over two jpeg_stat_method: -1 when the first has the
 * larger time, 1 the smaller, 0 equal. */
YAV_API int sort_func(const void* a, const void* b);

/* Logs the file name and sizes of jsInfo. */
YAV_API void stat_print_argument(void);
/* Logs the profile of the record: one row per decoder stage with calls, so nothing for an
 * empty record. */
YAV_API void jpeg_print_zirk_info(const jpeg_stat_info* info);
YAV_API void stat_print_zirk_info(void);
YAV_API void stat_acc_print_zirk_info(const jpeg_stat_info* info);

/* These do nothing. */
YAV_API void jpeg_print_stat_simple_info(const jpeg_stat_info* info);
YAV_API void jpeg_print_stat_all_info(const jpeg_stat_info* info);
YAV_API void jpeg_print_stat_simple_zirk_info(const jpeg_stat_info* info);
YAV_API void stat_print_simple_info(void);
YAV_API void stat_print_all_info(void);
YAV_API void stat_print_simple_zirk_info(void);
YAV_API void stat_acc_print_simple_info(const jpeg_stat_info* info);
YAV_API void stat_acc_print_all_info(const jpeg_stat_info* info);
YAV_API void stat_acc_print_simple_zirk_info(const jpeg_stat_info* info);

YAV_END_DECLS

#endif
