/*
 * Locates the test images, moves whole files in and out of memory, and runs external programs. A
 * tool run goes through the other helpers: a TempDir holds one file for each standard stream, the
 * input is written before the spawn, and the outputs are read back after the child has ended. The
 * folder goes when the run returns.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

extern char** environ;

namespace yav::test {

namespace fs = std::filesystem;

std::optional<fs::path> corpusDir() {
  // An empty variable counts as unset. One that names no folder gives nullopt and does not fall
  // back to the configured default.
  if (const char* env = std::getenv("YAV_CORPUS"); env && *env) {
    if (fs::is_directory(env)) return fs::path(env);
    return std::nullopt;
  }
#ifdef YAV_CORPUS_DEFAULT
  if (fs::is_directory(YAV_CORPUS_DEFAULT)) return fs::path(YAV_CORPUS_DEFAULT);
#endif
  return std::nullopt;
}

std::vector<uint8_t> readFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

ToolResult runTool(const std::vector<std::string>& argv, const std::vector<uint8_t>& stdinBytes) {
  ToolResult result;
  if (argv.empty()) return result;
  TempDir scratch;
  const fs::path inPath = scratch / "stdin";
  const fs::path outPath = scratch / "stdout";
  const fs::path errPath = scratch / "stderr";
  writeFileBytes(inPath, stdinBytes);

  // Files instead of pipes mean the child cannot block on a full pipe, so one waitpid is enough
  // and nothing has to be drained meanwhile.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn; the null entry ends the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return result;
  // A child killed by a signal gets -1, but what it wrote is still collected below.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFileBytes(outPath);
  const std::vector<uint8_t> err = readFileBytes(errPath);
  result.err.assign(err.begin(), err.end());
  return result;
}

bool haveTool(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  // Held through the search too, so threads asking for the same name share one lookup.
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = known.find(name); it != known.end()) return it->second;
  bool found = false;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    // An empty PATH entry stands for the current folder, as the middle one in "/bin::/usr/bin".
    while (!found && std::getline(dirs, dir, ':')) {
      const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
      // Folders usually carry the execute bit as well, so access alone would accept one.
      found = access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate);
    }
  }
  known[name] = found;
  return found;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("yavtest-" + std::to_string(rd()));
    std::error_code ec;
    // False when the name is already taken, in which case another number is drawn.
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace yav::test
