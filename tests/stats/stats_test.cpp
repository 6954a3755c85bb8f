// The decode statistics table: recording, queries, merging, sorting and the profile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "yavcoder/yav_stats.h"
#include "yavhost/log_capture.h"

namespace {

// The record is 140 KB: keep it off the stack.
std::unique_ptr<jpeg_stat_info> clearedRecord() {
  auto info = std::make_unique<jpeg_stat_info>();
  jpeg_set_stat_info(info.get());
  return info;
}

// Looks up or appends the name, then adds to its totals, so repeated calls accumulate. Times are
// in microseconds, since the queries and reports show a thousandth of them. A failed assertion
// leaves only this helper, not the test that called it.
void record(jpeg_stat_info* info, const char* name, int32_t time, int32_t calls) {
  const int32_t i = jpeg_get_index(info, name);
  ASSERT_GE(i, 0) << name;
  info->method[i].time += time;
  info->method[i].calls += calls;
}

// Returns the captured texts in the order of the log and checks tag and priority on the way. A
// wrong tag is reported as a failure but does not cut the list short.
std::vector<std::string> loggedTexts() {
  std::vector<std::string> texts;
  for (const auto& line : yavhost_loggedLines()) {
    EXPECT_EQ(line.tag, "JSTAT");
    EXPECT_EQ(line.priority, 4);  // information
    texts.push_back(line.text);
  }
  return texts;
}

const std::string kEquals(114, '=');
const std::string kHyphens(114, '-');

// Half of a decode, recorded twice and merged: the report shows the sums.
void recordHalfDecode(jpeg_stat_info* info) {
  record(info, "VELMZIRK_DecodeJPEG", 450000, 1);
  // Merged twice this is 450500, which the report shows as 450 ms. Time per call (225.000) and
  // percentage (50.00) come from the whole milliseconds; the exact sum would give 225.25 and
  // 50.06.
  record(info, "ZIRKJ_DecodeFrame", 225250, 1);
  record(info, "ZIRKJ_SetupiMcu", 6200, 2);
  record(info, "ZIRKJ_ProcessData", 150000, 1);
  record(info, "ZIRKJ_DecodeMcu", 50000, 3);
  record(info, "ZIRKJ_DoIdct_4to1", 1000, 5);  // its group's driver has no calls
  // Appears in the sorted record but in no row of the expected profile.
  record(info, "NotAStage", 7000, 1);
}

TEST(StatsReport, GoldenProfileOfMergedAndSortedRecords) {
  // jsInfo is a global record, so it is set up before recording and again at the end, to keep
  // these entries out of other tests.
  stat_set_info();
  recordHalfDecode(&jsInfo);
  auto total = clearedRecord();
  EXPECT_EQ(stat_accumulate(total.get()), 0);  // empty: a copy
  EXPECT_EQ(stat_accumulate(total.get()), 1);  // same names in the same order: sums

  jpeg_stat_sort(total.get());
  // The merged times are 900000, 450500, 300000, 100000, 14000, 12400 and 2000, so NotAStage comes
  // before ZIRKJ_SetupiMcu.
  const char* byTime[] = {"VELMZIRK_DecodeJPEG", "ZIRKJ_DecodeFrame", "ZIRKJ_ProcessData",
                          "ZIRKJ_DecodeMcu",     "NotAStage",         "ZIRKJ_SetupiMcu",
                          "ZIRKJ_DoIdct_4to1"};
  // An empty prefix matches every name, so index k is simply the position in the record.
  for (int k = 0; k < 7; ++k) EXPECT_STREQ(get_method_name_prefix(total.get(), "", k), byTime[k]);
  // Merging pairs entries by position, so a sorted record no longer merges.
  EXPECT_EQ(stat_accumulate(total.get()), -1);
  // Still 3 + 3 = 6, so the refused merge before this added nothing.
  EXPECT_EQ(get_method_call_times(total.get(), "ZIRKJ_DecodeMcu"), 6);

  // Drops earlier lines so that the comparison sees this report alone.
  yavhost_clearLog();
  stat_acc_print_zirk_info(total.get());
  // The rows follow the nesting of the stages, shown by the leading hyphens, and not the sorted
  // order. ZIRKJ_SetupiMcu is listed under two parents with the same totals. ZIRKJ_DecodeMcu shows
  // 100 ms over 6 calls, which is 16.667 per call and 100 / 900 = 11.11 percent.
  const std::vector<std::string> expected = {
      kEquals + "\n",
      "                         Fucntion Name                       |    Calls   |    Time    "
      "|  Time/Call | Percent(%) |\n",
      kHyphens + "\n",
      "VELMZIRK_DecodeJPEG                                          |          2 |        900 |"
      "    450.000 |     100.00 |\n",
      "---ZIRKJ_DecodeFrame                                         |          2 |        450 |"
      "    225.000 |      50.00 |\n",
      "---------------------ZIRKJ_SetupiMcu                         |          4 |         12 |"
      "      3.000 |       1.33 |\n",
      "---------ZIRKJ_ProcessData                                   |          2 |        300 |"
      "    150.000 |      33.33 |\n",
      "---------------ZIRKJ_DecodeMcu                               |          6 |        100 |"
      "     16.667 |      11.11 |\n",
      "---------------ZIRKJ_SetupiMcu                               |          4 |         12 |"
      "      3.000 |       1.33 |\n",
      kEquals + "\n",
  };
  EXPECT_EQ(loggedTexts(), expected);
  stat_set_info();
}

TEST(StatsReport, EmptyRecordPrintsNothingAndArgumentsPrintThreeLines) {
  auto info = clearedRecord();
  yavhost_clearLog();
  jpeg_print_zirk_info(info.get());
  jpeg_print_stat_all_info(info.get());
  EXPECT_TRUE(yavhost_loggedLines().empty());

  // The arguments are file, width, height, sample size, decoded width and decoded height; the last
  // printed line puts the decoded size before the sample size.
  stat_set_argument("photo.jpg", 4000, 3000, 4, 1000, 750);
  stat_print_argument();
  const std::vector<std::string> expected = {"file : photo.jpg\n", "resolution  : 4000 x 3000\n",
                                             "decoding size  : 1000 x 750, sample size : 4\n"};
  EXPECT_EQ(loggedTexts(), expected);
  stat_set_info();
}

TEST(StatsReport, PercentWithoutATotalIsZero) {
  // Covers both a total that was never recorded and one recorded as 0; neither may lead to a
  // division by zero.
  for (const bool withTotal : {false, true}) {
    auto info = clearedRecord();
    if (withTotal) record(info.get(), "VELMZIRK_DecodeJPEG", 0, 1);  // a total of 0
    record(info.get(), "ZIRKJ_DecodeFrame", 5000, 2);
    yavhost_clearLog();
    jpeg_print_zirk_info(info.get());
    const auto lines = loggedTexts();
    ASSERT_FALSE(lines.empty());
    // The last line is the closing rule, so the only data row is the one before it.
    const std::string row = lines[lines.size() - 2];
    // 5000 microseconds over 2 calls show as 5 ms and 2.500 per call.
    EXPECT_NE(row.find("|          2 |          5 |      2.500 |       0.00 |"), std::string::npos)
        << row;
  }
}

TEST(StatsTable, IndexFindsOrAppendsAndRefusesWhatDoesNotFit) {
  auto info = clearedRecord();
  EXPECT_EQ(jpeg_get_index(info.get(), "a"), 0);
  EXPECT_EQ(jpeg_get_index(info.get(), "b"), 1);
  EXPECT_EQ(jpeg_get_index(info.get(), "a"), 0);
  EXPECT_EQ(info->count, 2);

  // The longest accepted name has 127 characters. One more is refused with -1, and the count stays
  // at 3.
  EXPECT_EQ(jpeg_get_index(info.get(), std::string(127, 'n').c_str()), 2);
  EXPECT_EQ(jpeg_get_index(info.get(), std::string(128, 'n').c_str()), -1);
  EXPECT_EQ(info->count, 3);

  // Fills the table with distinct names up to its limit. The assertion ends the test at the first
  // wrong index instead of failing for all the rest.
  for (int i = info->count; i < JPEG_STAT_MAX_METHODS; ++i)
    ASSERT_EQ(jpeg_get_index(info.get(), ("s" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(jpeg_get_index(info.get(), "one too many"), -1);
  EXPECT_EQ(jpeg_get_index(info.get(), "b"), 1);  // still found
  EXPECT_EQ(info->count, JPEG_STAT_MAX_METHODS);
}

TEST(StatsTable, FileNameIsCutTo511Characters) {
  auto info = clearedRecord();
  const std::string longName(600, 'f');
  jpeg_set_argument(info.get(), longName.c_str(), 1, 2, 3, 4, 5);
  // Building the string from the field stops at the terminator, so this also shows that the cut
  // name is terminated.
  EXPECT_EQ(std::string(info->file), std::string(511, 'f'));
  EXPECT_EQ(info->width, 1);
  EXPECT_EQ(info->height, 2);
  EXPECT_EQ(info->sampleSize, 3);
  EXPECT_EQ(info->decWidth, 4);
  EXPECT_EQ(info->decHeight, 5);
}

TEST(StatsTable, TimesAreMillisecondsTruncatedAndMissingNamesGiveMinusOne) {
  auto info = clearedRecord();
  record(info.get(), "fast", 999, 1);
  record(info.get(), "odd", -1500, 1);
  EXPECT_EQ(get_method_time(info.get(), "fast"), 0);
  // Division truncates towards zero, so -1500 gives -1 and not -2.
  EXPECT_EQ(get_method_time(info.get(), "odd"), -1);
  // The same value as the real time of "odd" above, so -1 alone does not prove that a name is
  // absent.
  EXPECT_EQ(get_method_time(info.get(), "missing"), -1);
  EXPECT_EQ(get_method_call_times(info.get(), "missing"), -1);
  EXPECT_EQ(get_method_call_times(info.get(), "Fast"), -1);  // case-sensitive
}

TEST(StatsTable, PrefixAndSuffixQueries) {
  auto info = clearedRecord();
  record(info.get(), "ZIRKJ_DoIdct8By8", 8000, 1);
  record(info.get(), "ZIRKJ_DoIdct4x4For4x4", 4000, 1);
  record(info.get(), "ZIRKJ_DecodeMcu", 3000, 1);
  record(info.get(), "ZIRKJ_DoIdct2x2For4x4", 2000, 1);
  record(info.get(), "For4x4", 1000, 1);

  EXPECT_EQ(get_method_num_of_prefix(info.get(), "ZIRKJ_DoIdct"), 3);
  EXPECT_EQ(get_method_num_of_postfix(info.get(), "For4x4"), 3);
  EXPECT_EQ(get_method_num_of_prefix(info.get(), ""), 5);
  EXPECT_EQ(get_method_num_of_postfix(info.get(), ""), 5);
  EXPECT_EQ(get_method_num_of_postfix(info.get(), "XFor4x4"), 0);  // longer than "For4x4"

  // Matches are numbered from 0 in table order. ZIRKJ_DecodeMcu is skipped, which makes
  // ZIRKJ_DoIdct2x2For4x4 number 2, with 2 ms.
  EXPECT_EQ(get_method_time_prefix(info.get(), "ZIRKJ_DoIdct", 2), 2);
  EXPECT_STREQ(get_method_name_prefix(info.get(), "ZIRKJ_DoIdct", 1), "ZIRKJ_DoIdct4x4For4x4");
  // There are three matches, so 3 is the first index out of range.
  EXPECT_EQ(get_method_time_prefix(info.get(), "ZIRKJ_DoIdct", 3), -1);
  // A name equal to the whole suffix counts as a match; here it is the third one.
  EXPECT_EQ(get_method_time_postfix(info.get(), "For4x4", 2), 1);
  EXPECT_STREQ(get_method_name_postfix(info.get(), "For4x4", 1), "ZIRKJ_DoIdct2x2For4x4");
  EXPECT_EQ(get_method_name_postfix(info.get(), "For4x4", 3), nullptr);

  // Negative indices are refused like those past the end: -1 for a time, null for a name.
  for (const int32_t k : {-1, -100}) {
    EXPECT_EQ(get_method_time_prefix(info.get(), "", k), -1);
    EXPECT_EQ(get_method_name_postfix(info.get(), "", k), nullptr);
  }
  // Ends like three of the names but is longer than any name the table accepts.
  const std::string overLong = std::string(600, 'x') + "For4x4";
  EXPECT_EQ(get_method_num_of_postfix(info.get(), overLong.c_str()), 0);
  EXPECT_EQ(get_method_time_postfix(info.get(), overLong.c_str(), 0), -1);

  auto empty = clearedRecord();
  EXPECT_EQ(get_method_num_of_prefix(empty.get(), ""), 0);
  EXPECT_EQ(get_method_name_prefix(empty.get(), "", 0), nullptr);
}

TEST(StatsTable, MergeAddsWithWrapAndRefusesOtherNames) {
  auto a = clearedRecord();
  auto b = clearedRecord();
  // The largest 32-bit value; adding 1 wraps round to INT32_MIN.
  record(a.get(), "x", 0x7FFFFFFF, 1);
  record(b.get(), "x", 1, 1);
  jpeg_set_argument(a.get(), "kept", 1, 1, 1, 1, 1);
  EXPECT_EQ(accumulate_stat_info(a.get(), b.get()), 1);
  EXPECT_EQ(a->method[0].time, INT32_MIN);
  EXPECT_EQ(a->method[0].calls, 2);
  // Merging adds the entries but leaves the file name of the receiving record alone.
  EXPECT_STREQ(a->file, "kept");

  record(b.get(), "y", 5, 1);  // counts differ
  EXPECT_EQ(accumulate_stat_info(a.get(), b.get()), -1);
  auto c = clearedRecord();
  record(c.get(), "z", 5, 1);  // same count, another name
  EXPECT_EQ(accumulate_stat_info(a.get(), c.get()), -1);
  // Both refused merges left the earlier sum as it was.
  EXPECT_EQ(a->method[0].calls, 2);
}

TEST(StatsTable, SortFuncOrdersLargestTimeFirstAndReverseString) {
  jpeg_stat_method big{}, small{};
  big.time = 10;
  small.time = 3;
  // A negative result for the larger time puts it first, as a qsort comparison expects for
  // descending order.
  EXPECT_EQ(sort_func(&big, &small), -1);
  EXPECT_EQ(sort_func(&small, &big), 1);
  EXPECT_EQ(sort_func(&big, &big), 0);

  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"a", "a"}, {"ab", "ba"}, {"For4x4", "4x4roF"}}) {
    // A writable copy with its own terminator, because the string is reversed in place and the
    // same pointer is returned. The empty string becomes a lone terminator.
    std::vector<char> text(in.begin(), in.end());
    text.push_back('\0');
    EXPECT_EQ(reverse_string(text.data()), text.data());
    EXPECT_STREQ(text.data(), out.c_str());
  }
}

}  // namespace
