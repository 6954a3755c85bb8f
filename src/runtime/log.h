// The library's log lines, written through the platform log. The decoder and the encoder
// log call sites at information priority under the tag "JSTAT".
#pragma once

namespace yav {

inline constexpr const char* kStatTag = "JSTAT";

void logInfo(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logError(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace yav

// Logs "[function:point]" under "JSTAT"; point numbers a failure site within a function.
#define YAV_LOG_SITE(point) ::yav::logInfo(::yav::kStatTag, "[%s:%d]\n", __func__, (point))
