// The decode statistics over names, prefixes, suffixes, file names and indexes taken from
// the input: entries made until the table may fill, times and calls added, queries, sorting,
// merging, and every report, on a record of the caller's and on the shared table. The input
// is a list of zero-terminated strings; the first byte of each steps the work.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output_sink.h"
#include "yavcoder/yav_stats.h"

namespace {

std::vector<std::string> strings(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  out.push_back(current);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const std::vector<std::string> words = strings(data, size);
  auto info = std::make_unique<jpeg_stat_info>();
  auto other = std::make_unique<jpeg_stat_info>();
  jpeg_set_stat_info(info.get());
  jpeg_set_stat_info(other.get());
  int32_t sum = 0;
  // A step byte of 0xFF makes a thousand entries of the word, so that the table fills.
  for (const std::string& w : words) {
    const auto step = static_cast<uint8_t>(w.empty() ? 0 : w[0]);
    const char* name = w.c_str();
    const int32_t k = static_cast<int8_t>(step);
    const int repeats = step == 0xFF ? 1000 : 1;
    for (int r = 0; r < repeats; ++r) {
      const std::string made = repeats > 1 ? w + std::to_string(r) : w;
      const int32_t index = jpeg_get_index(info.get(), made.c_str());
      if (index >= 0 && index < JPEG_STAT_MAX_METHODS) {
        jpeg_stat_method& m = info->method[index];
        m.time = static_cast<int32_t>(static_cast<uint32_t>(m.time) + step * 977u);
        m.calls = static_cast<int32_t>(static_cast<uint32_t>(m.calls) + 1u);
      }
    }
    sum ^= get_method_time(info.get(), name) ^ get_method_call_times(info.get(), name);
    sum ^= get_method_time_prefix(info.get(), name, k) ^ get_method_num_of_prefix(info.get(), name);
    sum ^=
        get_method_time_postfix(info.get(), name, k) ^ get_method_num_of_postfix(info.get(), name);
    const char* a = get_method_name_prefix(info.get(), name, k);
    const char* b = get_method_name_postfix(info.get(), name, k);
    sum ^= static_cast<int32_t>((a ? std::strlen(a) : 0) ^ (b ? std::strlen(b) : 0));
    jpeg_set_argument(info.get(), (step & 1) ? name : nullptr, k, -k, step, k * 3, step);
    std::string reversed = w;
    reverse_string(reversed.data());
    if (step % 7 == 0) jpeg_stat_sort(info.get());
  }
  sum ^=
      accumulate_stat_info(other.get(), info.get()) ^ accumulate_stat_info(other.get(), info.get());
  fuzz::sink(&sum, sizeof sum);
  if ((data[0] & 1) == 0) return 0;  // the reports write the whole table to the log
  jpeg_print_zirk_info(info.get());
  jpeg_print_stat_simple_info(info.get());
  jpeg_print_stat_all_info(info.get());
  jpeg_print_stat_simple_zirk_info(info.get());
  stat_acc_print_zirk_info(other.get());
  stat_acc_print_simple_info(other.get());
  stat_acc_print_all_info(other.get());
  stat_acc_print_simple_zirk_info(other.get());
  // The shared table takes the same, and is cleared again.
  stat_set_argument(words[0].c_str(), 1, 2, 3, 4, 5);
  sum ^= stat_accumulate(info.get());
  stat_print_argument();
  stat_print_zirk_info();
  stat_print_simple_info();
  stat_print_all_info();
  stat_print_simple_zirk_info();
  stat_set_info();
  return 0;
}
