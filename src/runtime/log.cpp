// Formats log lines once and hands them to the platform log.
#include "runtime/log.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>

namespace yav {
namespace {

// The 0 in the attribute says that the arguments arrive as a va_list, leaving only the format
// string to be checked.
__attribute__((format(printf, 3, 0))) void logLine(int priority, const char* tag, const char* fmt,
                                                   va_list args) {
  // Longer messages are cut to 511 characters plus the terminator.
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, args);
  // Passed as an argument, so percent signs in the finished text are not expanded again.
  __android_log_print(priority, tag, "%s", text);
}

}  // namespace

void logInfo(const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLine(ANDROID_LOG_INFO, tag, fmt, args);
  va_end(args);
}

void logError(const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  logLine(ANDROID_LOG_ERROR, tag, fmt, args);
  va_end(args);
}

}  // namespace yav
