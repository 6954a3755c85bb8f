// Fixtures and oracles that every test program shares: the corpus folder, files, external
// tools run without a shell, and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace yav::test {

// The third-party image folder: $YAV_CORPUS, else the folder the build was configured
// with. Empty when neither exists.
std::optional<std::filesystem::path> corpusDir();

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

struct ToolResult {
  int exitCode = -1;  // -1 when the program could not be started or was killed
  std::vector<uint8_t> out;
  std::string err;
  std::string outText() const { return std::string(out.begin(), out.end()); }
};

// Runs argv[0] found on PATH with the given bytes on its standard input; no shell is
// involved, so arguments need no quoting.
ToolResult runTool(const std::vector<std::string>& argv,
                   const std::vector<uint8_t>& stdinBytes = {});

// True when the program is on PATH and starts.
bool haveTool(const std::string& name);

// A scratch folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace yav::test

#define YAV_REQUIRE_CORPUS(var)                                              \
  const auto var##Opt = ::yav::test::corpusDir();                            \
  if (!var##Opt) GTEST_SKIP() << "test image corpus not found (YAV_CORPUS)"; \
  const std::filesystem::path var = *var##Opt

#define YAV_REQUIRE_TOOL(name) \
  if (!::yav::test::haveTool(name)) GTEST_SKIP() << (name) << " is not installed"
