// The table over the exported decoder steps: the state kinds it runs on and its rows, which
// live in the files of their families (door_table_test.cpp, row_doors_test.cpp).
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace yav::test::doors {

enum class Kind { Restarts420, Plain420, Gray, Progressive };

// The file of one state kind, with its size.
struct Subject {
  Kind kind;
  std::vector<uint8_t> jpeg;
  int width = 0, height = 0;
  bool progressive() const { return kind == Kind::Progressive; }
  bool restarts() const { return kind == Kind::Restarts420; }
  bool gray() const { return kind == Kind::Gray; }
};

// One row: a step, and the check of what it does on a state of the subject's kind.
struct Door {
  const char* name;
  void (*check)(const Subject&);
};

inline void PrintTo(const Door& d, std::ostream* os) { *os << d.name; }

// The rows of the rectangle row decoders.
std::vector<Door> rectangleRowDoors();

}  // namespace yav::test::doors
