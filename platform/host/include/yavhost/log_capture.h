// Lets tests read back what the library logged through the stand-in log.
#pragma once

#include <string>
#include <vector>

struct YavHostLogLine {
  int priority;
  std::string tag;
  std::string text;
};

// A copy of every line logged since the last clear, oldest first. Thread-safe.
__attribute__((visibility("default"))) std::vector<YavHostLogLine> yavhost_loggedLines();
__attribute__((visibility("default"))) void yavhost_clearLog();
