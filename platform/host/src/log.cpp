// The stand-in log keeps every line in memory, under a lock, for tests to read; with
// YAVHOST_LOG_STDERR set in the environment it also prints them.
#include <android/log.h>
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "yavhost/log_capture.h"

#if __has_include("yavhost_LogCapture.h")
#include "yavhost_LogCapture.h"
#endif

namespace {

// Bounded so that a long-running test cannot grow the log without limit.
constexpr size_t kMaxLines = 4096;

// A function-local static is built on first use, under the language's own thread-safe
// initialisation, so logging works even from another file's static initialiser.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

// Callers hold logMutex for as long as they use the returned reference.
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
  // The result is the full formatted length even when the buffer is too short: a 2000-byte message
  // returns 2000, while 1023 bytes and the terminator are kept.
  const int n = std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (n < 0) return n;
  {
    std::lock_guard<std::mutex> lock(logMutex());
    auto& lines = logLines();
    // Once 4096 lines are held, new ones are dropped and the oldest stay until a clear. A null tag
    // is stored as an empty string, because std::string cannot be built from null.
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

// The same for Java tests.

extern "C" JNIEXPORT jobjectArray JNICALL Java_yavhost_LogCapture_lines(JNIEnv* env, jclass) {
  // Working on a copy keeps the log lock out of the JNI calls and fixes the array length, even if
  // other threads log meanwhile.
  const std::vector<YavHostLogLine> lines = yavhost_loggedLines();
  jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) return nullptr;
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
  env->DeleteLocalRef(stringClass);
  if (!out) return nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    // An info line with tag T and text ready becomes "4 T: ready".
    const std::string text =
        std::to_string(lines[i].priority) + " " + lines[i].tag + ": " + lines[i].text;
    jstring s = env->NewStringUTF(text.c_str());
    if (!s) return nullptr;
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    // Released on each turn, since up to 4096 local references would otherwise pile up before the
    // method returns.
    env->DeleteLocalRef(s);
  }
  return out;
}

extern "C" JNIEXPORT void JNICALL Java_yavhost_LogCapture_clear(JNIEnv*, jclass) {
  yavhost_clearLog();
}
