// The stand-in log keeps every line in memory, under a lock, for tests to read; with
// YAVHOST_LOG_STDERR set in the environment it also prints them.
#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "yavhost/log_capture.h"

namespace {

// Bounded so that a long-running test cannot grow the log without limit.
constexpr size_t kMaxLines = 4096;

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

std::vector<YavHostLogLine>& logLines() {
  static std::vector<YavHostLogLine> lines;
  return lines;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int __android_log_print(int prio, const char* tag,
                                                                          const char* fmt, ...) {
  if (!fmt) return 0;
  char text[1024];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (n < 0) return n;
  {
    std::lock_guard<std::mutex> lock(logMutex());
    auto& lines = logLines();
    if (lines.size() < kMaxLines) lines.push_back({prio, tag ? tag : "", text});
  }
  if (std::getenv("YAVHOST_LOG_STDERR")) std::fprintf(stderr, "%d %s: %s\n", prio, tag, text);
  return n;
}

std::vector<YavHostLogLine> yavhost_loggedLines() {
  std::lock_guard<std::mutex> lock(logMutex());
  return logLines();
}

void yavhost_clearLog() {
  std::lock_guard<std::mutex> lock(logMutex());
  logLines().clear();
}
